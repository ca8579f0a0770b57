// Process environment: environment variables and the current folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

// The variable's value exactly as the system holds it (bytes on POSIX, UTF-16 on
// Windows), or nothing when it is unset.
std::optional<std::filesystem::path::string_type> get_env_native(std::string_view name);

// The variable's value as UTF-8. A variable that is unset or whose value is not
// valid Unicode (ill-formed UTF-8 on POSIX, an unpaired surrogate on Windows) counts as unset.
std::optional<std::string> get_env(std::string_view name);

// The variable's value as a path, under the same rules as get_env.
std::optional<std::filesystem::path> get_env_path(std::string_view name);

// The current working folder, or nothing when it cannot be determined.
std::optional<std::filesystem::path> current_dir();

} // namespace qm::platform
