// Repaint requests: the GUI's repaint callback turns each request into a RepaintRequest user
// event of the loop and wakes the loop's thread; the runner redraws when the request is for
// the current pass or the one before, at once or at the request's deadline.
#pragma once

#include "ui/app_records.h"

namespace qm::ui {

using RepaintProxy = toolkit::EventLoopProxy<RepaintRequest>;

// The request for the GUI's repaint information: its deadline is now plus the delay.
RepaintRequest repaint_request(const toolkit::RepaintInfo& info);

// The callback to install in the GUI context: sends the request through the proxy and, when
// that worked, posts the wake-up message; a request after the loop ended is dropped.
std::function<void(const toolkit::RepaintInfo&)> request_repaint_callback(RepaintProxy proxy);

// Handles a received request on the main thread: a request for the current pass or the one
// before redraws at once when its deadline has come (input, delay 0), and otherwise at its
// deadline, the earliest pending one winning.
void handle_repaint_request(AppRunner& runner, const RepaintRequest& request, toolkit::ActiveEventLoop& loop);

// At the end of a batch of events: the loop waits until the pending deadline, or redraws when
// it has passed, or waits plainly when none is pending.
void wait_for_repaint_deadline(RunningApp& app, toolkit::ActiveEventLoop& loop);

} // namespace qm::ui
