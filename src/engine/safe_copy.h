// Copying onto a file that must never be seen half-written.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace qm::engine {

// Copies `from` to a temporary name beside `to`, flushes it to the disk and only
// then renames it onto `to`, replacing what was there. A failed copy removes the
// temporary file and leaves `to` exactly as it was.
std::expected<void, std::error_code> copy_file_replacing(const std::filesystem::path& from,
                                                         const std::filesystem::path& to);

} // namespace qm::engine
