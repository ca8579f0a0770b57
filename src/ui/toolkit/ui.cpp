/*
 * Lays out and draws widgets in immediate mode on Dear ImGui draw lists. A Ui hands out rectangles
 * along one direction from a moving cursor: an item takes an id, gets its place, starts a new mesh
 * and draws. A container gives its contents a child Ui over the space that is left, then advances
 * its own cursor over what they used. Sizes needed before the contents have run come from the
 * previous pass, stored in the context under ids derived from the order of the items. The panels
 * cut their strip off the region instead, so they come before the central panel, which fills the
 * remainder.
 */
#include "ui/toolkit/ui.h"

#include "ui/toolkit/gui_context.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace qm::ui::toolkit {
namespace {

constexpr float spacing_x = item_spacing.x;
constexpr float spacing_y = item_spacing.y;
constexpr float separator_height = 6.0f;
// The margin between a tooltip's border and its text. The windows of the layer have no
// padding of their own, and a tooltip without one clips its text against its border.
constexpr float tooltip_margin = 6.0f;

ImU32 to_imgui(Color color) {
    return IM_COL32(color.r, color.g, color.b, color.a);
}
ImVec2 to_imgui(Vec2 v) {
    return ImVec2(v.x, v.y);
}

// Derives an id from a parent's id and a number. The result is never 0: a hash that comes out as 0
// is turned into 1.
std::uint32_t mix(std::uint32_t seed, std::uint32_t value) {
    std::uint32_t h = seed ^ (value + 0x9E3779B9u + (seed << 6) + (seed >> 2));
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    return h == 0 ? 1 : h;
}

// Starts a new draw command, so that what follows becomes a mesh of its own for the tile cache.
void new_mesh(ImDrawList& list) {
    // A last command that is still empty is used as it is, so calling this twice in a row adds
    // nothing.
    if (!list.CmdBuffer.empty() && list.CmdBuffer.back().ElemCount != 0) {
        list.AddDrawCmd();
    }
}

// One laid-out line. The pointers lead into the caller's text, which must outlive the line.
struct TextLine {
    const char* begin;
    const char* end;
    float width;
};

// Splits a text into the lines Dear ImGui's word wrapping makes at `wrap_width` (none when 0).
std::vector<TextLine> layout_lines(ImFont& font, float size, std::string_view text, float wrap_width) {
    std::vector<TextLine> lines;
    const char* s = text.data();
    const char* const end = text.data() + text.size();
    const float scale = size / font.FontSize;
    while (true) {
        // The next line feed bounds the line first; wrapping can then only shorten it.
        const char* line_end =
            static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(end - s)));
        if (line_end == nullptr) {
            line_end = end;
        }
        if (wrap_width > 0.0f) {
            const char* wrap = font.CalcWordWrapPositionA(scale, s, line_end, wrap_width);
            if (wrap == s && wrap < line_end) {
                wrap = s + 1; // never an empty line that would stop progress
            }
            line_end = std::min(line_end, wrap);
        }
        // Measured without wrapping, since the break is already chosen. The width lets a caller
        // centre each line by itself.
        const float width = font.CalcTextSizeA(size, FLT_MAX, 0.0f, s, line_end).x;
        lines.push_back({s, line_end, width});
        s = line_end;
        // A wrapped line drops the blanks at its break; a line feed is consumed.
        while (s < end && (*s == ' ' || *s == '\t') && wrap_width > 0.0f) {
            ++s;
        }
        // A wrap that falls right before a line feed ends here too, so the two together make one
        // break and not an extra empty line. Blanks after the line feed are kept as indentation.
        if (s < end && *s == '\n') {
            ++s;
        } else if (s >= end) {
            break;
        }
        // Only a line feed at the very end leads here: "a\n" gives two lines, the second empty. An
        // empty text has left the loop above with a single empty line.
        if (s >= end) {
            lines.push_back({end, end, 0.0f});
            break;
        }
    }
    return lines;
}

} // namespace

// ---------------------------------------------------------------- painter

namespace {
float snap(float value, float pixels_per_point) {
    return std::round(value * pixels_per_point) / pixels_per_point;
}
} // namespace

void Painter::rect_filled(const Rect& rect, float rounding, Color color) const {
    if (color.a == 0 || rect.width() <= 0.0f || rect.height() <= 0.0f) {
        return;
    }
    list_->AddRectFilled(to_imgui(rect.min), to_imgui(rect.max), to_imgui(color), rounding);
}

void Painter::rect_stroke(const Rect& rect, float rounding, Stroke stroke, StrokeKind kind) const {
    if (!stroke.visible()) {
        return;
    }
    // The stroke is drawn centred on its path, so the path moves by half the width to keep the
    // stroke on one side of the edge. The radius moves with it: width 2 and rounding 6 give a
    // radius of 5 inside and 7 outside. A square corner stays square on the outside.
    const float half = stroke.width / 2.0f;
    Rect path = rect;
    float path_rounding = rounding;
    if (kind == StrokeKind::Inside) {
        path = rect.shrink(half);
        path_rounding = std::max(0.0f, rounding - half);
    } else if (kind == StrokeKind::Outside) {
        path = rect.expand(half);
        path_rounding = rounding > 0.0f ? rounding + half : 0.0f;
    }
    list_->PathRect(to_imgui(path.min), to_imgui(path.max), path_rounding);
    list_->PathStroke(to_imgui(stroke.color), ImDrawFlags_Closed, stroke.width);
}

void Painter::line_segment(Vec2 from, Vec2 to, Stroke stroke) const {
    if (!stroke.visible()) {
        return;
    }
    list_->PathLineTo(to_imgui(from));
    list_->PathLineTo(to_imgui(to));
    list_->PathStroke(to_imgui(stroke.color), ImDrawFlags_None, stroke.width);
}

void Painter::circle_stroke(Vec2 centre, float radius, Stroke stroke) const {
    if (!stroke.visible() || radius <= 0.0f) {
        return;
    }
    // Enough segments that the outline looks round at these small sizes.
    const int segments = std::clamp(static_cast<int>(radius * 4.0f), 12, 64);
    // The arc stops one segment short and the closed stroke draws the last one, so no point is
    // doubled where the circle meets itself. Radius 5 gives 20 segments: 19 in the arc over 19/20
    // of the turn, and the closing edge.
    list_->PathArcTo(to_imgui(centre), radius, 0.0f,
                     2.0f * std::numbers::pi_v<float> * (segments - 1) / segments, segments - 1);
    list_->PathStroke(to_imgui(stroke.color), ImDrawFlags_Closed, stroke.width);
}

// Measures the text, moves the corner according to the anchor and returns the rectangle the text
// takes. The rectangle starts at the snapped corner, so it may lie up to half a pixel from where
// the anchor alone would put it.
Rect Painter::text(Vec2 at, Anchor anchor, std::string_view text, const TextStyle& style) const {
    ImFont* font = context_->font(style.family, style.size);
    const ImVec2 measured =
        font->CalcTextSizeA(style.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    Vec2 top_left = at;
    switch (anchor) {
    case Anchor::LeftTop:
        break;
    case Anchor::LeftCentre:
        top_left.y -= measured.y / 2.0f;
        break;
    case Anchor::Centre:
        top_left.x -= measured.x / 2.0f;
        top_left.y -= measured.y / 2.0f;
        break;
    case Anchor::RightCentre:
        top_left.x -= measured.x;
        top_left.y -= measured.y / 2.0f;
        break;
    }
    const float ppp = context_->pixels_per_point();
    top_left = {snap(top_left.x, ppp), snap(top_left.y, ppp)};
    list_->AddText(font, style.size, to_imgui(top_left), to_imgui(style.color), text.data(),
                   text.data() + text.size());
    return Rect::from_min_size(top_left, {measured.x, measured.y});
}

void Painter::image(ImageId image, const Rect& rect, const Rect& uv, Color tint) const {
    if (image == 0) {
        return;
    }
    list_->AddImage(reinterpret_cast<ImTextureID>(image), to_imgui(rect.min), to_imgui(rect.max),
                    to_imgui(uv.min), to_imgui(uv.max), to_imgui(tint));
}

// Without a wrap width only line feeds break the text. A label in a top-down layout wraps at its
// region's width, so it can come out narrower and taller than this.
Vec2 text_size(GuiContext& context, std::string_view text, const TextStyle& style) {
    ImFont* font = context.font(style.family, style.size);
    const ImVec2 size =
        font->CalcTextSizeA(style.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    return {size.x, size.y};
}

// ---------------------------------------------------------------- layout

Ui::Ui(GuiContext& context, ImDrawList& list, Rect max_rect, Rect clip, Direction direction, Align cross,
       std::uint32_t id)
    : context_(&context), list_(&list), max_rect_(max_rect), clip_(clip), direction_(direction),
      cross_(cross), id_(id) {
    // The cursor starts at the edge the layout grows from, which is the right one for a
    // right-to-left layout.
    cursor_ = direction == Direction::RightToLeft ? Vec2{max_rect.max.x, max_rect.min.y} : max_rect.min;
    // This empty rectangle is only a placeholder: while used_empty_ is set, the first item
    // replaces it instead of being joined to it.
    used_ = Rect{cursor_, cursor_};
}

// Needs a current Dear ImGui window, whose draw list the whole tree draws to, apart from scroll
// areas. The Ui only points to the list and the context, so it must not outlive them.
Ui Ui::root(GuiContext& context, Rect rect) {
    return Ui(context, *ImGui::GetWindowDrawList(), rect, rect, Direction::TopDown, Align::Start, 1);
}

Painter Ui::painter() const {
    return Painter(*context_, *list_, clip_);
}

// The room for the next item: the spacing that would precede it is already taken off along the
// layout, while the other extent is that of the whole region. The result turns negative once the
// items have overrun the region.
Vec2 Ui::available_size() const {
    switch (direction_) {
    case Direction::TopDown:
        return {max_rect_.width(), max_rect_.max.y - cursor_.y - (has_items_ ? spacing_y : 0.0f)};
    case Direction::LeftToRight:
        return {max_rect_.max.x - cursor_.x - (has_items_ ? spacing_x : 0.0f), max_rect_.height()};
    case Direction::RightToLeft:
        return {cursor_.x - max_rect_.min.x - (has_items_ ? spacing_x : 0.0f), max_rect_.height()};
    }
    return {};
}

// An id depends on the parent's id and on how many were handed out before it, so it stays the same
// between passes only while the same items come first. Labels, images and separators take one as
// well; adding a label therefore shifts the ids of what follows, and with them the remembered
// sizes.
std::uint32_t Ui::next_id() {
    return mix(id_, ++child_count_);
}

// Records a rectangle as used. Items and containers both end up here, so the cursor, the used area
// and the largest extent across the layout stay in step. The cursor only moves forward: a
// rectangle behind it adds to the used area but doesn't pull it back.
void Ui::advance_over(const Rect& rect) {
    switch (direction_) {
    case Direction::TopDown:
        cursor_.y = std::max(cursor_.y, rect.max.y);
        break;
    case Direction::LeftToRight:
        cursor_.x = std::max(cursor_.x, rect.max.x);
        break;
    case Direction::RightToLeft:
        cursor_.x = std::min(cursor_.x, rect.min.x);
        break;
    }
    used_ = used_empty_ ? rect : used_.union_with(rect);
    used_empty_ = false;
    // From now on spacing goes before the next item. add_space leaves this flag alone, so a
    // leading space isn't followed by spacing.
    has_items_ = true;
    last_item_ = rect;
    max_cross_ = std::max(max_cross_, direction_ == Direction::TopDown ? rect.width() : rect.height());
}

// Gives an item its rectangle and advances over it. The size is taken as given: an item too large
// for the region runs past its end and isn't shrunk.
Rect Ui::place(Vec2 size) {
    Rect rect;
    switch (direction_) {
    case Direction::TopDown: {
        const float y = cursor_.y + (has_items_ ? spacing_y : 0.0f);
        const float x = cross_ == Align::Centre ? max_rect_.centre().x - size.x / 2.0f : max_rect_.min.x;
        rect = Rect::from_min_size({x, y}, size);
        break;
    }
    case Direction::LeftToRight:
    case Direction::RightToLeft: {
        // An item taller than the region starts at the top edge and not above it. That is the case
        // in a row whose height isn't known yet: with height 0 a 20 high item gets offset 0, with
        // height 30 it gets 5.
        const float row = std::max(max_rect_.height(), size.y);
        const float y = cross_ == Align::Centre ? max_rect_.min.y + (row - size.y) / 2.0f : max_rect_.min.y;
        const float x = direction_ == Direction::LeftToRight
                            ? cursor_.x + (has_items_ ? spacing_x : 0.0f)
                            : cursor_.x - (has_items_ ? spacing_x : 0.0f) - size.x;
        rect = Rect::from_min_size({x, y}, size);
        break;
    }
    }
    advance_over(rect);
    return rect;
}

void Ui::add_space(float amount) {
    Vec2 before = cursor_;
    switch (direction_) {
    case Direction::TopDown:
        cursor_.y += amount;
        break;
    case Direction::LeftToRight:
        cursor_.x += amount;
        break;
    case Direction::RightToLeft:
        cursor_.x -= amount;
        break;
    }
    // Ordered by minimum and maximum because a right-to-left layout moves backwards. The rectangle
    // has no thickness, but it still extends the used area, so a trailing space enlarges the frame
    // or panel around it.
    const Rect moved{{std::min(before.x, cursor_.x), std::min(before.y, cursor_.y)},
                     {std::max(before.x, cursor_.x), std::max(before.y, cursor_.y)}};
    used_ = used_empty_ ? moved : used_.union_with(moved);
    used_empty_ = false;
}

// What is left for a container, after the spacing that precedes it. The far edge never falls
// behind the near one, so an overfull layout yields an empty region and not an inverted one.
Rect Ui::child_region() const {
    switch (direction_) {
    case Direction::TopDown: {
        const float y = cursor_.y + (has_items_ ? spacing_y : 0.0f);
        return {{max_rect_.min.x, y}, {max_rect_.max.x, std::max(y, max_rect_.max.y)}};
    }
    case Direction::LeftToRight: {
        const float x = cursor_.x + (has_items_ ? spacing_x : 0.0f);
        return {{x, max_rect_.min.y}, {std::max(x, max_rect_.max.x), max_rect_.max.y}};
    }
    case Direction::RightToLeft: {
        const float x = cursor_.x - (has_items_ ? spacing_x : 0.0f);
        return {{std::min(x, max_rect_.min.x), max_rect_.min.y}, {x, max_rect_.max.y}};
    }
    }
    return max_rect_;
}

// Takes the next id of this Ui. Callers that need the child's id earlier compute it as mix(id_,
// child_count_ + 1), which must happen before this call raises the count.
Ui Ui::child(Rect region, Direction direction, Align cross) {
    return Ui(*context_, *list_, region, clip_, direction, cross, next_id());
}

float Ui::remembered(std::uint32_t id, float fallback) const {
    return context_->remembered(id, fallback);
}

void Ui::remember(std::uint32_t id, float value) {
    context_->remember(id, value);
}

// Reserves the space and reports the interaction; drawing is left to the caller, whose shapes go
// into the mesh started here.
Response Ui::allocate_exact_size(Vec2 size, Sense sense) {
    const std::uint32_t id = next_id();
    const Rect rect = place(size);
    new_mesh(*list_);
    return context_->interact(id, rect, clip_, sense);
}

void Ui::label(std::string_view text, const TextStyle& style) {
    ImFont* font = context_->font(style.family, style.size);
    // Rows don't wrap and break at line feeds only. The width is kept at 1 or more because
    // layout_lines takes 0 as no wrapping at all.
    const float wrap = direction_ == Direction::TopDown ? std::max(1.0f, max_rect_.width()) : 0.0f;
    const std::vector<TextLine> lines = layout_lines(*font, style.size, text, wrap);
    float width = 0.0f;
    for (const TextLine& line : lines) {
        width = std::max(width, line.width);
    }
    const float line_height = style.size;
    next_id();
    const Rect rect = place({width, line_height * static_cast<float>(lines.size())});
    new_mesh(*list_);
    const float ppp = context_->pixels_per_point();
    float y = rect.min.y;
    for (const TextLine& line : lines) {
        float x = rect.min.x;
        if (direction_ == Direction::TopDown && cross_ == Align::Centre) {
            // Each line is centred by its own width; the rectangle is only as wide as the widest
            // line.
            x = rect.centre().x - line.width / 2.0f;
        }
        list_->AddText(font, style.size, ImVec2(snap(x, ppp), snap(y, ppp)), to_imgui(style.color),
                       line.begin, line.end);
        y += line_height;
    }
}

// The label has to be placed first, because the hover test reads the last_item_ it leaves behind.
// Cutting that rectangle by the clip keeps text scrolled out of view from showing its tooltip.
void Ui::label_with_tooltip(std::string_view text, const TextStyle& style, std::string_view tooltip) {
    label(text, style);
    const GuiContext::PointerState& pointer = context_->pointer();
    if (!pointer.has_position || !last_item_.intersect(clip_).contains(pointer.position)) {
        return;
    }
    // Dear ImGui reads the padding when the window begins, so it has to be pushed before
    // BeginTooltip.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(tooltip_margin, tooltip_margin));
    ImGui::BeginTooltip();
    ImGui::PushFont(context_->font(FontFamily::Proportional, 12.5f));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
    ImGui::TextUnformatted(tooltip.data(), tooltip.data() + tooltip.size());
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    ImGui::EndTooltip();
    ImGui::PopStyleVar();
}

// Reserves a strip 6 points thick across the layout and draws the theme's line along its middle.
// The line is a filled rectangle with a snapped edge: a width of 1 puts it 2.5 points into the
// strip before snapping.
void Ui::separator() {
    const float width = direction_ == Direction::TopDown ? max_rect_.width() : separator_height;
    const float height = direction_ == Direction::TopDown ? separator_height : max_rect_.height();
    next_id();
    const Rect rect = place({width, height});
    const Stroke stroke = context_->theme().noninteractive.bg_stroke;
    const float ppp = context_->pixels_per_point();
    new_mesh(*list_);
    if (direction_ == Direction::TopDown) {
        const float y = snap(rect.centre().y - stroke.width / 2.0f, ppp);
        painter().rect_filled(Rect{{rect.min.x, y}, {rect.max.x, y + stroke.width}}, 0.0f, stroke.color);
    } else {
        const float x = snap(rect.centre().x - stroke.width / 2.0f, ppp);
        painter().rect_filled(Rect{{x, rect.min.y}, {x + stroke.width, rect.max.y}}, 0.0f, stroke.color);
    }
}

void Ui::image(ImageId image, Vec2 size) {
    next_id();
    const Rect rect = place(size);
    new_mesh(*list_);
    painter().image(image, rect, Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}, white);
}

// Draws the field's frame itself and lays a Dear ImGui input with an invisible frame over it.
// Returns whether the text was changed in this pass.
bool Ui::text_field(std::string& text, std::string_view hint, Vec2 size, const TextStyle& style) {
    const std::uint32_t id = next_id();
    const Rect rect = place(size);
    new_mesh(*list_);
    char label[32];
    std::snprintf(label, sizeof label, "##field%08x", id);
    // This must be computed under the same ID stack as the input below, or the two ids would
    // differ and the focus would never be seen. The frame is drawn before the input runs, so it
    // shows the focus as it stood before this pass's input.
    const ImGuiID imgui_id = ImGui::GetID(label);
    const bool focused = ImGui::GetActiveID() == imgui_id;
    const bool hovered =
        context_->pointer().has_position && rect.intersect(clip_).contains(context_->pointer().position);
    const Theme& theme = context_->theme();
    const WidgetVisuals& look = focused ? theme.active : hovered ? theme.hovered : theme.inactive;
    const Stroke stroke = focused ? theme.selection_stroke : look.bg_stroke;
    painter().rect_filled(rect, look.rounding, theme.extreme_bg);
    painter().rect_stroke(rect, look.rounding, stroke, StrokeKind::Inside);

    ImFont* font = context_->font(style.family, style.size);
    ImGui::SetCursorScreenPos(to_imgui(rect.min));
    ImGui::PushFont(font);
    // The vertical padding centres the text line: a field 24 high with text of size 14 gets 5
    // above and below. Text taller than the field gets 0.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(6.0f, std::max(0.0f, (size.y - style.size) / 2.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(style.color));
    ImGui::SetNextItemWidth(size.x);
    // A string_view need not end in a zero byte, and the hint is passed as a C string.
    const std::string hint_text(hint);
    const bool changed = ImGui::InputTextWithHint(label, hint_text.c_str(), &text);
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    // These queries concern the last submitted item, so no other Dear ImGui item may come between
    // them and the input.
    if (ImGui::IsItemHovered()) {
        context_->set_cursor(CursorShape::Text);
    }
    if (ImGui::IsItemActive()) {
        context_->set_text_input_area(rect);
    }
    new_mesh(*list_);
    return changed;
}

// Centring needs the row's height before its items are known, so the height measured in the
// previous pass is used. With items 20 and 30 high, the first pass sets both at the top and
// remembers 30; the next one moves the smaller down by 5.
void Ui::horizontal(const Contents& contents, Align cross) {
    const Rect region = child_region();
    // The same value the child is about to receive as its id, so the height is stored under the
    // row's own id.
    const std::uint32_t height_id = mix(id_, child_count_ + 1);
    const float height = remembered(height_id, 0.0f);
    Ui row = child(Rect{region.min, {region.max.x, region.min.y + height}}, Direction::LeftToRight, cross);
    contents(row);
    const float measured = row.max_cross_;
    remember(height_id, measured);
    // An empty row uses up an id but takes neither space nor spacing.
    if (!row.used_empty_) {
        advance_over(Rect{region.min, {row.used_.max.x, region.min.y + std::max(measured, 0.0f)}});
    }
}

// The contents get all the remaining space, but the parent advances only over what they used. A
// right-to-left part inside a left-to-right row begins at the right edge, so it leaves no room for
// anything after it.
void Ui::with_layout(Direction direction, Align cross, const Contents& contents) {
    Ui rest = child(child_region(), direction, cross);
    contents(rest);
    if (!rest.used_empty_) {
        advance_over(rest.used_);
    }
}

// The size is reserved before the contents run, so they can't change the parent's layout and
// nothing has to be remembered.
void Ui::fixed_row(Vec2 size, Direction direction, Align cross, const Contents& contents) {
    const std::uint32_t id = next_id();
    const Rect rect = place(size);
    Ui row(*context_, *list_, rect, clip_, direction, cross, id);
    contents(row);
}

void Ui::fixed_width(float width, Direction direction, Align cross, const Contents& contents) {
    const Rect region = child_region();
    float x = region.min.x;
    if (direction_ == Direction::TopDown && cross_ == Align::Centre) {
        x = max_rect_.centre().x - width / 2.0f;
    } else if (direction_ == Direction::RightToLeft) {
        x = region.max.x - width;
    }
    const std::uint32_t height_id = mix(id_, child_count_ + 1);
    float bottom = region.max.y;
    // Only a row needs its height in advance, to align items across it; a top-down group is
    // measured after it has run.
    if (direction != Direction::TopDown) {
        bottom = region.min.y + remembered(height_id, 0.0f);
    }
    Ui group = child(Rect{{x, region.min.y}, {x + width, bottom}}, direction, cross);
    contents(group);
    const float height = direction == Direction::TopDown
                             ? (group.used_empty_ ? 0.0f : group.used_.max.y - region.min.y)
                             : group.max_cross_;
    if (direction != Direction::TopDown) {
        remember(height_id, height);
    }
    // The full width counts whatever the contents used, so columns stay in line even when one is
    // empty.
    advance_over(Rect{{x, region.min.y}, {x + width, region.min.y + height}});
}

// Draws a box around contents whose size is known only afterwards. The contents go to channel 1
// and the box later to channel 0, and merging puts the lower channel first, so the box ends up
// behind them. A splitter of its own lets frames nest.
void Ui::frame(const FrameStyle& style, const Contents& contents) {
    const Rect region = child_region();
    const Margin& m = style.inner_margin;
    Rect inner{{region.min.x + m.left, region.min.y + m.top},
               {region.max.x - m.right, region.max.y - m.bottom}};
    // In a horizontal layout the frame is centred on the row like any item, by its height in
    // the previous pass.
    const std::uint32_t height_id = mix(id_, child_count_ + 1);
    if (direction_ != Direction::TopDown && cross_ == Align::Centre) {
        // In a region 40 high, a frame that measured 30 starts 5 lower. On the first pass the
        // fallback is the region's height, which gives no offset.
        const float previous = remembered(height_id, region.height());
        const float top = region.min.y + std::max(0.0f, (region.height() - previous) / 2.0f);
        inner.min.y = top + m.top;
    }
    ImDrawListSplitter splitter;
    new_mesh(*list_);
    splitter.Split(list_, 2);
    splitter.SetCurrentChannel(list_, 1);
    // The contents keep the direction and alignment of the surrounding layout.
    Ui content = child(inner, direction_, cross_);
    contents(content);
    // A frame without contents shrinks to its margins.
    Rect used = content.used_empty_ ? Rect{inner.min, inner.min} : content.used_;
    // The box begins at the region's own edge even if the first item sits further in. With centred
    // contents it closes around them instead.
    if (direction_ == Direction::TopDown && cross_ == Align::Start) {
        used.min.x = inner.min.x;
    }
    if (direction_ != Direction::TopDown) {
        used.min.y = std::min(used.min.y, inner.min.y);
    } else {
        used.min.y = inner.min.y;
    }
    const Rect outer{{used.min.x - m.left, used.min.y - m.top},
                     {used.max.x + m.right, used.max.y + m.bottom}};
    if (direction_ != Direction::TopDown) {
        remember(height_id, outer.height());
    }
    splitter.SetCurrentChannel(list_, 0);
    new_mesh(*list_);
    const Painter p = painter();
    p.rect_filled(outer, style.rounding, style.fill);
    p.rect_stroke(outer, style.rounding, style.stroke, style.stroke_kind);
    splitter.Merge(list_);
    new_mesh(*list_);
    advance_over(outer);
}

// Lays out contents at a place the caller chose and counts the whole rectangle as used, however
// little they fill. Nothing keeps it from overlapping other items.
void Ui::at_rect(const Rect& rect, Direction direction, Align cross, const Contents& contents) {
    Ui inside = child(rect, direction, cross);
    contents(inside);
    advance_over(rect);
}

// Shows contents in a Dear ImGui child window as high as they were in the previous pass, up to
// max_height. A change in the contents' height therefore reaches the surrounding layout one pass
// later.
void Ui::vertical_scroll(float width, float max_height, const Contents& contents) {
    const Rect region = child_region();
    float x = region.min.x;
    if (direction_ == Direction::TopDown && cross_ == Align::Centre) {
        x = max_rect_.centre().x - width / 2.0f;
    }
    const std::uint32_t id = next_id();
    const std::uint32_t height_id = mix(id, 0x5C0);
    const float content_height = remembered(height_id, 0.0f);
    // The area starts on a whole pixel and takes whole pixels, so that snapped text never
    // falls past its clip.
    const float ppp = context_->pixels_per_point();
    // At 1.5 pixels per point, a height of 100.3 is 150.45 pixels, rounded up to 151 or about
    // 100.67 points.
    const float visible = std::ceil(std::min(content_height, max_height) * ppp) / ppp;
    const bool scrolls = content_height > max_height;
    const Rect outer = Rect::from_min_size({snap(x, ppp), snap(region.min.y, ppp)}, {width, visible});

    char name[32];
    std::snprintf(name, sizeof name, "##scroll%08x", id);
    ImGui::SetCursorScreenPos(to_imgui(outer.min));
    new_mesh(*list_);
    // At least 1 high, since Dear ImGui takes a height of 0 as all the remaining space. On the
    // first pass nothing is remembered yet, but the contents must still run to be measured.
    ImGui::BeginChild(name, ImVec2(width, std::max(visible, 1.0f)), false,
                      scrolls ? ImGuiWindowFlags_None
                              : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The child window has a draw list and a clip of its own; drawing to list_ would neither
    // scroll nor be cut at the area's edge.
    ImDrawList& list = *ImGui::GetWindowDrawList();
    // This position already includes the scroll offset, so the contents move with it and the
    // measurement below is relative to it.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float content_width = scrolls ? width - ImGui::GetStyle().ScrollbarSize : width;
    const Rect clip{{list.GetClipRectMin().x, list.GetClipRectMin().y},
                    {list.GetClipRectMax().x, list.GetClipRectMax().y}};
    Ui inside(*context_, list, Rect::from_min_size({origin.x, origin.y}, {content_width, 1e6f}), clip,
              Direction::TopDown, Align::Start, mix(id, 1));
    contents(inside);
    // Snapped text may sit up to half a pixel below its place, and Dear ImGui truncates content
    // sizes to whole pixels: measured in whole pixels past that half pixel, the area and its
    // scroll range reach the bottom of the last line, descenders included.
    const float measured =
        inside.used_empty_ ? 0.0f : std::ceil((inside.used_.max.y - origin.y) * ppp + 0.5f) / ppp;
    // Shapes added straight to the draw list don't count as content for Dear ImGui; this item
    // gives it the extent to scroll over.
    ImGui::Dummy(ImVec2(content_width, measured));
    ImGui::EndChild();
    remember(height_id, measured);
    advance_over(outer);
}

// The common part of the top and bottom panels: runs the contents, then draws the background
// behind them through the lower channel. Returns the height drawn, margins included: contents of
// 20 with margins of 4 above and below give 28, or min_height if that is larger. The caller has to
// cut the strip off max_rect_.
float Ui::panel(std::uint32_t id, Rect rect, const FrameStyle& frame, float min_height,
                const Contents& contents) {
    const Margin& m = frame.inner_margin;
    ImDrawListSplitter splitter;
    new_mesh(*list_);
    splitter.Split(list_, 2);
    splitter.SetCurrentChannel(list_, 1);
    Ui content(*context_, *list_,
               Rect{{rect.min.x + m.left, rect.min.y + m.top}, {rect.max.x - m.right, rect.max.y - m.bottom}},
               clip_, Direction::TopDown, Align::Start, id);
    contents(content);
    const float content_height = content.used_empty_ ? 0.0f : content.used_.max.y - (rect.min.y + m.top);
    const float height = std::max(min_height, content_height + m.top + m.bottom);
    splitter.SetCurrentChannel(list_, 0);
    new_mesh(*list_);
    const Rect outer = Rect::from_min_size(rect.min, {rect.width(), height});
    const Painter p = painter();
    p.rect_filled(outer, frame.rounding, frame.fill);
    p.rect_stroke(outer, frame.rounding, frame.stroke, frame.stroke_kind);
    splitter.Merge(list_);
    new_mesh(*list_);
    return height;
}

// Takes a strip off the top of the region, with a line along its lower edge. The strip grows
// downwards from a fixed edge, so its height from this pass is enough and nothing is remembered.
void Ui::top_panel(std::string_view id, const FrameStyle& frame, float min_height, const Contents& contents) {
    // The id comes from the panel's name and not from the order of the items, so the contents keep
    // theirs when other panels come or go.
    ImGui::PushID(id.data(), id.data() + id.size());
    const std::uint32_t panel_id = ImGui::GetID("panel");
    ImGui::PopID();
    const float height = panel(panel_id, max_rect_, frame, min_height, contents);
    const Stroke line = context_->theme().noninteractive.bg_stroke;
    const float y = max_rect_.min.y + height;
    painter().rect_filled(Rect{{max_rect_.min.x, y - line.width}, {max_rect_.max.x, y}}, 0.0f, line.color);
    new_mesh(*list_);
    // What follows starts below the panel, and the cursor has to move with the region or the next
    // item would land on the panel.
    max_rect_.min.y = y;
    cursor_ = max_rect_.min;
}

void Ui::bottom_panel(std::string_view id, const FrameStyle& frame, float min_height,
                      const Contents& contents) {
    ImGui::PushID(id.data(), id.data() + id.size());
    const std::uint32_t panel_id = ImGui::GetID("panel");
    ImGui::PopID();
    // The top edge has to be known before the contents run, so it is derived from the previous
    // height. In a region ending at 600, a remembered 40 starts the panel at 560; if the contents
    // now need 50, the next pass starts it at 550.
    const float previous = remembered(panel_id, min_height);
    const float top = max_rect_.max.y - previous;
    const float height = panel(panel_id, Rect{{max_rect_.min.x, top}, {max_rect_.max.x, max_rect_.max.y}},
                               frame, min_height, contents);
    remember(panel_id, height);
    const Stroke line = context_->theme().noninteractive.bg_stroke;
    painter().rect_filled(Rect{{max_rect_.min.x, top}, {max_rect_.max.x, top + line.width}}, 0.0f,
                          line.color);
    new_mesh(*list_);
    max_rect_.max.y = top;
}

// The size is already known here, so the background is simply drawn first. max_rect_ is left as it
// was: a panel added afterwards would be laid over this one.
void Ui::central_panel(const FrameStyle& frame, const Contents& contents) {
    const Rect rect = max_rect_;
    const Margin& m = frame.inner_margin;
    new_mesh(*list_);
    const Painter p = painter();
    p.rect_filled(rect, frame.rounding, frame.fill);
    p.rect_stroke(rect, frame.rounding, frame.stroke, frame.stroke_kind);
    new_mesh(*list_);
    // The contents' id uses a fixed number in place of the child count, so it doesn't depend on
    // how many items came before.
    Ui content(*context_, *list_,
               Rect{{rect.min.x + m.left, rect.min.y + m.top}, {rect.max.x - m.right, rect.max.y - m.bottom}},
               clip_, Direction::TopDown, Align::Start, mix(id_, 0xCE27));
    contents(content);
}

void Ui::set_cursor(CursorShape shape) const {
    context_->set_cursor(shape);
}

} // namespace qm::ui::toolkit
