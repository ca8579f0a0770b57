// The rectangle fast paths: the pixel rectangle, quad recognition, and the choice and
// safety of the direct texel-row path.
#include "renderer/rect_fast_paths.h"

#include "raster_fixtures.h"
#include "renderer/texture_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm::renderer {
namespace {

using test::Canvas;
using test::rgba;
using test::store_with;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Sets only the clip and the box. Tests that need a colour or texture coordinates add them to the
// returned input.
TriangleInput rect_input(float x0, float y0, float x1, float y1, IntegerClip clip = {0, 0, 64, 64}) {
    TriangleInput input;
    input.clip_x0 = clip.x0;
    input.clip_y0 = clip.y0;
    input.clip_x1 = clip.x1;
    input.clip_y1 = clip.y1;
    input.box_min_x = x0;
    input.box_min_y = y0;
    input.box_max_x = x1;
    input.box_max_y = y1;
    return input;
}

// The first triangle of a quad over the box, carrying the texture box [u0, u1] x [v0, v1].
TriangleInput textured_input(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                             IntegerClip clip = {0, 0, 64, 64}) {
    TriangleInput input = rect_input(x0, y0, x1, y1, clip);
    // The order is top left, top right, bottom right. These three corners already hold both ends
    // of u and of v, so one triangle is enough to describe the whole texture box.
    input.uvs = {Vec2{u0, v0}, Vec2{u1, v0}, Vec2{u1, v1}};
    input.flat_color = 0xFFFFFFFFu;
    return input;
}

TEST(PixelRect, HoldsThePixelCentresInsideTheBox) {
    struct Case {
        const char* name;
        TriangleInput input;
        PixelRect expected;
    };
    // Pixel i has its centre at i + 0.5, and xe and ye are exclusive. In the half-pixel box from
    // 0.5 to 2.5, the centre 0.5 on the minimum edge is left out and the centre 2.5 on the maximum
    // edge is taken, so pixels 1 and 2 remain. Two boxes sharing an edge therefore never both own
    // a centre lying on it.
    const Case cases[] = {
        {"half-pixel box", rect_input(0.5f, 0.5f, 2.5f, 2.5f), {1, 1, 3, 3}},
        {"whole-pixel box", rect_input(0, 0, 2, 2), {0, 0, 2, 2}},
        {"cut by the clip", rect_input(-5, 1, 100, 3, {2, 0, 10, 64}), {2, 1, 10, 3}},
        {"infinite box", rect_input(-inf, -inf, inf, inf, {1, 2, 3, 4}), {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        const PixelRect rect = pixel_rect(c.input);
        EXPECT_EQ(rect.xs, c.expected.xs) << c.name;
        EXPECT_EQ(rect.ys, c.expected.ys) << c.name;
        EXPECT_EQ(rect.xe, c.expected.xe) << c.name;
        EXPECT_EQ(rect.ye, c.expected.ye) << c.name;
    }
    // From 0.6 to 1.4 the box lies between the centres 0.5 and 1.5. The last box is inverted, with
    // its maximum x below its minimum.
    const TriangleInput empty[] = {
        rect_input(0.6f, 0.6f, 1.4f, 5), // no column centre inside
        rect_input(70, 0, 80, 5),        // beyond the clip
        rect_input(-9, -9, -1, -1),      rect_input(nan, nan, nan, nan), rect_input(5, 5, -inf, 9),
    };
    // Only emptiness is checked, so the bounds of an empty rectangle may be anything and must not
    // be relied on.
    for (const TriangleInput& input : empty) {
        EXPECT_TRUE(pixel_rect(input).empty());
    }
}

TEST(IsQuadPair, NeedsEveryVertexExactlyOnACorner) {
    const std::array<MeshVertex, 3> first{MeshVertex{1, 2}, MeshVertex{5, 2}, MeshVertex{5, 7}};
    const std::array<MeshVertex, 3> second{MeshVertex{1, 2}, MeshVertex{5, 7}, MeshVertex{1, 7}};
    EXPECT_TRUE(is_quad_pair(1, 2, 5, 7, first, second));
    EXPECT_TRUE(is_quad_pair(1, 2, 5, 7, first, first)); // a repeated triangle still passes
    // Vertices 0 to 2 belong to the first triangle and 3 to 5 to the second. Each of the twelve
    // coordinates is moved alone by the smallest float step, so that even a tiny tolerance in the
    // comparison would fail here.
    for (int vertex = 0; vertex < 6; ++vertex) {
        for (const bool along_x : {true, false}) {
            std::array<MeshVertex, 3> a = first;
            std::array<MeshVertex, 3> b = second;
            MeshVertex& moved = vertex < 3 ? a[vertex] : b[vertex - 3];
            float& coordinate = along_x ? moved.x : moved.y;
            coordinate = std::nextafter(coordinate, inf);
            EXPECT_FALSE(is_quad_pair(1, 2, 5, 7, a, b)) << vertex;
        }
    }
    // NaN equals nothing, so a box with a NaN side has no corner for a vertex to match.
    EXPECT_FALSE(is_quad_pair(nan, 2, 5, 7, first, second));
}

TEST(FillAndBlendRect, StoreOrBlendTheSolidColour) {
    for (const bool blend : {false, true}) {
        Canvas canvas(4, 4, rgba(0, 0, 200, 255));
        TriangleInput input = rect_input(0.5f, 0.5f, 2.5f, 2.5f);
        input.solid_color = rgba(100, 0, 0, 128);
        (blend ? blend_rect : fill_rect)(canvas.target(), input);
        // The fill stores the half-transparent colour as it is, alpha 128 included, whereas the
        // blend mixes it with the opaque background.
        const std::uint32_t inside =
            blend ? blend_over(input.solid_color, rgba(0, 0, 200, 255)) : input.solid_color;
        // The loops visit the whole canvas, so a write outside the four covered pixels fails as
        // well as a missing one.
        for (std::uint64_t y = 0; y < 4; ++y) {
            for (std::uint64_t x = 0; x < 4; ++x) {
                const bool in = x >= 1 && x <= 2 && y >= 1 && y <= 2;
                EXPECT_EQ(canvas.at(x, y), in ? inside : rgba(0, 0, 200, 255)) << x << "," << y;
            }
        }
    }
}

TEST(TexturedRect, DirectPathOnlyForOneTexelPerPixelInsideTheTexture) {
    const TextureStore store = store_with(32, 32, std::vector<std::uint32_t>(32 * 32, 0xFFFFFFFFu));
    // This refers to the entry inside the store, so the store has to outlive it.
    const RasterTexture& texture = store.begin()->second;
    struct Case {
        const char* name;
        TriangleInput input;
        bool direct;
    };
    // 1/32 is exact in binary, so multiples of t fall exactly on texel borders and rounding cannot
    // decide a case.
    const float t = 1.0f / 32;
    // The 17.8 case spreads 16 texels over 15.8 pixels, a ratio of about 1.013. The whole texture
    // is refused although its scale is exactly one, because its box reaches the texture's borders.
    // Swapped u ends stay direct.
    const Case cases[] = {
        {"16 x 16 texels on 16 x 16 pixels", textured_input(2, 3, 18, 19, 4 * t, 8 * t, 20 * t, 24 * t),
         true},
        {"scale off by more than 1%", textured_input(2, 3, 17.8f, 19, 4 * t, 8 * t, 20 * t, 24 * t), false},
        {"the whole texture", textured_input(0, 0, 32, 32, 0, 0, 1, 1), false},
        {"left of the texture", textured_input(0, 0, 16, 16, -4 * t, 0, 12 * t, 16 * t), false},
        {"above the texture", textured_input(0, 0, 16, 16, 0, -4 * t, 16 * t, 12 * t), false},
        {"right to left", textured_input(2, 3, 18, 19, 20 * t, 8 * t, 4 * t, 24 * t), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plan_textured_rect(texture, c.input).direct, c.direct) << c.name;
    }
}

TEST(TexturedRect, DirectPathCopiesTexelRows) {
    std::vector<std::uint32_t> texels(32 * 32);
    // Red and green together hold the index, so all 1024 texels differ and a shift by one row or
    // column is caught. Texel 300, for example, has red 44 and green 1.
    for (std::uint32_t i = 0; i < texels.size(); ++i) {
        texels[i] = rgba(i & 0xFF, i >> 8, 7, 255);
    }
    const TextureStore store = store_with(32, 32, texels);
    Canvas canvas(24, 24);
    const float t = 1.0f / 32;
    // umax at the left: the rectangle path never mirrors.
    draw_textured_rect(canvas.target(), store.begin()->second,
                       textured_input(2, 3, 18, 19, 20 * t, 8 * t, 4 * t, 24 * t));
    // The smaller texture corner is texel (4, 8), whichever way u was given, so pixel (2, 3) takes
    // texel 8 * 32 + 4 = 260 and x runs upward from there.
    for (std::uint64_t y = 0; y < 16; ++y) {
        for (std::uint64_t x = 0; x < 16; ++x) {
            ASSERT_EQ(canvas.at(2 + x, 3 + y), texels[(8 + y) * 32 + 4 + x]) << x << "," << y;
        }
    }
    // Columns 1 and 18 are the neighbours just outside the rectangle, and must keep the canvas's
    // initial 0.
    EXPECT_EQ(canvas.at(1, 3), 0u);
    EXPECT_EQ(canvas.at(18, 3), 0u);
}

TEST(TexturedRect, ReadsOnlyInsideTheTextureWhereRowsWouldRunPastIt) {
    // Every texel has one colour, so any pixel of another colour was read outside the
    // texels (and AddressSanitizer reports the read itself).
    const std::uint32_t color = rgba(10, 20, 30, 255);
    const TextureStore store = store_with(200, 200, std::vector<std::uint32_t>(200 * 200, color));
    const RasterTexture& texture = store.begin()->second;
    // 200 pixels over 198.2 texels from texel 1 on: within 1% of one texel per pixel, ending
    // inside the texture, yet a straight copy of 200 texels per row would pass its end.
    const float u0 = 1.0f / 200, u1 = 199.2f / 200;
    // The first input threatens the far end of the rows; the second starts four texels left of and
    // above the texture.
    const TriangleInput inputs[] = {
        textured_input(0, 0, 200, 200, u0, u0, u1, u1, {0, 0, 200, 200}),
        textured_input(0, 0, 16, 16, -4.0f / 200, -4.0f / 200, 12.0f / 200, 12.0f / 200),
    };
    for (const TriangleInput& input : inputs) {
        // Checked first, since the colours below say something about the sampled path only if the
        // direct one was not chosen.
        ASSERT_FALSE(plan_textured_rect(texture, input).direct);
        Canvas canvas(200, 200);
        draw_textured_rect(canvas.target(), texture, input);
        const PixelRect rect = pixel_rect(input);
        // The canvas starts at 0, so a pixel the draw skipped fails here just like one with a
        // foreign colour.
        for (std::int64_t y = rect.ys; y < rect.ye; ++y) {
            for (std::int64_t x = rect.xs; x < rect.xe; ++x) {
                ASSERT_EQ(canvas.at(x, y), color) << x << "," << y;
            }
        }
    }
}

TEST(BlendTexelRow, ProcessesTheShorterRun) {
    // The last texel is half transparent, so its result depends on the destination and a plain
    // copy would not pass.
    const std::uint32_t texels[] = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255), rgba(0, 0, 255, 128)};
    for (const auto& [texel_count, dst_count] : {std::pair{3u, 5u}, std::pair{3u, 2u}}) {
        // The buffer has five pixels even when dst_count is 2, so a run that goes too far lands in
        // valid memory and shows up as a changed pixel.
        std::vector<std::uint32_t> dst(5, rgba(0, 0, 100, 255));
        blend_texel_row(texels, texel_count, rgba(255, 255, 255, 255), dst.data(), dst_count);
        // Of three texels, 3 pixels change when the destination count is 5, and 2 when it is 2.
        // The rest must keep the background.
        const std::uint64_t count = std::min(texel_count, dst_count);
        for (std::uint64_t i = 0; i < 5; ++i) {
            const std::uint32_t expected =
                i < count ? blend_over(texels[i], rgba(0, 0, 100, 255)) : rgba(0, 0, 100, 255);
            EXPECT_EQ(dst[i], expected) << i;
        }
    }
}

} // namespace
} // namespace qm::renderer
