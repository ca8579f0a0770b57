/*
 * Builds a file's version from two queries on one handle, so both describe the same file even if
 * the path is renamed meanwhile. The second query is needed because the first does not give the
 * change time.
 */
#include "platform/file_version.h"

#include <windows.h>

namespace qm::platform {
namespace {

// Widened before the shift, which would otherwise lose the high half: high 1 and low 2 give
// 4'294'967'298.
std::int64_t ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

// Closes the handle on every return of file_version, including the early ones.
struct Handle {
    HANDLE value;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
    }
};

} // namespace

std::optional<FileVersion> file_version(const std::filesystem::path& file) {
    // Opening for attributes only reads nothing and shares the file with every other use.
    const Handle handle{CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (handle.value == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(handle.value, &information) ||
        !GetFileInformationByHandleEx(handle.value, FileBasicInfo, &basic, sizeof basic) ||
        GetFileType(handle.value) != FILE_TYPE_DISK ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    // Positional, so the order must follow the fields of FileVersion: volume, index, size,
    // modified, changed.
    return FileVersion{
        information.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow,
        ticks(information.ftLastWriteTime), static_cast<std::int64_t>(basic.ChangeTime.QuadPart)};
}

} // namespace qm::platform
