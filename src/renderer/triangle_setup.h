// Per-triangle machinery shared by every drawing routine: the integer clip, the triangle
// record the mesh loop fills, fixed-point set-up, edge functions with a top-left fill rule,
// exact divisions by precomputed reciprocals, and the row walk that yields one covered run
// of pixels per row.
//
// A pixel is covered when, at its centre, value + bias ≥ 0 for all three edges. With the
// clockwise winding that mesh preparation guarantees, centres on the bottom and right sides
// are covered and centres on the top and left sides are not, so a centre on an edge shared
// by two triangles is drawn by exactly one of them.
//
// Fixed-point arithmetic is 64-bit and wraps: it is exact for positions within about ±2^22
// pixels, and beyond that stays well-defined while every write remains inside the clip.
#pragma once

#include "renderer/mesh_input.h"
#include "renderer/pixel_blend.h"
#include "renderer/raster_arithmetic.h"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

namespace qm::renderer {

using Rgba = std::array<float, 4>;

// The clip converted once per mesh, half-open [x0, x1) x [y0, y1), inside the target.
struct IntegerClip {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
};

// x0 = trunc(min x), y0 = trunc(min y), x1 = trunc(ceil(max x)), y1 = trunc(ceil(max y)),
// each clamped to [0, width] or [0, height].
IntegerClip integer_clip(const ClipRect& clip, std::uint64_t width, std::uint64_t height);

// What the mesh loop knows of one triangle; vertices a, b, c in index order.
struct TriangleInput {
    std::int64_t clip_x0 = 0;
    std::int64_t clip_y0 = 0;
    std::int64_t clip_x1 = 0;
    std::int64_t clip_y1 = 0;
    std::array<Rgba, 3> colors{};              // each vertex colour's bytes / 255
    Rgba texel_f{1.0f, 1.0f, 1.0f, 1.0f};      // the flat texel's bytes / 255
    Rgba flat_color_f{1.0f, 1.0f, 1.0f, 1.0f}; // the common vertex colour's bytes / 255
    std::array<Vec2, 3> positions{};           // offset included
    std::array<Vec2, 3> uvs{};
    float box_min_x = 0.0f;
    float box_min_y = 0.0f;
    float box_max_x = 0.0f;
    float box_max_y = 0.0f;
    std::uint32_t texel = 0xFFFFFFFFu;
    std::uint32_t flat_color = 0xFFFFFFFFu;
    std::uint32_t solid_color = 0xFFFFFFFFu;
};

// Edge k runs opposite vertex k: edge 0 from b to c, edge 1 from c to a, edge 2 from a to b.
struct EdgeFunction {
    std::int64_t x_step = 0; // change for one pixel to the right
    std::int64_t y_step = 0; // change for one pixel down
    std::int64_t value = 0;  // at the first pixel centre of the triangle's bounds
    std::int8_t bias = 0;    // 0 or −1: the fill rule
};

using TriangleEdges = std::array<EdgeFunction, 3>;

struct TriangleSetup {
    std::int64_t x0 = 0; // pixel bounds, half-open, inside the integer clip
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    float inv_area = 0.0f; // 1 / cross, cross being twice the fixed-point area
    TriangleEdges edges{};
};

// Division by d through a 128-bit reciprocal: multiplier ⌈2^128 / d⌉ for d not a power of
// two, 0 for a power of two (a shift). Exact for every 64-bit numerator.
struct FastDivisor {
    std::uint64_t multiplier_low = 0;
    std::uint64_t multiplier_high = 0;
    std::uint64_t divisor = 1;
};

using EdgeDivisors = std::array<FastDivisor, 3>;

// The covered columns [start, end) of one row, counted from the set-up's x0.
struct RowSpan {
    bool present = false;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// 8 fractional bits; absent when the triangle draws nothing.
std::optional<TriangleSetup> setup_triangle(const IntegerClip& clip, const std::array<Vec2, 3>& positions);
// 2 fractional bits, for meshes larger than 4096 pixels.
std::optional<TriangleSetup> setup_triangle_large(const IntegerClip& clip,
                                                  const std::array<Vec2, 3>& positions);

// The set-up of a triangle record: its positions inside its integer clip, with 2 fractional
// bits when `large`, else 8.
static inline std::optional<TriangleSetup> setup_triangle_input(const TriangleInput& input, bool large) {
    const IntegerClip clip{input.clip_x0, input.clip_y0, input.clip_x1, input.clip_y1};
    return large ? setup_triangle_large(clip, input.positions) : setup_triangle(clip, input.positions);
}

TriangleEdges init_edges(std::int64_t X0, std::int64_t Y0, std::int64_t X1, std::int64_t Y1, std::int64_t X2,
                         std::int64_t Y2, std::int64_t PX, std::int64_t PY, std::int64_t step);

EdgeDivisors edge_divisors(const TriangleEdges& edges);

// d must be at least 1; 0 is taken as 1.
FastDivisor make_fast_divisor(std::uint64_t d);

struct Quotient {
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 0;
};

static inline Quotient fast_divide(const FastDivisor& divisor, std::uint64_t n) {
    using u128 = unsigned __int128;
    if (divisor.multiplier_low == 0 && divisor.multiplier_high == 0) {
        return {n >> std::countr_zero(divisor.divisor), n & (divisor.divisor - 1)};
    }
    const u128 low_part = (static_cast<u128>(n) * divisor.multiplier_low) >> 64;
    const u128 sum = static_cast<u128>(n) * divisor.multiplier_high + low_part;
    const auto quotient = static_cast<std::uint64_t>(sum >> 64);
    return {quotient, n - quotient * divisor.divisor};
}

// The covered run of the row whose edge values (value + bias, at the row's first pixel
// centre) are `row_values`, cut to `width` columns.
RowSpan edge_span(const TriangleEdges& edges, const std::array<std::int64_t, 3>& row_values,
                  std::uint64_t width, const EdgeDivisors& divisors);

// Walks the rows y0 … y1 − 1 of a set-up triangle and calls on_row(y, span) for every row,
// whether or not it covers a pixel (interpolated quantities advance on every row).
template <class OnRow>
static inline void walk_rows(const TriangleSetup& setup, OnRow&& on_row) {
    const EdgeDivisors divisors = edge_divisors(setup.edges);
    const auto width = static_cast<std::uint64_t>(setup.x1 - setup.x0);
    std::array<std::int64_t, 3> row_values;
    for (int k = 0; k < 3; ++k) {
        row_values[k] = wrapping_add(setup.edges[k].value, setup.edges[k].bias);
    }
    for (std::int64_t y = setup.y0; y < setup.y1; ++y) {
        on_row(y, edge_span(setup.edges, row_values, width, divisors));
        for (int k = 0; k < 3; ++k) {
            row_values[k] = wrapping_add(row_values[k], setup.edges[k].y_step);
        }
    }
}

// The target's pixels of a row's covered run.
static inline std::uint32_t* span_pixels(const RasterTarget& target, const TriangleSetup& setup,
                                         std::int64_t y, const RowSpan& span) {
    return target.pixels + static_cast<std::uint64_t>(y) * target.width +
           static_cast<std::uint64_t>(setup.x0) + span.start;
}

} // namespace qm::renderer
