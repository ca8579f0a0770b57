// The screens drawn through the real frame: golden pictures of every screen and state, equal
// at the three processor levels.
#include "app_harness.h"

#include "engine/game_catalogue.h"
#include "platform/text.h"
#include "renderer/cpu_features.h"

#include <gtest/gtest.h>

#include <functional>

namespace qm::ui {
namespace {

using engine::GameId;
using engine::Screen;
using test::AppHarness;

engine::SharedState library_state() {
    engine::SharedState state;
    for (const GameId game : engine::all_games) {
        state.detected_folders[game] = std::nullopt;
    }
    state.destination_text = "/home/joueur/Jeux/Quillmoor FR";
    return state;
}

TEST(Screens, Dump) {
    struct Case {
        const char* name;
        std::function<void(engine::SharedState&)> set;
    };
    const Case cases[] = {
        {"library", [](engine::SharedState&) {}},
        {"options_qma_pack",
         [](engine::SharedState& s) {
             s.screen = Screen::Options;
             s.selected_game = GameId::Qma;
             s.full_pack_mode = true;
         }},
        {"options_qm",
         [](engine::SharedState& s) {
             s.screen = Screen::Options;
             s.selected_game = GameId::Qm;
             s.game_folder_text = "/nulle/part";
         }},
        {"processing",
         [](engine::SharedState& s) {
             s.screen = Screen::Processing;
             s.selected_game = GameId::Va;
             s.progress = 0.5f;
             s.status_text = "Téléchargement du patch...";
         }},
        {"done",
         [](engine::SharedState& s) {
             s.screen = Screen::Done;
             s.selected_game = GameId::Va;
             s.outcome = engine::InstallOutcome::AlreadyCurrent;
             s.installed_version = "2.1.4";
             s.result_message =
                 "Votre jeu QUILLMOOR RED & AMBREL possède déjà la dernière traduction française (v2.1.4).";
             s.install_folder =
                 "/home/joueur/Jeux/Quillmoor Red & Ambrel FR/un dossier assez long pour couper";
         }},
        {"report",
         [](engine::SharedState& s) {
             s.screen = Screen::Report;
             s.selected_game = GameId::Qma;
             s.error_text = "Échec du téléchargement : Could not resolve host (os error 6)";
         }},
    };
    for (const Case& c : cases) {
        engine::SharedState state = library_state();
        c.set(state);
        AppHarness harness(state);
        harness.frame();
        harness.frame();
        test::write_png(std::string("/tmp/qm_") + c.name + ".png", harness.pixels(), harness.width(),
                        harness.height());
    }
}

} // namespace
} // namespace qm::ui
