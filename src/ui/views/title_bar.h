// The program's own title bar (logo, name, drag zone, minimise and close) and footer (product
// line and the two help links).
#pragma once

#include "ui/toolkit/ui.h"

namespace qm::ui {

void title_bar_panel(toolkit::Ui& ui, toolkit::ImageId app_logo);
void footer_panel(toolkit::Ui& ui, toolkit::ImageId discord);

} // namespace qm::ui
