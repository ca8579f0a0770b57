// Draws one named state of the program through the headless harness and writes it as a PNG,
// so that a script can compare the real window's screenshot with the harness's picture of the
// same state. The shared record starts as the program's own does: the games are looked for
// with this process's environment (HOME, XDG_DATA_HOME, the current folder), so a script that
// gives both programs the same empty home folder gets the picture of a machine with no game.
// The pointer then does what the script does with xdotool, in window coordinates, and ends
// outside the window.
//
//   ui_snapshot STATE OUTPUT.png
//   ui_snapshot --list
#include "app_harness.h"

#include "engine/game_detection.h"
#include "engine/state_file.h"
#include "platform/environment.h"
#include "ui/startup.h"

#include <cstdio>
#include <functional>
#include <string_view>

namespace {

using qm::ui::test::AppHarness;

// Where the script clicks and hovers: the first card's centre and the Options screen's
// "Bibliothèque" button.
constexpr float first_card_x = 274.0f;
constexpr float first_card_y = 345.0f;
constexpr float library_button_x = 413.0f;
constexpr float library_button_y = 484.0f;

// The real event loop draws again for as long as the GUI asks, so every step here runs
// passes until the GUI stops asking (the harness's own click stops after a few).
constexpr int settle_passes = 200;

void settle(AppHarness& h) {
    h.frame(settle_passes);
}

void click(AppHarness& h, float x, float y) {
    h.move_to(x, y);
    settle(h);
    h.press();
    settle(h);
    h.release();
    settle(h);
}

void leave(AppHarness& h) {
    h.leave();
    settle(h);
}

struct State {
    std::string_view name;
    std::string_view description;
    std::function<void(AppHarness&)> reach;
};

const State states[] = {
    {"library", "the first frame, the pointer never in the window", [](AppHarness&) {}},
    {"library_hover", "the pointer on the first card",
     [](AppHarness& h) {
         h.move_to(first_card_x, first_card_y);
         settle(h);
     }},
    {"options_qm", "library_hover, then the card clicked and the pointer out",
     [](AppHarness& h) {
         click(h, first_card_x, first_card_y);
         leave(h);
     }},
    {"library_back", "options_qm, then \"Bibliothèque\" clicked and the pointer out",
     [](AppHarness& h) {
         click(h, first_card_x, first_card_y);
         leave(h);
         click(h, library_button_x, library_button_y);
         leave(h);
     }},
};

// The shared record as the program's entry point fills it.
qm::engine::SharedState program_start_state() {
    const qm::engine::DetectedFolders detected = qm::engine::detect_games();
    qm::engine::SharedState state = qm::ui::initial_shared_state(
        detected, [](qm::engine::GameId game, const std::filesystem::path& folder) {
            return qm::engine::is_up_to_date(game, folder, nullptr);
        });
    qm::ui::apply_preview(state, qm::platform::get_env(qm::ui::preview_variable));
    return state;
}

int usage() {
    std::fprintf(stderr, "usage: ui_snapshot STATE OUTPUT.png | ui_snapshot --list\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--list") {
        for (const State& state : states) {
            std::printf("%-14s %.*s\n", std::string(state.name).c_str(),
                        static_cast<int>(state.description.size()), state.description.data());
        }
        return 0;
    }
    if (argc != 3) {
        return usage();
    }
    const State* chosen = nullptr;
    for (const State& state : states) {
        if (state.name == argv[1]) {
            chosen = &state;
        }
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "ui_snapshot: unknown state %s\n", argv[1]);
        return usage();
    }
    AppHarness harness(program_start_state());
    if (!std::holds_alternative<qm::ui::RunningApp>(harness.runner())) {
        std::fprintf(stderr, "ui_snapshot: the application did not start\n");
        return 1;
    }
    settle(harness);
    chosen->reach(harness);
    if (!qm::ui::test::write_png(argv[2], harness.pixels(), harness.width(), harness.height())) {
        std::fprintf(stderr, "ui_snapshot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
