/*
 * Builds candidate folders by appending fixed subfolders to what the environment variables give.
 * The private helpers decide which variables count, and the public functions build on their
 * answers. Without a usable HOME the lists shrink, possibly to nothing, and the single-folder
 * functions may return no value, so callers must handle both cases.
 */
#include "platform/game_roots.h"

#include "platform/environment.h"

namespace qm::platform {
namespace fs = std::filesystem;

namespace {

// HOME as a folder; an empty value would turn every root into a relative path.
std::optional<fs::path> home_folder() {
    auto home = get_env_path("HOME");
    if (!home || home->empty())
        return std::nullopt;
    return home;
}

// XDG base folders count only when absolute; otherwise the default applies.
std::optional<fs::path> xdg_data_home() {
    if (auto data = get_env_path("XDG_DATA_HOME"); data && data->is_absolute())
        return data;
    if (auto home = home_folder())
        return *home / ".local" / "share";
    return std::nullopt;
}

} // namespace

std::vector<fs::path> steam_roots() {
    std::vector<fs::path> roots;
    const auto home = home_folder();
    if (home) {
        roots.push_back(*home / ".steam" / "steam");
        roots.push_back(*home / ".steam" / "root");
    }
    // XDG_DATA_HOME is enough by itself: with HOME unset and XDG_DATA_HOME set to /data, the
    // result is the single root /data/Steam.
    if (auto data = xdg_data_home())
        roots.push_back(*data / "Steam");
    if (home) {
        roots.push_back(*home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam");
        roots.push_back(*home / "snap" / "steam" / "common" / ".local" / "share" / "Steam");
    }
    return roots;
}

std::vector<fs::path> common_game_roots() {
    const auto home = home_folder();
    if (!home)
        return {};
    return {*home / "Games", *home / "GOG Games", *home / ".config" / "itch" / "apps"};
}

std::optional<fs::path> default_games_folder() {
    if (auto home = home_folder())
        return *home / "Games";
    return std::nullopt;
}

std::optional<fs::path> user_profile_folder() {
    if (auto profile = get_env_path("USERPROFILE"))
        return profile;
    return home_folder();
}

} // namespace qm::platform
