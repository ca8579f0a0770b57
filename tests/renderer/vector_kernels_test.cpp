// The SSE4.1 and AVX2 kernel families against the scalar kernels: every level must write the
// scalar pixels bit for bit, kernel by kernel, mesh by mesh and frame by frame. Levels the
// processor lacks are skipped.
#include "renderer/vector_kernels.h"

#include "renderer/mesh_loop.h"
#include "renderer/rect_fast_paths.h"
#include "renderer/software_renderer.h"
#include "renderer/texture_sampling.h"

#include "random_meshes.h"
#include "raster_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::renderer {
namespace {

using test::RandomMeshes;
using test::rgba;

// Fills the one pixel past each run. It is compared together with the run, so a vector kernel that
// stores beyond its count shows up as a mismatch.
constexpr std::uint32_t guard = 0xA5A5A5A5u;

void require(SimdLevel level) {
    if (!processor_supports(level)) {
        GTEST_SKIP() << "the processor lacks this level";
    }
}

using SpanKernel = void (*)(std::uint32_t, std::uint32_t*, std::uint64_t);
using RowKernel = void (*)(const std::uint32_t*, std::uint64_t, std::uint32_t*, std::uint64_t);
using TexelRowKernel = void (*)(const std::uint32_t*, std::uint32_t, std::uint32_t*, std::uint64_t);

// One vector level with its three row kernels, called through pointers so that one test body
// serves every level. The texel row kernel takes the modulation before the destination and a
// single count, whereas the scalar blend_texel_row takes a count for the source and another for
// the destination.
struct Family {
    const char* name;
    SimdLevel level;
    SpanKernel blend_span;
    RowKernel blend_row;
    TexelRowKernel blend_texel_row;
};

// Each row here runs through every TEST_P of KernelFamily by way of ValuesIn below, so a new
// family needs only a row with a name of its own.
const Family families[] = {
    {"sse41", SimdLevel::Sse41, blend_span_sse41, blend_row_sse41, blend_texel_row_sse41},
    {"avx2", SimdLevel::Avx2, blend_span_avx2, blend_row_avx2, blend_texel_row_avx2},
};

class KernelFamily : public testing::TestWithParam<Family> {
protected:
    // A skip raised in SetUp keeps GoogleTest from running the test body, so no kernel is called
    // whose instructions the processor lacks.
    void SetUp() override { require(GetParam().level); }
};

// Runs of every length up to 19 (past every step and remainder of both families), with a
// guard pixel after the run that must stay untouched.
TEST_P(KernelFamily, BlendSpanMatchesScalar) {
    RandomMeshes random(1);
    // The last argument takes both ends of its range and their neighbours (0, 1, 254, 255) as well
    // as values between. Some colours have channels above it, such as 200, 250, 255 with 0.
    const std::uint32_t colors[] = {rgba(10, 20, 30, 0),      rgba(200, 250, 255, 0),   rgba(1, 2, 3, 1),
                                    rgba(128, 64, 32, 128),   rgba(255, 255, 255, 200), rgba(40, 50, 60, 255),
                                    rgba(250, 240, 230, 100), rgba(0, 0, 0, 254)};
    for (const std::uint32_t color : colors) {
        // Count 0 is part of the test: a kernel given an empty run must leave the lone guard pixel
        // as it is.
        for (std::uint64_t count = 0; count < 20; ++count) {
            std::vector<std::uint32_t> expected = random.pixels(count + 1);
            expected[count] = guard;
            // Copied after the guard is set, so both buffers start equal and any difference comes
            // from the kernels.
            std::vector<std::uint32_t> actual = expected;
            blend_span(color, expected.data(), count);
            GetParam().blend_span(color, actual.data(), count);
            ASSERT_EQ(actual, expected)
                << std::hex << "colour " << color << std::dec << ", " << count << " pixels";
        }
    }
}

TEST_P(KernelFamily, RowBlendsMatchScalar) {
    RandomMeshes random(2);
    for (int round = 0; round < 1200; ++round) {
        // Lengths 0 to 19. At 0 the source is empty and its data() may be null, so the kernels
        // must not read through it.
        const std::uint64_t count = random.below(20);
        // Runs of transparent black and of opaque pixels too, which the vector kernels may
        // pass over or copy eight at a time.
        std::vector<std::uint32_t> source(count);
        // Kind 0 makes every pixel random, kind 1 mostly transparent black and kind 2 mostly
        // opaque. In the last two about one pixel in six is random all the same, which breaks up
        // the uniform runs, so that a shortcut for several pixels at once also meets groups it
        // must not take.
        const std::uint64_t kind = random.below(3);
        for (std::uint32_t& pixel : source) {
            pixel = kind == 0 || random.one_in(6) ? random.color()
                    : kind == 1                   ? 0u
                                                  : random.color() | 0xFF000000u;
        }
        // White too, which the vector kernels take without the multiplication.
        const std::uint32_t modulation = random.one_in(4) ? 0xFFFFFFFFu : random.color();
        std::vector<std::uint32_t> expected = random.pixels(count + 1);
        expected[count] = guard;
        std::vector<std::uint32_t> actual = expected;
        // The scalar row, itself four pixels at a time, against blend_over pixel by pixel.
        std::vector<std::uint32_t> reference = expected;
        // Blends one pixel at a time and leaves the guard alone, so comparing with this copy also
        // shows whether the scalar row wrote past its end.
        for (std::uint64_t i = 0; i < count; ++i)
            reference[i] = blend_over(source[i], reference[i]);
        blend_row(source.data(), count, expected.data(), count);
        // The scalar row is checked first, so that a mismatch in the next comparison points to the
        // vector kernel and not to its model.
        ASSERT_EQ(expected, reference) << "scalar row blend of " << count;
        GetParam().blend_row(source.data(), count, actual.data(), count);
        ASSERT_EQ(actual, expected) << "row blend of " << count;

        // Blends onto the result of the row blend above. Both buffers were just found equal, guard
        // included, so they need no reset and the kernels again start from the same pixels.
        blend_texel_row(source.data(), count, modulation, expected.data(), count);
        GetParam().blend_texel_row(source.data(), modulation, actual.data(), count);
        ASSERT_EQ(actual, expected) << "texel row of " << count;
    }
}

// The lambda turns the family's name into the end of the test's name, as in
// Levels/KernelFamily.RowBlendsMatchScalar/avx2. GoogleTest requires these names to be unique, not
// empty and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Levels, KernelFamily, testing::ValuesIn(families),
                         [](const testing::TestParamInfo<Family>& info) {
                             return std::string(info.param.name);
                         });

// The two loops give 65536 rounds, and the channels are arranged so that each of the four meets
// every pair of byte values once over those rounds, not just the first.
TEST(Sse41Kernels, ModulateColorMatchesScalarForEveryBytePair) {
    require(SimdLevel::Sse41);
    for (std::uint32_t a = 0; a < 256; ++a) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            // With a = 3 and b = 200, x is (3, 200, 252, 203) and y is (200, 3, 200, 55), so one
            // call multiplies four different pairs. In the fourth channel, for a fixed b, the sum
            // a + b taken modulo 256 still runs through all 256 values as a does.
            const std::uint32_t x = rgba(a, b, 255 - a, (a + b) & 0xFF);
            const std::uint32_t y = rgba(b, a, b, 255 - b);
            ASSERT_EQ(modulate_color_sse41(x, y), modulate_color(x, y)) << a << " " << b;
        }
    }
}

// Draws the rectangle at every level onto the background and checks each against the rule
// the per-pixel path of a textured rectangle follows: each pixel blends sample_texture at the
// coordinates the per-pixel loop sums up, modulated by the rectangle's colour. The canvas is
// 150 x 24 pixels. A rectangle that is empty or copied straight is passed over.
void expect_rect_drawn_by_the_rule(const RasterTexture& texture, const TriangleInput& input,
                                   const std::vector<std::uint32_t>& background, int round) {
    using RectKernel = void (*)(const RasterTarget&, const RasterTexture&, const TriangleInput&);
    // The scalar rectangle code stands in the table too: it is tested against the per-pixel rule
    // like the others and is not taken as the model.
    const struct {
        SimdLevel level;
        RectKernel draw;
    } kernels[] = {{SimdLevel::Scalar, draw_textured_rect},
                   {SimdLevel::Sse41, draw_textured_rect_sse41},
                   {SimdLevel::Avx2, draw_textured_rect_avx2}};
    const TexturedRectPlan plan = plan_textured_rect(texture, input);
    if (plan.rect.empty() || plan.direct) {
        return;
    }
    std::vector<std::uint32_t> expected = background;
    // v is summed row by row and not computed as v_start + n * dv. The two can round differently
    // in float, and a last-bit difference may pick another texel or weight, so the sum must be
    // kept for a bit-exact comparison.
    float v = plan.v_start;
    for (std::int64_t y = plan.rect.ys; y < plan.rect.ye; ++y, v += plan.dv) {
        // u starts afresh in every row, so its rounding error depends on the column alone and not
        // on the rows above.
        float u = plan.u_start;
        for (std::int64_t x = plan.rect.xs; x < plan.rect.xe; ++x, u += plan.du) {
            // The row stride is the canvas width of 150: x = 3, y = 2 is element 303. The plan's
            // rectangle must lie within the canvas, which is why the callers set the clip to 150
            // by 24.
            std::uint32_t& pixel =
                expected[static_cast<std::uint64_t>(y) * 150 + static_cast<std::uint64_t>(x)];
            pixel = blend_over(modulate_color(sample_texture(texture, u, v), input.flat_color), pixel);
        }
    }
    for (const auto& kernel : kernels) {
        if (!processor_supports(kernel.level)) {
            continue;
        }
        // Each level gets a fresh copy of the background, because blending depends on the pixels
        // underneath and a second drawing over the first would differ.
        std::vector<std::uint32_t> pixels = background;
        kernel.draw(make_raster_target(pixels.data(), pixels.size(), 150, 24), texture, input);
        // The whole canvas is compared, so a kernel that touches a pixel outside the rectangle
        // fails as well.
        ASSERT_EQ(pixels, expected) << "round " << round << ", level " << int(kernel.level);
    }
}

// Rectangles wider than a piece of the span sampler, stretched, shrunk, mirrored in the
// texture box and reaching the texture's edges.
TEST(VectorKernels, TexturedRectanglesSampleEveryPixelByTheRule) {
    RandomMeshes random(5);
    for (int round = 0; round < 300; ++round) {
        const std::uint64_t side = 1 + random.below(48);
        std::vector<std::uint32_t> texels(side * side);
        // In about half of the rounds the texture has only two colours, so neighbouring texels are
        // often equal. In the others nearly all neighbours differ.
        const std::uint32_t palette[2] = {random.color(), random.color()};
        const bool few_colors = random.one_in(2);
        for (std::uint32_t& texel : texels) {
            texel = few_colors ? palette[random.below(2)] : random.color();
        }
        TextureOptions options = random.texture_options();
        // Replaces whatever texture_options() chose, so that about three rounds in four use the
        // value 1. It must come before store_with, which takes the options.
        options.magnification = static_cast<std::uint8_t>(random.one_in(4) ? 0 : 1);
        const TextureStore store = test::store_with(side, side, texels, options);
        // The reference points into store, so store must live as long as texture is used.
        const RasterTexture& texture = store.begin()->second;

        TriangleInput input;
        input.clip_x1 = 150;
        input.clip_y1 = 24;
        // The box may start up to 4 pixels left of the canvas and 2 above it, and may end near x =
        // 160 or y = 26, past the canvas of 150 by 24. The clip therefore cuts some rectangles on
        // any side.
        input.box_min_x = random.uniform(-4, 20);
        input.box_min_y = random.uniform(-2, 6);
        input.box_max_x = input.box_min_x + random.uniform(1, 140);
        input.box_max_y = input.box_min_y + random.uniform(1, 20);
        // About a third of the values are exactly 0 or 1, so that the texture's own edges are met.
        // The rest may lie outside 0 to 1, and u1 may be below u0: from 0.8 to 0.2, u falls across
        // the box and the picture is mirrored.
        const float u0 = random.one_in(3) ? 0.0f : random.uniform(-0.5f, 1.0f);
        const float v0 = random.one_in(3) ? 0.0f : random.uniform(-0.5f, 1.0f);
        const float u1 = random.one_in(3) ? 1.0f : random.uniform(-0.5f, 1.5f);
        const float v1 = random.one_in(3) ? 1.0f : random.uniform(-0.5f, 1.5f);
        // Between the first two corners only u changes and between the last two only v, so the
        // texture stays aligned with the axes of the box.
        input.uvs = {Vec2{u0, v0}, Vec2{u1, v0}, Vec2{u1, v1}};
        input.flat_color = random.one_in(2) ? 0xFFFFFFFFu : random.color();
        // The helper would return without drawing for these plans too. Testing here saves making a
        // background for them.
        const TexturedRectPlan plan = plan_textured_rect(texture, input);
        if (plan.rect.empty() || plan.direct) {
            continue;
        }
        // A failed ASSERT in the helper returns from the helper alone. This macro passes the
        // failure on and ends the test at the first bad round.
        ASSERT_NO_FATAL_FAILURE(
            expect_rect_drawn_by_the_rule(texture, input, random.pixels(150 * 24), round));
    }
}

// Whole pictures at one texel per pixel across, stretched or shrunk down, placed a little off
// the pixel grid: smooth ones, whose neighbouring texels differ a little as in a photograph,
// and sharp ones with random texels, so that pixels near texel centres take the nearest texel
// from either of their two rows where the sum gives it back, and are filtered elsewhere.
TEST(VectorKernels, PicturesAtOneTexelPerPixelAcrossSampleEveryPixelByTheRule) {
    RandomMeshes random(6);
    for (int round = 0; round < 200; ++round) {
        const bool sharp = round % 2 == 1;
        const std::uint64_t width = 20 + random.below(121);
        const std::uint64_t height = 2 + random.below(23);
        std::vector<std::uint32_t> texels(width * height);
        for (std::uint64_t y = 0; y < height; ++y) {
            for (std::uint64_t x = 0; x < width; ++x) {
                // Channel k grows by k % 3 per column and by k per row, plus a random 0 or 1. At x
                // = 10, y = 4 the four channels are 0, 14, 28 and 12 before that noise. Channel 2
                // can pass 255 on wide pictures and wraps: 2 * 139 + 2 * 23 = 324 becomes 68.
                const auto byte = [&](std::uint64_t k) {
                    return static_cast<std::uint32_t>((x * (k % 3) + y * k + random.below(2)) & 0xFF);
                };
                texels[y * width + x] = sharp ? random.color() : rgba(byte(0), byte(1), byte(2), byte(3));
            }
        }
        const TextureStore store = test::store_with(width, height, texels, TextureOptions{1, 0, 0, 0});
        const RasterTexture& texture = store.begin()->second;

        TriangleInput input;
        input.clip_x1 = 150;
        input.clip_y1 = 24;
        // Sharp pictures stay within 0.004 of a pixel of the grid, so samples fall very near texel
        // centres. Smooth ones may be off by up to 0.3.
        const float off_grid = sharp ? 0.004f : 0.3f;
        input.box_min_x = static_cast<float>(random.below(10)) + random.uniform(-off_grid, off_grid);
        input.box_min_y = static_cast<float>(random.below(4)) + random.uniform(-off_grid, off_grid);
        // The box is as many pixels wide as the texture has texels, and u runs from 0 to 1 over
        // it, which gives one texel per pixel. The widest picture, 140 from about x = 9, still
        // fits in 150 columns.
        input.box_max_x = input.box_min_x + static_cast<float>(width);
        // Sharp pictures keep one texel per pixel downwards too. Smooth ones are squeezed or
        // stretched: 24 texel rows in a box 8 high step three texels per pixel row.
        input.box_max_y = input.box_min_y + (sharp ? static_cast<float>(height) : random.uniform(1, 20));
        input.uvs = {Vec2{0.0f, 0.0f}, Vec2{1.0f, 0.0f}, Vec2{1.0f, 1.0f}};
        input.flat_color = random.one_in(2) ? 0xFFFFFFFFu : random.color();
        ASSERT_NO_FATAL_FAILURE(
            expect_rect_drawn_by_the_rule(texture, input, random.pixels(150 * 24), round));
    }
}

// The first two are passed on to the loop as arguments, while large chooses which of the two loops
// is called.
struct LoopOptions {
    bool detect_flat_texel;
    bool merge_quads;
    bool large;
};

// A random mesh on a random canvas, with a random 32 x 32 texture and clip.
struct RandomDraw {
    // The order of the fields matters: random_draw fills them by position, and the tests unpack
    // them by position with structured bindings.
    std::uint64_t width;
    std::uint64_t height;
    TextureStore store;
    PreparedMesh prepared;
    ClipRect clip;
};

RandomDraw random_draw(RandomMeshes& random) {
    const std::uint64_t width = 8 + random.below(72);
    const std::uint64_t height = 8 + random.below(40);
    std::vector<std::uint32_t> texels(32 * 32);
    for (std::uint32_t& texel : texels) {
        texel = random.color();
    }
    TextureStore store = test::store_with(32, 32, texels, random.texture_options());
    const Mesh mesh = random.mesh(static_cast<float>(width), static_cast<float>(height));
    // The box starts inside out, with its minimum at the largest float and its maximum at the
    // smallest, so that the first finite point taken in would set both corners. The corners are
    // not used after the call.
    Vec2 minimum{largest_finite_float, largest_finite_float};
    Vec2 maximum{-largest_finite_float, -largest_finite_float};
    PreparedMesh prepared = prepare_mesh(false, 1.0f, mesh, minimum, maximum);
    const ClipRect clip = random.clip(static_cast<float>(width), static_cast<float>(height));
    return RandomDraw{width, height, std::move(store), std::move(prepared), clip};
}

// Random meshes over random canvases: every level, both loops and every option combination
// write the scalar pixels.
TEST(VectorKernels, RandomMeshesDrawTheScalarPixels) {
    // Scalar must come before the other levels in this list, because expected is empty until the
    // scalar pixels are moved into it.
    const std::vector<SimdLevel> levels = test::supported_levels();
    RandomMeshes random(3);
    for (int round = 0; round < 2500; ++round) {
        const RandomDraw draw = random_draw(random);
        const auto& [width, height, store, prepared, clip] = draw;
        const float off_x = random.one_in(3) ? random.uniform(-3, 3) : 0.0f;
        const float off_y = random.one_in(3) ? random.uniform(-3, 3) : 0.0f;
        const std::vector<std::uint32_t> background = random.pixels(width * height);
        for (const LoopOptions options : {LoopOptions{false, false, false}, LoopOptions{true, false, false},
                                          LoopOptions{false, true, false}, LoopOptions{true, true, false},
                                          LoopOptions{false, false, true}, LoopOptions{true, false, true},
                                          LoopOptions{false, true, true}, LoopOptions{true, true, true}}) {
            const auto rasterize = options.large ? rasterize_mesh_large : rasterize_mesh;
            // Begins empty for each option combination, so the levels are compared with one
            // another under the same options, and never one combination with another.
            std::vector<std::uint32_t> expected;
            for (const SimdLevel level : levels) {
                std::vector<std::uint32_t> pixels = background;
                const RasterTarget target = make_raster_target(pixels.data(), pixels.size(), width, height);
                rasterize(level, store, target, clip, prepared, off_x, off_y, options.detect_flat_texel,
                          options.merge_quads);
                if (level == SimdLevel::Scalar) {
                    // The buffer can be moved away because target, which points into it, is not
                    // used again in this pass.
                    expected = std::move(pixels);
                } else {
                    ASSERT_EQ(pixels, expected) << "round " << round << ", level " << int(level)
                                                << ", detect " << options.detect_flat_texel << ", merge "
                                                << options.merge_quads << ", large " << options.large;
                }
            }
        }
    }
}

// A recycled buffer holds another mesh's pixels: drawn onto such unset pixels, every mesh
// gives at every level what it gives on transparent black, a first rectangle included.
TEST(VectorKernels, MeshesOntoUnsetPixelsDrawWhatTheyDrawOnTransparentBlack) {
    RandomMeshes random(5);
    for (int round = 0; round < 1500; ++round) {
        const RandomDraw draw = random_draw(random);
        const auto& [width, height, store, prepared, clip] = draw;
        const bool large = random.one_in(2);
        const bool merge_quads = !random.one_in(4);
        // The model is drawn at the scalar level by the ordinary entry point, onto zeroed pixels
        // and without an offset.
        std::vector<std::uint32_t> expected(width * height, 0);
        (large ? rasterize_mesh_large : rasterize_mesh)(
            SimdLevel::Scalar, store, make_raster_target(expected.data(), expected.size(), width, height),
            clip, prepared, 0, 0, true, merge_quads);
        // The scalar level is tested here as well, since drawing onto unset pixels goes through
        // another entry point than the one that made expected.
        for (const SimdLevel level : test::supported_levels()) {
            // Random leftovers stand for the recycled contents. As the whole canvas is compared,
            // pixels the mesh does not cover must come out as 0 and not keep their old value.
            std::vector<std::uint32_t> pixels = random.pixels(width * height);
            rasterize_mesh_onto(TargetPixels::Unset, large, level, store,
                                make_raster_target(pixels.data(), pixels.size(), width, height), clip,
                                prepared, 0, 0, true, merge_quads);
            ASSERT_EQ(pixels, expected) << "round " << round << ", level " << int(level) << ", large "
                                        << large << ", merge " << merge_quads;
        }
    }
}

// Sequences of frames in which meshes stay, move, vanish and appear, with resizes, texture
// patches and unusable pixels-per-point values, drawn through the cache and directly.
TEST(VectorKernels, FrameSequencesDrawTheScalarPixels) {
    const std::vector<SimdLevel> levels = test::supported_levels();
    RandomMeshes random(4);
    for (int sequence = 0; sequence < 40; ++sequence) {
        for (const bool cached : {true, false}) {
            // One renderer per level lives through all eight frames of a sequence, so textures and
            // cached state carry over from frame to frame. The cached and the direct pass each
            // start with new ones.
            std::vector<SoftwareRenderer> renderers(levels.size());
            for (std::size_t k = 0; k < levels.size(); ++k) {
                renderers[k].options.simd_level = levels[k];
                renderers[k].options.swap_red_blue = static_cast<std::uint8_t>(sequence % 2);
            }
            // Kept outside the frame loop, so primitives that survive the random removal below
            // appear again in the next frame.
            std::vector<ClippedPrimitive> primitives;
            std::uint64_t width = 70 + random.below(140);
            std::uint64_t height = 40 + random.below(100);
            for (int frame = 0; frame < 8; ++frame) {
                // About one frame in six changes the canvas size, down to a single pixel in either
                // direction, while the renderers keep their state from the old size.
                if (random.one_in(6)) {
                    width = 1 + random.below(200);
                    height = 1 + random.below(140);
                }
                const float ppp = random.one_in(12) ? random.hostile() : random.one_in(3) ? 1.5f : 1.0f;
                // Keep some primitives, drop some, add some.
                std::erase_if(primitives, [&](const ClippedPrimitive&) { return random.one_in(4); });
                for (std::uint64_t n = random.below(6); n > 0; --n) {
                    ClippedPrimitive primitive;
                    primitive.clip_rect = random.clip(static_cast<float>(width), static_cast<float>(height));
                    if (random.one_in(15)) {
                        primitive.primitive = PaintCallback{};
                    } else {
                        Mesh mesh = random.mesh(static_cast<float>(width), static_cast<float>(height));
                        mesh.texture = TextureId{TextureKind::User, random.below(2)};
                        primitive.primitive = std::move(mesh);
                    }
                    // The insert position may be any index up to the size itself, so a new
                    // primitive can land below, between or above the kept ones. With an empty list
                    // the only position is 0.
                    primitives.insert(primitives.begin() +
                                          static_cast<std::ptrdiff_t>(random.below(primitives.size() + 1)),
                                      std::move(primitive));
                }
                TextureDeltas deltas;
                // The first frame always sets user textures 0 and 1, the only ids the meshes use.
                // Later frames replace both about one time in four, often with another size.
                if (frame == 0 || random.one_in(4)) {
                    for (std::uint64_t id = 0; id < 2; ++id) {
                        const std::uint64_t side = 1 + random.below(32);
                        deltas.set.push_back(test::whole_image(TextureId{TextureKind::User, id}, side, side,
                                                               random.pixels(side * side),
                                                               random.texture_options()));
                    }
                }
                const std::vector<std::uint32_t> background = random.pixels(width * height);
                std::vector<std::uint32_t> expected;
                for (std::size_t k = 0; k < levels.size(); ++k) {
                    std::vector<std::uint32_t> pixels =
                        cached ? std::vector<std::uint32_t>(width * height, 0) : background;
                    const RasterTarget window =
                        make_raster_target(pixels.data(), pixels.size(), width, height);
                    (cached ? draw_cached : draw_direct)(renderers[k], primitives, ppp, window, deltas);
                    // The first level serves as the model for the rest, so the scalar level must
                    // stand first in levels.
                    if (k == 0) {
                        expected = std::move(pixels);
                    } else {
                        ASSERT_EQ(pixels, expected)
                            << "sequence " << sequence << ", frame " << frame << ", level " << int(levels[k])
                            << (cached ? ", cached" : ", direct");
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace qm::renderer

namespace qm::renderer {
namespace {

// SSE4.1 is tested first: AVX2 counts only with SSE4.1 and the AVX state saved.
TEST(ProcessorLevel, SseFourOneIsTestedFirst) {
    struct Case {
        bool sse41, avx2, os_saves_avx;
        SimdLevel level;
    };
    // The second row has AVX2 and its saved state but no SSE4.1 and still gives Scalar. The fourth
    // has both instruction sets without the saved state and falls back to Sse41.
    const Case cases[] = {
        {false, false, false, SimdLevel::Scalar}, {false, true, true, SimdLevel::Scalar},
        {true, false, true, SimdLevel::Sse41},    {true, true, false, SimdLevel::Sse41},
        {true, true, true, SimdLevel::Avx2},
    };
    for (const Case& c : cases) {
        // EXPECT and not ASSERT, so one wrong row does not hide the others; the three flags are
        // printed as digits, such as 110.
        EXPECT_EQ(simd_level_for(c.sse41, c.avx2, c.os_saves_avx), c.level)
            << c.sse41 << c.avx2 << c.os_saves_avx;
    }
}

} // namespace
} // namespace qm::renderer
