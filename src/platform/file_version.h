// What tells one version of a file from another without reading it: the file's identity on
// its volume, its size and its times. A file replaced by a rename gets a new identity; a
// file rewritten in place gets new times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qm::platform {

struct FileVersion {
    // st_dev and st_ino on POSIX; the volume serial number and the file index on Windows.
    std::uint64_t volume = 0;
    std::uint64_t file_index = 0;
    std::uint64_t size = 0;
    // Nanoseconds on POSIX, 100-nanosecond ticks on Windows; only compared for equality.
    std::int64_t modified = 0;
    // The status-change time: it moves when a copy keeps the old modification time but
    // writes new bytes. A rename moves it too, so it is left out of same_content.
    std::int64_t changed = 0;

    bool operator==(const FileVersion&) const = default;
};

// True when both versions name the same bytes: same file, size and modification time.
inline bool same_content(const FileVersion& a, const FileVersion& b) {
    return a.volume == b.volume && a.file_index == b.file_index && a.size == b.size &&
           a.modified == b.modified;
}

// The version of the regular file at `file` (links followed), or none when it is not a
// regular file or cannot be examined.
std::optional<FileVersion> file_version(const std::filesystem::path& file);

} // namespace qm::platform
