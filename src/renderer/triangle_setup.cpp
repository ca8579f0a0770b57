/*
 * Turns a triangle's float positions into fixed-point edge functions and pixel bounds, then finds
 * the covered columns of a row by division instead of testing each pixel. The clip comes from
 * integer_clip, and the set-up holds the edge values at the centre of its first pixel. From there
 * walk_rows prepares the divisors once per triangle, steps the values down row by row and asks
 * edge_span for each row's run.
 */
#include "renderer/triangle_setup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm::renderer {
namespace {

std::int64_t clamp_to_side(std::int64_t value, std::uint64_t side) {
    // Capping the side at the int64 maximum keeps the cast from turning negative, which would give
    // std::clamp a lower limit above its upper one.
    const auto largest = static_cast<std::int64_t>(
        std::min<std::uint64_t>(side, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    return std::clamp<std::int64_t>(value, 0, largest);
}

template <int FractionBits>
std::optional<TriangleSetup> setup_fixed(const IntegerClip& clip, const std::array<Vec2, 3>& positions) {
    constexpr float scale = static_cast<float>(1 << FractionBits);
    constexpr std::int64_t step = std::int64_t{1} << FractionBits;
    constexpr std::int64_t half = step / 2;

    std::array<std::int64_t, 3> X;
    std::array<std::int64_t, 3> Y;
    for (int k = 0; k < 3; ++k) {
        X[k] = trunc_to_i64(positions[k].x * scale);
        Y[k] = trunc_to_i64(positions[k].y * scale);
    }
    // Twice the signed area, positive for clockwise winding with y pointing down. Rejecting zero
    // as well keeps the reciprocal below finite.
    const std::int64_t cross = wrapping_sub(wrapping_mul(wrapping_sub(X[1], X[0]), wrapping_sub(Y[2], Y[0])),
                                            wrapping_mul(wrapping_sub(X[2], X[0]), wrapping_sub(Y[1], Y[0])));
    if (cross <= 0) {
        return std::nullopt;
    }

    const auto [min_x, max_x] = std::minmax({X[0], X[1], X[2]});
    const auto [min_y, max_y] = std::minmax({Y[0], Y[1], Y[2]});
    // Arithmetic shifts: floor division by the scale.
    const auto bound = [](std::int64_t value, std::int64_t low, std::int64_t high) {
        // With an inverted clip (low above high) this yields high for both bounds, so the triangle
        // is dropped as empty; std::clamp would be undefined there.
        return std::min(std::max(value >> FractionBits, low), high);
    };
    TriangleSetup setup;
    // Column c has its centre at c × step + half. With 8 bits, x from 2.25 to 5.75 is 576 to 1472:
    // (576 − 128) >> 8 = 1 and (1472 + 128) >> 8 = 6, so columns 1 to 5. Column 1 may be a spare
    // one, which the edge values reject.
    setup.x0 = bound(wrapping_sub(min_x, half), clip.x0, clip.x1);
    setup.x1 = bound(wrapping_add(max_x, half), clip.x0, clip.x1);
    setup.y0 = bound(wrapping_sub(min_y, half), clip.y0, clip.y1);
    setup.y1 = bound(wrapping_add(max_y, half), clip.y0, clip.y1);
    if (setup.x1 - setup.x0 <= 0 || setup.y1 - setup.y0 <= 0) {
        return std::nullopt;
    }
    // Taken after clipping, so the edge values start at the first pixel that is walked.
    const std::int64_t PX = wrapping_add(wrapping_mul(setup.x0, step), half);
    const std::int64_t PY = wrapping_add(wrapping_mul(setup.y0, step), half);
    setup.inv_area = 1.0f / to_float(cross);
    setup.edges = init_edges(X[0], Y[0], X[1], Y[1], X[2], Y[2], PX, PY, step);
    return setup;
}

EdgeFunction make_edge(std::int64_t Xi, std::int64_t Yi, std::int64_t Xj, std::int64_t Yj, std::int64_t PX,
                       std::int64_t PY, std::int64_t step) {
    const std::int64_t dx = wrapping_sub(Xj, Xi);
    const std::int64_t dy = wrapping_sub(Yj, Yi);
    EdgeFunction edge;
    edge.value = wrapping_sub(wrapping_mul(dx, wrapping_sub(PY, Yi)), wrapping_mul(dy, wrapping_sub(PX, Xi)));
    edge.x_step = wrapping_mul(wrapping_sub(Yi, Yj), step);
    edge.y_step = wrapping_mul(dx, step);
    // Top-left rule: centres on edges that go down, or leftward along a row, are inside.
    edge.bias = (dy > 0 || (dy == 0 && dx < 0)) ? 0 : -1;
    return edge;
}

} // namespace

IntegerClip integer_clip(const ClipRect& clip, std::uint64_t width, std::uint64_t height) {
    return IntegerClip{
        clamp_to_side(trunc_to_i64(clip.min_x), width),
        clamp_to_side(trunc_to_i64(clip.min_y), height),
        clamp_to_side(trunc_to_i64(std::ceil(clip.max_x)), width),
        clamp_to_side(trunc_to_i64(std::ceil(clip.max_y)), height),
    };
}

std::optional<TriangleSetup> setup_triangle(const IntegerClip& clip, const std::array<Vec2, 3>& positions) {
    return setup_fixed<8>(clip, positions);
}

// Six fewer bits per coordinate make the products in the edge functions 4096 times smaller, at the
// price of positions cut to quarter pixels.
std::optional<TriangleSetup> setup_triangle_large(const IntegerClip& clip,
                                                  const std::array<Vec2, 3>& positions) {
    return setup_fixed<2>(clip, positions);
}

// Barring wrap-around, the three values at one point add up to cross, so value × inv_area is the
// weight of the opposite vertex.
TriangleEdges init_edges(std::int64_t X0, std::int64_t Y0, std::int64_t X1, std::int64_t Y1, std::int64_t X2,
                         std::int64_t Y2, std::int64_t PX, std::int64_t PY, std::int64_t step) {
    return TriangleEdges{
        make_edge(X1, Y1, X2, Y2, PX, PY, step),
        make_edge(X2, Y2, X0, Y0, PX, PY, step),
        make_edge(X0, Y0, X1, Y1, PX, PY, step),
    };
}

EdgeDivisors edge_divisors(const TriangleEdges& edges) {
    EdgeDivisors divisors;
    for (int k = 0; k < 3; ++k) {
        // A zero step gets divisor 1 only as a filler: edge_span never divides by it.
        const std::uint64_t d = unsigned_abs(edges[k].x_step);
        divisors[k] = make_fast_divisor(d < 2 ? 1 : d);
    }
    return divisors;
}

FastDivisor make_fast_divisor(std::uint64_t d) {
    using u128 = unsigned __int128;
    if (d == 0) {
        d = 1;
    }
    if (std::has_single_bit(d)) {
        return FastDivisor{0, 0, d};
    }
    // As d does not divide 2^128 here, the floor plus one is the ceiling. Powers of two must leave
    // earlier, since a zero multiplier is what tells fast_divide to shift.
    const u128 multiplier = ~u128{0} / d + 1;
    return FastDivisor{static_cast<std::uint64_t>(multiplier), static_cast<std::uint64_t>(multiplier >> 64),
                       d};
}

// Each edge value is linear along the row, so each edge limits the run from one side at most, and
// the run is the intersection.
RowSpan edge_span(const TriangleEdges& edges, const std::array<std::int64_t, 3>& row_values,
                  std::uint64_t width, const EdgeDivisors& divisors) {
    std::uint64_t start = 0;
    std::uint64_t end = std::numeric_limits<std::uint64_t>::max();
    for (int k = 0; k < 3; ++k) {
        const std::int64_t value = row_values[k];
        const std::int64_t step = edges[k].x_step;
        if (value < 0) {
            if (step <= 0) {
                return RowSpan{};
            }
            // First column where value + column × step ≥ 0: ⌈−value / step⌉.
            const Quotient q = fast_divide(divisors[k], unsigned_abs(value));
            // Value −5 with step 2 gives 2 remainder 1, so start is 3: column 2 still has −1,
            // column 3 has 1.
            start = std::max(start, q.quotient + (q.remainder != 0 ? 1 : 0));
        } else if (step < 0) {
            // Last column where value + column × step ≥ 0 is ⌊value / −step⌋.
            const Quotient q = fast_divide(divisors[k], static_cast<std::uint64_t>(value));
            // Value 5 with step −2 gives quotient 2, so end is 3: column 2 has 1, column 3 has −1.
            end = std::min(end, q.quotient + 1);
        }
    }
    // This cut holds the run inside the bounds even when the edge values have wrapped.
    end = std::min(end, width);
    if (start >= end) {
        return RowSpan{};
    }
    return RowSpan{true, start, end};
}

} // namespace qm::renderer
