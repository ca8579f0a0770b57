// Checks and flushes that keep the installer from writing where it should not
// and from losing a file it has just written.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace qm::platform {

// Succeeds when the folder is a real folder (not a link or junction) and, on POSIX,
// belongs to the current user. A folder left by someone else could hold links
// placed there to make the installer write elsewhere.
std::expected<void, std::error_code> check_private_folder(const std::filesystem::path& folder);

// Forces the file's contents to the disk before it replaces anything.
std::expected<void, std::error_code> sync_file(const std::filesystem::path& file);

// Forces a folder's entries to the disk, so that a file just renamed into it keeps its new
// name after a power cut. POSIX only: Windows has no such call for folders and keeps the
// rename in its file system's journal, so there it does nothing.
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder);

} // namespace qm::platform
