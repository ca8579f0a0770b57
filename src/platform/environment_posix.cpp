/*
 * Looks a variable up with getenv, copying the name to NUL-terminate it and the value to own it.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace qm::platform {

std::optional<std::string> get_env_native(std::string_view name) {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

} // namespace qm::platform
