// The visual settings of the GUI: one look per widget state and the colours of the roles the
// toolkit draws itself. The toolkit's standard dark values are the starting point; the
// program replaces some of them.
#pragma once

#include "ui/toolkit/geometry.h"

namespace qm::ui::toolkit {

struct WidgetVisuals {
    Color bg_fill;
    Color weak_bg_fill;
    Stroke bg_stroke;
    Stroke fg_stroke; // its colour is also the text colour of the state
    float rounding = 2.0f;
    float expansion = 0.0f;
};

struct Shadow {
    Vec2 offset;
    float blur = 0.0f;
    float spread = 0.0f;
    Color color;
};

struct Theme {
    WidgetVisuals noninteractive;
    WidgetVisuals inactive;
    WidgetVisuals hovered;
    WidgetVisuals active;
    WidgetVisuals open;
    Color selection_bg;
    Stroke selection_stroke;
    Color faint_bg;
    Color extreme_bg;
    Color window_fill;
    Color panel_fill;
    Color hyperlink;
    Color warn;
    Color error;
    Color code_bg;
    Stroke window_stroke;
    float window_rounding = 6.0f;
    float menu_rounding = 6.0f;
    Shadow window_shadow;
    Shadow popup_shadow;
    Stroke text_cursor;
    float cursor_blink_on = 0.5f;
    float cursor_blink_off = 0.5f;

    static Theme standard_dark();
};

} // namespace qm::ui::toolkit
