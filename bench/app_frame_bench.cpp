// Real frames of the program without a display: the harness builds the running application
// on SDL's offscreen driver with an in-memory presenter, and each timed step is what the
// window's loop does for it, dispatch_event and then one redraw (render_frame, whose pass
// runs frame_ui). Timed at every processor level this machine runs:
//
//   first pass      the first redraw of a freshly started application (texture uploads,
//                   the first layout, every tile drawn);
//   first settled   that redraw and the ones the GUI asks for until it stops asking;
//   unchanged       a redraw with no input and no change;
//   hover change    the pointer moved onto the first Library card or off it, and the redraw;
//   hover + next    the same, with the one more redraw that a pass which took input asks for;
//   progress only   a Processing screen redraw whose only change is the progress bar.
//
// Prints the median and the 95th percentile of each. Run by hand; not part of the test suite.
//
//   app_frame_bench [--level=scalar|sse4.1|avx2] [--row=WORD]
//
// --level keeps one processor level, --row the rows whose name contains WORD (for a profiler).
#include "ui/app_harness.h"

#include "engine/game_catalogue.h"
#include "renderer/cpu_features.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using qm::ui::test::AppHarness;
namespace engine = qm::engine;
namespace renderer = qm::renderer;

constexpr int timed_frames = 300;
constexpr int timed_starts = 25;
// Everything the GUI asks for after one change; the harness stops earlier when it stops asking.
constexpr int settle_passes = 200;
constexpr float card_x = 274.0f;
constexpr float card_y = 345.0f;
// Inside the window, on no widget.
constexpr float empty_x = 600.0f;
constexpr float empty_y = 640.0f;

struct Stats {
    double median_ms = 0;
    double p95_ms = 0;
};

Stats stats(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return Stats{samples[samples.size() / 2], samples[(samples.size() * 95) / 100]};
}

// Times `step` only; `prepare` runs untimed before it. A few untimed rounds warm up first.
Stats measure(int count, const std::function<void(int)>& prepare, const std::function<void(int)>& step) {
    std::vector<double> samples;
    for (int i = -3; i < count; ++i) {
        prepare(i);
        const auto start = std::chrono::steady_clock::now();
        step(i);
        const auto end = std::chrono::steady_clock::now();
        if (i >= 0) {
            samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    return stats(samples);
}

// The shared record of a machine where no game was found.
engine::SharedState library_state() {
    engine::SharedState state;
    for (const engine::GameId game : engine::all_games) {
        state.detected_folders[game] = std::nullopt;
    }
    state.destination_text = "/home/joueur/Jeux/Quillmoor FR";
    return state;
}

engine::SharedState processing_state() {
    engine::SharedState state = library_state();
    state.screen = engine::Screen::Processing;
    state.selected_game = engine::GameId::Va;
    state.busy = true;
    state.progress = 0.2f;
    state.status_text = "Téléchargement du patch...";
    return state;
}

Stats first_frame(renderer::SimdLevel level, bool settled) {
    std::unique_ptr<AppHarness> harness;
    return measure(
        timed_starts, [&](int) { harness = std::make_unique<AppHarness>(library_state(), level); },
        [&](int) { harness->frame(settled ? settle_passes : 0); });
}

Stats unchanged(renderer::SimdLevel level) {
    AppHarness harness(library_state(), level);
    harness.frame(settle_passes);
    return measure(
        timed_frames, [](int) {}, [&](int) { harness.frame(0); });
}

// Each step moves the pointer between the first card and an empty place of the screen, so
// every timed redraw has one hover change.
Stats hover_change(renderer::SimdLevel level, bool with_next) {
    AppHarness harness(library_state(), level);
    harness.move_to(empty_x, empty_y);
    harness.frame(settle_passes);
    return measure(
        timed_frames, [&](int) { harness.frame(settle_passes); },
        [&](int i) {
            if (i % 2 == 0) {
                harness.move_to(card_x, card_y);
            } else {
                harness.move_to(empty_x, empty_y);
            }
            harness.frame(with_next ? 1 : 0);
        });
}

// The bar crosses its width in steps of a little over one pixel, back and forth.
Stats progress_only(renderer::SimdLevel level) {
    AppHarness harness(processing_state(), level);
    harness.frame(0);
    return measure(
        timed_frames,
        [&](int i) {
            const int step = (i + 3) % 400;
            const float progress = 0.1f + 0.002f * static_cast<float>(step < 200 ? step : 400 - step);
            harness.shared().lock()->progress = progress;
        },
        [&](int) { harness.frame(0); });
}

const char* level_name(renderer::SimdLevel level) {
    switch (level) {
    case renderer::SimdLevel::Scalar:
        return "scalar";
    case renderer::SimdLevel::Sse41:
        return "sse4.1";
    case renderer::SimdLevel::Avx2:
        return "avx2";
    }
    return "?";
}

std::string row_filter;

// Measures and prints the row unless --row leaves it out.
void row(const char* name, const std::function<Stats()>& measure_row) {
    if (!row_filter.empty() && std::strstr(name, row_filter.c_str()) == nullptr) {
        return;
    }
    const Stats s = measure_row();
    std::printf("  %-16s %8.3f ms  %8.3f ms\n", name, s.median_ms, s.p95_ms);
}

} // namespace

int main(int argc, char** argv) {
    std::string level_filter;
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--level=", 8) == 0) {
            level_filter = argv[k] + 8;
        } else if (std::strncmp(argv[k], "--row=", 6) == 0) {
            row_filter = argv[k] + 6;
        } else {
            std::fprintf(stderr, "usage: %s [--level=LEVEL] [--row=WORD]\n", argv[0]);
            return 2;
        }
    }
    std::printf("The program's frames through the harness (1180 x 740): median, p95\n");
    std::printf("%d frames per row, %d starts for the first frame\n", timed_frames, timed_starts);
    for (const renderer::SimdLevel level :
         {renderer::SimdLevel::Scalar, renderer::SimdLevel::Sse41, renderer::SimdLevel::Avx2}) {
        if (!level_filter.empty() && level_filter != level_name(level)) {
            continue;
        }
        if (!renderer::processor_supports(level)) {
            std::printf("%s: not supported by this processor\n", level_name(level));
            continue;
        }
        std::printf("%s\n", level_name(level));
        row("first pass", [&] { return first_frame(level, false); });
        row("first settled", [&] { return first_frame(level, true); });
        row("unchanged", [&] { return unchanged(level); });
        row("hover change", [&] { return hover_change(level, false); });
        row("hover + next", [&] { return hover_change(level, true); });
        row("progress only", [&] { return progress_only(level); });
    }
    return 0;
}
