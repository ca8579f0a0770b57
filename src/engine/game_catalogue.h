// The three games the installer knows, their per-game tables, and the layout of
// a game folder as the engine sees it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qm::engine {

enum class GameId : std::uint8_t {
    Qm = 0,  // "Quillmoor", the first game
    Qma = 1, // "Quillmoor Ambrel", the second game
    Va = 2,  // "Quillmoor Red & Ambrel", the third game
};

inline constexpr std::array<GameId, 3> all_games = {GameId::Qm, GameId::Qma, GameId::Va};

inline constexpr std::size_t game_index(GameId game) {
    return static_cast<std::size_t>(game);
}

// Key of the game's entry in the versions manifest and "project" of the state file.
inline constexpr std::array<std::string_view, 3> project_keys = {"qm-fr", "qma-fr", "va-fr"};

// Translation version assumed when the manifest has no entry for the game.
inline constexpr std::array<std::string_view, 3> builtin_versions = {"1.8.0", "0.5.0", "2.1.4"};

// The game's name in capitals, as the job's messages write it.
inline constexpr std::array<std::string_view, 3> engine_titles = {"QUILLMOOR", "QUILLMOOR AMBREL",
                                                                  "QUILLMOOR RED & AMBREL"};

// Last component of the default full-pack destination and name of the desktop shortcut.
inline constexpr std::array<std::string_view, 3> install_names = {"Quillmoor FR", "Quillmoor Ambrel FR",
                                                                  "Quillmoor Red & Ambrel FR"};

// Description written into the desktop shortcut.
inline constexpr std::array<std::string_view, 3> shortcut_descriptions = {
    "Traduction non officielle d'Quillmoor (Steam v1.08), reprise d'après la Team Quillmoor-FR.",
    "La préquelle complète sur Verel et la Justice, entièrement adaptée en français.",
    "La fusion avec Ismae & Verel, traduite à 100 % avec 9 865 répliques, sprites & musiques.",
};

inline constexpr std::string_view project_key(GameId game) {
    return project_keys[game_index(game)];
}
inline constexpr std::string_view builtin_version(GameId game) {
    return builtin_versions[game_index(game)];
}
inline constexpr std::string_view engine_title(GameId game) {
    return engine_titles[game_index(game)];
}
inline constexpr std::string_view install_name(GameId game) {
    return install_names[game_index(game)];
}
inline constexpr std::string_view shortcut_description(GameId game) {
    return shortcut_descriptions[game_index(game)];
}

// Names inside a game folder.
inline constexpr std::string_view windows_data_name = "data.win";
inline constexpr std::string_view linux_data_name = "game.unx";
inline constexpr std::string_view assets_folder_name = "assets";
inline constexpr std::string_view runner_name = "runner";
inline constexpr std::string_view state_file_name = ".quillmoor_fr_state.json";

// The data file of a game folder.
struct GameData {
    std::filesystem::path data_file;
    bool linux_build = false;
};

// The backup of a data file: its extension followed by ".bak" ("data.win" gives "data.win.bak").
// A data file without an extension, or whose extension is not valid text, gets ".win.bak".
std::filesystem::path backup_path(const std::filesystem::path& data_file);

// The default destination of the full standalone pack: the install name in the system's
// default games folder (on Windows LOCALAPPDATA, else USERPROFILE, then "Games"; elsewhere
// ~/Games), else "./" followed by the install name.
std::filesystem::path default_install_dir(GameId game);

// "Exists" as the game-folder tests count it: the file system reports the entry's metadata (a
// folder of that name counts too).
bool entry_exists(const std::filesystem::path& path);

// True when "data.win", "assets/game.unx", "game.unx" or "runner" exists in the folder.
bool is_game_folder(const std::filesystem::path& folder);

// The first existing of "assets/game.unx", "game.unx" (Linux build) and "data.win".
std::optional<GameData> find_game_data(const std::filesystem::path& folder);

} // namespace qm::engine
