// Where the game search starts: Steam's installation folders, the system's common
// game folders and the user's profile folder. Nothing here checks that a folder exists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm::platform {

#ifdef _WIN32
enum class RegistryHive : std::uint8_t { CurrentUser, LocalMachine };

// A registry value that may name Steam's folder (key and value names in UTF-8).
struct RegistryValueName {
    RegistryHive hive;
    std::string key;
    std::string value;
};

// HKEY_CURRENT_USER "Software\Valve\Steam" "SteamPath", then HKEY_LOCAL_MACHINE
// "SOFTWARE\WOW6432Node\Valve\Steam" and "SOFTWARE\Valve\Steam" "InstallPath".
std::vector<RegistryValueName> steam_registry_values();

// The folders that the given values name, each '/' turned into '\' (a value that is
// missing, unreadable or not text is skipped), then the fixed installation folders.
std::vector<std::filesystem::path> steam_roots(std::span<const RegistryValueName> registry_values);
#endif

// Folders where Steam may be installed, in the order they are tried. On Windows the
// registry values above, then "C:\Program Files (x86)\Steam" and "C:\Program Files\Steam";
// elsewhere ~/.steam/steam, ~/.steam/root, $XDG_DATA_HOME/Steam (by default
// ~/.local/share/Steam), and the Flatpak and Snap installations.
std::vector<std::filesystem::path> steam_roots();

// Common game folders, searched whether or not they exist: on Windows "C:\Games",
// "D:\Games", "E:\Games", "C:\GOG Games", "D:\GOG Games", "C:\Program Files (x86)" and
// "C:\Program Files"; elsewhere ~/Games, ~/GOG Games and itch's ~/.config/itch/apps.
std::vector<std::filesystem::path> common_game_roots();

// The folder that receives the full standalone packs by default, or nothing: on Windows
// LOCALAPPDATA, else USERPROFILE, followed by "Games"; elsewhere ~/Games (HOME set and not
// empty), one of the common game roots above, so that a pack installed there is detected.
std::optional<std::filesystem::path> default_games_folder();

// The user's profile folder: USERPROFILE, else (outside Windows) HOME.
std::optional<std::filesystem::path> user_profile_folder();

} // namespace qm::platform
