// The layout and widget vocabulary the views are written in, drawn with Dear ImGui's draw
// lists but laid out by our own rules:
//
// - A layout has a direction (top-down, left-to-right, right-to-left) and a cross alignment
//   (start or centre). Each item is placed at the layout's cursor, which then moves past it.
// - Items are: reserved rectangles (allocate_exact_size), labels, images, separators, text
//   fields, and every nested layout (horizontal rows, rows of fixed size, groups of fixed
//   width, the rest-of-the-row layouts, frames and scroll areas), each nested layout counting
//   as one item of its outer size. Spaces (add_space) are not items.
// - Between two consecutive items of a layout the item spacing is added: 8 points across in a
//   horizontal layout, 3 points down in a top-down one. A space moves the cursor by exactly its
//   amount; so item, space s, item leaves spacing + s between the two items. The first item of
//   a layout gets no spacing before it.
// - In a top-down layout with centred items each item is centred on the available width;
//   nested horizontal rows span the available width and start at its left edge. In a
//   horizontal layout with centred items each item is centred on the row's height, which is
//   the tallest item of the row (as measured in the previous layout: a pass whose rows changed
//   height lays out once more before it is drawn).
// - Labels wrap at the available width in a top-down layout and never in a horizontal one.
//
// Nothing here keeps state from one pass to the next but the measured sizes of nested
// layouts, the pointer's press target, and what Dear ImGui keeps for its own widgets.
#pragma once

#include "ui/toolkit/geometry.h"
#include "ui/toolkit/system/window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct ImDrawList;
struct ImFont;

namespace qm::ui::toolkit {

class GuiContext;

// The spacing between consecutive items: across in horizontal layouts, down in top-down ones.
inline constexpr Vec2 item_spacing{8.0f, 3.0f};

enum class Direction : std::uint8_t { TopDown, LeftToRight, RightToLeft };
enum class Align : std::uint8_t { Start, Centre };

enum class FontFamily : std::uint8_t { Proportional, Monospace };

struct TextStyle {
    float size = 12.5f;
    Color color = white;
    FontFamily family = FontFamily::Proportional;
};

// What a reserved rectangle reacts to.
struct Sense {
    bool click = false;
    bool drag = false;
    static constexpr Sense hover() { return {false, false}; }
    static constexpr Sense clicks() { return {true, false}; }
    static constexpr Sense clicks_and_drags() { return {true, true}; }
};

// The interaction result of a reserved rectangle.
struct Response {
    Rect rect;
    bool hovered = false;
    // The primary button went down on the rectangle and is still down, also after the pointer
    // left it.
    bool pressed = false;
    // Pressed and released on the rectangle, or activated from the keyboard (Enter or Space)
    // while it has the keyboard focus.
    bool clicked = false;
    // It has the keyboard focus, which Tab and Shift+Tab move through the rectangles that sense
    // clicks, in the order they were reserved.
    bool focused = false;
    bool drag_started = false;
    bool dragged = false;
};

// Where text is anchored relative to the point given to Painter::text.
enum class Anchor : std::uint8_t { LeftTop, LeftCentre, Centre, RightCentre };

// An image registered with the texture manager; 0 is no image.
using ImageId = std::uintptr_t;

// Draws shapes into the current layer, clipped to the layout's clip rectangle. Strokes land
// where StrokeKind says; a stroke of width w inside a rectangle covers exactly the band
// between the rectangle and the rectangle shrunk by w.
class Painter {
public:
    void rect_filled(const Rect& rect, float rounding, Color color) const;
    void rect_stroke(const Rect& rect, float rounding, Stroke stroke, StrokeKind kind) const;
    void line_segment(Vec2 from, Vec2 to, Stroke stroke) const;
    void circle_stroke(Vec2 centre, float radius, Stroke stroke) const;
    // One line of text; returns its rectangle. The origin lands on a whole pixel.
    Rect text(Vec2 at, Anchor anchor, std::string_view text, const TextStyle& style) const;
    void image(ImageId image, const Rect& rect, const Rect& uv, Color tint) const;
    Rect clip_rect() const { return clip_; }

private:
    friend class Ui;
    Painter(GuiContext& context, ImDrawList& list, Rect clip)
        : context_(&context), list_(&list), clip_(clip) {}
    GuiContext* context_;
    ImDrawList* list_;
    Rect clip_;
};

struct FrameStyle {
    Color fill = transparent;
    Stroke stroke{};
    StrokeKind stroke_kind = StrokeKind::Inside;
    Margin inner_margin{};
    float rounding = 0.0f;
};

// The measured size of a text in a style, without wrapping.
Vec2 text_size(GuiContext& context, std::string_view text, const TextStyle& style);

class Ui {
public:
    using Contents = std::function<void(Ui&)>;

    // The root layout of a pass: top-down, items at the start, over `rect`.
    static Ui root(GuiContext& context, Rect rect);

    GuiContext& context() const { return *context_; }
    Painter painter() const;
    // The region this layout may fill, and what is left of it after the cursor.
    Rect max_rect() const { return max_rect_; }
    Vec2 available_size() const;
    Rect min_rect() const { return used_; }
    Direction direction() const { return direction_; }

    // Items.
    Response allocate_exact_size(Vec2 size, Sense sense);
    void add_space(float amount);
    void label(std::string_view text, const TextStyle& style);
    // Like label, with a tooltip of `tooltip` while the label is hovered.
    void label_with_tooltip(std::string_view text, const TextStyle& style, std::string_view tooltip);
    void separator();
    void image(ImageId image, Vec2 size);
    // A single-line text field editing `text` (the hint shows while it is empty), its content
    // centred vertically in `size`. Returns whether the text changed.
    bool text_field(std::string& text, std::string_view hint, Vec2 size, const TextStyle& style);

    // Nested layouts.
    // A row left to right, items centred on its height (or at its top with Align::Start).
    void horizontal(const Contents& contents, Align cross = Align::Centre);
    // The rest of the available space, laid out in another direction.
    void with_layout(Direction direction, Align cross, const Contents& contents);
    // A row of exactly `size`.
    void fixed_row(Vec2 size, Direction direction, Align cross, const Contents& contents);
    // A group whose width is exactly `width`.
    void fixed_width(float width, Direction direction, Align cross, const Contents& contents);
    // A frame drawn behind its contents, which are laid out in this layout's direction.
    void frame(const FrameStyle& style, const Contents& contents);
    // A nested layout over an explicit rectangle, which counts as this layout's next item.
    void at_rect(const Rect& rect, Direction direction, Align cross, const Contents& contents);
    // What is left of this layout's region below (or beside) the cursor.
    Rect available_rect() const { return child_region(); }
    // A vertical scroll area as tall as its contents, at most `max_height`, with a scroll bar
    // when the contents are taller; `width` wide.
    void vertical_scroll(float width, float max_height, const Contents& contents);

    // Panels carve this layout's region (the root's: the whole window): a top or bottom panel
    // spans the full width and is as tall as its contents with its margins, at least
    // `min_height` (a bottom panel is placed by its height in the previous layout); the central
    // panel takes what is left. Each draws its frame behind its contents, laid out top-down;
    // the top and bottom panels draw the separator line on their inner edge.
    void top_panel(std::string_view id, const FrameStyle& frame, float min_height, const Contents& contents);
    void bottom_panel(std::string_view id, const FrameStyle& frame, float min_height,
                      const Contents& contents);
    void central_panel(const FrameStyle& frame, const Contents& contents);

    // The pointer's shape for this pass.
    void set_cursor(CursorShape shape) const;

private:
    Ui(GuiContext& context, ImDrawList& list, Rect max_rect, Rect clip, Direction direction, Align cross,
       std::uint32_t id);
    std::uint32_t next_id();
    // Where an item of `size` goes; the cursor moves past it.
    Rect place(Vec2 size);
    // The region a nested layout starts in.
    Rect child_region() const;
    Ui child(Rect region, Direction direction, Align cross);
    void advance_over(const Rect& rect);
    // Lays out a panel's contents over `rect` (its height is open) and draws its frame behind
    // them; returns the panel's height.
    float panel(std::uint32_t id, Rect rect, const FrameStyle& frame, float min_height,
                const Contents& contents);
    float remembered(std::uint32_t id, float fallback) const;
    void remember(std::uint32_t id, float value);

    GuiContext* context_;
    ImDrawList* list_;
    Rect max_rect_;
    Rect clip_;
    Direction direction_;
    Align cross_;
    std::uint32_t id_;
    std::uint32_t child_count_ = 0;
    Vec2 cursor_;
    Rect used_;
    Rect last_item_;
    // The tallest item of a horizontal layout (the widest of a vertical one): what a row
    // measures, whatever offset centring gave its items.
    float max_cross_ = 0.0f;
    bool has_items_ = false;
    bool used_empty_ = true;
};

} // namespace qm::ui::toolkit
