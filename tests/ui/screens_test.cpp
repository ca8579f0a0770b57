// The screens drawn through the real frame: golden pictures of every screen and state, equal
// at the three processor levels. Game folders live in a sandbox that is the current folder,
// so the folder texts (and the pictures) are the same on every machine.
#include "app_harness.h"
#include "screen_support.h"

#include "engine/game_catalogue.h"
#include "engine/state_file.h"
#include "platform/text.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace qm::ui {
namespace {

using engine::GameId;
using engine::InstallOutcome;
using engine::Screen;
using engine::SharedState;
using test::AppHarness;
namespace at = test::at;
namespace fs = std::filesystem;

// Rows of the window kept in a picture; the whole window by default.
struct Rows {
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
};
constexpr Rows title_rows{0, 37};
constexpr Rows footer_rows{700, 740};

struct GoldenCase {
    std::string name;
    // Makes what the state refers to in the sandbox (game folders), then fills the state.
    std::function<void(const qm::test::Sandbox&, SharedState&)> prepare;
    // The pointer's part, after the first frames; by default it rests on empty space.
    std::function<void(AppHarness&)> act;
    std::optional<Rows> rows;
    // Another case's picture that this one must equal.
    std::string same_as;
};

std::ostream& operator<<(std::ostream& out, const GoldenCase& c) {
    return out << c.name;
}

SharedState library_state() {
    SharedState state;
    for (const GameId game : engine::all_games) {
        state.detected_folders[game] = std::nullopt;
    }
    return state;
}

std::vector<std::uint32_t> rows_of(const std::vector<std::uint32_t>& pixels, std::uint32_t width, Rows rows) {
    return {pixels.begin() + static_cast<std::ptrdiff_t>(rows.top * width),
            pixels.begin() + static_cast<std::ptrdiff_t>(rows.bottom * width)};
}

bool updating_goldens() {
    const char* update = std::getenv("QM_UI_UPDATE_GOLDEN");
    return update != nullptr && std::string_view(update) == "1";
}

void hover(AppHarness& harness, float x, float y) {
    harness.move_to(x, y);
    harness.frame();
}

// --- Options ---------------------------------------------------------------------------------

enum class Folder { Empty, Wrong, Valid, Current };

const char* folder_name(Folder folder) {
    switch (folder) {
    case Folder::Empty:
        return "empty";
    case Folder::Wrong:
        return "wrong";
    case Folder::Valid:
        return "valid";
    case Folder::Current:
        return "current";
    }
    return "";
}

const char* game_name(GameId game) {
    switch (game) {
    case GameId::Qm:
        return "qm";
    case GameId::Qma:
        return "qma";
    case GameId::Va:
        return "va";
    }
    return "";
}

// The library folder the goldens' game folders sit in, relative to the sandbox.
constexpr std::string_view steam_common = "Steam/steamapps/common/";

std::string steam_folder(GameId game) {
    switch (game) {
    case GameId::Qm:
        return std::string(steam_common) + "Quillmoor";
    case GameId::Qma:
        return std::string(steam_common) + "Quillmoor Ambrel";
    case GameId::Va:
        return std::string(steam_common) + "Quillmoor Red and Ambrel";
    }
    return {};
}

std::string expected_version(GameId game) {
    return engine::pack_version(SharedState{}, game);
}

// A game folder in the sandbox: a data file, and for Current the state file that marks it
// as carrying the expected translation.
void make_game_folder(const qm::test::Sandbox& sandbox, GameId game, Folder folder) {
    const std::string name = steam_folder(game);
    switch (folder) {
    case Folder::Empty:
        return;
    case Folder::Wrong:
        sandbox.write(name + "/lisezmoi.txt", "pas de jeu ici");
        return;
    case Folder::Valid:
        sandbox.write(name + "/data.win", "original data");
        return;
    case Folder::Current: {
        const fs::path data = sandbox.write(name + "/data.win", "translated data");
        engine::write_state_file(sandbox / name, game, expected_version(game), data);
        return;
    }
    }
}

SharedState options_state(GameId game) {
    SharedState state = library_state();
    state.screen = Screen::Options;
    state.selected_game = game;
    state.destination_text = "/home/joueur/Games/" + std::string(engine::install_name(game));
    return state;
}

// --- Processing and Done ------------------------------------------------------------------

struct Title {
    const char* name;
    GameId game;
    bool restore;
    bool full_pack;
    const char* status;
};
constexpr Title processing_titles[] = {
    {"restore", GameId::Qm, true, false, "Restauration des fichiers originaux (.bak)..."},
    {"pack", GameId::Qma, false, true, "Téléchargement du pack complet..."},
    {"patch", GameId::Va, false, false, "Application du patch xdelta3..."},
};

struct Progress {
    const char* name;
    float value;
};
constexpr Progress progress_values[] = {
    {"0", 0.0f}, {"0004", 0.004f}, {"0006", 0.006f}, {"05", 0.5f}, {"12", 1.2f}};

// 54 bytes: shown whole.
const std::string folder_54 = "/home/joueur/Jeux/Steam/steamapps/common/Mon jeu/v2024";
// 55 bytes whose cut (after byte 4) falls inside the "é" of "Clé": the line starts after it.
const std::string folder_55 = "/Clé USB/Jeux/Steam/steamapps/common/Mon jeu/copie_ok1";

struct Outcome {
    const char* name;
    InstallOutcome outcome;
    GameId game;
};
constexpr Outcome outcomes[] = {
    {"installed", InstallOutcome::Installed, GameId::Va},
    {"current", InstallOutcome::AlreadyCurrent, GameId::Qma},
    {"restored", InstallOutcome::Restored, GameId::Qm},
};

std::string result_message(const Outcome& o) {
    switch (o.outcome) {
    case InstallOutcome::Installed:
        return std::string(engine::engine_title(o.game)) + " a été traduit en français avec succès !";
    case InstallOutcome::AlreadyCurrent:
        return "Votre jeu " + std::string(engine::engine_title(o.game)) +
               " possède déjà la dernière traduction française (v" + expected_version(o.game) + ").";
    case InstallOutcome::Restored:
        return "Le jeu a été restauré dans sa version originale (anglaise).";
    }
    return {};
}

// Where the Done screen's folder line sits.
constexpr float done_folder_x = 450.0f;
constexpr float done_folder_y = 402.0f;

const std::string long_error = [] {
    std::string text = "Échec de l'application du patch :\n";
    for (int i = 1; i <= 12; ++i) {
        text += "ligne " + std::to_string(i) + " : la fenêtre cible " + std::to_string(i * 4096) +
                " ne correspond pas au fichier source attendu (target window checksum mismatch)\n";
    }
    return text + "Fin du rapport.";
}();

// Where the Report screen's error text scrolls.
constexpr float report_text_x = 590.0f;
constexpr float report_text_y = 390.0f;

std::vector<GoldenCase> golden_cases() {
    std::vector<GoldenCase> cases;
    const auto add = [&](GoldenCase c) { cases.push_back(std::move(c)); };
    const auto state_only = [](SharedState state) {
        return [state](const qm::test::Sandbox&, SharedState& out) { out = state; };
    };

    // Library: idle, then each card under the pointer.
    add({"library", state_only(library_state()), nullptr, std::nullopt, ""});
    for (int i = 0; i < 3; ++i) {
        const GameId game = engine::all_games[static_cast<std::size_t>(i)];
        add({std::string("library_hover_") + game_name(game), state_only(library_state()),
             [i](AppHarness& h) { hover(h, at::card_x[i], at::card_y); }, std::nullopt, ""});
    }

    // Options: each game with each kind of folder, the patch method chosen.
    for (const GameId game : engine::all_games) {
        for (const Folder folder : {Folder::Empty, Folder::Wrong, Folder::Valid, Folder::Current}) {
            add({std::string("options_") + game_name(game) + "_" + folder_name(folder),
                 [game, folder](const qm::test::Sandbox& sandbox, SharedState& state) {
                     make_game_folder(sandbox, game, folder);
                     state = options_state(game);
                     state.game_folder_text = folder == Folder::Empty ? "" : steam_folder(game);
                 },
                 nullptr, std::nullopt, ""});
        }
    }
    // The full pack for the two games that have one, with and without a local archive.
    for (const GameId game : {GameId::Qma, GameId::Va}) {
        add({std::string("options_") + game_name(game) + "_pack",
             [game](const qm::test::Sandbox&, SharedState& state) {
                 state = options_state(game);
                 state.full_pack_mode = true;
             },
             nullptr, std::nullopt, ""});
    }
    add({"options_va_pack_archive",
         [](const qm::test::Sandbox&, SharedState& state) {
             state = options_state(GameId::Va);
             state.full_pack_mode = true;
             state.local_archive = platform::path_from_utf8(
                 "/home/joueur/Téléchargements/Quillmoor.Red.and.Ambrel.v2.1.4.FR.zip");
         },
         nullptr, std::nullopt, ""});
    // A valid folder whose only backup is "game.unx.bak" offers the restore.
    add({"options_qma_restore",
         [](const qm::test::Sandbox& sandbox, SharedState& state) {
             make_game_folder(sandbox, GameId::Qma, Folder::Valid);
             sandbox.write(steam_folder(GameId::Qma) + "/game.unx.bak", "original data");
             state = options_state(GameId::Qma);
             state.game_folder_text = steam_folder(GameId::Qma);
         },
         nullptr, std::nullopt, ""});
    // Up to date with the force box ticked: the action patches again.
    add({"options_va_current_forced",
         [](const qm::test::Sandbox& sandbox, SharedState& state) {
             make_game_folder(sandbox, GameId::Va, Folder::Current);
             state = options_state(GameId::Va);
             state.game_folder_text = steam_folder(GameId::Va);
             state.force_reinstall = true;
         },
         nullptr, std::nullopt, ""});

    // Processing: the three titles at each progress; a negative progress draws as 0.
    for (const Title& title : processing_titles) {
        const auto processing = [title](float progress) {
            SharedState state = library_state();
            state.screen = Screen::Processing;
            state.busy = true;
            state.selected_game = title.game;
            state.restore_mode = title.restore;
            state.full_pack_mode = title.full_pack;
            state.status_text = title.status;
            state.progress = progress;
            return state;
        };
        for (const Progress& p : progress_values) {
            add({std::string("processing_") + title.name + "_" + p.name, state_only(processing(p.value)),
                 nullptr, std::nullopt, ""});
        }
        add({std::string("processing_") + title.name + "_negative", state_only(processing(-0.3f)), nullptr,
             std::nullopt, std::string("processing_") + title.name + "_0"});
    }

    // Done: each outcome with a 54-byte, a 55-byte and no install folder.
    for (const Outcome& o : outcomes) {
        const auto done = [o](std::optional<std::string> folder) {
            SharedState state = library_state();
            state.screen = Screen::Done;
            state.selected_game = o.game;
            state.outcome = o.outcome;
            state.installed_version = expected_version(o.game);
            state.result_message = result_message(o);
            if (folder) {
                state.install_folder = platform::path_from_utf8(*folder);
            }
            return state;
        };
        add({std::string("done_") + o.name + "_54", state_only(done(folder_54)), nullptr, std::nullopt, ""});
        add({std::string("done_") + o.name + "_55", state_only(done(folder_55)), nullptr, std::nullopt, ""});
        add({std::string("done_") + o.name + "_none", state_only(done(std::nullopt)), nullptr, std::nullopt,
             ""});
        if (o.outcome == InstallOutcome::Installed) {
            // The shortened line shows the whole folder in its tooltip.
            add({std::string("done_") + o.name + "_55_tooltip", state_only(done(folder_55)),
                 [](AppHarness& h) { hover(h, done_folder_x, done_folder_y); }, std::nullopt, ""});
        }
    }

    // Report: a short error, a long one that scrolls, and the long one scrolled to its end.
    const auto report = [](std::string error) {
        SharedState state = library_state();
        state.screen = Screen::Report;
        state.selected_game = GameId::Qma;
        state.error_text = std::move(error);
        return state;
    };
    add({"report_short", state_only(report("Aucune sauvegarde originale (.bak) trouvée dans ce dossier.")),
         nullptr, std::nullopt, ""});
    add({"report_long", state_only(report(long_error)), nullptr, std::nullopt, ""});
    add({"report_long_scrolled", state_only(report(long_error)),
         [](AppHarness& h) {
             hover(h, report_text_x, report_text_y);
             h.wheel(-20);
             h.frame();
             h.move_to(test::away_x, test::away_y);
             h.frame();
         },
         std::nullopt, ""});

    // Title bar: the two buttons hovered and held; the close button stays dark red while held
    // after the pointer left it, the minimise button has no pressed look.
    const auto held = [](float x, std::optional<float> then_x) {
        return [x, then_x](AppHarness& h) {
            hover(h, x, at::title_y);
            h.press();
            h.frame();
            if (then_x) {
                h.move_to(*then_x, at::title_y + 200.0f);
                h.frame();
            }
        };
    };
    add({"title_close_hover", state_only(library_state()),
         [](AppHarness& h) { hover(h, at::close_x, at::title_y); }, title_rows, ""});
    add({"title_close_pressed", state_only(library_state()), held(at::close_x, std::nullopt), title_rows,
         ""});
    add({"title_close_pressed_left", state_only(library_state()), held(at::close_x, test::away_x), title_rows,
         ""});
    add({"title_minimise_hover", state_only(library_state()),
         [](AppHarness& h) { hover(h, at::minimise_x, at::title_y); }, title_rows, ""});
    add({"title_minimise_pressed", state_only(library_state()), held(at::minimise_x, std::nullopt),
         title_rows, "title_minimise_hover"});
    // Holding the drag zone changes nothing in the picture.
    add({"title_drag_held", state_only(library_state()), held(at::drag_x, std::nullopt), title_rows,
         "title_idle"});
    add({"title_idle", state_only(library_state()), nullptr, title_rows, ""});
    // Footer links.
    add({"footer_discord_hover", state_only(library_state()),
         [](AppHarness& h) { hover(h, at::discord_x, at::footer_y); }, footer_rows, ""});
    add({"footer_website_hover", state_only(library_state()),
         [](AppHarness& h) { hover(h, at::website_x, at::footer_y); }, footer_rows, ""});
    // The links have no pressed look: held, they look hovered.
    add({"footer_discord_pressed", state_only(library_state()),
         [](AppHarness& h) {
             hover(h, at::discord_x, at::footer_y);
             h.press();
             h.frame();
         },
         footer_rows, "footer_discord_hover"});
    // The keyboard focus looks like the hover, also on the title bar's buttons and the links:
    // Tab reaches the close button first, then the minimise button and the two links.
    const auto tabs = [](int count) {
        return [count](AppHarness& h) {
            for (int i = 0; i < count; ++i) {
                h.key(SDLK_TAB, true);
                h.frame();
                h.key(SDLK_TAB, false);
                h.frame();
            }
        };
    };
    add({"title_close_focused", state_only(library_state()), tabs(1), title_rows, "title_close_hover"});
    add({"title_minimise_focused", state_only(library_state()), tabs(2), title_rows, "title_minimise_hover"});
    add({"footer_discord_focused", state_only(library_state()), tabs(3), footer_rows,
         "footer_discord_hover"});
    add({"footer_website_focused", state_only(library_state()), tabs(4), footer_rows,
         "footer_website_hover"});
    return cases;
}

class ScreenGoldens : public testing::TestWithParam<GoldenCase> {
protected:
    void SetUp() override {
        if (!video_.ok()) {
            GTEST_SKIP() << "SDL's offscreen video driver is not available";
        }
    }
    test::OffscreenVideo video_;
};

TEST_P(ScreenGoldens, EqualTheirPictureAtEveryProcessorLevel) {
    const GoldenCase& c = GetParam();
    qm::test::Sandbox sandbox;
    qm::test::ScopedCurrentDir inside(sandbox.root());
    SharedState state;
    c.prepare(sandbox, state);
    std::optional<std::vector<std::uint32_t>> reference;
    for (const renderer::SimdLevel level : test::supported_levels()) {
        AppHarness harness(state, level);
        harness.frame();
        harness.move_to(test::away_x, test::away_y);
        harness.frame();
        if (c.act) {
            c.act(harness);
        }
        harness.frame();
        const Rows rows = c.rows.value_or(Rows{0, harness.height()});
        const std::vector<std::uint32_t> pixels = rows_of(harness.pixels(), harness.width(), rows);
        if (!reference) {
            reference = pixels;
            // A case that must look like another never rewrites that one's picture.
            if (c.same_as.empty() || !updating_goldens()) {
                const std::string golden = c.same_as.empty() ? c.name : c.same_as;
                EXPECT_EQ(test::compare_with_golden(golden, pixels, harness.width(), rows.bottom - rows.top),
                          "");
            }
        } else {
            EXPECT_TRUE(pixels == *reference) << "level " << static_cast<int>(level);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenGoldens, testing::ValuesIn(golden_cases()),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

} // namespace
} // namespace qm::ui
