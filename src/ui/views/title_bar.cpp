/*
 * Lays out the window's own title bar and footer as single rows, each filled from the left and
 * then, in a nested layout, from the right. Clicks and drags become viewport commands sent through
 * the GUI context, while the footer links open their address through the view services. Hover and
 * keyboard focus share one highlight, but the hand cursor follows the pointer alone.
 */
#include "ui/views/title_bar.h"

#include "ui/toolkit/gui_context.h"
#include "ui/view_services.h"
#include "ui/views/painted_widgets.h"
#include "ui/views/view_palette.h"

#include <algorithm>
#include <cmath>

namespace qm::ui {

using toolkit::Align;
using toolkit::Anchor;
using toolkit::Direction;
using toolkit::Rect;
using toolkit::rgb;
using toolkit::Sense;
using toolkit::Vec2;

namespace {

// The keyboard focus shows as the hover look, as on the painted widgets: Enter on the close
// button ends the program, so the player must see that it has the focus.
bool lit(const toolkit::Response& response) {
    return response.hovered || response.focused;
}

void title_bar_buttons(toolkit::Ui& ui) {
    // The surrounding layout runs from right to left, so the button allocated first takes the
    // outer edge and minimise lands to its left.
    const toolkit::Response close = ui.allocate_exact_size({28.0f, 22.0f}, Sense::clicks());
    // Pressed is tested before lit, otherwise the hover red would hide the darker pressed red.
    const toolkit::Color close_fill = close.pressed ? rgb(155, 25, 35)
                                      : lit(close)  ? rgb(205, 40, 48)
                                                    : rgb(18, 18, 24);
    ui.painter().rect_filled(close.rect, 3.0f, close_fill);
    ui.painter().text(close.rect.centre(), Anchor::Centre, "X",
                      {12.0f, toolkit::white, toolkit::FontFamily::Monospace});
    if (close.hovered) {
        ui.set_cursor(toolkit::CursorShape::PointingHand);
    }
    if (close.clicked) {
        ui.context().send_viewport_cmd(toolkit::viewport::Close{});
    }
    ui.add_space(4.0f);
    const toolkit::Response minimise = ui.allocate_exact_size({28.0f, 22.0f}, Sense::clicks());
    ui.painter().rect_filled(minimise.rect, 3.0f, lit(minimise) ? rgb(38, 38, 48) : rgb(18, 18, 24));
    ui.painter().text(minimise.rect.centre(), Anchor::Centre, "-",
                      {14.0f, toolkit::white, toolkit::FontFamily::Monospace});
    if (minimise.hovered) {
        ui.set_cursor(toolkit::CursorShape::PointingHand);
    }
    if (minimise.clicked) {
        ui.context().send_viewport_cmd(toolkit::viewport::Minimised{true});
    }
}

void title_bar(toolkit::Ui& ui, toolkit::ImageId app_logo) {
    // Without a logo its gap is dropped too, so the name moves to the left edge.
    if (app_logo != 0) {
        ui.image(app_logo, {20.0f, 20.0f});
        ui.add_space(8.0f);
    }
    ui.label("QUILLMOOR HALVERN PATCHER", sans(13.5f, palette::bright_text));
    ui.add_space(6.0f);
    ui.label("• TRADUCTION FR", sans(11.0f, palette::muted_text));
    // The drag zone takes what the labels leave, less 80 points for the buttons, which need 28 + 4
    // + 28 = 60 plus some spare. With 400 points left it is 320 wide; below 90 it stays at 10. It
    // must be allocated before the buttons, which are laid out in the remainder.
    const float zone = std::max(10.0f, ui.available_size().x - 80.0f);
    const toolkit::Response drag = ui.allocate_exact_size({zone, 22.0f}, Sense::clicks_and_drags());
    if (drag.drag_started || drag.dragged) {
        ui.context().send_viewport_cmd(toolkit::viewport::StartDrag{});
    }
    ui.with_layout(Direction::RightToLeft, Align::Centre, title_bar_buttons);
}

// The width is fixed by the caller and the text is not measured, so a longer text needs a larger
// width to stay inside the clickable area.
void link(toolkit::Ui& ui, std::string_view text, float width, std::string_view target,
          toolkit::ImageId discord, bool globe) {
    const toolkit::Response response = ui.allocate_exact_size({width, 20.0f}, Sense::clicks());
    const toolkit::Color colour = lit(response) ? palette::bright_text : palette::secondary_text;
    const toolkit::Painter p = ui.painter();
    const Rect& r = response.rect;
    if (discord != 0) {
        p.image(discord, Rect::from_min_size({r.left() + 4.0f, r.top() + 2.0f}, {16.0f, 16.0f}),
                Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, toolkit::white);
    }
    // The picture ends 20 points in, so the text starts 6 after it. The text keeps this place when
    // the picture is missing, and the link still works.
    float text_left = r.left() + 26.0f;
    if (globe) {
        // The centre is rounded so the cross lines keep whole-point positions. The globe spans
        // about 2 to 14 points from the left, hence the nearer text start of 22.
        const Vec2 c{std::round(r.left() + 8.0f), std::round(r.centre().y)};
        const toolkit::Stroke thin{1.1f, colour};
        p.circle_stroke(c, 6.0f, thin);
        p.line_segment({c.x - 6.0f, c.y}, {c.x + 6.0f, c.y}, thin);
        p.line_segment({c.x, c.y - 6.0f}, {c.x, c.y + 6.0f}, thin);
        // A narrow rounded rectangle, 5.5 by 11 points, stands for the curved meridians.
        p.rect_stroke(Rect{{c.x - 2.75f, c.y - 5.5f}, {c.x + 2.75f, c.y + 5.5f}}, 3.0f, {0.9f, colour},
                      toolkit::StrokeKind::Inside);
        text_left = r.left() + 22.0f;
    }
    p.text({text_left, r.centre().y}, Anchor::LeftCentre, text, sans(12.0f, colour));
    if (response.hovered) {
        ui.set_cursor(toolkit::CursorShape::PointingHand);
    }
    if (response.clicked) {
        view_services().open_url(target);
    }
}

void help_links(toolkit::Ui& ui, toolkit::ImageId discord) {
    // footer lays these out from the right, so this link sits at the right edge and the website
    // link to its left.
    link(ui, "Aide & Discord", 118.0f, chat_invite_url(), discord, false);
    ui.add_space(14.0f);
    link(ui, "Site officiel", 102.0f, website_url(), 0, true);
}

void footer(toolkit::Ui& ui, toolkit::ImageId discord) {
    ui.label("Quillmoor Halvern Patcher v1.0.0 • Équipe Quillmoor FR", sans(12.0f, palette::muted_text));
    ui.with_layout(Direction::RightToLeft, Align::Centre,
                   [&](toolkit::Ui& rest) { help_links(rest, discord); });
}

} // namespace

void title_bar_panel(toolkit::Ui& ui, toolkit::ImageId app_logo) {
    ui.horizontal([&](toolkit::Ui& row) { title_bar(row, app_logo); });
}

void footer_panel(toolkit::Ui& ui, toolkit::ImageId discord) {
    ui.horizontal([&](toolkit::Ui& row) { footer(row, discord); });
}

} // namespace qm::ui
