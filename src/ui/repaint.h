// Repaint requests: the GUI's repaint callback turns each request into a RepaintRequest user
// event of the loop and wakes the loop's thread; the runner redraws when the request is for
// the current pass or the one before.
#pragma once

#include "ui/app_records.h"

namespace qm::ui {

using RepaintProxy = toolkit::EventLoopProxy<RepaintRequest>;

// The callback to install in the GUI context: sends the request through the proxy and, when
// that worked, posts the wake-up message; a request after the loop ended is dropped.
std::function<void(const toolkit::RepaintInfo&)> request_repaint_callback(RepaintProxy proxy);

// Handles a received request on the main thread.
void handle_repaint_request(AppRunner& runner, const RepaintRequest& request, toolkit::ActiveEventLoop& loop);

} // namespace qm::ui
