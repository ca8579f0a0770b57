// File-system and process services that differ between systems.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace qm::platform {

// The system's description of an error code, a blank, and "(os error N)",
// for example "No such file or directory (os error 2)". On Windows the
// description of a system-category code comes from FormatMessageW and N is the
// Win32 error code; an errno value of the C runtime keeps the runtime's description.
// The error of not_regular_file_error() gives its own text alone.
std::string os_error_text(const std::error_code& error);

// The error of the last failed system call (errno, or GetLastError on Windows).
std::error_code last_os_error();

// The error for a path that names something other than a regular file (a folder, a named
// pipe, a device): the installer reads its inputs from regular files only. os_error_text
// gives its French description, which names the cause, without an operating-system code.
std::error_code not_regular_file_error();
// The category of that error, which no system shares.
const std::error_category& file_kind_category();

// Renames `from` onto `to`, replacing an existing file `to` (on Windows through
// MoveFileExW with MOVEFILE_REPLACE_EXISTING, since the C runtime refuses an existing target).
std::expected<void, std::error_code> replace_file(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);

// A path cut into the root that names its volume and the components below it.
struct RootedPath {
    // Kept whole, since its parts are no folders of their own. On Windows: a drive (C:\, or
    // the drive-relative C:), the current drive's root (\), a share (\\server\share\), or a
    // verbatim or device form with the volume it names (\\?\C:\, \\?\UNC\server\share\,
    // \\.\C:\). On POSIX: /. Empty for a relative path.
    std::filesystem::path root;
    // In order, without empty components; "." and ".." are kept as they are.
    std::vector<std::filesystem::path> components;
};

// Splits a path as the system reads it. On Windows both slash kinds separate components,
// except after the verbatim prefix \\?\, where only backslashes do.
RootedPath split_root(const std::filesystem::path& path);

// The system's temporary folder.
std::filesystem::path temp_directory();

// This process's id.
unsigned long process_id();

} // namespace qm::platform
