// The system error codes that tests expect for common failures, and their texts. POSIX
// reports errno values; Windows has its own Win32 code for the same situation.
#pragma once

#include "platform/files.h"

#include <string>
#include <system_error>

#ifndef _WIN32
#include <cerrno>
#endif

namespace qm::test {

#ifdef _WIN32
inline constexpr int error_missing_folder = 3;   // ERROR_PATH_NOT_FOUND: a folder of the path is missing
inline constexpr int error_already_exists = 183; // ERROR_ALREADY_EXISTS: making a folder over a file
inline constexpr int error_is_a_folder = 5;      // ERROR_ACCESS_DENIED: opening or renaming onto a folder
#else
inline constexpr int error_missing_folder = ENOENT;
inline constexpr int error_already_exists = EEXIST;
inline constexpr int error_is_a_folder = EISDIR;
#endif

// os_error_text for a system-category code.
inline std::string system_error_text(int code) {
    return platform::os_error_text(std::error_code(code, std::system_category()));
}

} // namespace qm::test
