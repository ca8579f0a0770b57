/*
 * Checks a folder by its attributes, flushes a file's buffers and holds an exclusive lock on a
 * file's first byte through Win32 calls. Taking the lock runs in a fixed order: open, hand the
 * handle to a FileLock, refuse what is not a plain file, then lock. From the second step on,
 * release() closes the handle on each early return.
 */
#include "platform/file_safety.h"

#include <windows.h>

namespace qm::platform {
namespace {
std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}
} // namespace

std::expected<void, std::error_code> check_private_folder(const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(last_error());
    // Tested before the directory attribute, because a junction carries both and would pass as a
    // folder.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return std::unexpected(std::error_code(ERROR_CANT_ACCESS_FILE, std::system_category()));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::unexpected(std::error_code(ERROR_DIRECTORY, std::system_category()));
    return {};
}

std::expected<void, std::error_code> sync_file(const std::filesystem::path& file) {
    // FlushFileBuffers needs a handle with write access, although nothing is written here.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::unexpected(last_error());
    const BOOL flushed = FlushFileBuffers(handle);
    // Read before CloseHandle, which may replace the last error.
    const std::error_code error = flushed ? std::error_code() : last_error();
    CloseHandle(handle);
    if (!flushed)
        return std::unexpected(error);
    return {};
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path&) {
    return {};
}

namespace {

HANDLE open_lock_file(const std::filesystem::path& path) {
    // Full sharing lets a second holder open the file as well, so the contest is settled by
    // LockFileEx and reported as held_elsewhere, not as a sharing violation here.
    constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // The link itself is opened, never what it points to; it is then refused below.
    constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                                      OPEN_ALWAYS, flags, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
        return handle;
    const DWORD write_error = GetLastError();
    if (write_error != ERROR_ACCESS_DENIED && write_error != ERROR_WRITE_PROTECT)
        return handle;
    // OPEN_EXISTING, since this attempt can only serve a file that is already there.
    const HANDLE reading =
        CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, flags, nullptr);
    // For a missing file in a protected folder this open reports "not found"; the first error,
    // access denied, says why it could not be created.
    if (reading == INVALID_HANDLE_VALUE)
        SetLastError(write_error);
    return reading;
}

} // namespace

std::expected<FileLock, FileLock::Failure> FileLock::take(const std::filesystem::path& lock_file) {
    const HANDLE handle = open_lock_file(lock_file);
    if (handle == INVALID_HANDLE_VALUE)
        return std::unexpected(Failure{false, last_error()});
    FileLock lock(reinterpret_cast<std::intptr_t>(handle));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return std::unexpected(Failure{false, last_error()});
    // GetFileType keeps out pipes and character devices, which the attributes alone need not
    // reveal.
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return std::unexpected(
            Failure{false, std::error_code(ERROR_CANT_ACCESS_FILE, std::system_category())});
    // A byte-range lock belongs to its handle: two holders in one process exclude each other.
    OVERLAPPED range{};
    // Locks one byte at offset 0, the offset held in the zeroed OVERLAPPED. A range may lie past
    // the end of the file, so an empty lock file works too.
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        // Copied before the return destroys `lock`, whose CloseHandle may change the last error.
        const DWORD code = GetLastError();
        return std::unexpected(Failure{code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING,
                                       std::error_code(static_cast<int>(code), std::system_category())});
    }
    return lock;
}

// Resetting the handle makes a second call do nothing, and a moved-from object, which holds the
// same invalid value, closes nothing either.
void FileLock::release() {
    // Closing the handle drops the locks taken through it.
    if (handle_ != invalid_handle)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = invalid_handle;
}

std::expected<void, std::error_code> make_executable(const std::filesystem::path&) {
    return {};
}

} // namespace qm::platform
