// The sampler's wrap and filter modes, the colour conversions and the gradients.
#include "renderer/texture_sampling.h"

#include "raster_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
    return store.begin()->second;
}

int column_at(const RasterTexture& texture, float u) {
    return static_cast<int>(sample_texture(texture, u, 0.5f) & 0xFF);
}

TEST(SampleTexture, OriginReturnsTheFirstTexelWhateverTheOptions) {
    for (const std::uint8_t option : {0, 1, 2, 7}) {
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
    EXPECT_EQ(sample_texture(black_white.begin()->second, 0.5f, 0.5f), rgba(128, 128, 128, 128));
}

TEST(SampleTexture, BilinearSumsInTheFixedOrder) {
    // 2 x 2 texels sampled a third of the way: the weights are not exact in binary, so only
    // the fixed order of products and sums gives these bytes.
    const TextureStore store = store_with(
        2, 2, {rgba(10, 200, 0, 255), rgba(250, 3, 77, 255), rgba(99, 100, 101, 0), rgba(1, 2, 255, 128)},
        TextureOptions{1, 0, 0, 0});
    const RasterTexture& texture = store.begin()->second;
    const float u = (0.5f + 1.0f / 3.0f) / 2.0f;
    const float v = (0.5f + 0.7f) / 2.0f;
    const float x = 2.0f * u - 0.5f;
    const float y = 2.0f * v - 0.5f;
    const float w00 = (1 - y) * (1 - x), w10 = x * (1 - y), w01 = (1 - x) * y, w11 = y * x;
    std::uint32_t expected = 0;
    for (int k = 0; k < 4; ++k) {
        const float t00 = byte_to_unit(color_byte(texture.texels[0], k));
        const float t10 = byte_to_unit(color_byte(texture.texels[1], k));
        const float t01 = byte_to_unit(color_byte(texture.texels[2], k));
        const float t11 = byte_to_unit(color_byte(texture.texels[3], k));
        expected |= unit_to_byte(((t00 * w00 + t01 * w01) + t10 * w10) + t11 * w11) << (8 * k);
    }
    EXPECT_EQ(sample_texture(texture, u, v), expected);
}

TEST(ModulateColor, MultipliesBytewiseWithRounding) {
    EXPECT_EQ(modulate_color(0xFFFFFFFFu, rgba(12, 34, 56, 78)), rgba(12, 34, 56, 78));
    EXPECT_EQ(modulate_color(rgba(12, 34, 56, 78), 0xFFFFFFFFu), rgba(12, 34, 56, 78));
    EXPECT_EQ(modulate_color(rgba(128, 128, 128, 128), rgba(255, 0, 255, 255)), rgba(128, 0, 128, 128));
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
        EXPECT_EQ(pack_unit_color({c.value, 0, 0, 0}), c.byte) << c.value;
    }
    EXPECT_TRUE(std::isnan(clamp01({nan, 0, 0, 0})[0]));
}

TEST(Gradients, WeighEachVertexByTheEdgeOppositeIt) {
    // Right triangle (0, 0), (4, 0), (0, 4): at the first pixel centre (0.5, 0.5) vertex a
    // weighs 1 − 0.5/4 − 0.5/4 = 0.75, b and c 0.125 each.
    const auto setup = setup_triangle(IntegerClip{0, 0, 8, 8}, {Vec2{0, 0}, Vec2{4, 0}, Vec2{0, 4}});
    ASSERT_TRUE(setup.has_value());
    const ColorGradients colors = color_gradients(
        setup->edges, {Rgba{1, 0, 0, 0}, Rgba{0, 1, 0, 0}, Rgba{0, 0, 1, 0}}, setup->inv_area);
    EXPECT_FLOAT_EQ(colors.start[0], 0.75f);
    EXPECT_FLOAT_EQ(colors.start[1], 0.125f);
    EXPECT_FLOAT_EQ(colors.start[2], 0.125f);
    EXPECT_FLOAT_EQ(colors.d_dx[0], -0.25f);
    EXPECT_FLOAT_EQ(colors.d_dx[1], 0.25f);
    EXPECT_FLOAT_EQ(colors.d_dy[2], 0.25f);
    EXPECT_EQ(colors.color, colors.start);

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
    EXPECT_EQ(next_span_color(colors), rgba(191, 255, 0, 0));
    EXPECT_FLOAT_EQ(colors.color[0], 1.0f);
}

} // namespace
} // namespace qm::renderer
