// Services that connect the engine to the desktop shell: the native pickers, the
// game's program file, the desktop shortcut and opening web addresses.
#pragma once

#include "engine/game_catalogue.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::engine {

// The program file names of the game, in the order they are tried.
std::span<const std::string_view> game_executable_names(GameId game);

// The native folder picker, titled "Sélectionnez le dossier du jeu"; nothing when
// the user cancels or no picker can be shown.
std::optional<std::filesystem::path> pick_game_folder();

// The native single-file picker for a repack archive (filter "Archive ZIP", *.zip);
// nothing when the user cancels or no picker can be shown.
std::optional<std::filesystem::path> pick_archive_file();

// The game's program file in `folder`: the first of its known names that exists,
// else the first listed entry ending in ".exe" (any case) whose name holds none of
// "unins", "crash" and "patcher".
std::optional<std::filesystem::path> find_game_executable(GameId game, const std::filesystem::path& folder);

// Puts a shortcut to the game's program file, named after its install name, in the
// "Desktop" (else "Bureau") folder of USERPROFILE. On Windows a ".lnk" shell link;
// elsewhere a ".desktop" launcher.
std::expected<void, std::string> create_desktop_shortcut(GameId game,
                                                         const std::filesystem::path& game_folder);

// Hands a web address to the system's opener; a refusal is not reported.
void open_url(std::string_view url);

} // namespace qm::engine
