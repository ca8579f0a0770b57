/*
 * Fills in the toolkit's default dark look and returns it by value for the caller to alter;
 * members not set here, such as the corner radii of windows and menus and the cursor's blink
 * times, keep the initialisers in the struct.
 */
#include "ui/toolkit/theme.h"

namespace qm::ui::toolkit {

Theme Theme::standard_dark() {
    Theme theme;
    // The values go by position: fill, weak fill, background stroke, foreground stroke, rounding.
    // Expansion is left out in each state and stays 0.
    theme.noninteractive = {
        rgb(27, 27, 27), rgb(27, 27, 27), {1.0f, rgb(60, 60, 60)}, {1.0f, rgb(140, 140, 140)}, 2.0f};
    theme.inactive = {
        rgb(60, 60, 60), rgb(60, 60, 60), {0.0f, transparent}, {1.0f, rgb(180, 180, 180)}, 2.0f};
    theme.hovered = {
        rgb(70, 70, 70), rgb(70, 70, 70), {1.0f, rgb(150, 150, 150)}, {1.5f, rgb(240, 240, 240)}, 3.0f};
    theme.active = {rgb(55, 55, 55), rgb(55, 55, 55), {1.0f, white}, {2.0f, white}, 2.0f};
    theme.open = {
        rgb(27, 27, 27), rgb(45, 45, 45), {1.0f, rgb(60, 60, 60)}, {1.0f, rgb(210, 210, 210)}, 2.0f};
    theme.selection_bg = rgb(0, 92, 128);
    theme.selection_stroke = {1.0f, rgb(192, 222, 255)};
    theme.faint_bg = rgb(5, 5, 5);
    theme.extreme_bg = rgb(10, 10, 10);
    theme.window_fill = rgb(27, 27, 27);
    theme.panel_fill = rgb(27, 27, 27);
    theme.hyperlink = rgb(90, 170, 255);
    theme.warn = rgb(255, 143, 0);
    theme.error = rgb(255, 0, 0);
    theme.code_bg = rgb(64, 64, 64);
    theme.window_stroke = {1.0f, rgb(60, 60, 60)};
    theme.window_shadow = {{10.0f, 20.0f}, 15.0f, 0.0f, rgba(0, 0, 0, 96)};
    theme.popup_shadow = {{6.0f, 10.0f}, 8.0f, 0.0f, rgba(0, 0, 0, 96)};
    theme.text_cursor = {2.0f, rgb(192, 222, 255)};
    return theme;
}

} // namespace qm::ui::toolkit
