/*
 * Checks a folder's type and owner, flushes files and folders, takes a whole-file lock and adds
 * executable bits through POSIX calls. Both flushes share one helper and differ only in the path
 * and open flags they pass. The lock and make_executable examine the opened descriptor, not the
 * path, so the file they check is the file they act on.
 */
#include "platform/file_safety.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {

std::expected<void, std::error_code> check_private_folder(const std::filesystem::path& folder) {
    struct stat status {};
    // lstat describes a link itself; stat would describe its target, and the link test below could
    // never match.
    if (lstat(folder.c_str(), &status) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    if (S_ISLNK(status.st_mode))
        return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    if (!S_ISDIR(status.st_mode))
        return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    // The effective user counts: run as root, this refuses a folder that belongs to an ordinary
    // user.
    if (status.st_uid != geteuid())
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    return {};
}

namespace {

std::expected<void, std::error_code> sync_opened(const std::filesystem::path& path, int flags) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (descriptor < 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    const int result = fsync(descriptor);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    close(descriptor);
    if (result != 0)
        return std::unexpected(std::error_code(error, std::system_category()));
    return {};
}

} // namespace

std::expected<void, std::error_code> sync_file(const std::filesystem::path& file) {
    return sync_opened(file, 0);
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
    // O_DIRECTORY makes the open fail when the path names something other than a folder.
    return sync_opened(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY);
}

namespace {

std::error_code errno_code(int value) {
    return {value, std::system_category()};
}

// Opens without following a link and without blocking on a special file (a pipe).
int open_lock_file(const std::filesystem::path& path) {
    constexpr int common = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | common, 0666);
    // Only a refused write leads to the second open; any other failure, such as ELOOP for a link,
    // returns with its errno intact.
    if (descriptor >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM))
        return descriptor;
    const int write_error = errno;
    const int reading = ::open(path.c_str(), O_RDONLY | common);
    // On a read-only file system a missing file gives EROFS first and ENOENT here; the caller gets
    // EROFS, the real obstacle.
    if (reading < 0)
        errno = write_error;
    return reading;
}

} // namespace

std::expected<FileLock, FileLock::Failure> FileLock::take(const std::filesystem::path& lock_file) {
    const int descriptor = open_lock_file(lock_file);
    if (descriptor < 0)
        return std::unexpected(Failure{false, errno_code(errno)});
    // From here the object owns the descriptor and closes it on each early return. The error is
    // built before that destructor runs, so errno is still the failed call's.
    FileLock lock(descriptor);
    struct stat status {};
    if (fstat(descriptor, &status) != 0)
        return std::unexpected(Failure{false, errno_code(errno)});
    if (!S_ISREG(status.st_mode))
        return std::unexpected(Failure{false, errno_code(EINVAL)});
    // flock, not fcntl: its locks belong to the open file, so two holders in one process
    // exclude each other as two processes do.
    int result;
    do {
        result = flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return std::unexpected(Failure{errno == EWOULDBLOCK, errno_code(errno)});
    // Moving into the result leaves this object with the invalid handle, so its destructor does
    // not drop the lock.
    return lock;
}

void FileLock::release() {
    // Closing the only descriptor of the open file drops its lock.
    if (handle_ != invalid_handle)
        ::close(static_cast<int>(handle_));
    handle_ = invalid_handle;
}

std::expected<void, std::error_code> make_executable(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return std::unexpected(errno_code(errno));
    struct stat status {};
    int error = 0;
    // Each read bit shifted two places right is the execute bit of the same class: 0640 gives 0440
    // >> 2 = 0110, hence 0750. The mask 07777 leaves out the file type. Errors are collected so
    // that every outcome reaches the one close.
    if (fstat(descriptor, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    else if (fchmod(descriptor, (status.st_mode & 07777) | ((status.st_mode & 0444) >> 2)) != 0)
        error = errno;
    ::close(descriptor);
    if (error != 0)
        return std::unexpected(errno_code(error));
    return {};
}

} // namespace qm::platform
