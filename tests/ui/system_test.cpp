// The window, event-loop and presenter layer over SDL2: centring arithmetic, the in-memory
// presenter, and the event loop and window on SDL's display-less "offscreen" driver.
#include "ui/toolkit/system/event_loop.h"
#include "ui/toolkit/system/presenter.h"
#include "ui/toolkit/system/window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// SDL's X11 driver leaves two allocations behind that are not ours to free: its D-Bus
// connection (input methods, screen saver) and the text property of a title that the "C"
// locale cannot convert (Xlib's frames cannot be unwound, so the whole library is named).
// Read by LeakSanitizer only.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its unmangled name, hence extern "C". Each line of
    // the string is one rule, and a leak is dropped when a frame of its allocation stack matches
    // the text after "leak:".
    return "leak:libdbus-1.so\nleak:libX11.so\n";
}

namespace qm::ui::toolkit {
namespace {

using namespace std::chrono_literals;

TEST(CentredPosition, CentresOnTheMonitorsFullRectangle) {
    struct Case {
        const char* name;
        PixelRect monitor;
        PixelSize outer;
        std::pair<std::int32_t, std::int32_t> expected;
    };
    // Each coordinate is the monitor's origin plus half the room left over, and that room counts
    // as zero when the window is larger. For the secondary monitor, x is 1920 + (2560 - 1180) / 2
    // = 2610 and y is -200 + (1440 - 740) / 2 = 150. On the 1024 x 600 monitor both differences
    // are negative, so the window keeps the corner (100, 50) and its top left stays visible.
    const Case cases[] = {
        {"primary 1920 x 1080", {0, 0, 1920, 1080}, {1180, 740}, {370, 170}},
        {"secondary monitor right of and above the primary",
         {1920, -200, 2560, 1440},
         {1180, 740},
         {2610, 150}},
        {"monitor left of the primary", {-1280, 0, 1280, 1024}, {1180, 740}, {-1230, 142}},
        {"monitor smaller than the window", {100, 50, 1024, 600}, {1180, 740}, {100, 50}},
        {"smaller in height only", {0, 0, 1920, 600}, {1180, 740}, {370, 0}},
        {"odd remainder dropped", {0, 0, 1921, 1081}, {1180, 740}, {370, 170}},
        {"window of the monitor's size", {10, 20, 1180, 740}, {1180, 740}, {10, 20}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(centred_position(c.monitor, c.outer), c.expected) << c.name;
    }
}

std::vector<std::uint32_t> pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::vector<std::uint32_t> pixels(std::size_t{width} * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The multiplier is odd, so the low 24 bits differ between any two pixels of a frame with
        // fewer than 2^24 of them. A shifted row or a swapped pixel therefore shows up even where
        // the alpha byte is masked off. The OR makes each pixel opaque.
        pixels[i] = static_cast<std::uint32_t>(i * 2654435761u + seed) | 0xFF000000u;
    }
    return pixels;
}

// The size calls take the window system's units: pixels where a unit is a pixel (X11, Windows),
// points where the system scales the window (two pixels a point here).
TEST(PixelsToWindowUnits, DividesByThePixelsOfAUnit) {
    EXPECT_EQ(pixels_to_window_units({1180, 740}, {1180, 740}, {1180, 740}), (PixelSize{1180, 740}));
    EXPECT_EQ(pixels_to_window_units({2360, 1480}, {2360, 1480}, {1180, 740}), (PixelSize{1180, 740}));
    // A unit need not be a whole number of pixels: 1475 / 1180 is 1.25 pixels a unit, and 1475 /
    // 1.25 gives 1180 again.
    EXPECT_EQ(pixels_to_window_units({1475, 925}, {1475, 925}, {1180, 740}), (PixelSize{1180, 740}));
    // The scale comes from the second and third sizes, 2360 / 1180 = 2, and is applied to the
    // first: 3000 becomes 1500 and 2000 becomes 1000.
    EXPECT_EQ(pixels_to_window_units({3000, 2000}, {2360, 1480}, {1180, 740}), (PixelSize{1500, 1000}));
    // A window that reports no pixels gives no scale to divide by, so the requested size comes
    // back unchanged.
    EXPECT_EQ(pixels_to_window_units({800, 600}, {0, 0}, {1180, 740}), (PixelSize{800, 600}));
}

TEST(MemoryPresenter, ReusesTheBufferOfTheSameSize) {
    MemoryPresenter presenter;
    ASSERT_TRUE(presenter.resize(4, 3));
    EXPECT_EQ(presenter.pixels().size(), 12u);
    // A marker that survives the next resize only if the memory is neither replaced nor cleared.
    presenter.pixels()[5] = 0x12345678u;
    const std::uint32_t* before = presenter.pixels().data();
    ASSERT_TRUE(presenter.resize(4, 3));
    EXPECT_EQ(presenter.pixels().data(), before);
    EXPECT_EQ(presenter.pixels()[5], 0x12345678u);

    // 3 x 4 holds twelve pixels just as 4 x 3 does, so comparing the pixel count is not enough to
    // decide on reuse. The marker must be gone, since the old rows would no longer line up.
    ASSERT_TRUE(presenter.resize(3, 4));
    EXPECT_EQ(presenter.width(), 3u);
    EXPECT_EQ(presenter.height(), 4u);
    EXPECT_EQ(presenter.pixels().size(), 12u);
    EXPECT_EQ(presenter.pixels()[5], 0u);
}

TEST(MemoryPresenter, RefusedSizesKeepTheOldBuffer) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
    };
    // Sides above 2^31 - 1, an empty side, and a size within the limits whose memory is refused.
    const Case cases[] = {
        {2'147'483'648u, 1}, {1, 4'294'967'295u}, {0, 10}, {10, 0}, {2'147'483'647u, 2'147'483'647u}};
    // The last case passes the limit on each side but asks for about 4.6e18 pixels of four bytes,
    // so it gets as far as the allocation. A small buffer with a marker shows whether a refusal
    // touched anything.
    MemoryPresenter presenter;
    ASSERT_TRUE(presenter.resize(2, 2));
    presenter.pixels()[0] = 7;
    for (const Case& c : cases) {
        const auto result = presenter.resize(c.width, c.height);
        ASSERT_FALSE(result) << c.width << " x " << c.height;
        EXPECT_FALSE(result.error().empty());
        EXPECT_EQ(presenter.width(), 2u);
        EXPECT_EQ(presenter.height(), 2u);
        ASSERT_EQ(presenter.pixels().size(), 4u);
        EXPECT_EQ(presenter.pixels()[0], 7u);
    }
    // The message has to name the largest side allowed, 2^31 - 1.
    EXPECT_TRUE(presenter.resize(2'147'483'648u, 1).error().find("2147483647") != std::string::npos);

    // 5 x 5 would succeed by itself, so the error can only be the forced one, and its text is
    // handed through unchanged.
    presenter.fail_next_resize("refused");
    EXPECT_EQ(presenter.resize(5, 5).error(), "refused");
    EXPECT_EQ(presenter.width(), 2u);
    EXPECT_TRUE(presenter.resize(5, 5)) << "a forced failure holds for one call only";
}

TEST(MemoryPresenter, PresentCopiesTheBuffer) {
    MemoryPresenter presenter;
    ASSERT_TRUE(presenter.resize(3, 2));
    const auto frame = pattern(3, 2, 1);
    std::copy(frame.begin(), frame.end(), presenter.pixels().begin());
    ASSERT_TRUE(presenter.present());
    EXPECT_EQ(presenter.presented(), frame);
    EXPECT_EQ(presenter.present_count(), 1u);

    // Later drawing does not reach what was presented, and a failed present changes nothing.
    presenter.pixels()[0] = 0;
    presenter.fail_next_present("lost");
    EXPECT_EQ(presenter.present().error(), "lost");
    EXPECT_EQ(presenter.presented(), frame);
    EXPECT_EQ(presenter.present_count(), 1u);
    ASSERT_TRUE(presenter.present());
    // The first pixel of the frame was 0xFF000001, so a zero here proves that the second
    // successful present copied the buffer again.
    EXPECT_EQ(presenter.presented()[0], 0u);
    EXPECT_EQ(presenter.present_count(), 2u);
}

// SDL lists the drivers compiled into it, and this query works before SDL is initialised. It does
// not tell whether a driver can start.
bool has_offscreen_driver() {
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        if (std::strcmp(SDL_GetVideoDriver(i), "offscreen") == 0) {
            return true;
        }
    }
    return false;
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave the helper and let the test run on.
#define REQUIRE_OFFSCREEN_DRIVER()                                                                           \
    if (!has_offscreen_driver()) {                                                                           \
        GTEST_SKIP() << "this SDL build has no offscreen video driver";                                      \
    }

using Loop = EventLoop<int>;

std::string describe(const LoopEvent<int>& event) {
    struct Describe {
        std::string operator()(const WindowEvent& e) const {
            // Indexed by the enum's value, so the order here must follow that of WindowEventKind.
            const char* kinds[] = {"Close", "Redraw", "Other"};
            std::string text =
                kinds[static_cast<int>(e.kind)] + std::string(" ") + std::to_string(e.window_id);
            // Many SDL event types share the kind Other, so the raw type is added to tell them
            // apart, as in "Other 6 0x300" for a key press in window 6.
            if (e.kind == WindowEventKind::Other) {
                char type[16];
                std::snprintf(type, sizeof type, " 0x%X", e.raw.type);
                text += type;
            }
            return text;
        }
        std::string operator()(int user) const { return "User " + std::to_string(user); }
        std::string operator()(const NewEvents&) const { return "NewEvents"; }
        std::string operator()(const DeviceEvent&) const { return "Device"; }
        std::string operator()(const Suspended&) const { return "Suspended"; }
        std::string operator()(const Resumed&) const { return "Resumed"; }
        std::string operator()(const AboutToWait&) const { return "AboutToWait"; }
        std::string operator()(const LoopExiting&) const { return "LoopExiting"; }
        std::string operator()(const MemoryWarning&) const { return "Memory"; }
    };
    // std::visit needs a matching overload for each alternative of LoopEvent, so an alternative
    // added there has to get its text in Describe too.
    return std::visit(Describe{}, event);
}

// Sends the user event -1 after a while, so that a loop that fails to wake fails its test
// instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(EventLoopProxy<int> proxy)
        : thread_([this, proxy] {
              std::unique_lock lock(mutex_);
              // The wait returns false only if three seconds pass with stopped_ still unset. The
              // predicate also covers spurious wake-ups and a stop that came before the wait
              // began.
              if (!stop_condition_.wait_for(lock, 3s, [this] { return stopped_; })) {
                  // Sending queues the value and wake_up ends the loop's blocking wait, so both
                  // calls are needed.
                  proxy.send(-1);
                  proxy.wake_up();
              }
          }) {}
    ~Watchdog() {
        {
            // The flag changes under the mutex so that the thread cannot miss it between testing
            // the predicate and going to sleep. The inner scope releases the mutex before the
            // join, because the thread needs it to return from its wait.
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        stop_condition_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable stop_condition_;
    bool stopped_ = false;
    // Must stay the last member: members are constructed in order of declaration, and the thread
    // uses the mutex, the condition and the flag as soon as it starts.
    std::thread thread_;
};

// Runs the loop, logging every event; `react` may act on each. A watchdog event ends it.
template <class React>
std::vector<std::string> run_logged(Loop& loop, React react, int* code = nullptr) {
    std::vector<std::string> log;
    // Lives until the function returns, so it covers the whole run, and its destructor joins the
    // thread before the log is handed back.
    Watchdog watchdog(loop.create_proxy());
    const int exit_code = loop.run_app([&](LoopEvent<int>& event, ActiveEventLoop& active) {
        // Logged before anything acts on the event, so the event that causes the exit is in the
        // log as well.
        log.push_back(describe(event));
        // The value -1 is reserved for the watchdog, and tests must not send it themselves. It
        // skips `react` but stays in the log as "User -1", so a comparison with the expected lines
        // fails after a timeout.
        if (std::holds_alternative<int>(event) && std::get<int>(event) == -1) {
            active.exit();
            return;
        }
        react(event, active);
    });
    if (code != nullptr) {
        *code = exit_code;
    }
    return log;
}

template <class Alternative>
bool is(const LoopEvent<int>& event) {
    return std::holds_alternative<Alternative>(event);
}

// Aborts on failure because gtest's ASSERT macros need a function returning void, and without a
// loop there is nothing to return. Callers check for the driver first with
// REQUIRE_OFFSCREEN_DRIVER.
Loop offscreen_loop() {
    auto loop = Loop::create("offscreen");
    if (!loop) {
        std::fprintf(stderr, "the offscreen driver does not start: %s\n", loop.error().c_str());
        std::abort();
    }
    return std::move(*loop);
}

TEST(EventLoop, ResumedComesFirstAndExitEndsWithLoopExiting) {
    REQUIRE_OFFSCREEN_DRIVER();
    {
        // The scope destroys this loop before the second one is created below.
        Loop loop = offscreen_loop();
        // Starts at a value other than the expected 0, so the check proves that the code came from
        // run_app.
        int code = -1;
        const auto log = run_logged(
            loop,
            [](LoopEvent<int>& event, ActiveEventLoop& active) {
                if (is<Resumed>(event)) {
                    active.exit();
                }
            },
            &code);
        EXPECT_EQ(log, (std::vector<std::string>{"Resumed", "LoopExiting"}));
        EXPECT_EQ(code, 0);
    }
    // An instant already past does not block: the empty batch ends at once.
    Loop loop = offscreen_loop();
    int code = -1;
    const auto log = run_logged(
        loop,
        [](LoopEvent<int>& event, ActiveEventLoop& active) {
            if (is<Resumed>(event)) {
                active.set_control_flow_wait_until(Clock::now() - 1s);
            } else if (is<AboutToWait>(event)) {
                active.exit();
            }
        },
        &code);
    EXPECT_EQ(log, (std::vector<std::string>{"Resumed", "AboutToWait", "LoopExiting"}));
    EXPECT_EQ(code, 0);
}

TEST(EventLoop, ProxySendFromAnotherThreadWakesTheLoop) {
    REQUIRE_OFFSCREEN_DRIVER();
    Loop loop = offscreen_loop();
    const EventLoopProxy<int> proxy = loop.create_proxy();
    std::thread sender;
    const auto log = run_logged(loop, [&](LoopEvent<int>& event, ActiveEventLoop& active) {
        if (is<Resumed>(event)) {
            // Plain waiting: only the wake-ups can end the wait.
            sender = std::thread([proxy] {
                // Gives the loop time to block, so that the sends have to wake it and are not
                // simply found in the queue.
                std::this_thread::sleep_for(20ms);
                for (int value = 1; value <= 3; ++value) {
                    if (proxy.send(value)) {
                        proxy.wake_up();
                    }
                }
            });
        } else if (is<int>(event) && std::get<int>(event) == 3) {
            active.exit();
        }
    });
    // The thread object outlives the callback that starts it and has to be joined here: destroying
    // a joinable std::thread terminates the program.
    sender.join();
    std::vector<std::string> users;
    // Only the user lines are compared in full, because the three values may arrive in one batch
    // or several, and the number of AboutToWait lines varies with that.
    std::copy_if(log.begin(), log.end(), std::back_inserter(users),
                 [](const std::string& line) { return line.starts_with("User"); });
    EXPECT_EQ(users, (std::vector<std::string>{"User 1", "User 2", "User 3"}));
    EXPECT_EQ(log.front(), "Resumed");
    EXPECT_EQ(log.back(), "LoopExiting");
}

TEST(EventLoop, SendAfterTheLoopEndedFails) {
    REQUIRE_OFFSCREEN_DRIVER();
    // Declared outside the scope below so that the proxy outlives the loop it came from.
    std::optional<EventLoopProxy<int>> proxy;
    {
        Loop loop = offscreen_loop();
        proxy = loop.create_proxy();
        EXPECT_TRUE(proxy->send(1)) << "sends before the loop runs are queued";
        loop.run_app([](LoopEvent<int>& event, ActiveEventLoop& active) {
            if (is<Resumed>(event)) {
                active.exit();
            }
        });
        // The loop object still exists here, but its run is over, and that is already enough for a
        // send to be refused.
        EXPECT_FALSE(proxy->send(2));
    }
    EXPECT_FALSE(proxy->send(3));
    EXPECT_FALSE(proxy->wake_up()) << "SDL's queue is gone with the loop";
}

TEST(EventLoop, WaitUntilWakesAtTheInstant) {
    REQUIRE_OFFSCREEN_DRIVER();
    Loop loop = offscreen_loop();
    Clock::time_point instant;
    Clock::time_point woke;
    const auto log = run_logged(loop, [&](LoopEvent<int>& event, ActiveEventLoop& active) {
        if (is<Resumed>(event)) {
            instant = Clock::now() + 100ms;
            active.set_control_flow_wait_until(instant);
        } else if (is<AboutToWait>(event)) {
            woke = Clock::now();
            active.exit();
        }
    });
    EXPECT_EQ(log, (std::vector<std::string>{"Resumed", "AboutToWait", "LoopExiting"}));
    // Only waking early is an error. There is no upper bound, since a loaded machine may wake the
    // loop late.
    EXPECT_GE(woke, instant) << "woke " << (instant - woke) / 1us << " us early";
}

TEST(EventLoop, RedrawRequestsCoalesceAndDoNotWait) {
    REQUIRE_OFFSCREEN_DRIVER();
    Loop loop = offscreen_loop();
    EventLoopBase& base = loop.base();
    int about_to_wait = 0;
    const auto log = run_logged(loop, [&](LoopEvent<int>& event, ActiveEventLoop& active) {
        if (is<Resumed>(event)) {
            // The ids 7 and 9 belong to no window: the loop merely keeps the numbers. Four
            // requests give two events, in the order in which each id was first asked for: 7, then
            // 9.
            base.request_redraw(7);
            base.request_redraw(7);
            base.request_redraw(9);
            base.request_redraw(7);
            active.set_control_flow_wait_until(Clock::now() - 1s);
        } else if (is<AboutToWait>(event) && ++about_to_wait == 1) {
            // Asked after the batch, with plain waiting: the next batch must come without an
            // event to wake it.
            base.request_redraw(7);
            active.set_control_flow_wait();
        } else if (is<AboutToWait>(event)) {
            active.exit();
        }
    });
    EXPECT_EQ(log, (std::vector<std::string>{"Resumed", "Redraw 7", "Redraw 9", "AboutToWait", "Redraw 7",
                                             "AboutToWait", "LoopExiting"}));
}

TEST(EventLoop, TranslatesSdlEvents) {
    REQUIRE_OFFSCREEN_DRIVER();
    Loop loop = offscreen_loop();
    // SDL_PushEvent copies the event into the queue and returns 1 on success, so the caller can
    // refill the same variable for the next one.
    const auto push = [](SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1); };
    const auto log = run_logged(loop, [&](LoopEvent<int>& event, ActiveEventLoop& active) {
        if (is<Resumed>(event)) {
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            e.window.windowID = 5;
            push(e);
            e.window.event = SDL_WINDOWEVENT_EXPOSED;
            e.window.windowID = 6;
            push(e);
            e = {};
            // SDL_QUIT leaves no line in the expected log and does not end the loop; that takes
            // active.exit() at AboutToWait.
            e.type = SDL_QUIT;
            push(e);
            e = {};
            e.type = SDL_KEYDOWN;
            e.key.windowID = 6;
            push(e);
            e = {};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = 8;
            push(e);
            e = {};
            e.type = SDL_JOYDEVICEADDED;
            push(e);
            e = {};
            e.type = SDL_APP_LOWMEMORY;
            push(e);
            e = {};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = 6;
            std::strcpy(e.text.text, "é");
            push(e);
        } else if (is<WindowEvent>(event) && std::get<WindowEvent>(event).raw.type == SDL_TEXTINPUT) {
            // The raw SDL event must reach the handler with its payload intact, not just its type
            // and window.
            EXPECT_STREQ(std::get<WindowEvent>(event).raw.text.text, "é");
        } else if (is<AboutToWait>(event)) {
            active.exit();
        }
    });
    // The exposed event is reported twice: at its place in the queue as "Other 6 0x200", and as
    // "Redraw 6" after the rest of the batch. The close event appears as "Close 5" alone.
    const std::vector<std::string> expected = {
        "Resumed", "Close 5",       "Other 6 0x200", "Other 6 0x300", "Other 8 0x403", "Device",
        "Memory",  "Other 6 0x303", "Redraw 6",      "AboutToWait",   "LoopExiting",
    };
    EXPECT_EQ(log, expected);
}

TEST(EventLoop, NamedDriverThatCannotStartIsAnError) {
    const auto loop = Loop::create("no-such-driver");
    ASSERT_FALSE(loop);
    EXPECT_FALSE(loop.error().empty());
#ifndef _WIN32
    // With no display to open, the X11 driver fails instead of falling back to "offscreen".
    const char* display = std::getenv("DISPLAY");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string saved = display != nullptr ? display : "";
    setenv("DISPLAY", "unreachable-host-for-qm-tests.invalid:0", 1);
    const auto x11 = Loop::create("x11");
    // Put back exactly as it was, including unset, since later tests in this process open the
    // system's display through it.
    display != nullptr ? setenv("DISPLAY", saved.c_str(), 1) : unsetenv("DISPLAY");
    EXPECT_FALSE(x11);
#endif
}

WindowAttributes small_window(bool visible) {
    WindowAttributes attributes;
    attributes.title = "Quillmoor — Équipe";
    attributes.app_id = "quillmoor-system-test";
    attributes.inner_size = {64, 32};
    attributes.decorations = false;
    attributes.resizable = false;
    attributes.visible = visible;
    return attributes;
}

// The window surface's pixels as B, G, R, A words.
std::vector<std::uint32_t> surface_words(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    std::vector<std::uint32_t> words;
    // An empty result stands for no surface or for pixels that are not 32-bit words, and the
    // caller's size check then fails before it reads a pixel.
    if (surface == nullptr || surface->format->BytesPerPixel != 4) {
        return words;
    }
    for (int row = 0; row < surface->h; ++row) {
        // The pitch is a row's length in bytes and can exceed four times the width, so rows are
        // stepped in bytes and the padding at their end is left out.
        const auto* line =
            reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                                   static_cast<std::size_t>(row) * surface->pitch);
        words.insert(words.end(), line, line + surface->w);
    }
    return words;
}

TEST(Window, OffscreenWindowPresentsTheBuffer) {
    REQUIRE_OFFSCREEN_DRIVER();
    // Declared first so that it is destroyed last, after the window and the presenter that depend
    // on SDL.
    Loop loop = offscreen_loop();
    auto window = Window::create(small_window(true));
    ASSERT_TRUE(window) << window.error();
    EXPECT_NE((*window)->id(), 0u);
    EXPECT_EQ((*window)->inner_size(), (PixelSize{64, 32}));
    EXPECT_STREQ(SDL_GetWindowTitle((*window)->sdl()), "Quillmoor — Équipe");
    EXPECT_EQ((*window)->scale_factor(), 1.0f);

    auto presenter = create_window_presenter(*window);
    ASSERT_TRUE(presenter) << presenter.error();
    // The second size comes after a frame has been presented, so the presenter has to follow the
    // window to its new surface.
    for (const PixelSize size : {PixelSize{64, 32}, PixelSize{80, 40}}) {
        (*window)->set_inner_size(size);
        ASSERT_TRUE((*presenter)->resize(size.width, size.height));
        // Seeding with the width makes the two frames differ from their first pixel on, so a stale
        // first frame cannot pass for the second.
        const auto frame = pattern(size.width, size.height, size.width);
        std::copy(frame.begin(), frame.end(), (*presenter)->pixels().begin());
        ASSERT_TRUE((*presenter)->present());
        // The surface's format ignores the alpha byte.
        auto shown = surface_words((*window)->sdl());
        ASSERT_EQ(shown.size(), frame.size()) << size.width << " x " << size.height;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            ASSERT_EQ(shown[i] & 0xFFFFFFu, frame[i] & 0xFFFFFFu) << "pixel " << i;
        }
    }
}

// The system's own driver (X11, or Windows with its GDI presenter), when a display is there.
TEST(Window, SystemWindowPresents) {
    // With no name given, SDL picks the driver. A machine without a display skips the test instead
    // of failing it.
    auto loop = Loop::create();
    if (!loop) {
        GTEST_SKIP() << "no display for the system's video driver: " << loop.error();
    }
    // Created hidden, so that running the tests does not flash a window on the user's screen.
    auto window = Window::create(small_window(false));
    if (!window) {
        GTEST_SKIP() << "the system refuses windows here: " << window.error();
    }
    auto presenter = create_window_presenter(*window);
    ASSERT_TRUE(presenter) << presenter.error();
    ASSERT_TRUE((*presenter)->resize(64, 32));
    EXPECT_EQ((*presenter)->pixels().size(), 64u * 32u);
    std::fill((*presenter)->pixels().begin(), (*presenter)->pixels().end(), 0xFF336699u);
    EXPECT_TRUE((*presenter)->present());
    EXPECT_TRUE((*presenter)->resize(64, 32));
    EXPECT_EQ((*presenter)->pixels()[0], 0xFF336699u) << "the same size keeps the buffer";
    // A refused size must leave the presenter usable: the old width stays and the next present
    // still succeeds.
    EXPECT_FALSE((*presenter)->resize(2'147'483'648u, 1));
    EXPECT_EQ((*presenter)->width(), 64u);
    EXPECT_TRUE((*presenter)->present());
}

} // namespace
} // namespace qm::ui::toolkit
