/*
 * Builds the portable readers on top of `get_env_native`, which has one definition per system.
 * `get_env` goes through `get_env_path`, so both turn away the same values, and whatever fails
 * comes back as an empty optional.
 */
#include "platform/environment.h"
#include "platform/text.h"

#include <system_error>

namespace qm::platform {

std::optional<std::filesystem::path> get_env_path(std::string_view name) {
    auto value = get_env_native(name);
    if (!value)
        return std::nullopt;
    std::filesystem::path path(std::move(*value));
    if (!path_is_valid_unicode(path))
        return std::nullopt;
    return path;
}

std::optional<std::string> get_env(std::string_view name) {
    const auto path = get_env_path(name);
    if (!path)
        return std::nullopt;
    return path_to_utf8(*path);
}

std::optional<std::filesystem::path> current_dir() {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    if (error)
        return std::nullopt;
    return path;
}

} // namespace qm::platform
