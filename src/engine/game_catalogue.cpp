/*
 * Answers questions about a game folder's layout by testing whether a few fixed names exist,
 * without opening any file. The same existence test serves the check that a folder holds a game
 * and the choice of its data file; the path helpers derive the backup's name and the default
 * destination.
 */
#include "engine/game_catalogue.h"

#include "platform/game_roots.h"
#include "platform/text.h"

#include <system_error>

namespace qm::engine {
namespace fs = std::filesystem;

namespace {

fs::path utf8_path(std::string_view text) {
    return platform::path_from_utf8(text);
}

} // namespace

bool entry_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

fs::path backup_path(const fs::path& data_file) {
    const fs::path extension = data_file.extension();
    std::string old_extension = "win";
    // The leading dot is dropped here because replace_extension puts one back: "game.unx" gives
    // "unx", then "unx.bak", then "game.unx.bak".
    if (!extension.empty() && platform::path_is_valid_unicode(extension))
        old_extension = platform::path_to_utf8(extension).substr(1);
    fs::path result = data_file;
    result.replace_extension(utf8_path(old_extension + ".bak"));
    return result;
}

fs::path default_install_dir(GameId game) {
    const fs::path name = utf8_path(install_name(game));
    if (auto games = platform::default_games_folder())
        return *games / name;
    return fs::path(".") / name;
}

// A "runner" alone is enough here, so a folder may pass this test and still have no data file for
// find_game_data.
bool is_game_folder(const fs::path& folder) {
    const fs::path candidates[] = {
        folder / utf8_path(windows_data_name),
        folder / utf8_path(assets_folder_name) / utf8_path(linux_data_name),
        folder / utf8_path(linux_data_name),
        folder / utf8_path(runner_name),
    };
    for (const fs::path& candidate : candidates) {
        if (entry_exists(candidate))
            return true;
    }
    return false;
}

std::optional<GameData> find_game_data(const fs::path& folder) {
    // The order decides when several exist: a folder with both "game.unx" and "data.win" is taken
    // as a Linux build.
    const GameData candidates[] = {
        {folder / utf8_path(assets_folder_name) / utf8_path(linux_data_name), true},
        {folder / utf8_path(linux_data_name), true},
        {folder / utf8_path(windows_data_name), false},
    };
    for (const GameData& candidate : candidates) {
        if (entry_exists(candidate.data_file))
            return candidate;
    }
    return std::nullopt;
}

} // namespace qm::engine
