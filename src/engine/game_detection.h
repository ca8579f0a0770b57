// Finds each game's folder on the local disks: in Steam's libraries, in the common
// game folders, in the user's folders and in the current folder, first by the game's
// known folder names, then by the keywords of its name.
#pragma once

#include "engine/game_catalogue.h"
#include "engine/shared_state.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::engine {

// The keyword rule of the second pass, on a folder name (ASCII letters compared in lower case).
bool matches_game_keywords(GameId game, std::string_view folder_name);

// The library folders named by a Steam "libraryfolders.vdf" text: the values of its
// lines whose key is "path" in double quotes, with each pair of backslashes made one.
std::vector<std::string> steam_library_paths(std::string_view vdf_text);

// What the search roots are built from, besides the environment and the current folder.
struct PlatformRoots {
    // Used only to find Steam libraries.
    std::vector<std::filesystem::path> steam_roots;
    // Searched whether they exist or not.
    std::vector<std::filesystem::path> common_roots;
};

// The ordered folders searched for a game: the Steam libraries, the common roots,
// LOCALAPPDATA's and APPDATA's game folders, the user's folders, the current folder.
std::vector<std::filesystem::path> search_roots(const PlatformRoots& roots);

// A folder or none for each of the three games, from the platform's roots or from
// `gather_roots`, which is asked afresh for each game.
DetectedFolders detect_games();
DetectedFolders detect_games(const std::function<PlatformRoots()>& gather_roots);

} // namespace qm::engine
