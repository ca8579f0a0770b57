// What the screens' widgets do through the real frame: the library cards, the Options
// screen's rows, check boxes, buttons and text field, the jobs they start, the Done and Report
// buttons with a fake program starter, the title bar's window commands and the footer links.
#include "app_harness.h"
#include "screen_support.h"

#include "engine/differential_patch.h"
#include "engine/digest_cache.h"
#include "engine/game_catalogue.h"
#include "engine/state_file.h"
#include "platform/text.h"
#include "support/irregular_files.h"
#include "support/job_sandbox.h"
#include "ui/startup.h"
#include "ui/views/job_screens.h"
#include "ui/views/options_screen.h"

#ifndef _WIN32
#include "support/fake_programs.h"
#endif

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <future>
#include <thread>

namespace qm::ui {
namespace {

using engine::GameId;
using engine::InstallOutcome;
using engine::Screen;
using engine::SharedState;
using test::AppHarness;
namespace at = test::at;
namespace fs = std::filesystem;

// Places on the Options screen of the second and third games, with the patch method chosen
// (the first game's screen has one method row less) and with the full pack chosen.
struct OptionsPlaces {
    float pack_row_y;
    float patch_row_y;
    float field_y;
    float checkbox_y;
    float buttons_y;
};
constexpr OptionsPlaces patch_places{286.0f, 345.0f, 432.0f, 476.0f, 543.0f};
constexpr OptionsPlaces pack_places{286.0f, 386.0f, 473.0f, 517.0f, 584.0f};
constexpr OptionsPlaces first_game_places{286.0f, 286.0f, 373.0f, 417.0f, 484.0f};
constexpr float row_x = 730.0f;
constexpr float field_x = 668.0f;
constexpr float browse_x = 1051.0f;
constexpr float archive_x = 1044.0f;
constexpr float archive_y = 335.0f;
constexpr float backup_box_x = 354.0f;
constexpr float shortcut_box_x = 496.0f;
constexpr float force_box_x = 629.0f;
constexpr float library_button_x = 413.0f;
constexpr float restore_button_x = 557.0f;
constexpr float action_button_x = 990.0f;

// Done screen: the launch button, then the row of two (or three, when already current) cards.
constexpr float launch_x = 590.0f;
constexpr float launch_y = 502.0f;
constexpr float done_cards_y = 555.0f;
constexpr float two_cards_x[2] = {506.0f, 674.0f};
constexpr float three_cards_x[3] = {422.0f, 590.0f, 758.0f};

// Report screen with a one-line error.
constexpr float report_buttons_y = 400.0f;
constexpr float retry_x = 424.0f;
constexpr float report_options_x = 584.0f;
constexpr float report_library_x = 742.0f;

class ScreenActions : public testing::Test {
protected:
    void SetUp() override {
        if (!video_.ok()) {
            GTEST_SKIP() << "SDL's offscreen video driver is not available";
        }
    }

    // A harness on `state`, drawn once with the pointer on empty space.
    std::unique_ptr<AppHarness> start(SharedState state) {
        auto harness = std::make_unique<AppHarness>(std::move(state));
        harness->frame();
        harness->move_to(test::away_x, test::away_y);
        harness->frame();
        return harness;
    }

    // Puts the record into `change`'s state between two interactions.
    static void set(AppHarness& harness, const std::function<void(SharedState&)>& change) {
        change(*harness.shared().lock());
        harness.move_to(test::away_x, test::away_y);
        harness.frame();
    }

    test::OffscreenVideo video_;
    qm::test::JobSandbox jobs_;
    test::ScopedViewServices services_;
};

SharedState options_state(GameId game, std::string folder, bool full_pack = false) {
    SharedState state;
    state.screen = Screen::Options;
    state.selected_game = game;
    state.game_folder_text = std::move(folder);
    state.destination_text = "dest";
    state.full_pack_mode = full_pack;
    return state;
}

// --- Library ------------------------------------------------------------------------------

TEST_F(ScreenActions, CardClickFillsTheRequestForItsGame) {
    const fs::path found = jobs_.sandbox().make_dir("steam/Quillmoor");
    const fs::path archive = jobs_.sandbox() / "pack.zip";
    auto harness = start(SharedState{});
    struct Case {
        int card;
        bool detected;
        GameId selected_before;
    };
    for (const int card : {0, 1, 2}) {
        for (const bool detected : {false, true}) {
            for (const bool same_game : {true, false}) {
                const GameId game = engine::all_games[static_cast<std::size_t>(card)];
                const GameId before =
                    same_game ? game : engine::all_games[static_cast<std::size_t>((card + 1) % 3)];
                set(*harness, [&](SharedState& s) {
                    s = SharedState{};
                    s.detected_folders[game] = detected ? std::optional<fs::path>(found) : std::nullopt;
                    s.selected_game = before;
                    s.local_archive = archive;
                    s.game_folder_text = "ancien dossier";
                    s.destination_text = "destination tapée";
                    s.full_pack_mode = !detected;
                    s.force_reinstall = true;
                    s.make_backup = false;
                    s.desktop_shortcut = false;
                });
                harness->click(at::card_x[card], at::card_y);
                const SharedState s = test::snapshot(*harness);
                const std::string label = std::to_string(card) + (detected ? " detected" : " not detected") +
                                          (same_game ? " same game" : " other game");
                EXPECT_EQ(s.screen, Screen::Options) << label;
                EXPECT_EQ(s.selected_game, game) << label;
                EXPECT_EQ(s.destination_text, platform::path_to_utf8(engine::default_install_dir(game)))
                    << label;
                EXPECT_EQ(s.game_folder_text, detected ? platform::path_to_utf8(found) : "") << label;
                EXPECT_EQ(s.full_pack_mode, !detected && game != GameId::Qm) << label;
                EXPECT_FALSE(s.force_reinstall) << label;
                EXPECT_FALSE(s.make_backup) << label;
                EXPECT_FALSE(s.desktop_shortcut) << label;
                // An archive chosen for another game is never kept for this one.
                EXPECT_EQ(s.local_archive.has_value(), same_game) << label;
            }
        }
    }
}

// --- Options: rows, check boxes and the folder field ----------------------------------

TEST_F(ScreenActions, MethodRowsChooseThePackOrThePatch) {
    auto harness = start(options_state(GameId::Qma, ""));
    harness->click(row_x, patch_places.pack_row_y);
    EXPECT_TRUE(test::snapshot(*harness).full_pack_mode);
    // With the pack chosen the source frame pushes the patch row down.
    harness->click(row_x, pack_places.patch_row_y);
    EXPECT_FALSE(test::snapshot(*harness).full_pack_mode);
    harness->click(row_x, patch_places.patch_row_y);
    EXPECT_FALSE(test::snapshot(*harness).full_pack_mode);

    // The first game's one row is always chosen; clicking it changes nothing.
    set(*harness, [](SharedState& s) { s = options_state(GameId::Qm, ""); });
    harness->click(row_x, first_game_places.pack_row_y);
    EXPECT_FALSE(test::snapshot(*harness).full_pack_mode);
    EXPECT_EQ(test::snapshot(*harness).screen, Screen::Options);
}

TEST_F(ScreenActions, CheckBoxesToggleOnlyWhenEnabled) {
    const fs::path current = jobs_.sandbox().make_dir("current");
    const fs::path data = jobs_.sandbox().write("current/data.win", "translated");
    engine::write_state_file(current, GameId::Va, engine::pack_version(SharedState{}, GameId::Va), data);

    auto harness = start(options_state(GameId::Va, ""));
    struct Case {
        const char* name;
        float x;
        float y;
        bool SharedState::*flag;
        bool full_pack;
        bool toggles;
    };
    const Case cases[] = {
        {"backup", backup_box_x, patch_places.checkbox_y, &SharedState::make_backup, false, true},
        {"shortcut", shortcut_box_x, patch_places.checkbox_y, &SharedState::desktop_shortcut, false, true},
        {"shortcut in pack mode", shortcut_box_x, pack_places.checkbox_y, &SharedState::desktop_shortcut,
         true, true},
        // A full pack makes no backup: the box is shown disabled and never toggles.
        {"backup in pack mode", backup_box_x, pack_places.checkbox_y, &SharedState::make_backup, true, false},
    };
    for (const Case& c : cases) {
        for (const bool before : {true, false}) {
            set(*harness, [&](SharedState& s) {
                s = options_state(GameId::Va, "", c.full_pack);
                s.*c.flag = before;
            });
            harness->click(c.x, c.y);
            EXPECT_EQ(test::snapshot(*harness).*c.flag, c.toggles ? !before : before)
                << c.name << " " << before;
        }
    }

    // The force box exists only for a folder that is up to date.
    set(*harness, [&](SharedState& s) { s = options_state(GameId::Va, platform::path_to_utf8(current)); });
    harness->click(force_box_x, patch_places.checkbox_y);
    EXPECT_TRUE(test::snapshot(*harness).force_reinstall);
    harness->click(force_box_x, patch_places.checkbox_y);
    EXPECT_FALSE(test::snapshot(*harness).force_reinstall);
    set(*harness, [&](SharedState& s) { s = options_state(GameId::Va, "ailleurs"); });
    harness->click(force_box_x, patch_places.checkbox_y);
    EXPECT_FALSE(test::snapshot(*harness).force_reinstall);
}

TEST_F(ScreenActions, CopyThenPasteUsesTheProgramsOwnClipboard) {
    ASSERT_EQ(SDL_SetClipboardText("texte du système"), 0) << SDL_GetError();
    auto harness = start(options_state(GameId::Qma, "  /jeux/Quillmoor Ambrel "));
    harness->click(field_x, patch_places.field_y);
    harness->ctrl_chord(SDLK_a);
    harness->ctrl_chord(SDLK_c);
    // Another text replaces the selection, then the copied one is pasted over it.
    harness->ctrl_chord(SDLK_a);
    harness->type_text("autre");
    harness->frame();
    EXPECT_EQ(test::snapshot(*harness).game_folder_text, "autre");
    harness->ctrl_chord(SDLK_a);
    harness->ctrl_chord(SDLK_v);
    // The text stays exactly as typed, white space included.
    EXPECT_EQ(test::snapshot(*harness).game_folder_text, "  /jeux/Quillmoor Ambrel ");
    EXPECT_EQ(harness->app().input->clipboard_text(), "  /jeux/Quillmoor Ambrel ");
    char* system = SDL_GetClipboardText();
    EXPECT_STREQ(system, "texte du système");
    SDL_free(system);
}

// Characters beyond U+FFFF (a home folder named after an emoji, a musical symbol) go through
// the field byte for byte, whether the text was there first, typed, pasted or picked, and
// survive edits around them.
TEST_F(ScreenActions, TheFolderFieldKeepsCharactersBeyondTheBasicPlane) {
    const std::string gamepad = "\xF0\x9F\x8E\xAE";
    const std::string clef = "\xF0\x9D\x84\x9E";
    const std::string start_text = "/home/Joueur " + gamepad + "/Quillmoor Ambrel";
    std::optional<fs::path> picked = platform::path_from_utf8("/choisi/" + clef + " " + gamepad);
    services_->pick_game_folder = [&] { return picked; };
    const auto tap = [](AppHarness& harness, SDL_Keycode key) {
        harness.key(key, true);
        harness.frame();
        harness.key(key, false);
        harness.frame();
    };
    const auto folder_text = [](AppHarness& harness) { return test::snapshot(harness).game_folder_text; };

    auto harness = start(options_state(GameId::Qma, start_text));
    harness->click(field_x, patch_places.field_y);
    tap(*harness, SDLK_END);
    harness->type_text("x");
    harness->frame();
    EXPECT_EQ(folder_text(*harness), start_text + "x");
    tap(*harness, SDLK_BACKSPACE);
    EXPECT_EQ(folder_text(*harness), start_text);

    harness->type_text(clef);
    harness->frame();
    EXPECT_EQ(folder_text(*harness), start_text + clef);
    tap(*harness, SDLK_LEFT);
    harness->type_text(gamepad);
    harness->frame();
    EXPECT_EQ(folder_text(*harness), start_text + gamepad + clef);

    harness->ctrl_chord(SDLK_a);
    harness->ctrl_chord(SDLK_c);
    harness->type_text("autre");
    harness->frame();
    EXPECT_EQ(folder_text(*harness), "autre");
    harness->ctrl_chord(SDLK_a);
    harness->ctrl_chord(SDLK_v);
    EXPECT_EQ(folder_text(*harness), start_text + gamepad + clef);

    harness->click(browse_x, patch_places.field_y);
    const std::string picked_text = platform::path_to_utf8(*picked);
    EXPECT_EQ(folder_text(*harness), picked_text);
    harness->click(field_x, patch_places.field_y);
    tap(*harness, SDLK_HOME);
    tap(*harness, SDLK_DELETE);
    EXPECT_EQ(folder_text(*harness), picked_text.substr(1));
}

// A NUL in the folder text would make every test on it reach the folder before the NUL: an
// empty folder would pass for a game folder with a backup. The text names no folder at all:
// no status, no restore, no action.
TEST_F(ScreenActions, AFolderTextHoldingANulNamesNoFolder) {
    const fs::path empty = jobs_.sandbox().make_dir("Joueur");
    const std::string text = platform::path_to_utf8(empty) + std::string(1, '\0') + "/data.win";
    // The status sits at the right end of the row above the field.
    const auto status_box = [](AppHarness& harness) {
        std::vector<std::uint32_t> box;
        for (std::uint32_t y = 386; y < 408; ++y) {
            for (std::uint32_t x = 900; x < 1115; ++x) {
                box.push_back(harness.pixels()[y * harness.width() + x]);
            }
        }
        return box;
    };
    const auto without_status = status_box(*start(options_state(GameId::Qma, "")));
    const auto wrong_folder = status_box(*start(options_state(GameId::Qma, "introuvable")));
    ASSERT_NE(wrong_folder, without_status) << "the box does not hold the status";

    auto harness = start(options_state(GameId::Qma, text));
    EXPECT_EQ(status_box(*harness), without_status);
    harness->click(restore_button_x, patch_places.buttons_y);
    harness->click(action_button_x, patch_places.buttons_y);
    EXPECT_EQ(test::snapshot(*harness).screen, Screen::Options);
    EXPECT_TRUE(fs::is_directory(empty));
}

// The harness's clock moves a fixed step per pass: a pass that takes long, as under a
// sanitizer or on a loaded machine, does not make a held Ctrl+V paste twice.
TEST_F(ScreenActions, ASlowPassDoesNotRepeatAHeldKey) {
    auto harness = start(options_state(GameId::Qma, "abc"));
    harness->click(field_x, patch_places.field_y);
    harness->ctrl_chord(SDLK_a);
    harness->ctrl_chord(SDLK_c);
    harness->key(SDLK_END, true);
    harness->frame();
    harness->key(SDLK_END, false);
    harness->frame();
    harness->key(SDLK_LCTRL, true, KMOD_LCTRL);
    harness->key(SDLK_v, true, KMOD_LCTRL);
    harness->frame();
    // Longer than the key repeat's delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    harness->frame();
    harness->key(SDLK_v, false, KMOD_LCTRL);
    harness->frame();
    harness->key(SDLK_LCTRL, false, KMOD_NONE);
    harness->frame();
    EXPECT_EQ(test::snapshot(*harness).game_folder_text, "abcabc");
}

TEST_F(ScreenActions, TheDataFileIsHashedAgainOnlyWhenItChanges) {
    const fs::path folder = jobs_.sandbox().make_dir("game");
    const fs::path data = jobs_.sandbox().write("game/data.win", "translated");
    engine::write_state_file(folder, GameId::Qma, engine::pack_version(SharedState{}, GameId::Qma), data);
    auto harness = start(options_state(GameId::Qma, platform::path_to_utf8(folder)));
    const std::uint64_t first = up_to_date_computations();
    // Pointer moves over the screen redraw it without hashing again.
    for (int i = 0; i < 10; ++i) {
        harness->move_to(400.0f + 40.0f * static_cast<float>(i), 300.0f);
        harness->frame();
    }
    EXPECT_EQ(up_to_date_computations(), first);
    EXPECT_TRUE(cached_is_up_to_date(GameId::Qma, folder, engine::pack_version(SharedState{}, GameId::Qma),
                                     std::nullopt));

    // Another size: hashed again, and no longer current.
    qm::test::write_file(data, "translated, then modified");
    harness->frame();
    EXPECT_EQ(up_to_date_computations(), first + 1);
    EXPECT_FALSE(cached_is_up_to_date(GameId::Qma, folder, engine::pack_version(SharedState{}, GameId::Qma),
                                      std::nullopt));
    // The same size with another modification time: hashed again.
    std::error_code error;
    fs::last_write_time(data, fs::last_write_time(data) - std::chrono::hours(1), error);
    ASSERT_FALSE(error) << error.message();
    harness->frame();
    EXPECT_EQ(up_to_date_computations(), first + 2);
    harness->frame();
    EXPECT_EQ(up_to_date_computations(), first + 2);
}

TEST_F(ScreenActions, ADetectedGameShowsItsOptionsWithoutReadingItsDataFileAgain) {
    const fs::path folder = jobs_.sandbox().make_dir("steam/Quillmoor Ambrel");
    jobs_.sandbox().write("steam/Quillmoor Ambrel/data.win", "ambrel data");
    engine::DetectedFolders detected{
        {GameId::Qm, std::nullopt}, {GameId::Qma, folder}, {GameId::Va, std::nullopt}};
    const std::uint64_t before = engine::data_file_hash_count();
    const std::set<GameId> current = engine::current_games(detected, nullptr);
    auto harness = start(
        initial_shared_state(detected, [&](GameId game, const fs::path&) { return current.contains(game); }));
    EXPECT_EQ(engine::data_file_hash_count(), before + 1);

    const std::uint64_t tests_before = up_to_date_computations();
    harness->click(at::card_x[1], at::card_y);
    ASSERT_EQ(test::snapshot(*harness).screen, Screen::Options);
    // The same folder written otherwise is the same data file.
    for (const std::string& text : {platform::path_to_utf8(folder) + "/",
                                    platform::path_to_utf8(folder) + "//", platform::path_to_utf8(folder)}) {
        set(*harness, [&](SharedState& s) { s.game_folder_text = text; });
    }
    // The screen tested the folder again for each new text, without reading the file.
    EXPECT_GE(up_to_date_computations(), tests_before + 2);
    EXPECT_EQ(engine::data_file_hash_count(), before + 1);

    // A folder never seen is read once, with or without its trailing slash.
    const fs::path typed = jobs_.sandbox().make_dir("typed");
    jobs_.sandbox().write("typed/data.win", "typed data");
    for (const std::string& text : {platform::path_to_utf8(typed), platform::path_to_utf8(typed) + "/",
                                    platform::path_to_utf8(typed)}) {
        set(*harness, [&](SharedState& s) { s.game_folder_text = text; });
        EXPECT_EQ(engine::data_file_hash_count(), before + 2) << text;
    }
}

// The Options frame's checks read only regular files: a pipe or a device at the state file's
// or the data file's name never holds the window up.
TEST_F(ScreenActions, TheOptionsFrameNeverWaitsOnASpecialFile) {
    const std::string version = engine::pack_version(SharedState{}, GameId::Qma);
    for (const qm::test::SpecialFile kind : qm::test::special_files) {
        for (const char* name : {".quillmoor_fr_state.json", "data.win"}) {
            SCOPED_TRACE(std::string(qm::test::special_file_name(kind)) + " as " + name);
            qm::test::Sandbox sandbox;
            const fs::path folder = sandbox.make_dir("game");
            const fs::path data = sandbox.write("game/data.win", "translated");
            engine::write_state_file(folder, GameId::Qma, version, data);
            const qm::test::SpecialFileAt special(folder / name, kind);
            auto harness = start(options_state(GameId::Qma, platform::path_to_utf8(folder)));
            harness->frame();
            EXPECT_FALSE(cached_is_up_to_date(GameId::Qma, folder, version, std::nullopt));
            EXPECT_FALSE(special.reader_waited());
        }
    }
}

// --- Options: buttons -----------------------------------------------------------------

TEST_F(ScreenActions, BrowseAndArchiveButtonsFillTheirFieldFromThePickers) {
    int folder_picks = 0;
    int archive_picks = 0;
    std::optional<fs::path> answer = platform::path_from_utf8("/choisi/là");
    services_->pick_game_folder = [&] {
        ++folder_picks;
        return answer;
    };
    services_->pick_archive_file = [&] {
        ++archive_picks;
        return answer;
    };
    auto harness = start(options_state(GameId::Va, "avant"));
    harness->click(browse_x, patch_places.field_y);
    EXPECT_EQ(test::snapshot(*harness).game_folder_text, "/choisi/là");

    set(*harness, [](SharedState& s) { s = options_state(GameId::Va, "avant", true); });
    harness->click(browse_x, pack_places.field_y);
    EXPECT_EQ(test::snapshot(*harness).destination_text, "/choisi/là");
    EXPECT_EQ(test::snapshot(*harness).game_folder_text, "avant");
    harness->click(archive_x, archive_y);
    EXPECT_EQ(test::snapshot(*harness).local_archive, answer);

    // A cancelled picker changes nothing.
    answer.reset();
    set(*harness, [](SharedState& s) { s = options_state(GameId::Va, "avant", true); });
    harness->click(browse_x, pack_places.field_y);
    harness->click(archive_x, archive_y);
    EXPECT_EQ(test::snapshot(*harness).destination_text, "dest");
    EXPECT_FALSE(test::snapshot(*harness).local_archive.has_value());
    EXPECT_EQ(folder_picks, 3);
    EXPECT_EQ(archive_picks, 2);

    harness->click(library_button_x, pack_places.buttons_y);
    EXPECT_EQ(test::snapshot(*harness).screen, Screen::Library);
}

// One pointer presses one widget per frame, so the order in which a frame's requests are
// served is checked on the serving step itself.
TEST_F(ScreenActions, RequestsOfOneFrameAreServedPickersFirstThenLibraryRestoreAction) {
    int picks = 0;
    services_->pick_game_folder = [&] {
        ++picks;
        return std::optional<fs::path>(platform::path_from_utf8("/choisi"));
    };
    services_->pick_archive_file = [&] {
        return std::optional<fs::path>(platform::path_from_utf8("/a.zip"));
    };
    // A folder with a runner but no data file: an install or a restore there fails at once.
    const fs::path folder = jobs_.sandbox().write("runner-only/runner", "x").parent_path();
    struct Case {
        const char* name;
        OptionsRequests requests;
        Screen screen;
        bool restore_mode;
    };
    const Case cases[] = {
        {"all", {true, true, true, true, true, true}, Screen::Library, false},
        {"restore and action", {false, false, false, false, true, true}, Screen::Report, true},
        {"action", {false, false, false, false, false, true}, Screen::Report, false},
    };
    for (const Case& c : cases) {
        AppUi app;
        app.shared = engine::SharedHandle(options_state(GameId::Qma, platform::path_to_utf8(folder)));
        serve_options_requests(app, c.requests);
        const auto ended = [&] { return !app.shared.lock()->busy; };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (!ended() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const SharedState s = *app.shared.lock();
        EXPECT_EQ(s.screen, c.screen) << c.name;
        EXPECT_EQ(s.restore_mode, c.restore_mode) << c.name;
        if (c.requests.browse_folder) {
            EXPECT_EQ(s.game_folder_text, "/choisi") << c.name;
            EXPECT_EQ(s.destination_text, "/choisi") << c.name;
            EXPECT_EQ(s.local_archive, platform::path_from_utf8("/a.zip")) << c.name;
        }
    }
    EXPECT_EQ(picks, 2);
}

// The restore and the main action start a job with their own status and progress; both fail
// at once here, and those two values are what the failed job leaves.
TEST_F(ScreenActions, RestoreAndActionStartTheirJobs) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        float button_x;
        bool restore_mode;
        const char* status;
        float progress;
        const char* error;
    };
    const Case cases[] = {
        {"action",
         {{"runner", "x"}},
         action_button_x,
         false,
         "Préparation de l'installation...",
         0.05f,
         "Aucun fichier de jeu (data.win / game.unx) trouvé dans ce dossier."},
        // "game.unx.bak" offers the restore, but the data file's own backup is missing.
        {"restore",
         {{"data.win", "data"}, {"game.unx.bak", "old"}},
         restore_button_x,
         true,
         "Restauration des fichiers originaux (.bak)...",
         0.25f,
         "Aucune sauvegarde originale (.bak) trouvée dans ce dossier."},
    };
    for (const Case& c : cases) {
        const fs::path folder = jobs_.sandbox().make_dir(c.name);
        for (const auto& [name, content] : c.files) {
            qm::test::write_file(folder / name, content);
        }
        auto harness = start(options_state(GameId::Qma, platform::path_to_utf8(folder)));
        harness->click(c.button_x, patch_places.buttons_y);
        ASSERT_TRUE(test::frames_until(*harness, [&] { return !harness->shared().lock()->busy; })) << c.name;
        const SharedState s = test::snapshot(*harness);
        EXPECT_EQ(s.screen, Screen::Report) << c.name;
        EXPECT_EQ(s.error_text, c.error) << c.name;
        EXPECT_EQ(s.restore_mode, c.restore_mode) << c.name;
        EXPECT_EQ(s.status_text, c.status) << c.name;
        EXPECT_EQ(s.progress, c.progress) << c.name;
    }
}

TEST_F(ScreenActions, TheActionShowsProcessingWhileTheJobRunsThenTheReport) {
    qm::engine::third_game_reference_digests() = {"", ""};
    qm::test::HttpReply refused = qm::test::HttpReply::text("absent", 404);
    std::promise<void> answer;
    refused.hold = answer.get_future().share();
    jobs_.server().route("/downloads/va-fr-vanilla-v2.2.0.xdelta", refused);
    services_->server_base = jobs_.server().url("");
    const fs::path folder = jobs_.sandbox().write("game/data.win", "original data").parent_path();
    auto harness = start(options_state(GameId::Va, platform::path_to_utf8(folder)));
    harness->click(action_button_x, patch_places.buttons_y);
    {
        const SharedState s = test::snapshot(*harness);
        EXPECT_EQ(s.screen, Screen::Processing);
        EXPECT_TRUE(s.busy);
    }
    answer.set_value();
    ASSERT_TRUE(test::frames_until(*harness, [&] { return !harness->shared().lock()->busy; }));
    const SharedState s = test::snapshot(*harness);
    EXPECT_EQ(s.screen, Screen::Report);
    EXPECT_TRUE(s.error_text.starts_with("Échec du téléchargement du patch :\nServeur HTTP 404 pour "))
        << s.error_text;
}

// --- Done and Report --------------------------------------------------------------------

struct Started {
    fs::path program;
    std::vector<std::string> arguments;
    fs::path working_folder;
};

TEST_F(ScreenActions, DoneButtonsLaunchOpenReinstallOrGoBack) {
    const fs::path folder = jobs_.sandbox().make_dir("installed");
    const fs::path executable = folder / "Quillmoor.exe";
    std::optional<fs::path> found;
    std::optional<std::string> start_error;
    std::optional<std::string> open_error;
    std::vector<Started> started;
    std::vector<fs::path> opened;
    services_->find_game_executable = [&](GameId game, const fs::path& in) {
        EXPECT_EQ(game, GameId::Qma);
        EXPECT_EQ(in, folder);
        return found;
    };
    services_->start_program = [&](const fs::path& program, const std::vector<std::string>& arguments,
                                   const fs::path& working) -> std::expected<void, std::string> {
        started.push_back({program, arguments, working});
        if (start_error) {
            return std::unexpected(*start_error);
        }
        return {};
    };
    services_->open_folder = [&](const fs::path& what) -> std::expected<void, std::string> {
        opened.push_back(what);
        if (open_error) {
            return std::unexpected(*open_error);
        }
        return {};
    };
    struct Case {
        const char* name;
        bool has_folder;
        std::optional<fs::path> executable;
        std::optional<std::string> start_error;
        std::optional<std::string> open_error;
        float x;
        float y;
        Screen screen;
        std::string error;
        std::size_t starts;
        std::size_t opens;
    };
    const Case cases[] = {
        {"launch", true, executable, {}, {}, launch_x, launch_y, Screen::Done, "", 1, 0},
        {"launch without executable",
         true,
         {},
         {},
         {},
         launch_x,
         launch_y,
         Screen::Report,
         "Exécutable du jeu introuvable dans ce dossier.",
         0,
         0},
        {"launch fails",
         true,
         executable,
         "Accès refusé. (os error 5)",
         {},
         launch_x,
         launch_y,
         Screen::Report,
         "Échec du lancement : Accès refusé. (os error 5)",
         1,
         0},
        {"launch without folder", false, executable, {}, {}, launch_x, launch_y, Screen::Done, "", 0, 0},
        {"open", true, {}, {}, {}, three_cards_x[0], done_cards_y, Screen::Done, "", 0, 1},
        {"open fails",
         true,
         {},
         {},
         "Fichier introuvable. (os error 2)",
         three_cards_x[0],
         done_cards_y,
         Screen::Report,
         "Impossible d'ouvrir l'explorateur : Fichier introuvable. (os error 2)",
         0,
         1},
        {"open without folder", false, {}, {}, {}, three_cards_x[0], done_cards_y, Screen::Done, "", 0, 0},
        {"reinstall", true, {}, {}, {}, three_cards_x[1], done_cards_y, Screen::Options, "", 0, 0},
        {"library", true, {}, {}, {}, three_cards_x[2], done_cards_y, Screen::Library, "", 0, 0},
    };
    auto harness = start(SharedState{});
    for (const Case& c : cases) {
        found = c.executable;
        start_error = c.start_error;
        open_error = c.open_error;
        started.clear();
        opened.clear();
        set(*harness, [&](SharedState& s) {
            s = SharedState{};
            s.screen = Screen::Done;
            s.selected_game = GameId::Qma;
            s.outcome = InstallOutcome::AlreadyCurrent;
            s.force_reinstall = std::string_view(c.name) == "library";
            if (c.has_folder) {
                s.install_folder = folder;
            }
        });
        harness->click(c.x, c.y);
        const SharedState s = test::snapshot(*harness);
        EXPECT_EQ(s.screen, c.screen) << c.name;
        EXPECT_EQ(s.error_text, c.error) << c.name;
        ASSERT_EQ(started.size(), c.starts) << c.name;
        ASSERT_EQ(opened.size(), c.opens) << c.name;
        if (c.starts == 1) {
            // The game starts in its folder, without arguments.
            EXPECT_EQ(started[0].program, executable) << c.name;
            EXPECT_TRUE(started[0].arguments.empty()) << c.name;
            EXPECT_EQ(started[0].working_folder, folder) << c.name;
        }
        if (c.opens == 1) {
            EXPECT_EQ(opened[0], folder) << c.name;
        }
        EXPECT_EQ(s.force_reinstall, std::string_view(c.name) == "reinstall") << c.name;
    }

    // Every click on the launch button starts one more copy of the game.
    found = executable;
    start_error.reset();
    started.clear();
    set(*harness, [&](SharedState& s) {
        s.screen = Screen::Done;
        s.outcome = InstallOutcome::Installed;
        s.install_folder = folder;
    });
    harness->click(launch_x, launch_y);
    harness->click(launch_x, launch_y);
    EXPECT_EQ(started.size(), 2u);
    // With two cards the library is the second.
    harness->click(two_cards_x[1], done_cards_y);
    EXPECT_EQ(test::snapshot(*harness).screen, Screen::Library);
}

TEST_F(ScreenActions, ReportButtonsGoBackKeepingTheErrorOrRetryAnInstallation) {
    auto harness = start(SharedState{});
    const auto failed_restore = [](SharedState& s) {
        s = SharedState{};
        s.screen = Screen::Report;
        s.selected_game = GameId::Va;
        s.restore_mode = true;
        s.error_text = "Aucune sauvegarde originale (.bak) trouvée dans ce dossier.";
    };
    for (const auto& [x, screen] :
         {std::pair{report_options_x, Screen::Options}, std::pair{report_library_x, Screen::Library}}) {
        set(*harness, failed_restore);
        harness->click(x, report_buttons_y);
        const SharedState s = test::snapshot(*harness);
        EXPECT_EQ(s.screen, screen);
        EXPECT_EQ(s.error_text, "Aucune sauvegarde originale (.bak) trouvée dans ce dossier.");
    }

    // Retrying after a failed restore installs: it asks the server for the patch.
    qm::engine::third_game_reference_digests() = {"", ""};
    services_->server_base = jobs_.server().url("");
    const fs::path folder = jobs_.sandbox().write("game/data.win", "original data").parent_path();
    set(*harness, [&](SharedState& s) {
        failed_restore(s);
        s.game_folder_text = platform::path_to_utf8(folder);
    });
    harness->click(retry_x, report_buttons_y);
    EXPECT_FALSE(test::snapshot(*harness).restore_mode);
    ASSERT_TRUE(test::frames_until(*harness, [&] { return !harness->shared().lock()->busy; }));
    const SharedState s = test::snapshot(*harness);
    EXPECT_EQ(s.screen, Screen::Report);
    EXPECT_TRUE(s.error_text.starts_with("Échec du téléchargement du patch :")) << s.error_text;
    const auto requests = jobs_.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/downloads/va-fr-vanilla-v2.2.0.xdelta");
}

TEST_F(ScreenActions, DoneFolderLineKeepsTheLastBytesFromTheStartOfACharacter) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::string tail(51, 'x');
    const Case cases[] = {
        {std::string(54, 'a'), std::string(54, 'a')},
        {"abcd" + tail, "..." + tail},
        // The cut after the first four bytes falls inside "é": the line starts after it.
        {"/Clé" + tail, "..." + tail},
        {"/Cl\xC3\xA9\xC3\xA9" + tail.substr(2), "...\xC3\xA9" + tail.substr(2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortened_folder_text(c.text), c.shown) << c.text.size();
    }
}

// --- Title bar and footer ---------------------------------------------------------------

TEST_F(ScreenActions, CloseHidesTheWindowAndEndsTheLoopMinimiseKeepsRunning) {
    auto harness = start(SharedState{});
    harness->click(at::minimise_x, at::title_y);
    EXPECT_FALSE(harness->loop().exit_requested);
    EXPECT_TRUE(harness->app().window->is_visible());

    // Released away from the close button, a press does not close.
    harness->move_to(at::close_x, at::title_y);
    harness->frame();
    harness->press();
    harness->frame();
    harness->move_to(test::away_x, test::away_y);
    harness->frame();
    harness->release();
    harness->frame();
    EXPECT_FALSE(harness->loop().exit_requested);
    EXPECT_TRUE(harness->app().window->is_visible());

    harness->click(at::close_x, at::title_y);
    EXPECT_TRUE(harness->loop().exit_requested);
    EXPECT_FALSE(harness->app().window->is_visible());
}

// A confined grab holds the pointer inside the window; a locked one is not available and
// changes nothing, rather than passing for a confined one.
TEST_F(ScreenActions, CursorGrabConfinesButNeverPassesALockForAConfinement) {
    auto harness = start(SharedState{});
    SDL_Window* window = SDL_GetWindowFromID(harness->app().window->id());
    ASSERT_NE(window, nullptr);
    const auto grab = [&](toolkit::viewport::Grab mode) {
        harness->gui().send_viewport_cmd(toolkit::viewport::CursorGrab{mode});
        harness->frame();
        return (SDL_GetWindowFlags(window) & SDL_WINDOW_MOUSE_GRABBED) != 0;
    };
    EXPECT_FALSE(grab(toolkit::viewport::Grab::Locked));
    EXPECT_TRUE(grab(toolkit::viewport::Grab::Confined));
    EXPECT_TRUE(grab(toolkit::viewport::Grab::Locked));
    EXPECT_FALSE(grab(toolkit::viewport::Grab::None));
}

TEST_F(ScreenActions, FooterLinksOpenTheirAddresses) {
    std::vector<std::string> urls;
    services_->open_url = [&](std::string_view url) { urls.emplace_back(url); };
    auto harness = start(SharedState{});
    harness->click(at::discord_x, at::footer_y);
    harness->click(at::website_x, at::footer_y);
    EXPECT_EQ(urls, (std::vector<std::string>{std::string(chat_invite_url()), std::string(website_url())}));
}

#ifndef _WIN32
// A script that writes the folder it runs in to `record`.
void install_recorder(const fs::path& script, const fs::path& record) {
    qm::test::write_file(script, "#!/bin/sh\npwd > \"" + platform::path_to_utf8(record) + ".part\"\nmv \"" +
                                     platform::path_to_utf8(record) + ".part\" \"" +
                                     platform::path_to_utf8(record) + "\"\n");
    fs::permissions(script, fs::perms::owner_all);
}

bool appears(const fs::path& file) {
    for (int i = 0; i < 500 && !fs::exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(file);
}

// The real file-manager service: xdg-open with the folder as its one argument, no shell; a
// relative folder is handed over as an absolute one.
TEST_F(ScreenActions, OpenFolderStartsXdgOpenWithTheFolderAlone) {
    qm::test::FakePrograms programs;
    programs.install("xdg-open");
    // Inside the current folder, the jobs' work folder.
    const fs::path folder = jobs_.sandbox().make_dir("work/dossier; rm -rf ~ $(echo x)");
    ASSERT_TRUE(services_.saved().open_folder(folder).has_value());
    EXPECT_EQ(programs.arguments(), (std::vector<std::string>{platform::path_to_utf8(folder)}));
    programs.forget();
    ASSERT_TRUE(services_.saved().open_folder("dossier; rm -rf ~ $(echo x)").has_value());
    EXPECT_EQ(programs.arguments(), (std::vector<std::string>{platform::path_to_utf8(folder)}));
}

// xdg-open comes from the system's program folders only: one found through PATH, or in the
// current folder through an empty PATH entry, is never started.
TEST_F(ScreenActions, OpenFolderNeverTakesXdgOpenFromThePath) {
    const qm::test::FakePrograms system_without_opener;
    const fs::path elsewhere = jobs_.sandbox().make_dir("ailleurs");
    install_recorder(elsewhere / "xdg-open", jobs_.sandbox() / "ran-from-path.txt");
    install_recorder(jobs_.work() / "xdg-open", jobs_.sandbox() / "ran-from-here.txt");
    const qm::test::ScopedEnv path("PATH", platform::path_to_utf8(elsewhere) + "::");
    EXPECT_FALSE(services_.saved().open_folder(jobs_.work()).has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(jobs_.sandbox() / "ran-from-path.txt"));
    EXPECT_FALSE(fs::exists(jobs_.sandbox() / "ran-from-here.txt"));
}

// A relative install folder (typed, or the default destination when HOME is unset) still
// launches the game: the program is started by its absolute path, in the absolute folder.
TEST_F(ScreenActions, LaunchFromARelativeInstallFolder) {
    const fs::path game = jobs_.sandbox().make_dir("work/jeu");
    install_recorder(game / "Quillmoor Ambrel.exe", jobs_.sandbox() / "launched.txt");
    auto harness = start(SharedState{});
    set(*harness, [&](SharedState& s) {
        s.screen = Screen::Done;
        s.selected_game = GameId::Qma;
        s.install_folder = fs::path("jeu");
    });
    harness->click(launch_x, launch_y);
    EXPECT_EQ(test::snapshot(*harness).screen, Screen::Done) << test::snapshot(*harness).error_text;
    ASSERT_TRUE(appears(jobs_.sandbox() / "launched.txt"));
    EXPECT_EQ(fs::path(qm::test::read_file(jobs_.sandbox() / "launched.txt").substr(0, game.native().size())),
              game);
}
#endif

} // namespace
} // namespace qm::ui
