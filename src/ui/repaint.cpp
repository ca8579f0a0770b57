#include "ui/repaint.h"

#include <chrono>

namespace qm::ui {

RepaintRequest repaint_request(const toolkit::RepaintInfo& info) {
    const auto now = toolkit::Clock::now();
    // A delay the clock cannot add is taken as "as late as the clock goes".
    const double limit = std::chrono::duration<double>(toolkit::Clock::time_point::max() - now).count();
    const toolkit::Clock::time_point deadline =
        info.delay_seconds >= limit ? toolkit::Clock::time_point::max()
                                    : now + std::chrono::duration_cast<toolkit::Clock::duration>(
                                                std::chrono::duration<double>(info.delay_seconds));
    return RepaintRequest{info.viewport_id, info.pass_number, deadline};
}

std::function<void(const toolkit::RepaintInfo&)> request_repaint_callback(RepaintProxy proxy) {
    return [proxy = std::move(proxy)](const toolkit::RepaintInfo& info) {
        if (proxy.send(repaint_request(info))) {
            (void)proxy.wake_up();
        }
    };
}

void handle_repaint_request(AppRunner& runner, const RepaintRequest& request,
                            toolkit::ActiveEventLoop& loop) {
    RunningApp* app = std::get_if<RunningApp>(&runner);
    if (loop.exiting() || app == nullptr) {
        return;
    }
    // A request from before the last pass is answered: that pass asked again for what it needs.
    const std::uint64_t current = app->gui->cumulative_pass_number(request.viewport_id);
    if (current != request.pass_number && current != request.pass_number + 1) {
        return;
    }
    if (request.deadline <= toolkit::Clock::now()) {
        loop.request_redraw(app->window->id());
        return;
    }
    // The loop waits for the earliest deadline pending when the batch of events ends.
    if (!app->repaint_deadline || request.deadline < *app->repaint_deadline) {
        app->repaint_deadline = request.deadline;
    }
}

void wait_for_repaint_deadline(RunningApp& app, toolkit::ActiveEventLoop& loop) {
    if (app.repaint_deadline && *app.repaint_deadline <= toolkit::Clock::now()) {
        app.repaint_deadline.reset();
        loop.request_redraw(app.window->id());
    }
    if (app.repaint_deadline) {
        loop.set_control_flow_wait_until(*app.repaint_deadline);
    } else {
        loop.set_control_flow_wait();
    }
}

} // namespace qm::ui
