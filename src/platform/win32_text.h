// Windows only: UTF-8 text as the wide strings the Win32 API takes.
#pragma once

#include "platform/text.h"

#include <string>
#include <string_view>

namespace qm::platform {

// Ill-formed UTF-8 becomes U+FFFD, as everywhere else.
inline std::wstring widen(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

} // namespace qm::platform
