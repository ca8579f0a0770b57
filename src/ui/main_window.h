// Opens the program's one window from the viewport settings: borderless, not resizable,
// 1180 x 740 points, titled, centred on the full rectangle of its monitor, with its icon.
#pragma once

#include "ui/app_records.h"

#include <expected>

namespace qm::ui {

inline constexpr std::string_view default_window_title = "Quillmoor Halvern Patcher";

std::expected<WindowOnly, RunnerError> create_main_window(NotStarted contents, const Platform& platform);

} // namespace qm::ui
