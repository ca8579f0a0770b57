#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace qm::platform {

std::string os_error_text(const std::error_code& error) {
    // The generic and system categories both carry errno values here.
    return std::string(std::strerror(error.value())) + " (os error " + std::to_string(error.value()) + ")";
}

std::error_code last_os_error() {
    return {errno, std::system_category()};
}

std::expected<void, std::error_code> replace_file(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(last_os_error());
    return {};
}

std::filesystem::path temp_directory() {
    // What the system names, whether or not it exists: a folder that cannot be used then
    // fails where it is created, with the system's own reason.
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? std::filesystem::path(folder)
                                                : std::filesystem::path("/tmp");
}

unsigned long process_id() {
    return static_cast<unsigned long>(getpid());
}

} // namespace qm::platform
