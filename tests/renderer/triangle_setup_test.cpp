// Triangle set-up: the exact fast divisions, the integer clip, the fill rule and the bounds
// on absurd coordinates.
#include "renderer/triangle_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>

namespace qm::renderer {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

// ASSERT_EQ leaves only this helper, so after a mismatch the calling loops carry on with their
// next pair. The expected values come from the built-in / and %, so d must not be zero.
void expect_divides(std::uint64_t n, std::uint64_t d) {
    const Quotient q = fast_divide(make_fast_divisor(d), n);
    ASSERT_EQ(q.quotient, n / d) << n << " / " << d;
    ASSERT_EQ(q.remainder, n % d) << n << " % " << d;
}

TEST(FastDivisor, ExactForChosenNumeratorsAndDivisors) {
    // The list crowds around powers of two, the 32-bit boundary and the top of the 64-bit range,
    // and begins at 1, the smallest legal divisor.
    const std::uint64_t divisors[] = {1,
                                      2,
                                      3,
                                      5,
                                      7,
                                      10,
                                      255,
                                      256,
                                      257,
                                      641,
                                      65535,
                                      65537,
                                      (1ull << 32) - 1,
                                      1ull << 32,
                                      (1ull << 32) + 1,
                                      0x123456789ABCDEFull,
                                      1ull << 63,
                                      (1ull << 63) + 1,
                                      max64 - 1,
                                      max64};
    for (const std::uint64_t d : divisors) {
        // These sit on both sides of the points where the quotient steps. The last two are the
        // largest multiple of d that fits in 64 bits and the value just below it: for d = 10 they
        // end in 610 and 609, with remainders 0 and 9. Where d + 1 or 2 * d overflows, unsigned
        // arithmetic wraps, which still gives a valid numerator.
        const std::uint64_t numerators[] = {0,
                                            1,
                                            d - 1,
                                            d,
                                            d + 1,
                                            2 * d - 1,
                                            2 * d,
                                            std::uint64_t{1} << 63,
                                            max64 - 1,
                                            max64,
                                            max64 - max64 % d,
                                            max64 - max64 % d - 1};
        for (const std::uint64_t n : numerators) {
            expect_divides(n, d);
        }
    }
}

TEST(FastDivisor, ExactForRandomNumeratorsAndDivisors) {
    // The fixed seed gives the same sequence on every run, so a failing pair can be reproduced.
    std::mt19937_64 random(12345);
    for (int i = 0; i < 200000; ++i) {
        // Random bit lengths, so that small and large values are both frequent.
        const std::uint64_t n = random() >> (random() % 64);
        // A shift of up to 63 bits can leave zero, which would make the reference division
        // undefined, hence the lower limit of 1.
        const std::uint64_t d = std::max<std::uint64_t>(1, random() >> (random() % 64));
        expect_divides(n, d);
    }
}

TEST(FastDivisor, MultiplierIsTheCeilingOfTheReciprocal) {
    // A power of two is stored with both multiplier halves zero, not with its actual reciprocal.
    const FastDivisor power = make_fast_divisor(1ull << 20);
    EXPECT_EQ(power.multiplier_low, 0u);
    EXPECT_EQ(power.multiplier_high, 0u);
    const FastDivisor three = make_fast_divisor(3);
    // 2^128 is 3 * 0x5555...5555 + 1, so rounding the 128-bit quotient up adds one to the low
    // half, whose last digit becomes 6, and carries nothing into the high half.
    EXPECT_EQ(three.multiplier_high, 0x5555555555555555ull);
    EXPECT_EQ(three.multiplier_low, 0x5555555555555556ull);
}

TEST(IntegerClip, TruncatesCeilsAndClampsToTheTarget) {
    struct Case {
        ClipRect clip;
        IntegerClip expected;
    };
    // Lower edges truncate and upper edges round up, so 10.7..20.2 becomes 10..21 and keeps partly
    // covered pixels. NaN gives 0 on every edge, hence an empty clip. An inverted rectangle is not
    // reordered: 5..-2 becomes 5..0, so x1 may be less than x0.
    const Case cases[] = {
        {{10.7f, 0, 20.2f, 5}, {10, 0, 21, 5}}, {{-3.5f, -1, 100, 100}, {0, 0, 30, 20}},
        {{nan, nan, nan, nan}, {0, 0, 0, 0}},   {{-inf, -inf, inf, inf}, {0, 0, 30, 20}},
        {{40, 25, 50, 30}, {30, 20, 30, 20}},   {{5, 5, -2, 0.5f}, {5, 5, 0, 1}},
    };
    for (const Case& c : cases) {
        const IntegerClip clip = integer_clip(c.clip, 30, 20);
        EXPECT_EQ(clip.x0, c.expected.x0);
        EXPECT_EQ(clip.y0, c.expected.y0);
        EXPECT_EQ(clip.x1, c.expected.x1);
        EXPECT_EQ(clip.y1, c.expected.y1);
    }
}

using Pixels = std::set<std::pair<std::int64_t, std::int64_t>>;

// Every pixel a set-up triangle covers, with the count of each: a pixel drawn twice fails.
void cover(const std::optional<TriangleSetup>& setup, Pixels& pixels) {
    // An absent set-up adds no pixels, so callers can pass the optional result straight in.
    if (!setup) {
        return;
    }
    walk_rows(*setup, [&](std::int64_t y, const RowSpan& span) {
        if (!span.present) {
            return;
        }
        // Span positions count from setup->x0 and the end is exclusive, whereas y arrives as a
        // target row. Adding x0 makes pixels from triangles with different bounds comparable.
        for (std::uint64_t x = span.start; x < span.end; ++x) {
            const bool inserted = pixels.insert({setup->x0 + static_cast<std::int64_t>(x), y}).second;
            EXPECT_TRUE(inserted) << "pixel drawn twice";
        }
    });
}

TEST(SetupTriangle, SquaresCoverTheirPixelCentresByTheFillRule) {
    const IntegerClip clip{0, 0, 8, 8};
    struct Case {
        float low, high;
        Pixels expected;
    };
    // Pixel centres lie at .5. The square 0.5..2.5 has edges exactly on centres 0.5 and 2.5, and
    // the expected pixels 1 and 2 show that the low edge is excluded and the high edge included on
    // both axes.
    const Case cases[] = {
        {0.0f, 2.0f, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {0.5f, 2.5f, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
    };
    for (const auto setup : {setup_triangle, setup_triangle_large}) {
        for (const Case& c : cases) {
            const Vec2 a{c.low, c.low}, b{c.high, c.low}, d{c.high, c.high}, e{c.low, c.high};
            Pixels pixels;
            cover(setup(clip, {a, b, d}), pixels);
            // Both triangles share the diagonal a-d, which passes through pixel centres. Since
            // they fill the same set, a centre claimed by both fails in cover, and one claimed by
            // neither fails the comparison below.
            cover(setup(clip, {a, d, e}), pixels);
            EXPECT_EQ(pixels, c.expected) << c.low << ".." << c.high;
        }
    }
}

TEST(SetupTriangle, AbsentWhenNothingCanBeDrawn) {
    const IntegerClip clip{0, 0, 8, 8};
    // The first case has the opposite winding to the triangles of the squares test. In the last,
    // the NaN vertex lands on the first vertex, leaving no area.
    const std::array<Vec2, 3> cases[] = {
        {Vec2{0, 0}, Vec2{0, 4}, Vec2{4, 0}},       // counter-clockwise
        {Vec2{0, 0}, Vec2{4, 0}, Vec2{8, 0.001f}},  // thinner than the fixed-point grid
        {Vec2{20, 20}, Vec2{24, 20}, Vec2{20, 24}}, // outside the clip
        {Vec2{0, 0}, Vec2{nan, nan}, Vec2{0, 4}},   // NaN becomes 0: degenerate
    };
    for (const auto& positions : cases) {
        EXPECT_FALSE(setup_triangle(clip, positions).has_value());
    }
}

TEST(SetupTriangle, AbsurdCoordinatesStayInsideTheClip) {
    // The origin is not zero, so confusing clip-relative with absolute positions can show up as a
    // bounds failure.
    const IntegerClip clip{2, 3, 10, 9};
    // 1e10 exceeds 32-bit integers, 1e30 exceeds 64-bit ones, and subtracting -3.4e38 from 3.4e38
    // overflows a float to infinity.
    const float values[] = {0.0f, 5.0f,    -1e30f,   1e30f, -inf,   inf,
                            nan,  3.4e38f, -3.4e38f, 1e10f, -1e10f, 8.5f};
    for (const auto setup_fn : {setup_triangle, setup_triangle_large}) {
        for (const float p : values) {
            for (const float q : values) {
                for (const std::array<Vec2, 3>& positions :
                     {std::array<Vec2, 3>{Vec2{p, 4}, Vec2{q, 8}, Vec2{3, q}},
                      std::array<Vec2, 3>{Vec2{p, q}, Vec2{9, 3}, Vec2{q, p}}}) {
                    const auto setup = setup_fn(clip, positions);
                    // Rejecting such a triangle is acceptable; the bounds matter only once a
                    // set-up is returned.
                    if (!setup) {
                        continue;
                    }
                    ASSERT_GE(setup->x0, clip.x0);
                    ASSERT_LE(setup->x1, clip.x1);
                    ASSERT_GE(setup->y0, clip.y0);
                    ASSERT_LE(setup->y1, clip.y1);
                    walk_rows(*setup, [&](std::int64_t, const RowSpan& span) {
                        if (span.present) {
                            // The end is relative to x0, so it is compared with the width of the
                            // bounds. With the checks above, this keeps each drawn pixel inside
                            // the clip horizontally. A failed assertion here leaves only the
                            // lambda, not the test.
                            ASSERT_LE(span.end, static_cast<std::uint64_t>(setup->x1 - setup->x0));
                            ASSERT_LT(span.start, span.end);
                        }
                    });
                }
            }
        }
    }
}

} // namespace
} // namespace qm::renderer
