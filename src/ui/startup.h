// The start-up decisions of the entry point, apart from the loop so that they can be tested:
// the initial game and the initial shared record, and the preview states.
#pragma once

#include "engine/game_detection.h"
#include "engine/shared_state.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qm::ui {

inline constexpr std::string_view preview_variable = "QM_PATCHER_PREVIEW";
inline constexpr std::string_view preview_options_folder = "/home/joueur/Bureau/Quillmoor Red & Ambrel FR";
inline constexpr std::string_view preview_success_folder = "/home/joueur/Jeux/Quillmoor Red & Ambrel FR";
inline constexpr std::string_view preview_success_message =
    "Quillmoor Red & Ambrel a été traduit en français avec succès !";

// The second game when its folder was found, else the third when found, else the first.
engine::GameId initial_game(const engine::DetectedFolders& detected);

// The record the program starts with; `up_to_date` tests a found game's folder.
engine::SharedState
initial_shared_state(const engine::DetectedFolders& detected,
                     const std::function<bool(engine::GameId, const std::filesystem::path&)>& up_to_date);

// Writes the preview state named by `value` (compared byte for byte); any other value, or
// none, writes nothing.
void apply_preview(engine::SharedState& state, const std::optional<std::string>& value);

} // namespace qm::ui
