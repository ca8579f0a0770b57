// The frame on the window thread: every window event of the running application arrives
// here; a redraw runs one whole frame (GUI pass, tessellation, drawing through the tile cache,
// presentation), any other event goes to the GUI's input adapter.
#pragma once

#include "ui/app_records.h"

#include <expected>

namespace qm::ui {

// A presenter operation that failed: its error and the operation's fixed text.
struct SurfaceFailure {
    std::string error;
    std::string function;
};

// `event` is a window event or, when empty, the about-to-wait notification.
std::expected<void, SurfaceFailure> handle_window_event(RunningApp& app, const toolkit::WindowEvent* event,
                                                        toolkit::ActiveEventLoop& loop);

std::expected<void, SurfaceFailure> render_frame(RunningApp& app, toolkit::ActiveEventLoop& loop);

} // namespace qm::ui
