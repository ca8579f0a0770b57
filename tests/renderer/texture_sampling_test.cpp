// The sampler's wrap and filter modes, the colour conversions and the gradients.
#include "renderer/texture_sampling.h"

#include "raster_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace qm::renderer {
namespace {

using test::rgba;
using test::store_with;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// One row of four texels whose red byte names the column.
RasterTexture row_of_four(std::uint8_t filter, std::uint8_t wrap) {
    const TextureStore store =
        store_with(4, 1, {rgba(0, 0, 0, 255), rgba(1, 0, 0, 255), rgba(2, 0, 0, 255), rgba(3, 0, 0, 255)},
                   TextureOptions{filter, 0, wrap, 0});
    // Returned by value because the store ends with this function.
    return store.begin()->second;
}

int column_at(const RasterTexture& texture, float u) {
    // The texture has one row, so v = 0.5 hits its centre and only u matters. The low byte is red,
    // which holds the column.
    return static_cast<int>(sample_texture(texture, u, 0.5f) & 0xFF);
}

TEST(SampleTexture, OriginReturnsTheFirstTexelWhateverTheOptions) {
    for (const std::uint8_t option : {0, 1, 2, 7}) {
        // The same number serves as filter and wrap, and 7 checks that the shortcut also holds for
        // a value beyond the usual ones.
        RasterTexture texture = row_of_four(option, option);
        texture.first_texel = rgba(9, 9, 9, 9); // to see that the shortcut reads the copy
        EXPECT_EQ(sample_texture(texture, 0.0f, 0.0f), rgba(9, 9, 9, 9));
        EXPECT_EQ(sample_texture(texture, -0.0f, 0.0f), rgba(9, 9, 9, 9));
    }
}

TEST(SampleTexture, NearestTakesTheLowerTexelOfTheBilinearFootprint) {
    struct Case {
        std::uint8_t wrap;
        float u;
        int column;
    };
    // With four texels the position is 4u - 0.5, and its floor is the column. So 0.3 gives 0.7 and
    // column 0, where the texel containing that point would be column 1; 0.375 gives exactly 1.
    // With wrap 0, positions past either end take the border column, and NaN takes column 0.
    const Case cases[] = {
        {0, 0.3f, 0},  {0, 0.375f, 1}, {0, 0.4f, 1}, {0, 0.99f, 3}, {0, 0.1f, 0},
        {0, 5.0f, 3},  {0, -3.0f, 0},  {0, nan, 0},  {1, 1.25f, 0}, {1, 0.25f, 0},
        {1, 3.0f, 0},  {1, -0.25f, 0}, {1, 1.9f, 3}, {2, 0.5f, 1},  {2, 1.5f, 0},
        {2, 2.25f, 0}, {2, 0.25f, 0},  {2, 2.9f, 3}, {7, 1.5f, 0},  {7, 0.6f, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(column_at(row_of_four(0, c.wrap), c.u), c.column) << "wrap " << int(c.wrap) << " u " << c.u;
    }
}

TEST(SampleTexture, BilinearCentresHalfwaysAndBorders) {
    const RasterTexture texture = row_of_four(1, 0);
    // At a texel centre the texel comes back unchanged.
    EXPECT_EQ(sample_texture(texture, 0.625f, 0.5f), rgba(2, 0, 0, 255));
    // Beyond the texture the border texels are taken.
    EXPECT_EQ(sample_texture(texture, 7.0f, 0.5f), rgba(3, 0, 0, 255));
    EXPECT_EQ(sample_texture(texture, -7.0f, 0.5f), rgba(0, 0, 0, 255));

    const TextureStore black_white =
        store_with(2, 1, {rgba(0, 0, 0, 0), rgba(255, 255, 255, 255)}, TextureOptions{1, 0, 0, 0});
    // The position is 2 * 0.5 - 0.5 = 0.5, halfway between black and white. Each channel, alpha
    // included, becomes 0.5 * 255 + 0.5 = 128.
    EXPECT_EQ(sample_texture(black_white.begin()->second, 0.5f, 0.5f), rgba(128, 128, 128, 128));
}

// The bilinear formula channel by channel, in the order the renderer fixes: clamped indices
// around (width × u − 0.5, height × v − 0.5), then ((t00·w00 + t01·w01) + t10·w10) + t11·w11.
std::uint32_t reference_bilinear(const RasterTexture& texture, float u, float v) {
    const float x = texture.width_f * u - 0.5f;
    const float y = texture.height_f * v - 0.5f;
    const float fx0 = std::floor(x);
    const float fy0 = std::floor(y);
    // Clamping happens per index and after the conversion, so a footprint hanging over the border
    // repeats the border texel: -1 becomes 0 and last + 1 becomes last. The conversion needs a
    // finite index within 64 bits, which the test's coordinates guarantee.
    const auto clamp = [](float index, std::int32_t last) {
        return static_cast<std::uint64_t>(
            std::clamp(static_cast<std::int64_t>(index), std::int64_t{0}, std::int64_t{last}));
    };
    const auto texel = [&](float ix, float iy) {
        return texture.texels[clamp(iy, texture.last_y) * texture.width + clamp(ix, texture.last_x)];
    };
    const float fx = x - fx0;
    const float fy = y - fy0;
    // On an exact centre the texel is returned without passing through floats.
    if (fx == 0.0f && fy == 0.0f) {
        return texel(fx0, fy0);
    }
    // The first digit is the step in x, the second the step in y. For fx = 0.25 and fy = 0.5, w00
    // and w01 are 0.375, and w10 and w11 are 0.125, which sum to 1.
    const float w00 = (1 - fy) * (1 - fx), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fy * fx;
    std::uint32_t expected = 0;
    for (int k = 0; k < 4; ++k) {
        const auto unit = [&](std::uint32_t t) { return static_cast<float>(color_byte(t, k)) / 255.0f; };
        // The texel below is added before the texel to the right. Float addition is not
        // associative, so regrouping these terms can change the last bit of the sum and with it a
        // rounded byte.
        const float sum = ((unit(texel(fx0, fy0)) * w00 + unit(texel(fx0, fy0 + 1)) * w01) +
                           unit(texel(fx0 + 1, fy0)) * w10) +
                          unit(texel(fx0 + 1, fy0 + 1)) * w11;
        // Adding 0.5 makes the later truncation round to nearest. A full channel reaches 255.5,
        // which the next clamp brings back to 255.
        float scaled = std::clamp(sum, 0.0f, 1.0f) * 255.0f + 0.5f;
        scaled = std::clamp(scaled, 0.0f, 255.0f);
        expected |= static_cast<std::uint32_t>(scaled) << (8 * k);
    }
    return expected;
}

TEST(SampleTexture, BilinearSumsInTheFixedOrder) {
    // Random texels and coordinates within a texel or two of the texture: the weights are
    // rarely exact in binary, so only the fixed order of products and sums gives these bytes.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-0.3f, 1.3f);
    for (int texture_index = 0; texture_index < 20; ++texture_index) {
        // Sides run from 1 to 9 texels. With a side of 1 both neighbours on that axis clamp to the
        // same texel.
        const std::uint64_t width = 1 + random() % 9;
        const std::uint64_t height = 1 + random() % 9;
        std::vector<std::uint32_t> texels(width * height);
        for (std::uint32_t& t : texels) {
            // A quarter of the texels are opaque white, which brings sums close to 1, where the
            // clamp matters.
            t = random() % 4 == 0 ? 0xFFFFFFFFu : random();
        }
        const TextureStore store = store_with(width, height, texels, TextureOptions{1, 0, 0, 0});
        const RasterTexture& texture = store.begin()->second;
        for (int i = 0; i < 5000; ++i) {
            const float u = coordinate(random);
            const float v = coordinate(random);
            ASSERT_EQ(sample_texture(texture, u, v), reference_bilinear(texture, u, v)) << u << ", " << v;
        }
    }
}

TEST(ModulateColor, MultipliesBytewiseWithRounding) {
    EXPECT_EQ(modulate_color(0xFFFFFFFFu, rgba(12, 34, 56, 78)), rgba(12, 34, 56, 78));
    EXPECT_EQ(modulate_color(rgba(12, 34, 56, 78), 0xFFFFFFFFu), rgba(12, 34, 56, 78));
    // 128 * 255 / 255 stays 128, and a zero channel clears its own byte without touching the
    // others.
    EXPECT_EQ(modulate_color(rgba(128, 128, 128, 128), rgba(255, 0, 255, 255)), rgba(128, 0, 128, 128));
    // The exact values are 600 / 255 = 2.35, 10000 / 255 = 39.2, 2.35 again and 0.
    EXPECT_EQ(modulate_color(rgba(3, 100, 200, 0), rgba(200, 100, 3, 9)), rgba(2, 39, 2, 0));
}

TEST(ColorConversion, ClampsRoundsAndZeroesNaN) {
    struct Case {
        float value;
        std::uint32_t byte;
    };
    const Case cases[] = {
        {1.0000001f, 255}, {-0.0000001f, 0}, {nan, 0},    {0.5f, 128},
        {1.0f / 255, 1},   {0.998f, 254},    {-1e30f, 0}, {std::numeric_limits<float>::infinity(), 255}};
    for (const Case& c : cases) {
        // Each value visits every channel while the other three stay at 0.5, which packs to 0x80.
        // For k = 1 the expected others are 0x80800080, so a value leaking into a neighbouring
        // byte is caught.
        for (int k = 0; k < 4; ++k) {
            Rgba color{0.5f, 0.5f, 0.5f, 0.5f};
            color[k] = c.value;
            const std::uint32_t others = 0x80808080u & ~(0xFFu << (8 * k));
            EXPECT_EQ(pack_unit_color(color), others | (c.byte << (8 * k))) << c.value << " in channel " << k;
        }
    }
    // clamp01 alone lets NaN through; it is the packed byte that must be 0.
    EXPECT_TRUE(std::isnan(clamp01({nan, 0, 0, 0})[0]));
}

TEST(Gradients, WeighEachVertexByTheEdgeOppositeIt) {
    // Right triangle (0, 0), (4, 0), (0, 4): at the first pixel centre (0.5, 0.5) vertex a
    // weighs 1 − 0.5/4 − 0.5/4 = 0.75, b and c 0.125 each.
    const auto setup = setup_triangle(IntegerClip{0, 0, 8, 8}, {Vec2{0, 0}, Vec2{4, 0}, Vec2{0, 4}});
    // An assertion and not an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(setup.has_value());
    // Each vertex owns one channel, so the three channels read directly as the weights of a, b and
    // c.
    const ColorGradients colors = color_gradients(
        setup->edges, {Rgba{1, 0, 0, 0}, Rgba{0, 1, 0, 0}, Rgba{0, 0, 1, 0}}, setup->inv_area);
    EXPECT_FLOAT_EQ(colors.start[0], 0.75f);
    EXPECT_FLOAT_EQ(colors.start[1], 0.125f);
    EXPECT_FLOAT_EQ(colors.start[2], 0.125f);
    // One pixel to the right takes 1/4 from a and gives it to b; one pixel down gives 1/4 to c.
    EXPECT_FLOAT_EQ(colors.d_dx[0], -0.25f);
    EXPECT_FLOAT_EQ(colors.d_dx[1], 0.25f);
    EXPECT_FLOAT_EQ(colors.d_dy[2], 0.25f);
    // The running colour has to begin at the start value, before any span advances it.
    EXPECT_EQ(colors.color, colors.start);

    // u is 1 only at b and v only at c, so u_start is the weight of b, and moving along x leaves v
    // unchanged.
    const UvGradients uvs = uv_gradients(setup->edges, {Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}}, setup->inv_area);
    EXPECT_FLOAT_EQ(uvs.u_start, 0.125f);
    EXPECT_FLOAT_EQ(uvs.du_dx, 0.25f);
    EXPECT_FLOAT_EQ(uvs.dv_dy, 0.25f);
    EXPECT_FLOAT_EQ(uvs.dv_dx, 0.0f);
}

TEST(NextSpanColor, ConvertsThenAdvances) {
    ColorGradients colors;
    colors.color = {0.5f, 1.2f, -0.1f, 1.0f};
    colors.d_dx = {0.25f, 0.0f, 0.0f, -1.0f};
    EXPECT_EQ(next_span_color(colors), rgba(128, 255, 0, 255));
    // The second call sees the advanced colour: 0.75 * 255 + 0.5 = 191.75 gives 191, and alpha has
    // dropped from 1 to 0.
    EXPECT_EQ(next_span_color(colors), rgba(191, 255, 0, 0));
    // Two calls have added 0.25 twice to 0.5, so each call changes the gradients it is given, and
    // a caller must make exactly one call per pixel.
    EXPECT_FLOAT_EQ(colors.color[0], 1.0f);
}

} // namespace
} // namespace qm::renderer
