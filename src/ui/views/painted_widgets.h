// The program's own widgets, painted over a rectangle of exactly the requested size: a
// selectable list row, a pixel heart, a check box, the main button and the secondary card
// buttons with their line icons. Every outline lies inside its rectangle.
#pragma once

#include "ui/toolkit/ui.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qm::ui {

enum class CardIcon : std::uint8_t { NoIcon = 0, BackArrow = 1, Grid = 2, Folder = 3, Document = 4 };

toolkit::Response draw_list_row(toolkit::Ui& ui, std::string_view title, std::string_view subtitle,
                                bool selected, toolkit::Color heart, float width);
void draw_pixel_heart(const toolkit::Painter& painter, toolkit::Vec2 centre, toolkit::Color colour);
void draw_checkbox(toolkit::Ui& ui, bool& flag, std::string_view label, bool enabled);
toolkit::Response draw_button(toolkit::Ui& ui, std::string_view text, std::optional<toolkit::Color> heart,
                              bool enabled, float width, float height);
toolkit::Response draw_card(toolkit::Ui& ui, std::string_view text, CardIcon icon, float width, float height);

// Rounds to the nearest whole point, halves away from zero.
float round_point(float value);

} // namespace qm::ui
