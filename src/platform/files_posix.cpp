#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace qm::platform {

std::string os_error_text(const std::error_code& error) {
    if (error.category() == file_kind_category())
        return error.message();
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

RootedPath split_root(const std::filesystem::path& path) {
    const std::string& text = path.native();
    RootedPath split;
    if (!text.empty() && text.front() == '/')
        split.root = "/";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('/', at), text.size());
        if (end > at)
            split.components.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return split;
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
