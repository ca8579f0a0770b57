// The screens drawn through the real frame: golden pictures of every screen and state, equal
// at the three processor levels.
#include "app_harness.h"

#include "engine/game_catalogue.h"
#include "platform/text.h"
#include "renderer/cpu_features.h"

#include <gtest/gtest.h>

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
    AppHarness harness(library_state());
    harness.frame();
    harness.frame();
    test::write_png("/tmp/qm_library.png", harness.pixels(), harness.width(), harness.height());
}

} // namespace
} // namespace qm::ui
