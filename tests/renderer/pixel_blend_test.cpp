// Exact premultiplied source-over: div255, blend_over and blend_span against the per-byte
// formula.
#include "renderer/pixel_blend.h"

#include "raster_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace qm::renderer {
namespace {

using test::rgba;

// The plain formula the fast versions are checked against, one byte at a time. Alpha is blended
// like the colours. For black of alpha 128 over 255 the inverse is 127, and (2 * 255 * 127 + 255)
// / 510 gives 127.
std::uint32_t reference_blend(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t inverse = 255 - (src >> 24);
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t s = (src >> (8 * k)) & 0xFF;
        const std::uint32_t d = (dst >> (8 * k)) & 0xFF;
        // d × inverse / 255 rounded to nearest; products of two bytes never fall on a half.
        const std::uint32_t scaled = (2 * d * inverse + 255) / 510;
        // The cap keeps a sum such as 10 + 250 = 260 from carrying into the next byte, which would
        // corrupt a neighbouring channel.
        out |= std::min<std::uint32_t>(255, s + scaled) << (8 * k);
    }
    return out;
}

TEST(Div255, RoundsEveryByteProductToNearest) {
    for (std::uint32_t a = 0; a < 256; ++a) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            // Adding 255 before dividing by 510 rounds x / 255 to nearest in whole numbers. The
            // two loops cover all 65536 products that blending can ask for.
            ASSERT_EQ(div255(a * b), (2 * a * b + 255) / 510) << a << " x " << b;
        }
    }
}

TEST(Div255, KnownValues) {
    // The pairs sit on both sides of a rounding step: 127 / 255 = 0.498 goes down to 0 and 128 /
    // 255 = 0.502 up to 1; 382 and 383 do the same between 1 and 2.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0},   {127, 0}, {128, 1},
                                                             {382, 1}, {383, 2}, {65025, 255}};
    for (const auto& [x, expected] : cases) {
        EXPECT_EQ(div255(x), expected) << x;
    }
}

TEST(BlendOver, KnownCases) {
    struct Case {
        std::uint32_t src, dst, expected;
    };
    // In the second case the inverse alpha is 55: 40 * 55 / 255 = 8.6 rounds to 9, plus 100 makes
    // 109; 80 gives 17 + 50 = 67 and 120 gives 26 + 0.
    const Case cases[] = {
        {rgba(0, 0, 0, 128), rgba(255, 255, 255, 255), rgba(127, 127, 127, 255)},
        {rgba(100, 50, 0, 200), rgba(40, 80, 120, 255), rgba(109, 67, 26, 255)},
        {rgba(10, 20, 30, 0), rgba(250, 250, 250, 255), rgba(255, 255, 255, 255)},
        {rgba(255, 0, 0, 255), rgba(1, 2, 3, 4), rgba(255, 0, 0, 255)},
        {rgba(64, 64, 64, 64), rgba(0, 0, 0, 0), rgba(64, 64, 64, 64)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blend_over(c.src, c.dst), c.expected) << std::hex << c.src << " over " << c.dst;
    }
}

TEST(BlendOver, MatchesPerByteFormulaForEveryAlphaAndDestinationByte) {
    for (std::uint32_t alpha = 0; alpha < 256; ++alpha) {
        for (std::uint32_t d = 0; d < 256; ++d) {
            // Colour bytes above alpha too: the operation must saturate, not wrap.
            const std::uint32_t src = rgba(d ^ alpha, (d * 7) & 0xFF, 255 - d, alpha);
            // As d runs through its 256 values, so do 255 - d and d ^ 0x5A, so these bytes meet
            // each destination value once for each alpha.
            const std::uint32_t dst = rgba(d, 255 - d, alpha, d ^ 0x5A);
            ASSERT_EQ(blend_over(src, dst), reference_blend(src, dst)) << std::hex << src << " over " << dst;
        }
    }
}

TEST(BlendSpan, WritesWhatBlendOverWouldForEveryAlphaClass) {
    std::mt19937 random(7);
    std::vector<std::uint32_t> background(37);
    for (auto& pixel : background) {
        // Each pixel takes 32 random bits, so colour bytes above alpha and partly transparent
        // destinations occur too.
        pixel = random();
    }
    // Alpha 0, alpha 255 and values between, with 254 just short of opaque. In the first, second
    // and fifth colours some bytes exceed alpha, so sums can pass 255 and must be capped.
    const std::uint32_t colors[] = {rgba(30, 40, 50, 0),   rgba(255, 0, 0, 0),     rgba(10, 20, 30, 255),
                                    rgba(60, 70, 80, 128), rgba(250, 250, 3, 100), rgba(1, 2, 3, 254)};
    for (const std::uint32_t color : colors) {
        std::vector<std::uint32_t> pixels = background;
        // Leave the first and the last pixel out, to see that the run stays within its count.
        blend_span(color, pixels.data() + 1, pixels.size() - 2);
        EXPECT_EQ(pixels.front(), background.front());
        EXPECT_EQ(pixels.back(), background.back());
        // Checks the 35 pixels inside the run against the saved background, since the span has
        // overwritten its own destination.
        for (std::size_t i = 1; i + 1 < pixels.size(); ++i) {
            ASSERT_EQ(pixels[i], reference_blend(color, background[i])) << std::hex << color << " at " << i;
        }
    }
}

TEST(BlendSpan, CountZeroLeavesTheRunUntouched) {
    std::vector<std::uint32_t> pixels{1, 2, 3};
    // An opaque colour, so that even one pixel written by mistake would lose its old value.
    blend_span(rgba(9, 9, 9, 255), pixels.data(), 0);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{1, 2, 3}));
}

} // namespace
} // namespace qm::renderer
