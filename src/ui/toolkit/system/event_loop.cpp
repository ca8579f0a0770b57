// The SDL side of the event loop: initialisation with an explicit video driver, the blocking
// wait, the translation of one batch of SDL events into the runner's vocabulary, and the
// redraw requests collected while the batch is handled.
#include "ui/toolkit/system/event_loop.h"

#include <algorithm>
#include <climits>
#include <set>
#include <vector>

namespace qm::ui::toolkit {

namespace detail {

struct LoopCore {
    std::uint32_t wake_up_type = 0;
    bool wait_until = false;
    Clock::time_point instant{};
    bool exit_requested = false;
    // Windows that asked for a redraw during the current batch, each once, in asking order.
    std::vector<std::uint32_t> redraws;
};

namespace {

// Proxies post from any thread, while the loop's thread may be shutting SDL's video down,
// which destroys the event queue's own lock. A post therefore happens only under this lock
// and only for the wake-up type of a loop that is still alive; the loop withdraws its type
// under the same lock before it quits SDL.
std::mutex& live_types_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<std::uint32_t>& live_types() {
    static std::set<std::uint32_t> types;
    return types;
}

} // namespace

bool post_wake_up(std::uint32_t wake_up_type) {
    std::lock_guard lock(live_types_mutex());
    if (!live_types().contains(wake_up_type)) {
        return false;
    }
    SDL_Event event{};
    event.type = wake_up_type;
    return SDL_PushEvent(&event) == 1;
}

} // namespace detail

namespace {

#ifdef _WIN32
constexpr const char* default_video_driver = "windows";
#else
constexpr const char* default_video_driver = "x11";
#endif

// The window an input event belongs to, for the event kinds the input adapter reads.
std::optional<std::uint32_t> input_window_id(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT:
        return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return event.key.windowID;
    case SDL_TEXTEDITING:
        return event.edit.windowID;
    case SDL_TEXTINPUT:
        return event.text.windowID;
    case SDL_MOUSEMOTION:
        return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return event.button.windowID;
    case SDL_MOUSEWHEEL:
        return event.wheel.windowID;
    default:
        return std::nullopt;
    }
}

// Joysticks, game controllers, touch, gestures, audio devices, sensors and the keymap: events
// of a device rather than of a window.
bool is_device_event(std::uint32_t type) {
    return (type >= SDL_JOYAXISMOTION && type < SDL_CLIPBOARDUPDATE) ||
           (type >= SDL_AUDIODEVICEADDED && type < SDL_RENDER_TARGETS_RESET) || type == SDL_KEYMAPCHANGED;
}

} // namespace

EventLoopBase::EventLoopBase() : core_(std::make_unique<detail::LoopCore>()) {}

std::expected<std::unique_ptr<EventLoopBase>, std::string>
EventLoopBase::create_core(const std::string& video_driver) {
    const std::string driver = video_driver.empty() ? default_video_driver : video_driver;
    // Without a named driver SDL falls back to its invisible "offscreen" one when no display
    // can be opened; the override also outranks an SDL_VIDEODRIVER variable, so the caller's
    // choice is the one that holds.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
#ifdef _WIN32
    // Per-monitor aware: one SDL coordinate is one pixel and Windows never stretches the
    // window's bitmap; the program applies the display scale itself.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
#endif
    // The window surface stays the system's own framebuffer (MIT-SHM images on X11, a DIB
    // on Windows). Left to itself, SDL on Linux first tries an OpenGL texture, which
    // recreates the window (losing what was set on the native one) and costs a GL context.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SDL would turn SIGINT and SIGTERM into a quit event, which the loop does not act on (a
    // close comes per window): the signals keep their default effect, so the program can be
    // ended like any other.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return std::unexpected(std::string(SDL_GetError()));
    }
    const std::uint32_t type = SDL_RegisterEvents(1);
    if (type == static_cast<std::uint32_t>(-1)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::unexpected(std::string("SDL has no user event type left to register"));
    }
    // The program takes no dropped files: without these the windows would accept drops, and
    // each dropped name is memory the receiver must free.
    SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);

    std::unique_ptr<EventLoopBase> loop(new EventLoopBase());
    loop->core_->wake_up_type = type;
    {
        std::lock_guard lock(detail::live_types_mutex());
        detail::live_types().insert(type);
    }
    return loop;
}

EventLoopBase::~EventLoopBase() {
    {
        std::lock_guard lock(detail::live_types_mutex());
        detail::live_types().erase(core_->wake_up_type);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void EventLoopBase::set_control_flow_wait() {
    core_->wait_until = false;
}

void EventLoopBase::set_control_flow_wait_until(Clock::time_point instant) {
    core_->wait_until = true;
    core_->instant = instant;
}

void EventLoopBase::exit() {
    core_->exit_requested = true;
}

bool EventLoopBase::exiting() const {
    return core_->exit_requested;
}

void EventLoopBase::request_redraw(std::uint32_t window_id) {
    auto& redraws = core_->redraws;
    if (std::find(redraws.begin(), redraws.end(), window_id) == redraws.end()) {
        redraws.push_back(window_id);
    }
}

std::uint32_t EventLoopBase::wake_up_type() const {
    return core_->wake_up_type;
}

namespace {

enum class WaitOutcome { Event, Nothing, Failed };

// Blocks as the control flow says and gives the first event of the next batch. Pending
// redraws must not wait for an event, and a wake-up instant already past only polls.
WaitOutcome wait_for_event(const detail::LoopCore& core, SDL_Event& event) {
    if (!core.redraws.empty()) {
        return SDL_PollEvent(&event) == 1 ? WaitOutcome::Event : WaitOutcome::Nothing;
    }
    if (!core.wait_until) {
        // No timeout at all: SDL then sleeps in the driver's own wait (select on the X
        // connection, GetMessage on Windows) and an idle loop uses no processor time.
        return SDL_WaitEvent(&event) == 1 ? WaitOutcome::Event : WaitOutcome::Failed;
    }
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= core.instant) {
            return SDL_PollEvent(&event) == 1 ? WaitOutcome::Event : WaitOutcome::Nothing;
        }
        // Rounded up, so that the loop never wakes before the instant; SDL counts whole
        // milliseconds and may still return a little early, hence the loop.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(core.instant - now).count();
        const int timeout =
            static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(remaining, 1, INT_MAX));
        if (SDL_WaitEventTimeout(&event, timeout) == 1) {
            return WaitOutcome::Event;
        }
    }
}

} // namespace

int EventLoopBase::run_core(const std::function<void(CoreEvent&)>& deliver,
                            const std::function<void()>& on_wake_up) {
    detail::LoopCore& core = *core_;
    const auto send = [&](auto value) {
        CoreEvent event{std::move(value)};
        deliver(event);
    };
    const auto translate = [&](SDL_Event& event) {
        if (event.type == core.wake_up_type) {
            on_wake_up();
            return;
        }
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
            send(WindowEvent{event.window.windowID, WindowEventKind::CloseRequested, event});
            return;
        }
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            request_redraw(event.window.windowID);
        }
        if (const auto window_id = input_window_id(event)) {
            send(WindowEvent{*window_id, WindowEventKind::Other, event});
        } else if (event.type == SDL_APP_LOWMEMORY) {
            send(MemoryWarning{});
        } else if (is_device_event(event.type)) {
            send(DeviceEvent{});
        } else if (event.type == SDL_TEXTEDITING_EXT) {
            // Only sent when asked for with a hint we never set; its text is ours to free.
            SDL_free(event.editExt.text);
        }
        // SDL_QUIT is left out: the close request comes from each window.
    };

    int code = 0;
    send(Resumed{});
    while (!core.exit_requested) {
        SDL_Event event;
        const WaitOutcome outcome = wait_for_event(core, event);
        if (outcome == WaitOutcome::Failed) {
            // SDL's queue is gone: nothing can arrive any more, so the loop ends rather than
            // spinning.
            code = 1;
            break;
        }
        if (outcome == WaitOutcome::Event) {
            translate(event);
            // SDL stops at its end-of-batch marker, so a flood of events still ends a batch.
            while (SDL_PollEvent(&event) == 1) {
                translate(event);
            }
        }
        // Once the exit is asked, the rest of the batch is still delivered, but neither the
        // redraws nor the about-to-wait notification.
        const std::vector<std::uint32_t> redraws = std::exchange(core.redraws, {});
        for (const std::uint32_t window_id : redraws) {
            if (core.exit_requested) {
                break;
            }
            send(WindowEvent{window_id, WindowEventKind::RedrawRequested, SDL_Event{}});
        }
        if (!core.exit_requested) {
            send(AboutToWait{});
        }
    }
    send(LoopExiting{});
    return code;
}

} // namespace qm::ui::toolkit
