/*
 * Checks the record that a handle guards: a failure changes the screen but keeps the last status
 * and progress, copies of the handle reach the same record, and a pack's version comes from the
 * manifest's entry or else from a built-in text.
 */
#include "engine/shared_state.h"

#include <gtest/gtest.h>

namespace {
using namespace qm::engine;

TEST(SharedState, FailKeepsStatusAndProgress) {
    SharedHandle handle;
    {
        // The inner block ends this lock before the handle itself goes to set_progress and fail.
        auto state = handle.lock();
        state->busy = true;
        state->screen = Screen::Processing;
    }
    set_progress(handle, "Téléchargement...", 0.4f);
    SharedState::fail(handle, "Échec");
    SharedState::fail(handle, std::string("Échec : ") + "détail");
    auto state = handle.lock();
    EXPECT_EQ(state->screen, Screen::Report);
    EXPECT_EQ(state->error_text, "Échec : détail");
    EXPECT_FALSE(state->busy);
    EXPECT_EQ(state->status_text, "Téléchargement...");
    EXPECT_EQ(state->progress, 0.4f);
}

TEST(SharedState, CopiesOfTheHandleShareOneRecord) {
    SharedHandle first;
    SharedHandle second = first;
    second.lock()->status_text = "x";
    EXPECT_EQ(first.lock()->status_text, "x");
}

TEST(PackVersion, ManifestEntryElseBuiltIn) {
    SharedState state;
    EXPECT_EQ(pack_version(state, GameId::Qm), "1.8.0");
    state.manifest = VersionsManifest{};
    EXPECT_EQ(pack_version(state, GameId::Qma), "0.5.0");
    (*state.manifest)["va-fr"].version = "2.2.0";
    EXPECT_EQ(pack_version(state, GameId::Va), "2.2.0");
    EXPECT_EQ(pack_version(state, GameId::Qm), "1.8.0");
}

} // namespace
