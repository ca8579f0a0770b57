/*
 * Finds where each game is installed by looking through an ordered list of root folders. The list
 * starts with the Steam libraries, read from Steam's own list files, then adds the platform's
 * common places and folders of the user's profile. For each game the roots are tried first with
 * exact folder names, then with a looser test on the names of their entries. A candidate counts
 * only if it, or a folder directly inside it, is laid out as a game folder. The first hit wins, so
 * the order of roots and names is part of the result.
 */
#include "engine/game_detection.h"

#include "engine/file_reading.h"
#include "platform/environment.h"
#include "platform/game_roots.h"
#include "platform/text.h"

#include <algorithm>
#include <system_error>

namespace qm::engine {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view qm_folder_names[] = {"Quillmoor", "QUILLMOOR", "Quillmoor FR"};
constexpr std::string_view qma_folder_names[] = {"Quillmoor Ambrel", "Quillmoor Ambrel FR",
                                                 "QuillmoorAmbrel",  "QuillmoorAmbrelFR",
                                                 "Quillmoor.Ambrel", "Quillmoor_Ambrel"};
constexpr std::string_view va_folder_names[] = {"Quillmoor Red & Ambrel", "Quillmoor Red & Ambrel FR",
                                                "Quillmoor Red and Ambrel", "Quillmoor Red and Ambrel FR",
                                                "QuillmoorRedAndAmbrel"};

std::span<const std::string_view> known_game_folder_names(GameId game) {
    switch (game) {
    case GameId::Qm:
        return qm_folder_names;
    case GameId::Qma:
        return qma_folder_names;
    case GameId::Va:
        // The third game leaves the switch for the return below, so the function ends in a return
        // whatever the value.
        break;
    }
    return va_folder_names;
}

// Steam's library lists, relative to a Steam folder, in the order they are read.
constexpr std::string_view library_file_names[] = {"steamapps/libraryfolders.vdf",
                                                   "config/libraryfolders.vdf"};

constexpr std::string_view profile_subfolders[] = {"Games",     "Desktop", "Downloads",
                                                   "Documents", "Bureau",  "Téléchargements"};

fs::path utf8_path(std::string_view text) {
    return platform::path_from_utf8(text);
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Calls `visit` on each entry of the folder in listing order until it gives a path.
// A folder that cannot be listed has no entries; a listing that fails midway ends there.
template <typename Visit>
std::optional<fs::path> first_entry(const fs::path& folder, Visit visit) {
    std::error_code error;
    // The error is tested before the iterator is used, both after opening and after each step, so
    // a failed listing ends the loop without an exception.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (auto found = visit(*it))
            return found;
    }
    return std::nullopt;
}

bool is_directory_entry(const fs::directory_entry& entry) {
    std::error_code error;
    return entry.is_directory(error);
}

// The first subfolder, in listing order, that is a game folder.
std::optional<fs::path> game_subfolder(const fs::path& folder) {
    return first_entry(folder, [](const fs::directory_entry& entry) -> std::optional<fs::path> {
        if (is_directory_entry(entry) && is_game_folder(entry.path()))
            return entry.path();
        return std::nullopt;
    });
}

// The folder itself when it is a game folder, else its first game subfolder.
std::optional<fs::path> game_folder_at(const fs::path& folder) {
    if (is_game_folder(folder))
        return folder;
    return game_subfolder(folder);
}

// Roots form the outer loop: each name is tried in the first root before the second root is looked
// at.
std::optional<fs::path> find_by_known_names(GameId game, const std::vector<fs::path>& roots) {
    for (const fs::path& root : roots) {
        for (std::string_view name : known_game_folder_names(game)) {
            const fs::path folder = root / utf8_path(name);
            // A folder with a known name but no game in it does not end the search; the next name
            // or root is tried.
            if (!is_folder(folder))
                continue;
            if (auto found = game_folder_at(folder))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> find_by_keywords(GameId game, const std::vector<fs::path>& roots) {
    for (const fs::path& root : roots) {
        // An entry whose name fits but which holds no game gives nothing, so the listing goes on
        // to the next entry. Together with the subfolder test, this reaches at most two levels
        // below a root.
        auto found = first_entry(root, [game](const fs::directory_entry& entry) -> std::optional<fs::path> {
            const fs::path name = entry.path().filename();
            // The Unicode check must stay before the conversion to UTF-8, which is then reached
            // only with a valid name.
            if (!is_directory_entry(entry) || !platform::path_is_valid_unicode(name) ||
                !matches_game_keywords(game, platform::path_to_utf8(name)))
                return std::nullopt;
            return game_folder_at(entry.path());
        });
        if (found)
            return found;
    }
    return std::nullopt;
}

// The game's folder under the roots: by its known names first, then by keywords.
std::optional<fs::path> find_game(GameId game, const std::vector<fs::path>& roots) {
    // A known name in the last root is preferred to a keyword match in the first, because this
    // pass covers the whole list before the looser one begins.
    if (auto found = find_by_known_names(game, roots))
        return found;
    return find_by_keywords(game, roots);
}

PlatformRoots platform_roots() {
    return {platform::steam_roots(), platform::common_game_roots()};
}

} // namespace

bool matches_game_keywords(GameId game, std::string_view folder_name) {
    // The words compared below must be in lower case, since the name has been lowered.
    const std::string name = platform::ascii_lowercase(folder_name);
    const auto contains = [&name](std::string_view word) { return name.find(word) != std::string::npos; };
    switch (game) {
    case GameId::Qm:
        // Whole names, not parts of them: "Quillmoor Ambrel" also contains "quillmoor" but belongs
        // to another game.
        return name == "quillmoor" || name == "quillmoor fr" || name == "quillmoor_fr";
    case GameId::Qma:
        // "Quillmoor Red & Ambrel" contains both words of the second game, so "red" has to rule it
        // out here and leave it to the third.
        return !contains("red") && ((contains("quillmoor") && contains("ambrel")) || name == "qma");
    case GameId::Va:
        return contains("red") && contains("ambrel");
    }
    return false;
}

// Reads line by line instead of parsing the nested format: a line counts when it begins, after
// trimming, with the quoted key "path", and the rest of that line is its value.
std::vector<std::string> steam_library_paths(std::string_view vdf_text) {
    constexpr std::string_view path_key = "\"path\"";
    std::vector<std::string> paths;
    for (std::size_t start = 0; start <= vdf_text.size();) {
        // A last line without a line feed ends at the end of the text. The start then moves one
        // past the size, which ends the loop; for "a\nb" it goes 0, 2, 4.
        const std::size_t end = std::min(vdf_text.find('\n', start), vdf_text.size());
        // Trimming also drops the carriage return of a CRLF line end.
        const std::string_view line = platform::trim_white_space(vdf_text.substr(start, end - start));
        start = end + 1;
        if (!line.starts_with(path_key))
            continue;
        std::string_view value = platform::trim_white_space(line.substr(path_key.size()));
        while (value.starts_with('"'))
            value.remove_prefix(1);
        while (value.ends_with('"'))
            value.remove_suffix(1);
        std::string library;
        // Each doubled backslash becomes one: the line "path" "D:\\Steam" has the value D:\\Steam
        // once its quotes are gone, and is stored as D:\Steam. A single backslash is kept as it
        // is.
        for (std::size_t i = 0; i < value.size(); ++i) {
            library += value[i];
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\')
                ++i;
        }
        if (!library.empty())
            paths.push_back(std::move(library));
    }
    return paths;
}

// Builds the list in order of preference, since the searches stop at the first game they find.
// Apart from the Steam libraries, roots are added without checking that they exist: a missing one
// has no entries and costs nothing but a failed look.
std::vector<fs::path> search_roots(const PlatformRoots& platform) {
    std::vector<fs::path> roots;
    // A library is added once, however many Steam folders and lists name it.
    const auto add_library = [&roots](const fs::path& library) {
        const fs::path common = library / "steamapps" / "common";
        // Steam keeps installed games in "steamapps/common", so that folder is the root and not
        // the library itself. A listed library without it, on a drive that is not connected for
        // instance, is left out.
        if (entry_exists(common) && std::find(roots.begin(), roots.end(), common) == roots.end())
            roots.push_back(common);
    };
    for (const fs::path& steam : platform.steam_roots) {
        if (!entry_exists(steam))
            continue;
        // The Steam folder is a library too, and is added before the lists are read, so it counts
        // even when neither list can be.
        add_library(steam);
        for (std::string_view list : library_file_names) {
            const auto text = read_utf8_file(steam / utf8_path(list));
            // A list that is missing, larger than the default limit of 1 MiB or not valid UTF-8 is
            // passed over, and the other one is still read.
            if (!text)
                continue;
            for (const std::string& library : steam_library_paths(*text))
                add_library(utf8_path(library));
        }
    }

    roots.insert(roots.end(), platform.common_roots.begin(), platform.common_roots.end());
    if (auto local = platform::get_env_path("LOCALAPPDATA")) {
        roots.push_back(*local / "Games");
        roots.push_back(*local / "Programs");
        roots.push_back(*local / "GameJoltClient" / "Games");
    }
    if (auto roaming = platform::get_env_path("APPDATA"))
        roots.push_back(*roaming / "itch" / "apps");
    if (auto profile = platform::user_profile_folder()) {
        // The profile folder itself comes before its subfolders, so a game placed directly in it
        // is found first.
        roots.push_back(*profile);
        for (std::string_view name : profile_subfolders)
            roots.push_back(*profile / utf8_path(name));
    }
    if (auto current = platform::current_dir())
        roots.push_back(*current);
    return roots;
}

DetectedFolders detect_games(const std::function<PlatformRoots()>& gather_roots) {
    DetectedFolders folders;
    // The roots are gathered and the library lists read anew for each game, so the function passed
    // in is called once per game and must bear repeated calls. A game that is not found is stored
    // with no path.
    for (GameId game : all_games)
        folders[game] = find_game(game, search_roots(gather_roots()));
    return folders;
}

DetectedFolders detect_games() {
    return detect_games(platform_roots);
}

} // namespace qm::engine
