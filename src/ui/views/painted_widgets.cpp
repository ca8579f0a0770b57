/*
 * Reserves an exact rectangle for each widget, reads the pointer and focus state that comes back,
 * and paints the widget over that rectangle in the same call. The colours are picked first, with
 * one state outranking another, then fill, outline, icon and text are laid over one another.
 * Nothing is kept here between frames: selection and enabling arrive as arguments, the tick lives
 * in the caller's bool, and clicks on rows, buttons and cards go back in the returned response for
 * the caller to act on.
 */
#include "ui/views/painted_widgets.h"

#include "ui/views/view_palette.h"

#include <cmath>

namespace qm::ui {

using toolkit::Color;
using toolkit::Rect;
using toolkit::rgb;
using toolkit::Sense;
using toolkit::Stroke;
using toolkit::StrokeKind;
using toolkit::Vec2;

namespace {

// An X marks a painted cell. draw_pixel_heart reads exactly 7 by 7 cells, so a pattern of another
// size also needs new loop bounds and a new half width there.
constexpr const char* heart_rows[] = {".XX.XX.", "XXXXXXX", "XXXXXXX", "XXXXXXX",
                                      ".XXXXX.", "..XXX..", "...X..."};

// Offsets are in points from the centre, with y growing downwards. The drawings stay within 6
// points of the centre sideways, which the icon column in draw_card relies on.
void draw_icon(const toolkit::Painter& painter, CardIcon icon, Vec2 centre, Color colour) {
    const float x = centre.x;
    const float y = centre.y;
    auto at = [&](float dx, float dy) { return Vec2{x + dx, y + dy}; };
    switch (icon) {
    case CardIcon::NoIcon:
        return;
    case CardIcon::BackArrow: {
        const Stroke stroke{1.5f, colour};
        painter.line_segment(at(-5, 0), at(5, 0), stroke);
        painter.line_segment(at(-5, 0), at(-1, -4), stroke);
        painter.line_segment(at(-5, 0), at(-1, 4), stroke);
        return;
    }
    case CardIcon::Grid:
        // The corners at -5 and 1 give 4-point squares covering -5 to -1 and 1 to 5, so the grid
        // is even about the centre with a 2-point gap.
        for (const Vec2 corner : {at(-5, -5), at(1, -5), at(-5, 1), at(1, 1)}) {
            painter.rect_stroke(Rect::from_min_size(corner, {4, 4}), 1.0f, {1.2f, colour},
                                StrokeKind::Inside);
        }
        return;
    case CardIcon::Folder:
        painter.rect_stroke(Rect{at(-6, -3), at(6, 5)}, 1.0f, {1.2f, colour}, StrokeKind::Inside);
        // The tab ends at -2.5 and the body starts at -3; the half-point overlap joins them
        // without a gap.
        painter.rect_filled(Rect{at(-6, -5), at(0, -2.5f)}, 1.0f, colour);
        return;
    case CardIcon::Document:
        painter.rect_stroke(Rect{at(-5, -6), at(5, 6)}, 1.0f, {1.2f, colour}, StrokeKind::Inside);
        for (const float bar : {-3.0f, 0.0f, 3.0f}) {
            painter.rect_filled(Rect{at(-1.5f, bar - 0.75f), at(1.5f, bar + 0.75f)}, 0.0f, colour);
        }
        return;
    }
}

} // namespace

float round_point(float value) {
    return std::round(value);
}

void draw_pixel_heart(const toolkit::Painter& painter, Vec2 centre, Color colour) {
    // The heart is 14 points across, so it starts 7 before the centre. Rounding puts every 2-point
    // cell on whole points: a centre x of 32.4 gives 25.4, rounded to 25, and the last column
    // starts at 37.
    const Vec2 origin{round_point(centre.x - 7.0f), round_point(centre.y - 7.0f)};
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 7; ++j) {
            if (heart_rows[i][j] == 'X') {
                painter.rect_filled(
                    Rect::from_min_size({origin.x + 2.0f * j, origin.y + 2.0f * i}, {2.0f, 2.0f}), 0.0f,
                    colour);
            }
        }
    }
}

toolkit::Response draw_list_row(toolkit::Ui& ui, std::string_view title, std::string_view subtitle,
                                bool selected, Color heart, float width) {
    const toolkit::Response response = ui.allocate_exact_size({width, 50.0f}, Sense::clicks());
    // The keyboard focus shows as the hover look.
    const bool lit = response.hovered || response.focused;
    if (response.hovered) {
        ui.set_cursor(toolkit::CursorShape::PointingHand);
    }
    const Rect& r = response.rect;
    const toolkit::Painter p = ui.painter();
    Color fill = rgb(12, 12, 17);
    Stroke outline{1.0f, palette::outline_grey};
    // Selection outranks hover, so a selected row keeps this look under the pointer and only the
    // cursor changes.
    if (selected) {
        fill = rgb(20, 20, 29);
        outline = {1.8f, palette::pale_outline};
    } else if (lit) {
        fill = rgb(18, 18, 25);
        outline = {1.0f, rgb(148, 148, 170)};
    }
    p.rect_filled(r, 3.0f, fill);
    p.rect_stroke(r, 3.0f, outline, StrokeKind::Inside);
    // The heart reaches about 7 points either side of this centre and the ring 5, both well short
    // of the text at 42, so the text does not move when the selection changes.
    const Vec2 marker{r.left() + 22.0f, r.centre().y};
    if (selected) {
        draw_pixel_heart(p, marker, heart);
    } else {
        p.circle_stroke(marker, 5.0f, {1.2f, lit ? palette::secondary_text : palette::muted_text});
    }
    p.text({r.left() + 42.0f, r.top() + 8.0f}, toolkit::Anchor::LeftTop, title,
           sans(13.2f, selected ? palette::bright_text : rgb(212, 212, 224)));
    p.text({r.left() + 42.0f, r.top() + 27.0f}, toolkit::Anchor::LeftTop, subtitle,
           sans(11.4f, palette::secondary_text));
    return response;
}

void draw_checkbox(toolkit::Ui& ui, bool& flag, std::string_view label, bool enabled) {
    const toolkit::TextStyle style = sans(12.0f, enabled ? palette::bright_text : palette::muted_text);
    const Vec2 label_size = toolkit::text_size(ui.context(), label, style);
    // The width is 14 for the box, 8 of gap, the label and 4 to spare: a 100-point label makes a
    // 126-point widget, clickable over its whole width. A disabled one takes the same space but
    // senses hover only.
    const toolkit::Response response =
        ui.allocate_exact_size({label_size.x + 26.0f, 22.0f}, enabled ? Sense::clicks() : Sense::hover());
    const bool lit = enabled && (response.hovered || response.focused);
    if (enabled) {
        if (response.hovered) {
            ui.set_cursor(toolkit::CursorShape::PointingHand);
        }
        // The flag flips before the painting below, so the frame that receives the click already
        // shows the new state.
        if (response.clicked) {
            flag = !flag;
        }
    }
    const Rect& r = response.rect;
    const Rect box = Rect::from_min_size({r.left(), r.centre().y - 7.0f}, {14.0f, 14.0f});
    Color fill = rgb(10, 10, 15);
    Color outline = palette::outline_grey;
    // Disabled outranks ticked, and ticked outranks lit: a ticked box keeps its gold outline under
    // the pointer and only its fill brightens.
    if (!enabled) {
        fill = rgb(12, 12, 16);
        outline = rgb(35, 35, 45);
    } else if (flag) {
        fill = lit ? rgb(26, 26, 36) : rgb(10, 10, 15);
        outline = palette::accent_gold;
    } else if (lit) {
        fill = rgb(26, 26, 36);
        outline = palette::pale_outline;
    }
    const toolkit::Painter p = ui.painter();
    p.rect_filled(box, 2.0f, fill);
    p.rect_stroke(box, 2.0f, {1.2f, outline}, StrokeKind::Inside);
    // The tick is drawn on a disabled box too, in grey, so the setting stays readable while it
    // cannot be changed.
    if (flag) {
        const Stroke mark{1.8f, enabled ? palette::accent_gold : palette::muted_text};
        const Vec2 o{box.left(), box.centre().y};
        p.line_segment({o.x + 3.0f, o.y}, {o.x + 5.8f, o.y + 4.0f}, mark);
        p.line_segment({o.x + 5.8f, o.y + 4.0f}, {o.x + 11.2f, o.y - 3.8f}, mark);
    }
    p.text({box.left() + 22.0f, box.centre().y}, toolkit::Anchor::LeftCentre, label, style);
}

toolkit::Response draw_button(toolkit::Ui& ui, std::string_view text, std::optional<Color> heart,
                              bool enabled, float width, float height) {
    toolkit::Response response =
        ui.allocate_exact_size({width, height}, enabled ? Sense::clicks() : Sense::hover());
    // With both cleared, a caller can act on clicked without testing enabled again.
    if (!enabled) {
        response.clicked = false;
        response.pressed = false;
    }
    const bool hovered = enabled && (response.hovered || response.focused);
    if (enabled && response.hovered) {
        ui.set_cursor(toolkit::CursorShape::PointingHand);
    }
    Color fill = rgb(14, 14, 21);
    Stroke outline{1.6f, rgb(225, 225, 238)};
    Color text_colour = toolkit::white;
    if (!enabled) {
        fill = rgb(13, 13, 17);
        outline = {1.6f, rgb(44, 44, 54)};
        text_colour = rgb(90, 90, 104);
    } else if (hovered) {
        fill = rgb(28, 28, 40);
        outline = {2.0f, palette::accent_gold};
        text_colour = palette::accent_gold;
    } else if (response.pressed) {
        // Reached only when the button is pressed without hover or focus, because the branch above
        // comes first.
        fill = rgb(28, 28, 40);
    }
    // Only the painting moves down by a point; the returned response keeps the reserved rectangle.
    const Rect r = enabled && response.pressed ? response.rect.translate({0.0f, 1.0f}) : response.rect;
    const toolkit::Painter p = ui.painter();
    p.rect_filled(r, 3.0f, fill);
    p.rect_stroke(r, 3.0f, outline, StrokeKind::Inside);
    const toolkit::TextStyle style = sans(height >= 40.0f ? 13.5f : 12.5f, text_colour);
    const float text_width = toolkit::text_size(ui.context(), text, style).x;
    // Heart and text are centred as one group, the heart taking 14 points and the gap 8. An
    // 80-point text makes 102, so the group starts 51 left of the centre. The text is not
    // shortened, so the caller's width must have room for it.
    const float content = (heart ? 22.0f : 0.0f) + text_width;
    const float left = r.centre().x - content / 2.0f;
    if (heart) {
        draw_pixel_heart(p, {left + 7.0f, r.centre().y}, enabled ? *heart : rgb(80, 80, 92));
    }
    p.text({left + (heart ? 22.0f : 0.0f), r.centre().y}, toolkit::Anchor::LeftCentre, text, style);
    return response;
}

toolkit::Response draw_card(toolkit::Ui& ui, std::string_view text, CardIcon icon, float width,
                            float height) {
    // A card has no disabled state, so it senses clicks in every frame.
    const toolkit::Response response = ui.allocate_exact_size({width, height}, Sense::clicks());
    const bool lit = response.hovered || response.focused;
    if (response.hovered) {
        ui.set_cursor(toolkit::CursorShape::PointingHand);
    }
    const Rect r = response.pressed ? response.rect.translate({0.0f, 1.0f}) : response.rect;
    const Color fill = lit ? rgb(26, 26, 36) : rgb(16, 16, 23);
    const Stroke outline = lit ? Stroke{1.4f, palette::pale_outline} : Stroke{1.0f, palette::outline_grey};
    const Color colour = lit ? palette::bright_text : palette::secondary_text;
    const toolkit::Painter p = ui.painter();
    p.rect_filled(r, 3.0f, fill);
    p.rect_stroke(r, 3.0f, outline, StrokeKind::Inside);
    const toolkit::TextStyle style = sans(12.2f, colour);
    const float text_width = toolkit::text_size(ui.context(), text, style).x;
    const bool has_icon = icon != CardIcon::NoIcon;
    const float content = (has_icon ? 19.0f : 0.0f) + text_width;
    const float left = r.centre().x - content / 2.0f;
    if (has_icon) {
        // The icon column is 19 points: up to 12 for the drawing, centred 6 in, then 7 before the
        // text. The text width can make left fractional, so the centre is rounded to keep the thin
        // lines on steady positions.
        draw_icon(p, icon, {round_point(left + 6.0f), round_point(r.centre().y)}, colour);
    }
    p.text({left + (has_icon ? 19.0f : 0.0f), r.centre().y}, toolkit::Anchor::LeftCentre, text, style);
    return response;
}

} // namespace qm::ui
