// The screens of a job: Processing follows it, Done reports its result with the buttons to
// launch the game or open its folder, Report shows an error with retry and the ways back.
#pragma once

#include "ui/app_records.h"
#include "ui/toolkit/ui.h"

#include <string>
#include <string_view>

namespace qm::ui {

void processing_screen(toolkit::Ui& ui, AppUi& app);
void done_screen(toolkit::Ui& ui, AppUi& app);
void report_screen(toolkit::Ui& ui, AppUi& app);

// The folder line of the Done screen: the whole text up to 54 bytes, else "..." and its last
// 51 bytes, starting at a character boundary.
std::string shortened_folder_text(std::string_view text);

// The percentage of a progress fraction, rounded to a whole number: "42 %".
std::string percentage_text(float progress);

} // namespace qm::ui
