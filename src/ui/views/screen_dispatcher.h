// The screen area: the background picture, the common head (screen title and step bar) and the
// current screen's body, followed by the actions its widgets asked for.
#pragma once

#include "engine/shared_state.h"
#include "ui/app_records.h"
#include "ui/toolkit/ui.h"

namespace qm::ui {

void central_frame(toolkit::Ui& ui, AppUi& app, engine::Screen screen);

} // namespace qm::ui
