#include "platform/file_safety.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {

std::expected<void, std::error_code> check_private_folder(const std::filesystem::path& folder) {
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    if (S_ISLNK(status.st_mode))
        return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    if (!S_ISDIR(status.st_mode))
        return std::unexpected(std::make_error_code(std::errc::not_a_directory));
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
    return sync_opened(folder, O_DIRECTORY);
}

} // namespace qm::platform
