// The event loop's application handler: keeps the application in its four states, builds the
// window and then the graphics when the loop reports it resumed, tears the graphics down when
// it is suspended, hands the running application's window events to the frame, and turns
// every error into the Failed state, which ends the loop.
#pragma once

#include "ui/app_records.h"

namespace qm::ui {

void dispatch_event(AppRunner& runner, LoopEvent& event, toolkit::ActiveEventLoop& loop,
                    const Platform& platform = Platform{});
void app_resumed(AppRunner& runner, toolkit::ActiveEventLoop& loop, const Platform& platform = Platform{});
void app_suspended(AppRunner& runner, toolkit::ActiveEventLoop& loop);

} // namespace qm::ui
