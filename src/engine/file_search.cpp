/*
 * Walks a folder tree depth first and collects the files whose name equals the wanted one, ASCII
 * case aside. The recursion shares one result list and one set of canonical folder paths, which
 * stops it from entering a folder twice.
 */
#include "engine/file_search.h"

#include "platform/text.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace qm::engine {

namespace {

namespace fs = std::filesystem;

bool matches(const fs::path& name, std::string_view wanted) {
    if (!platform::path_is_valid_unicode(name))
        return false;
    // Conversion comes after the Unicode check, so a name that is not valid text simply does not
    // match.
    const std::string text = platform::path_to_utf8(name);
    return platform::equal_ignoring_ascii_case(text, wanted);
}

void search(const fs::path& folder, std::string_view wanted, std::vector<fs::path>& result,
            std::set<fs::path>& visited) {
    std::error_code error;
    // The same folder reached again through a link, an ancestor above all, is searched once.
    const fs::path identity = fs::canonical(folder, error);
    if (error || !visited.insert(identity).second)
        return;
    fs::directory_iterator listing(folder, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        const fs::path path = folder / listing->path().filename();
        std::error_code status_error;
        // This follows links, so a link to a folder is searched too. An entry whose kind cannot be
        // read counts as no folder and is still compared by name.
        if (fs::is_directory(path, status_error)) {
            search(path, wanted, result, visited);
            continue;
        }
        if (matches(path.filename(), wanted))
            result.push_back(path);
    }
}

} // namespace

void find_files_named(const fs::path& folder, std::string_view wanted_name, std::vector<fs::path>& result) {
    // The set lives for one call, so a later search visits the same folders afresh.
    std::set<fs::path> visited;
    search(folder, wanted_name, result, visited);
}

} // namespace qm::engine
