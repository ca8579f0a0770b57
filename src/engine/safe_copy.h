// Copying onto a file that must never be seen half-written.
#pragma once

#include "platform/file_io.h"

#include <expected>
#include <filesystem>
#include <system_error>

namespace qm::engine {

// Copies `from` to a temporary name beside `to`, flushes it to the disk and only
// then renames it onto `to`, replacing what was there. A failed copy removes the
// temporary file and leaves `to` exactly as it was. Only a regular file is copied.
std::expected<void, std::error_code> copy_file_replacing(const std::filesystem::path& from,
                                                         const std::filesystem::path& to);

// Writes every byte of the regular file `from` into `to`. A failure is the error of the
// call that failed, as the system gave it: no space left on the disk stays that.
std::expected<void, std::error_code> copy_file_contents(const std::filesystem::path& from,
                                                        platform::OutputFile& to);

} // namespace qm::engine
