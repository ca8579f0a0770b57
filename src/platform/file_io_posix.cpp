#include "platform/file_io.h"

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {

std::expected<OutputFile, std::error_code> OutputFile::create(const std::filesystem::path& path,
                                                              CreateMode mode) {
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | (mode == CreateMode::Exclusive ? O_EXCL | O_NOFOLLOW : O_TRUNC);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(last_os_error());
    return OutputFile(fd);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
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

std::expected<void, std::error_code> OutputFile::close() {
    if (handle_ == invalid_handle)
        return {};
    const int fd = static_cast<int>(handle_);
    handle_ = invalid_handle;
    // POSIX leaves the descriptor closed even when close reports EINTR: never retry.
    if (::close(fd) != 0 && errno != EINTR)
        return std::unexpected(last_os_error());
    return {};
}

std::expected<std::FILE*, std::error_code> open_read_stream(const std::filesystem::path& path) {
    std::FILE* stream = std::fopen(path.c_str(), "rbe");
    if (stream == nullptr)
        return std::unexpected(last_os_error());
    return stream;
}

std::expected<void, std::error_code> create_folder_no_follow(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    const std::error_code error = last_os_error();
    if (error.value() != EEXIST)
        return std::unexpected(error);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::unexpected(last_os_error());
    if (S_ISDIR(status.st_mode))
        return {};
    if (S_ISLNK(status.st_mode))
        return std::unexpected(std::error_code(ELOOP, std::system_category()));
    return std::unexpected(error);
}

} // namespace qm::platform
