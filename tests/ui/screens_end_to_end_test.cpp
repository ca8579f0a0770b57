// Whole installations driven through the window as a user would: a card, the Options screen,
// the main button, then frames until the Done screen, against the loopback download server.
#include "app_harness.h"
#include "screen_support.h"

#include "engine/differential_patch.h"
#include "engine/game_catalogue.h"
#include "engine/state_file.h"
#include "platform/text.h"
#include "support/job_sandbox.h"
#include "support/xdelta_tool.h"
#include "support/zip_maker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qm::ui {
namespace {

using engine::GameId;
using engine::InstallOutcome;
using engine::Screen;
using engine::SharedState;
using qm::test::HttpReply;
using qm::test::read_file;
using qm::test::ZipMaker;
using test::AppHarness;
namespace at = test::at;
namespace fs = std::filesystem;

// The Options screen of the second and third games: the shortcut box and the main button,
// with the patch method and with the full pack chosen; the browse button with the pack.
constexpr float shortcut_box_x = 496.0f;
constexpr float action_button_x = 990.0f;
constexpr float patch_checkbox_y = 476.0f;
constexpr float patch_buttons_y = 543.0f;
constexpr float pack_checkbox_y = 517.0f;
constexpr float pack_buttons_y = 584.0f;
constexpr float browse_x = 1051.0f;
constexpr float pack_field_y = 473.0f;

class ScreensEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (!video_.ok()) {
            GTEST_SKIP() << "SDL's offscreen video driver is not available";
        }
        services_->server_base = jobs_.server().url("");
    }

    // The bytes of an xdelta3 patch from `original` to `translated`.
    std::string patch_bytes(const std::string& original, const std::string& translated) {
        const fs::path fixture = jobs_.sandbox().make_dir("fixture");
        qm::test::write_file(fixture / "original", original);
        qm::test::write_file(fixture / "translated", translated);
        qm::test::make_patch(fixture / "original", fixture / "translated", fixture / "patch");
        return read_file(fixture / "patch");
    }

    std::string zip_bytes(const ZipMaker& maker) {
        const fs::path archive = jobs_.sandbox() / "archive.zip";
        maker.write(archive);
        return read_file(archive);
    }

    // Clicks the main button and draws frames until the job has ended.
    static SharedState install(AppHarness& harness, float y) {
        harness.click(action_button_x, y);
        EXPECT_TRUE(test::frames_until(
            harness, [&] { return !harness.shared().lock()->busy; }, std::chrono::seconds(8)));
        return test::snapshot(harness);
    }

    test::OffscreenVideo video_;
    qm::test::JobSandbox jobs_;
    test::ScopedViewServices services_;
};

SharedState library_with(std::optional<std::pair<GameId, fs::path>> detected) {
    SharedState state;
    for (const GameId game : engine::all_games) {
        state.detected_folders[game] = std::nullopt;
    }
    if (detected) {
        state.detected_folders[detected->first] = detected->second;
    }
    return state;
}

TEST_F(ScreensEndToEnd, ThirdGameDifferentialPatchFromItsCardToTheDoneScreen) {
    // A small data file that no list knows takes the patch for the untranslated release.
    engine::third_game_reference_digests() = {"", ""};
    const std::string original = qm::test::random_bytes(256 << 10, 41);
    const std::string translated = qm::test::edited_copy(original, 42);
    jobs_.server().route("/downloads/va-fr-vanilla-v2.2.0.xdelta",
                         HttpReply::text(patch_bytes(original, translated)));
    jobs_.server().route("/downloads/va-assets.zip",
                         HttpReply::text(zip_bytes(ZipMaker().file("mus_options_ambrel.ogg", "musique"))));
    const fs::path folder = jobs_.sandbox()
                                .write("steam/steamapps/common/Quillmoor Red and Ambrel/data.win", original)
                                .parent_path();

    AppHarness harness(library_with(std::pair{GameId::Va, folder}));
    harness.frame();
    harness.click(at::card_x[2], at::card_y);
    {
        const SharedState s = test::snapshot(harness);
        ASSERT_EQ(s.screen, Screen::Options);
        EXPECT_EQ(s.game_folder_text, platform::path_to_utf8(folder));
        EXPECT_FALSE(s.full_pack_mode);
    }
    // No shortcut on the test machine's desktop.
    harness.click(shortcut_box_x, patch_checkbox_y);
    ASSERT_FALSE(test::snapshot(harness).desktop_shortcut);

    const SharedState s = install(harness, patch_buttons_y);
    ASSERT_EQ(s.screen, Screen::Done) << s.error_text;
    EXPECT_EQ(s.outcome, InstallOutcome::Installed);
    EXPECT_EQ(s.installed_version, engine::pack_version(s, GameId::Va));
    EXPECT_EQ(s.install_folder, folder);
    EXPECT_EQ(s.result_message, "QUILLMOOR RED & AMBREL a été traduit en français avec succès !");
    EXPECT_TRUE(read_file(folder / "data.win") == translated);
    EXPECT_TRUE(read_file(folder / "data.win.bak") == original);
    EXPECT_EQ(read_file(folder / "mus_options_ambrel.ogg"), "musique");
    EXPECT_TRUE(engine::is_up_to_date(GameId::Va, folder, nullptr));
    const auto requests = jobs_.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/downloads/va-fr-vanilla-v2.2.0.xdelta");
}

#ifndef _WIN32
// Closing the window while a job runs ends the program at once; the job is not waited for.
// Whatever step it was in (the download, the backup copy, the patch), the game's files stay
// whole: the data file is the original or the whole patched file, the backup absent or the
// whole original, since each is written under a temporary name and renamed when complete.
// The program runs in a child process, which ends as the program's main does after the loop.
TEST_F(ScreensEndToEnd, ClosingTheWindowDuringAJobLeavesTheGamesFilesWhole) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in a child forked from a process with threads";
#endif
    engine::third_game_reference_digests() = {"", ""};
    const std::string original = qm::test::random_bytes(4 << 20, 43);
    const std::string translated = qm::test::edited_copy(original, 44);
    const std::string patch = patch_bytes(original, translated);
    const char* const steps[] = {"Téléchargement du patch différentiel...",
                                 "Création d'une sauvegarde originale (.bak)...",
                                 "Application du patch xdelta3..."};
    for (const char* step : steps) {
        const fs::path folder = jobs_.sandbox().make_dir("jeu " + std::to_string(&step - steps));
        qm::test::write_file(folder / "data.win", original);
        const bool held_download = std::string_view(step).starts_with("Téléchargement");
        EXPECT_EXIT(
            {
                // The server's thread does not survive the fork: the child runs its own.
                qm::test::HttpServer server;
                HttpReply reply = HttpReply::text(patch);
                if (held_download) {
                    reply.piece_size = 4096;
                    reply.piece_delay = std::chrono::milliseconds(200);
                }
                server.route("/downloads/va-fr-vanilla-v2.2.0.xdelta", reply);
                view_services().server_base = server.url("");
                SharedState state = library_with(std::pair{GameId::Va, folder});
                state.screen = Screen::Options;
                state.selected_game = GameId::Va;
                state.game_folder_text = platform::path_to_utf8(folder);
                state.desktop_shortcut = false;
                AppHarness harness(state);
                harness.frame();
                harness.click(action_button_x, patch_buttons_y);
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
                while (harness.shared().lock()->status_text != step &&
                       std::chrono::steady_clock::now() < end) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                harness.click(at::close_x, at::title_y);
                // The program ends as its entry point does, with the job's thread still running.
                std::fflush(nullptr);
                std::_Exit(harness.loop().exit_requested && !harness.app().window->is_visible() ? 0 : 3);
            },
            testing::ExitedWithCode(0), "")
            << step;
        const std::string data = read_file(folder / "data.win");
        EXPECT_TRUE(data == original || data == translated) << step;
        if (fs::exists(folder / "data.win.bak")) {
            EXPECT_TRUE(read_file(folder / "data.win.bak") == original) << step;
        }
        if (held_download) {
            EXPECT_TRUE(data == original);
            EXPECT_FALSE(fs::exists(folder / "data.win.bak"));
        }
    }
}
#endif

TEST_F(ScreensEndToEnd, SecondGameFullPackIntoAChosenDestination) {
    jobs_.server().route("/downloads/Quillmoor.Ambrel.v1_1PatchFr.zip",
                         HttpReply::text(zip_bytes(ZipMaker()
                                                       .file("Quillmoor Ambrel/data.win", "données du pack")
                                                       .file("Quillmoor Ambrel/lisezmoi.txt", "bon jeu"))));
    const fs::path destination = jobs_.sandbox().make_dir("Mes jeux");
    services_->pick_game_folder = [&] { return std::optional<fs::path>(destination); };

    AppHarness harness(library_with(std::nullopt));
    harness.frame();
    harness.click(at::card_x[1], at::card_y);
    ASSERT_TRUE(test::snapshot(harness).full_pack_mode);
    harness.click(browse_x, pack_field_y);
    EXPECT_EQ(test::snapshot(harness).destination_text, platform::path_to_utf8(destination));
    harness.click(shortcut_box_x, pack_checkbox_y);
    ASSERT_FALSE(test::snapshot(harness).desktop_shortcut);

    const SharedState s = install(harness, pack_buttons_y);
    ASSERT_EQ(s.screen, Screen::Done) << s.error_text;
    const fs::path installed = destination / "Quillmoor Ambrel";
    EXPECT_EQ(s.install_folder, installed);
    EXPECT_EQ(s.result_message, "Installation complète terminée avec succès !");
    EXPECT_EQ(read_file(installed / "data.win"), "données du pack");
    EXPECT_EQ(read_file(installed / "lisezmoi.txt"), "bon jeu");
    EXPECT_FALSE(fs::exists(installed / "data.win.bak"));
    EXPECT_TRUE(engine::is_up_to_date(GameId::Qma, installed, nullptr));
}

} // namespace
} // namespace qm::ui
