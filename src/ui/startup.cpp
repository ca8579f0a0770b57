/*
 * Picks the game selected at start from the detected folders and derives the rest of the first
 * SharedState from that choice. apply_preview overwrites a few fields of an existing record, so it
 * has to come after initial_shared_state, whose result is a whole new record.
 */
#include "ui/startup.h"

#include "engine/game_catalogue.h"
#include "platform/text.h"

namespace qm::ui {

using engine::GameId;

namespace {
// A missing entry and an entry without a path both count as not found. A true result is what makes
// the later *detected.at(game) valid.
bool found(const engine::DetectedFolders& detected, GameId game) {
    const auto entry = detected.find(game);
    return entry != detected.end() && entry->second.has_value();
}
} // namespace

GameId initial_game(const engine::DetectedFolders& detected) {
    if (found(detected, GameId::Qma)) {
        return GameId::Qma;
    }
    if (found(detected, GameId::Va)) {
        return GameId::Va;
    }
    // Also the answer when nothing was found, so a caller that needs the folder must test for it
    // again.
    return GameId::Qm;
}

engine::SharedState
initial_shared_state(const engine::DetectedFolders& detected,
                     const std::function<bool(engine::GameId, const std::filesystem::path&)>& up_to_date) {
    engine::SharedState state;
    const GameId game = initial_game(detected);
    for (const GameId candidate : engine::all_games) {
        // The short circuit keeps up_to_date from being called for a game without a folder.
        if (found(detected, candidate) && up_to_date(candidate, *detected.at(candidate))) {
            state.up_to_date_games.insert(candidate);
        }
    }
    if (found(detected, game)) {
        state.game_folder_text = platform::path_to_utf8(*detected.at(game));
    }
    state.destination_text = platform::path_to_utf8(engine::default_install_dir(game));
    state.detected_folders = detected;
    state.full_pack_mode = state.game_folder_text.empty() && game != GameId::Qm;
    state.selected_game = game;
    return state;
}

void apply_preview(engine::SharedState& state, const std::optional<std::string>& value) {
    if (!value) {
        return;
    }
    if (*value == "options_va") {
        state.selected_game = GameId::Va;
        state.full_pack_mode = false;
        state.game_folder_text = std::string(preview_options_folder);
        state.screen = engine::Screen::Options;
    } else if (*value == "options_auto") {
        // Unlike options_va, this leaves game_folder_text as it was.
        state.selected_game = GameId::Qma;
        state.full_pack_mode = true;
        state.screen = engine::Screen::Options;
    } else if (*value == "success") {
        state.selected_game = GameId::Va;
        state.outcome = engine::InstallOutcome::Installed;
        state.installed_version = "2.1.4";
        state.install_folder = platform::path_from_utf8(preview_success_folder);
        state.result_message = std::string(preview_success_message);
        state.screen = engine::Screen::Done;
    }
}

} // namespace qm::ui
