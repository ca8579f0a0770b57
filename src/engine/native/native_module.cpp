// Text conversions and messages of the native module, the same on every system.
#include "engine/native/native_internal.h"

#include "platform/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {

uint16_t* utf8_to_wide(const char* text) {
    if (text == nullptr)
        return nullptr;
    const std::u16string wide = qm::platform::utf8_to_utf16(text);
    // One unit more for the closing zero: "ab" takes 3 units, and empty text still gets 1.
    const std::size_t units = wide.size() + 1;
    auto* result = static_cast<uint16_t*>(std::malloc(units * sizeof(uint16_t)));
    if (result == nullptr)
        return nullptr;
    // c_str() ends in a zero unit, so this copy brings the terminator along.
    std::memcpy(result, wide.c_str(), units * sizeof(uint16_t));
    return result;
}

void set_error_message(char* buffer, int32_t size, const char* message) {
    if (buffer == nullptr || size <= 0)
        return;
    // Passed through "%s" so that a '%' in the message stays plain text; size 8 cuts the default
    // to "xdelta3".
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s",
                  message != nullptr ? message : "xdelta3 error");
    buffer[size - 1] = '\0';
}

} // extern "C"
