#include "ui/repaint.h"

#include <chrono>

namespace qm::ui {

std::function<void(const toolkit::RepaintInfo&)> request_repaint_callback(RepaintProxy proxy) {
    return [proxy = std::move(proxy)](const toolkit::RepaintInfo& info) {
        const auto now = toolkit::Clock::now();
        // A delay the clock cannot add is taken as "as late as the clock goes".
        const double limit = std::chrono::duration<double>(toolkit::Clock::time_point::max() - now).count();
        const toolkit::Clock::time_point deadline =
            info.delay_seconds >= limit ? toolkit::Clock::time_point::max()
                                        : now + std::chrono::duration_cast<toolkit::Clock::duration>(
                                                    std::chrono::duration<double>(info.delay_seconds));
        if (proxy.send(RepaintRequest{info.viewport_id, info.pass_number, deadline})) {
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
    const std::uint64_t current = app->gui->cumulative_pass_number(request.viewport_id);
    if (current == request.pass_number || current == request.pass_number + 1) {
        loop.request_redraw(app->window->id());
    }
    loop.set_control_flow_wait_until(request.deadline);
}

} // namespace qm::ui
