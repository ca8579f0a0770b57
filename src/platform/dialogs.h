// Native modal pickers. Both block until the user closes them and answer nothing
// when the user cancels or when no picker can be shown.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qm::platform {

// Asks for a folder; the dialog is titled `title` and opens with no start folder.
std::optional<std::filesystem::path> pick_folder(std::string_view title);

// Asks for one existing file; the only filter, named `filter_name`, shows the files
// whose extension is `extension` (given without its dot).
std::optional<std::filesystem::path> pick_file(std::string_view title, std::string_view filter_name,
                                               std::string_view extension);

} // namespace qm::platform
