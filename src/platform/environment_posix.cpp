#include "platform/environment.h"
#include "platform/text.h"

#include <cstdlib>
#include <system_error>

namespace qm::platform {

std::optional<std::string> get_env(std::string_view name) {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr || !is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> get_env_path(std::string_view name) {
    auto value = get_env(name);
    if (!value)
        return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> current_dir() {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    if (error)
        return std::nullopt;
    return path;
}

} // namespace qm::platform
