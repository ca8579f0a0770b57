// A manual check of the real window, for a display (Xvfb with a window manager, or Wine):
// opens the program's borderless 1180 x 740 window centred on its monitor, presents a test
// pattern, starts the system's window drag when the left button goes down inside it, and
// reports on standard output what happened, so that a script driving it with xdotool can
// follow. At the end it prints the processor time used while the window sat idle.
//
//   ui_window_check [--driver NAME] [--seconds N] [--wait-until-ms N]
//
// --seconds ends the program after N seconds (else the close request does); --wait-until-ms
// makes the idle loop wait with a timeout of N ms instead of plainly.
#include "ui/toolkit/system/event_loop.h"
#include "ui/toolkit/system/presenter.h"
#include "ui/toolkit/system/window.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace qm::ui::toolkit;

namespace {

// User and system processor time of this process, in milliseconds.
double process_cpu_ms() {
#ifdef _WIN32
    // GetProcessTimes fills all four values, but only kernel and user time are summed below;
    // creation and exit are there because the call requires them.
    FILETIME creation, exit, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    const auto ticks = [](FILETIME time) {
        // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by
        // 32 is undefined.
        return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    };
    // FILETIME counts units of 100 ns, so 10,000 of them make a millisecond: 5,000,000 units give
    // 500 ms.
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10'000.0;
#else
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Counting starts at 3 because the cut removed the process id and the command name, fields 1
    // and 2. Fields 14 and 15 are the user and system times, in clock ticks.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) {
            ticks += std::stod(field);
        }
    }
    // At 100 ticks a second, 25 ticks give 250 ms.
    return ticks * 1000.0 / 100.0; // USER_HZ is 100 on Linux
#endif
}

// Fills the whole buffer with a gradient, red growing to the right and green downwards, inside a
// white frame. Width and height must not be zero, because both are divisors; the redraw handler
// clamps them to at least 1 before it gets here.
void fill_pattern(Presenter& presenter) {
    const std::uint32_t width = presenter.width();
    const std::uint32_t height = presenter.height();
    auto pixels = presenter.pixels();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Words are B, G, R, A in memory: 0xAARRGGBB.
            std::uint32_t colour = 0xFF000000u | ((x * 255 / width) << 16) | ((y * 255 / height) << 8) | 0x40;
            // The frame is 8 pixels thick. On a side shorter than 8 the unsigned subtraction would
            // wrap, but x < 8 or y < 8 is then already true for every pixel, so the result does
            // not depend on it.
            if (x < 8 || y < 8 || x >= width - 8 || y >= height - 8) {
                colour = 0xFFFFFFFFu;
            } else if (((x / 40) + (y / 40)) % 2 == 0 && y < 60) {
                // Dark 40-pixel squares alternate with the gradient above row 60: at y = 20, x =
                // 20 gives 0 + 0, even and dark, while x = 50 gives 1 + 0, odd and left as
                // gradient.
                colour = 0xFF0A0A0Eu; // a dark band at the top, where a title bar would be
            }
            pixels[std::size_t{y} * width + x] = colour;
        }
    }
}

// Prints a label, then x, y, width and height, or no line at all when the position is not known.
// The flush matters because output to a pipe is buffered, and a script waiting for the line would
// not see it.
void print_position(const char* what, const Window& window) {
    const auto rect = window.outer_rect();
    if (rect) {
        std::printf("%s %d %d %d %d\n", what, rect->x, rect->y, rect->width, rect->height);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::string driver;
    int seconds = 0;
    int wait_until_ms = 0;
    // Options are read in pairs, so a last option without a value is ignored and an unknown one is
    // skipped with its value. A number that atoi cannot read becomes 0, the same as leaving the
    // option out.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--driver") == 0) {
            driver = argv[i + 1];
        } else if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--wait-until-ms") == 0) {
            wait_until_ms = std::atoi(argv[i + 1]);
        }
    }
    auto created = EventLoop<int>::create(driver);
    if (!created) {
        std::printf("event loop: %s\n", created.error().c_str());
        return 1;
    }
    EventLoop<int>& loop = *created;
    const EventLoopProxy<int> proxy = loop.create_proxy();
    // These live outside the handler because they must last from one event to the next.
    std::shared_ptr<Window> window;
    std::unique_ptr<Presenter> presenter;
    std::thread timer;
    double idle_start_cpu = 0;
    Clock::time_point idle_start;
    int frames = 0;
    int failure = 0;

    const int code = loop.run_app([&](LoopEvent<int>& event, ActiveEventLoop& active) {
        if (std::holds_alternative<Resumed>(event)) {
            WindowAttributes attributes;
            attributes.title = "Quillmoor Halvern Patcher — Équipe Quillmoor FR";
            attributes.app_id = "quillmoor-halvern-patcher";
            attributes.inner_size = {1180, 740};
            attributes.decorations = false;
            attributes.resizable = false;
            IconImage icon{128, 128, std::vector<std::uint8_t>(128 * 128 * 4)};
            for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
                icon.rgba[i] = 0xE0;
                // A row of the icon is 128 * 4 = 512 bytes, so i / 512 is the row number, 0 to
                // 127, and green grows downwards. Blue keeps its initial 0.
                icon.rgba[i + 1] = static_cast<std::uint8_t>(i / 512);
                icon.rgba[i + 3] = 0xFF;
            }
            attributes.icon = icon;
            auto made = Window::create(attributes);
            if (!made) {
                std::printf("window: %s\n", made.error().c_str());
                failure = 1;
                active.exit();
                return;
            }
            window = *made;
            const float scale = window->scale_factor();
            // The size is given in physical pixels: at a scale of 1.25, 1180 x 740 becomes 1475 x
            // 925. Equal minimum and maximum sizes then hold the window to it.
            const PixelSize size{static_cast<std::uint32_t>(std::lround(1180 * scale)),
                                 static_cast<std::uint32_t>(std::lround(740 * scale))};
            window->set_inner_size(size);
            window->set_min_inner_size(size);
            window->set_max_inner_size(size);
            const auto monitor = window->current_monitor_rect();
            const auto outer = window->outer_rect();
            if (monitor && outer) {
                // Centring uses the outer size read after the resize, so it follows the scaled
                // window.
                const auto [x, y] = centred_position(*monitor, {static_cast<std::uint32_t>(outer->width),
                                                                static_cast<std::uint32_t>(outer->height)});
                window->set_outer_position(x, y);
            }
            std::printf("scale %.2f monitor %d %d %d %d\n", scale, monitor ? monitor->x : 0,
                        monitor ? monitor->y : 0, monitor ? monitor->width : 0,
                        monitor ? monitor->height : 0);
            auto made_presenter = create_window_presenter(window);
            if (!made_presenter) {
                std::printf("presenter: %s\n", made_presenter.error().c_str());
                failure = 1;
                active.exit();
                return;
            }
            presenter = std::move(*made_presenter);
            // The pattern is drawn only on a redraw event, so without this request the first
            // frame, and the "ready" line, would depend on the system asking for one.
            loop.base().request_redraw(window->id());
            if (seconds > 0) {
                // The thread touches no window state: it captures the proxy and the delay by value
                // and only posts an event, leaving the exit to the loop's handler. The 0 it sends
                // has no meaning.
                timer = std::thread([proxy, seconds] {
                    std::this_thread::sleep_for(std::chrono::seconds(seconds));
                    if (proxy.send(0)) {
                        proxy.wake_up();
                    }
                });
            }
            return;
        }
        if (std::holds_alternative<int>(event)) {
            active.exit();
            return;
        }
        if (std::holds_alternative<AboutToWait>(event)) {
            if (wait_until_ms > 0) {
                // The deadline is computed again before every wait, so an idle loop keeps waking
                // about every N ms.
                active.set_control_flow_wait_until(Clock::now() + std::chrono::milliseconds(wait_until_ms));
            } else {
                active.set_control_flow_wait();
            }
            return;
        }
        // The idle figures have a starting point only once a frame was presented, hence the test
        // on frames.
        if (std::holds_alternative<LoopExiting>(event) && frames > 0) {
            const double wall_ms =
                std::chrono::duration<double, std::milli>(Clock::now() - idle_start).count();
            std::printf("idle cpu %.1f ms over %.0f ms wall (%d frames)\n", process_cpu_ms() - idle_start_cpu,
                        wall_ms, frames);
            return;
        }
        const auto* window_event = std::get_if<WindowEvent>(&event);
        // The null test comes before the id comparison, which dereferences the window.
        if (window_event == nullptr || !window || window_event->window_id != window->id()) {
            return;
        }
        switch (window_event->kind) {
        case WindowEventKind::CloseRequested:
            std::printf("close requested\n");
            active.exit();
            break;
        case WindowEventKind::RedrawRequested: {
            const PixelSize size = window->inner_size();
            // A side of zero is raised to 1, which also keeps the divisions in fill_pattern valid.
            if (auto resized = presenter->resize(std::max(size.width, 1u), std::max(size.height, 1u));
                !resized) {
                std::printf("resize: %s\n", resized.error().c_str());
                failure = 1;
                active.exit();
                break;
            }
            fill_pattern(*presenter);
            if (auto presented = presenter->present(); !presented) {
                std::printf("present: %s\n", presented.error().c_str());
                failure = 1;
                active.exit();
                break;
            }
            // The baseline is taken after the first present, so start-up cost stays out of the
            // idle figure; later redraws count in it.
            if (++frames == 1) {
                print_position("ready", *window);
                idle_start = Clock::now();
                idle_start_cpu = process_cpu_ms();
            }
            break;
        }
        case WindowEventKind::Other: {
            const SDL_Event& raw = window_event->raw;
            if (raw.type == SDL_MOUSEBUTTONDOWN && raw.button.button == SDL_BUTTON_LEFT) {
                std::printf("button down %d %d\n", raw.button.x, raw.button.y);
                // The drag is requested while the button is still down, and the position printed
                // next shows where the window stood when the call returned.
                std::printf("start_drag %s\n", window->start_drag() ? "true" : "false");
                print_position("after drag call", *window);
            } else if (raw.type == SDL_MOUSEBUTTONUP) {
                std::printf("button up %d %d\n", raw.button.x, raw.button.y);
            } else if (raw.type == SDL_WINDOWEVENT && raw.window.event == SDL_WINDOWEVENT_MOVED) {
                print_position("moved", *window);
            }
            std::fflush(stdout);
            break;
        }
        }
    });
    // The thread exists only if --seconds was given and the window came up. It must be joined,
    // since destroying a joinable std::thread ends the program; after an early close this waits
    // out the rest of its sleep.
    if (timer.joinable()) {
        timer.join();
    }
    std::fflush(stdout);
    // A failure in the handler takes precedence over the loop's own exit code.
    return failure != 0 ? failure : code;
}
