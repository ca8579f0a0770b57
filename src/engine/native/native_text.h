// Texts for the native module's C interface, made on the C++ side.
#pragma once

#include "platform/text.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qm::engine {

// The NUL-terminated UTF-8 text the native module takes, or nothing when a NUL
// inside would cut it short.
inline std::optional<std::string> module_text(std::string text) {
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    return text;
}

// A path for the native module; what cannot be represented becomes U+FFFD.
inline std::optional<std::string> module_text(const std::filesystem::path& path) {
    return module_text(platform::path_to_utf8(path));
}

} // namespace qm::engine
