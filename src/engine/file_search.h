// Looks through a folder tree for files of a given name.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace qm::engine {

// Appends to `result`, in depth-first pre-order of the system's listings, every
// file under `folder` whose name equals `wanted_name` with ASCII letters compared
// without regard to case. Folders are searched, never matched; links to folders
// are followed, each folder searched once, so a link back up the tree cannot
// loop. Folders that cannot be listed add nothing; nothing is reported.
void find_files_named(const std::filesystem::path& folder, std::string_view wanted_name,
                      std::vector<std::filesystem::path>& result);

} // namespace qm::engine
