// Points, rectangles, colours and strokes of the toolkit layer. Coordinates are logical points
// with y growing downwards; colours are 8-bit RGBA with straight alpha (the adapter stores them
// premultiplied for the renderer).
#pragma once

#include <algorithm>
#include <cstdint>

namespace qm::ui::toolkit {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    bool operator==(const Vec2&) const = default;
};

// min is the top-left corner and max the bottom-right. Nothing enforces min <= max, so width and
// height can come out negative.
struct Rect {
    Vec2 min;
    Vec2 max;

    static Rect from_min_size(Vec2 min, Vec2 size) { return {min, {min.x + size.x, min.y + size.y}}; }
    static Rect from_centre_size(Vec2 centre, Vec2 size) {
        return {{centre.x - size.x / 2, centre.y - size.y / 2},
                {centre.x + size.x / 2, centre.y + size.y / 2}};
    }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    Vec2 size() const { return {width(), height()}; }
    Vec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
    float left() const { return min.x; }
    float right() const { return max.x; }
    float top() const { return min.y; }
    float bottom() const { return max.y; }
    // The right and bottom edges are excluded, so of two rectangles sharing an edge only one
    // contains a point on it. From 0 to 10, 0 is inside and 10 is not.
    bool contains(Vec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
    Rect translate(Vec2 by) const { return {min + by, max + by}; }
    Rect expand(float amount) const {
        return {{min.x - amount, min.y - amount}, {max.x + amount, max.y + amount}};
    }
    // Shrinking by more than half the size turns the rectangle inside out: 0 to 10 shrunk by 6
    // gives 6 to 4, a width of -2.
    Rect shrink(float amount) const { return expand(-amount); }
    // Rectangles that do not meet give an inverted result: 0 to 10 with 20 to 30 yields min 20 and
    // max 10, for which contains is false at every point.
    Rect intersect(const Rect& other) const {
        return {{std::max(min.x, other.min.x), std::max(min.y, other.min.y)},
                {std::min(max.x, other.max.x), std::min(max.y, other.max.y)}};
    }
    // The smallest rectangle around both, including any gap between them. A default Rect is not
    // neutral here: it pulls the origin in.
    Rect union_with(const Rect& other) const {
        return {{std::min(min.x, other.min.x), std::min(min.y, other.min.y)},
                {std::max(max.x, other.max.x), std::max(max.y, other.max.y)}};
    }
    bool operator==(const Rect&) const = default;
};

// A default Color is opaque black, not transparent.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Color&) const = default;
};

constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r, g, b, 255};
}
constexpr Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r, g, b, a};
}
constexpr Color white = rgb(255, 255, 255);
constexpr Color transparent = rgba(0, 0, 0, 0);

struct Stroke {
    float width = 0.0f;
    Color color = transparent;
    bool visible() const { return width > 0.0f && color.a != 0; }
};

// Where a rectangle's outline lies: inside its edge, outside it, or centred on it.
enum class StrokeKind : std::uint8_t { Inside, Outside, Middle };

struct Margin {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    // The fields run left, right, top, bottom, so x fills the first two and y the last two.
    static constexpr Margin symmetric(float x, float y) { return {x, x, y, y}; }
    static constexpr Margin same(float m) { return {m, m, m, m}; }
};

} // namespace qm::ui::toolkit
