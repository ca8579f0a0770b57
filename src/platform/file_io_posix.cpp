/*
 * Does the file work over plain POSIX descriptors and reports failures as std::error_code. The
 * class factories and the C stream openers share two helpers, `open_for_writing` and
 * `open_regular`, so both kinds of caller meet the same refusals. A descriptor has one owner at a
 * time: the object's `handle_`, or the FILE once fdopen has succeeded. Data meant to last is
 * written, then either passed to `sync`, or to `start_sync` file by file with one
 * `finish_started_syncs` at the end.
 */
#include "platform/file_io.h"

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {

std::expected<void, std::error_code> remove_file_or_link(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(std::error_code(EINVAL, std::system_category()));
    // lstat describes the link itself; stat would report its target and let a link to a folder
    // pass for a folder.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? std::expected<void, std::error_code>() : std::unexpected(last_os_error());
    // Devices, pipes and sockets are nobody's leftovers: only a regular file or a link goes.
    if (S_ISDIR(status.st_mode))
        return std::unexpected(std::error_code(EISDIR, std::system_category()));
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
        return std::unexpected(std::error_code(EEXIST, std::system_category()));
    // ENOENT here means the entry vanished after the lstat, which is the state asked for.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(last_os_error());
    return {};
}

namespace {

std::expected<int, std::error_code> open_for_writing(const std::filesystem::path& path, CreateMode mode,
                                                     unsigned permissions) {
    if (mode == CreateMode::Fresh) {
        // A folder in the way is left alone: the exclusive creation below then fails on it.
        (void)remove_file_or_link(path);
    }
    // Fresh and Exclusive share the same flags: O_EXCL makes the open fail if the name has
    // reappeared since the removal. Truncate alone follows a link standing at the name.
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | (mode == CreateMode::Truncate ? O_TRUNC : O_EXCL | O_NOFOLLOW);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(last_os_error());
    return fd;
}

} // namespace

std::expected<OutputFile, std::error_code> OutputFile::create(const std::filesystem::path& path,
                                                              CreateMode mode, unsigned permissions) {
    auto fd = open_for_writing(path, mode, permissions);
    if (!fd)
        return std::unexpected(fd.error());
    return OutputFile(*fd);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    // Without this test, a move onto itself would close the file and lose the handle.
    if (this != &other) {
        (void)close();
        handle_ = other.handle_;
        other.handle_ = invalid_handle;
    }
    return *this;
}

OutputFile::~OutputFile() {
    (void)close();
}

std::expected<void, std::error_code> OutputFile::write(std::span<const std::byte> bytes) {
    // A short write moves the span forward: if 4 of 10 bytes are taken, the next turn offers the
    // last 6. An interrupted call took nothing, so the same span is offered again.
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_os_error());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, std::error_code> OutputFile::sync() {
    if (::fsync(static_cast<int>(handle_)) != 0)
        return std::unexpected(last_os_error());
    return {};
}

std::expected<void, std::error_code> OutputFile::start_sync() {
#ifdef __linux__
    // Offset 0 with length 0 covers the file from its start to its end. This only begins the
    // write-out of data pages, so nothing is certain to be on the disk until
    // `finish_started_syncs` succeeds.
    if (::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
        return std::unexpected(last_os_error());
    return {};
#else
    return sync();
#endif
}

std::expected<void, std::error_code> finish_started_syncs(const std::filesystem::path& folder) {
#ifdef __linux__
    // Only names the file system: a destination reached through a link is the user's choice.
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return std::unexpected(last_os_error());
    const int result = ::syncfs(descriptor);
    // Taken before the close, which may overwrite errno; it means something only when `result` is
    // not 0.
    const std::error_code error = last_os_error();
    ::close(descriptor);
    if (result != 0)
        return std::unexpected(error);
    return {};
#else
    (void)folder;
    return {};
#endif
}

std::expected<void, std::error_code> OutputFile::close() {
    if (handle_ == invalid_handle)
        return {};
    const int fd = static_cast<int>(handle_);
    // Cleared before closing, so that a later `close` or the destructor cannot close the same
    // number again after the system has given it to another file.
    handle_ = invalid_handle;
    // POSIX leaves the descriptor closed even when close reports EINTR: never retry.
    if (::close(fd) != 0 && errno != EINTR)
        return std::unexpected(last_os_error());
    return {};
}

namespace {

// Only a regular file is opened. The first look keeps devices from being opened at all; the
// open itself does not wait (a pipe's open would wait for a writer), and what was opened is
// looked at again, since the name may have changed in between. Reads then block as usual.
std::expected<int, std::error_code> open_regular(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::unexpected(last_os_error());
    if (!S_ISREG(status.st_mode))
        return std::unexpected(not_regular_file_error());
    int fd;
    do {
        // O_NOCTTY keeps a terminal that took the name after the stat from becoming the process's
        // controlling terminal.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(last_os_error());
    std::error_code error;
    // The current flags are fetched so that only O_NONBLOCK is taken away and the others stay.
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &status) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = last_os_error();
    else if (!S_ISREG(status.st_mode))
        error = not_regular_file_error();
    if (error) {
        ::close(fd);
        return std::unexpected(error);
    }
    return fd;
}

} // namespace

std::expected<InputFile, std::error_code> InputFile::open(const std::filesystem::path& path) {
    auto fd = open_regular(path);
    if (!fd)
        return std::unexpected(fd.error());
    return InputFile(*fd);
}

void InputFile::close() {
    if (handle_ != invalid_handle)
        ::close(static_cast<int>(handle_));
    handle_ = invalid_handle;
}

// Makes one successful read at most, so fewer bytes than asked for is normal before the end of the
// file. An empty buffer also gives 0, which a caller could take for the end.
std::expected<std::size_t, std::error_code> InputFile::read(std::span<std::byte> buffer) {
    for (;;) {
        const ssize_t count = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            return std::unexpected(last_os_error());
    }
}

std::expected<std::FILE*, std::error_code> open_read_stream(const std::filesystem::path& path) {
    auto fd = open_regular(path);
    if (!fd)
        return std::unexpected(fd.error());
    std::FILE* stream = ::fdopen(*fd, "rb");
    // A failed fdopen leaves the descriptor open, so it is closed here, once errno has been saved.
    // After a success, fclose on the stream closes the descriptor too.
    if (stream == nullptr) {
        const std::error_code error = last_os_error();
        ::close(*fd);
        return std::unexpected(error);
    }
    return stream;
}

std::expected<std::FILE*, std::error_code> open_fresh_write_stream(const std::filesystem::path& path) {
    auto fd = open_for_writing(path, CreateMode::Fresh, 0666);
    if (!fd)
        return std::unexpected(fd.error());
    // From here the stream owns the descriptor, and the caller's fclose is what flushes the
    // buffered bytes.
    std::FILE* stream = ::fdopen(*fd, "wb");
    if (stream == nullptr) {
        const std::error_code error = last_os_error();
        ::close(*fd);
        return std::unexpected(error);
    }
    return stream;
}

std::expected<void, std::error_code> create_folder_no_follow(const std::filesystem::path& path) {
    // Creating first and looking only on EEXIST leaves no gap between a check and the creation in
    // which another process could take the name.
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    const std::error_code error = last_os_error();
    if (error.value() != EEXIST)
        return std::unexpected(error);
    struct stat status {};
    // lstat again, so that a link to a folder shows up as a link and gets ELOOP instead of passing
    // as an existing folder.
    if (::lstat(path.c_str(), &status) != 0)
        return std::unexpected(last_os_error());
    if (S_ISDIR(status.st_mode))
        return {};
    if (S_ISLNK(status.st_mode))
        return std::unexpected(std::error_code(ELOOP, std::system_category()));
    // Something else holds the name, such as a regular file: mkdir's own EEXIST is returned.
    return std::unexpected(error);
}

} // namespace qm::platform
