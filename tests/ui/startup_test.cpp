// The entry point's start-up decisions: the initial game, the initial shared record and the
// preview states, over detected folders in a sandbox.
#include "engine/game_catalogue.h"
#include "platform/text.h"
#include "ui/startup.h"

#include <gtest/gtest.h>

namespace qm::ui {
namespace {

using engine::GameId;
using engine::Screen;

// Each game in all_games first gets an entry holding nullopt, which stands for not found, and the
// listed games then overwrite theirs. If a game is listed twice, the last folder wins.
engine::DetectedFolders detected(std::initializer_list<std::pair<GameId, const char*>> found) {
    engine::DetectedFolders folders;
    for (const GameId game : engine::all_games) {
        folders[game] = std::nullopt;
    }
    for (const auto& [game, folder] : found) {
        folders[game] = std::filesystem::path(folder);
    }
    return folders;
}

// Stands in for the translation check and reports no game as translated, so that up_to_date_games
// stays empty in the tests that are about selection.
bool never(GameId, const std::filesystem::path&) {
    return false;
}

TEST(Startup, NoGameFoundSelectsTheFirstWithItsDefaultFolder) {
    const engine::SharedState state = initial_shared_state(detected({}), never);
    EXPECT_EQ(state.selected_game, GameId::Qm);
    EXPECT_EQ(state.game_folder_text, "");
    EXPECT_FALSE(state.full_pack_mode);
    // The expected text comes from the catalogue through the same conversion, so the test does not
    // depend on which folder default_install_dir gives.
    EXPECT_EQ(state.destination_text, platform::path_to_utf8(engine::default_install_dir(GameId::Qm)));
    EXPECT_TRUE(state.up_to_date_games.empty());
    EXPECT_EQ(state.screen, Screen::Library);
    EXPECT_TRUE(state.make_backup);
    EXPECT_TRUE(state.desktop_shortcut);
    EXPECT_FALSE(state.busy || state.restore_mode || state.force_reinstall);
}

// Taken together the cases fix the order Qma, Va, Qm: Va wins over Qm, Qma wins over Va, and Qm is
// selected when it alone is found.
TEST(Startup, InitialGamePrefersTheSecondThenTheThird) {
    struct Case {
        engine::DetectedFolders folders;
        GameId expected;
        const char* folder;
    };
    const Case cases[] = {
        {detected({{GameId::Qm, "/jeux/qm"}, {GameId::Va, "/jeux/va"}}), GameId::Va, "/jeux/va"},
        {detected({{GameId::Qma, "/jeux/qma"}, {GameId::Va, "/jeux/va"}}), GameId::Qma, "/jeux/qma"},
        {detected({{GameId::Qm, "/jeux/qm"}}), GameId::Qm, "/jeux/qm"},
    };
    for (const Case& c : cases) {
        const engine::SharedState state = initial_shared_state(c.folders, never);
        EXPECT_EQ(state.selected_game, c.expected);
        EXPECT_EQ(state.game_folder_text, c.folder);
        EXPECT_FALSE(state.full_pack_mode);
        EXPECT_EQ(state.detected_folders, c.folders);
    }
}

TEST(Startup, EveryFoundGameIsTestedForItsTranslation) {
    std::vector<GameId> tested;
    const engine::SharedState state =
        initial_shared_state(detected({{GameId::Qm, "/jeux/qm"}, {GameId::Va, "/jeux/va"}}),
                             [&](GameId game, const std::filesystem::path&) {
                                 tested.push_back(game);
                                 return game == GameId::Va;
                             });
    // Qma has no folder, so the check is not called for it. The vector also pins the order of the
    // calls, Qm before Va, although Va is the game that ends up selected.
    EXPECT_EQ(tested, (std::vector<GameId>{GameId::Qm, GameId::Va}));
    EXPECT_EQ(state.up_to_date_games, (std::set<GameId>{GameId::Va}));
}

TEST(Startup, PreviewStatesAndTheirNearMisses) {
    const engine::SharedState base = initial_shared_state(detected({{GameId::Va, "/jeux/va"}}), never);
    // A preview name must match exactly: a capital, a space at either end, a trailing newline or
    // an empty string leaves the state as it was. Each miss starts from a fresh copy of base, so
    // one wrongly accepted name cannot hide behind another.
    for (const char* miss : {"Success", "success ", " options_va", "options_auto\n", "OPTIONS_VA", ""}) {
        engine::SharedState state = base;
        apply_preview(state, std::string(miss));
        EXPECT_EQ(state.screen, Screen::Library) << miss;
        EXPECT_EQ(state.selected_game, GameId::Va) << miss;
    }
    engine::SharedState unset = base;
    apply_preview(unset, std::nullopt);
    EXPECT_EQ(unset.screen, Screen::Library);

    engine::SharedState options_va = base;
    apply_preview(options_va, std::string("options_va"));
    EXPECT_EQ(options_va.screen, Screen::Options);
    EXPECT_EQ(options_va.selected_game, GameId::Va);
    EXPECT_FALSE(options_va.full_pack_mode);
    // This preview replaces the detected "/jeux/va" with its own folder, unlike options_auto
    // below, which keeps it.
    EXPECT_EQ(options_va.game_folder_text, std::string(preview_options_folder));

    engine::SharedState options_auto = base;
    apply_preview(options_auto, std::string("options_auto"));
    EXPECT_EQ(options_auto.screen, Screen::Options);
    // The selection moves to Qma although only Va was detected, so game and folder text
    // deliberately disagree in this preview.
    EXPECT_EQ(options_auto.selected_game, GameId::Qma);
    EXPECT_TRUE(options_auto.full_pack_mode);
    // The texts computed for the initial game stay.
    EXPECT_EQ(options_auto.destination_text, base.destination_text);
    EXPECT_EQ(options_auto.game_folder_text, "/jeux/va");

    engine::SharedState success = base;
    apply_preview(success, std::string("success"));
    EXPECT_EQ(success.screen, Screen::Done);
    EXPECT_EQ(success.selected_game, GameId::Va);
    EXPECT_EQ(success.outcome, engine::InstallOutcome::Installed);
    EXPECT_EQ(success.installed_version, "2.1.4");
    EXPECT_EQ(success.result_message, "Quillmoor Red & Ambrel a été traduit en français avec succès !");
    // Stops the test here when the folder is unset, because the next line dereferences the
    // optional.
    ASSERT_TRUE(success.install_folder.has_value());
    EXPECT_EQ(platform::path_to_utf8(*success.install_folder), std::string(preview_success_folder));
}

} // namespace
} // namespace qm::ui
