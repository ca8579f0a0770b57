// Windows only: the native module's UTF-16 copies of its UTF-8 arguments.
#pragma once

#include "engine/native/native_module.h"

#include <cstdlib>

namespace qm::engine::native {

// UTF-16 text from utf8_to_wide, released with free() at the end of the scope.
class WideText {
public:
    explicit WideText(const char* text) : text_(utf8_to_wide(text)) {}
    ~WideText() { std::free(text_); }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    bool converted() const { return text_ != nullptr; }
    bool has_text() const { return text_ != nullptr && text_[0] != 0; }
    const wchar_t* get() const { return reinterpret_cast<const wchar_t*>(text_); }

private:
    uint16_t* text_;
};

static_assert(sizeof(wchar_t) == sizeof(uint16_t));

} // namespace qm::engine::native
