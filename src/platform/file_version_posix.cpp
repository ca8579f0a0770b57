/*
 * Turns the result of a single stat call into a file's version, so identity, size and times come
 * from the same look at the file.
 */
#include "platform/file_version.h"

#include <sys/stat.h>

namespace qm::platform {
namespace {

// Joins both parts into one count: 2 s and 5 ns give 2'000'000'005.
std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

std::optional<FileVersion> file_version(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileVersion{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                       static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim),
                       nanoseconds(status.st_ctim)};
}

} // namespace qm::platform
