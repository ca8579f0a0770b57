// The Library screen: three game cards side by side; choosing one fills the request for that
// game and moves to the Options screen.
#pragma once

#include "ui/app_records.h"
#include "ui/toolkit/ui.h"

namespace qm::ui {

void library_screen(toolkit::Ui& ui, AppUi& app);

// What a card click writes, under the caller's lock.
void choose_game(engine::SharedState& state, engine::GameId game);

} // namespace qm::ui
