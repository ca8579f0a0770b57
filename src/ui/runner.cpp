/*
 * Sends each loop event to the handler for its type and moves the application between states by
 * assigning a new record to the AppRunner variant. Resuming goes from NotStarted through
 * WindowOnly to RunningApp; suspending takes a RunningApp back to WindowOnly, so the next resume
 * builds just the graphics. An error from a stage goes through fail, which stores it in the
 * variant and asks the loop to exit.
 */
#include "ui/runner.h"

#include "ui/graphics.h"
#include "ui/main_window.h"
#include "ui/repaint.h"
#include "ui/window_frame.h"

namespace qm::ui {
namespace {

// Assigning Failed destroys the record held until then, so references into the old state are dead
// after this call.
void fail(AppRunner& runner, RunnerError error, toolkit::ActiveEventLoop& loop) {
    runner = Failed{std::move(error)};
    loop.exit();
}

// A null event marks the end of a batch of events (AboutToWait) and takes the same path as a
// window event.
void window_event(AppRunner& runner, const toolkit::WindowEvent* event, toolkit::ActiveEventLoop& loop) {
    if (loop.exiting()) {
        return;
    }
    if (std::holds_alternative<NotStarted>(runner) || std::holds_alternative<WindowOnly>(runner)) {
        loop.set_control_flow_wait();
        return;
    }
    if (std::holds_alternative<Failed>(runner)) {
        loop.exit();
        return;
    }
    // std::get cannot throw here: the other three states have returned above.
    auto handled = handle_window_event(std::get<RunningApp>(runner), event, loop);
    if (!handled) {
        fail(runner, RunnerError{SurfaceError{handled.error().error, handled.error().function}}, loop);
    }
}

} // namespace

void app_suspended(AppRunner& runner, toolkit::ActiveEventLoop& loop) {
    if (loop.exiting()) {
        return;
    }
    if (std::holds_alternative<Failed>(runner)) {
        loop.exit();
        return;
    }
    RunningApp* app = std::get_if<RunningApp>(&runner);
    if (app == nullptr) {
        return;
    }
    // The window, the renderer with its caches, the settings and the GUI context stay; the
    // surface, the input adapter, the textures and the queued input go.
    WindowOnly kept{std::move(app->renderer), std::move(app->settings), std::move(app->gui),
                    std::move(app->window), std::move(app->shared)};
    // Built as a separate record first, because this assignment destroys the RunningApp its
    // members were moved from.
    runner = std::move(kept);
}

void app_resumed(AppRunner& runner, toolkit::ActiveEventLoop& loop, const Platform& platform) {
    if (loop.exiting()) {
        return;
    }
    if (std::holds_alternative<Failed>(runner)) {
        loop.exit();
        return;
    }
    if (std::holds_alternative<RunningApp>(runner)) {
        // Suspending leaves WindowOnly, so the nested call goes straight to the graphics and the
        // recursion ends there.
        app_suspended(runner, loop);
        app_resumed(runner, loop, platform);
        return;
    }
    if (NotStarted* start = std::get_if<NotStarted>(&runner)) {
        auto window = create_main_window(std::move(*start), platform);
        if (!window) {
            fail(runner, std::move(window.error()), loop);
            return;
        }
        // Replaces the NotStarted record whose contents were moved out above; the nested call then
        // finds WindowOnly.
        runner = std::move(*window);
        app_resumed(runner, loop, platform);
        return;
    }
    WindowOnly& contents = std::get<WindowOnly>(runner);
    auto running = init_graphics(std::move(contents), platform);
    if (!running) {
        fail(runner, std::move(running.error()), loop);
        return;
    }
    runner = std::move(*running);
}

void dispatch_event(AppRunner& runner, LoopEvent& event, toolkit::ActiveEventLoop& loop,
                    const Platform& platform) {
    // An event type without a branch below is ignored.
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, toolkit::WindowEvent>) {
                window_event(runner, &e, loop);
            } else if constexpr (std::is_same_v<E, toolkit::AboutToWait>) {
                window_event(runner, nullptr, loop);
            } else if constexpr (std::is_same_v<E, RepaintRequest>) {
                handle_repaint_request(runner, e, loop);
            } else if constexpr (std::is_same_v<E, toolkit::Suspended>) {
                app_suspended(runner, loop);
            } else if constexpr (std::is_same_v<E, toolkit::Resumed>) {
                app_resumed(runner, loop, platform);
            }
        },
        event);
}

} // namespace qm::ui
