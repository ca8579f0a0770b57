// File-system and process services that differ between systems.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace qm::platform {

// The system's description of an error code, a blank, and "(os error N)",
// for example "No such file or directory (os error 2)". On Windows the
// description of a system-category code comes from FormatMessageW and N is the
// Win32 error code; an errno value of the C runtime keeps the runtime's description.
std::string os_error_text(const std::error_code& error);

// The error of the last failed system call (errno, or GetLastError on Windows).
std::error_code last_os_error();

// Renames `from` onto `to`, replacing an existing file `to` (on Windows through
// MoveFileExW with MOVEFILE_REPLACE_EXISTING, since the C runtime refuses an existing target).
std::expected<void, std::error_code> replace_file(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);

// The system's temporary folder.
std::filesystem::path temp_directory();

// This process's id.
unsigned long process_id();

} // namespace qm::platform
