// The event loop over SDL2, in the vocabulary the runner speaks: the application is told it
// resumed once at the start, then receives window events, redraw events for the windows that
// asked for one, user events sent through a proxy from any thread, and an about-to-wait
// notification after each batch. Between batches the loop blocks in SDL's wait (idle means no
// processor time) until an event arrives or, with a wake-up instant set, until that instant.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qm::ui::toolkit {

using Clock = std::chrono::steady_clock;

// What the application handler may ask of the running loop. Abstract, so that the runner's
// tests can give a loop of their own.
class ActiveEventLoop {
public:
    virtual ~ActiveEventLoop() = default;
    // Plain waiting: block until the next event.
    virtual void set_control_flow_wait() = 0;
    // Block until the next event or the instant, whichever comes first.
    virtual void set_control_flow_wait_until(Clock::time_point instant) = 0;
    // Ends the loop once the current batch of events has been handled; exit code 0.
    virtual void exit() = 0;
    virtual bool exiting() const = 0;
};

enum class WindowEventKind : std::uint8_t {
    CloseRequested,
    RedrawRequested,
    // Everything else (input, focus, size, exposure...): the raw event goes to the input adapter.
    Other,
};

struct WindowEvent {
    std::uint32_t window_id = 0;
    WindowEventKind kind = WindowEventKind::Other;
    SDL_Event raw{};
};

struct NewEvents {};
struct DeviceEvent {};
struct Suspended {};
struct Resumed {};
struct AboutToWait {};
struct LoopExiting {};
struct MemoryWarning {};

template <class User>
using LoopEvent = std::variant<NewEvents, WindowEvent, DeviceEvent, User, Suspended, Resumed, AboutToWait,
                               LoopExiting, MemoryWarning>;

namespace detail {
// The SDL side of the loop, shared by every user-event type.
struct LoopCore;
// The queue that proxies send into; SDL wake-up events carry no payload, so the loop takes one
// queued user event per wake-up event.
template <class User>
struct UserQueue {
    std::mutex mutex;
    std::deque<User> events;
    bool closed = false;
};
// Posts the loop's registered wake-up event; false when SDL refused it.
bool post_wake_up(std::uint32_t wake_up_type);
} // namespace detail

// The sending end of the loop's user-event queue. Copyable, usable from any thread; a send
// after the loop has ended fails.
template <class User>
class EventLoopProxy {
public:
    // Queues the event; false when the loop is gone. Never blocks for long.
    bool send(User event) const {
        const auto queue = queue_.lock();
        if (!queue) {
            return false;
        }
        std::lock_guard lock(queue->mutex);
        if (queue->closed) {
            return false;
        }
        queue->events.push_back(std::move(event));
        return true;
    }
    // Posts the wake-up message to the loop's thread; the outcome is only informative.
    bool wake_up() const { return detail::post_wake_up(wake_up_type_); }

private:
    template <class>
    friend class EventLoop;
    EventLoopProxy(std::weak_ptr<detail::UserQueue<User>> queue, std::uint32_t wake_up_type)
        : queue_(std::move(queue)), wake_up_type_(wake_up_type) {}
    std::weak_ptr<detail::UserQueue<User>> queue_;
    std::uint32_t wake_up_type_ = 0;
};

// The events the SDL side produces; user events are added by EventLoop<User>.
using CoreEvent = std::variant<NewEvents, WindowEvent, DeviceEvent, Suspended, Resumed, AboutToWait,
                               LoopExiting, MemoryWarning>;

// The non-template part: SDL initialisation, waiting, batching, redraw requests.
class EventLoopBase : public ActiveEventLoop {
public:
    // Initialises SDL's video with the named driver ("x11", "wayland", "windows", "offscreen";
    // empty: the build's own, x11 on Linux and windows on Windows) and registers the wake-up
    // event type. A missing display is an error here, not an invisible window.
    static std::expected<std::unique_ptr<EventLoopBase>, std::string>
    create_core(const std::string& video_driver);

    EventLoopBase(const EventLoopBase&) = delete;
    EventLoopBase& operator=(const EventLoopBase&) = delete;
    ~EventLoopBase() override;
    void set_control_flow_wait() override;
    void set_control_flow_wait_until(Clock::time_point instant) override;
    void exit() override;
    bool exiting() const override;

    // Asks for one RedrawRequested event of that window at the end of the current batch, before
    // AboutToWait (several asks before it is delivered give one event).
    void request_redraw(std::uint32_t window_id);

    std::uint32_t wake_up_type() const;

    // The raw loop: Resumed first, then batches of translated events, each batch followed by
    // the pending redraws and AboutToWait; a wake-up event calls `on_wake_up` in its place.
    // LoopExiting last. Returns the exit code.
    int run_core(const std::function<void(CoreEvent&)>& deliver, const std::function<void()>& on_wake_up);

private:
    EventLoopBase();
    std::unique_ptr<detail::LoopCore> core_;
};

// The loop with its user-event type. The handler is called as handler(LoopEvent<User>&,
// ActiveEventLoop&) on the loop's thread.
template <class User>
class EventLoop {
public:
    static std::expected<EventLoop, std::string> create(const std::string& video_driver = {}) {
        auto core = EventLoopBase::create_core(video_driver);
        if (!core) {
            return std::unexpected(std::move(core.error()));
        }
        return EventLoop(std::move(*core));
    }

    EventLoopProxy<User> create_proxy() const { return EventLoopProxy<User>(queue_, base_->wake_up_type()); }
    EventLoopBase& base() { return *base_; }

    // Runs until exit() is asked; then closes the user-event queue (later sends fail) and
    // returns the exit code.
    template <class Handler>
    int run_app(Handler&& handler) {
        EventLoopBase& loop = *base_;
        const int code = loop.run_core(
            [&](CoreEvent& event) {
                std::visit(
                    [&](auto& alternative) {
                        LoopEvent<User> delivered{std::move(alternative)};
                        handler(delivered, static_cast<ActiveEventLoop&>(loop));
                    },
                    event);
            },
            [&] {
                std::optional<User> user;
                {
                    std::lock_guard lock(queue_->mutex);
                    if (!queue_->events.empty()) {
                        user.emplace(std::move(queue_->events.front()));
                        queue_->events.pop_front();
                    }
                }
                if (user) {
                    LoopEvent<User> delivered{std::move(*user)};
                    handler(delivered, static_cast<ActiveEventLoop&>(loop));
                }
            });
        std::lock_guard lock(queue_->mutex);
        queue_->closed = true;
        queue_->events.clear();
        return code;
    }

private:
    explicit EventLoop(std::unique_ptr<EventLoopBase> base)
        : base_(std::move(base)), queue_(std::make_shared<detail::UserQueue<User>>()) {}
    std::unique_ptr<EventLoopBase> base_;
    std::shared_ptr<detail::UserQueue<User>> queue_;
};

} // namespace qm::ui::toolkit
