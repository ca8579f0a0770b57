// Scalar baseline of the renderer: the span blend by length and alpha class, the texel row,
// the edge walk, and a whole synthetic frame of UI-like meshes at 1180 x 740. The vector
// levels are measured against these figures.
#include "renderer/mesh_loop.h"
#include "renderer/pixel_blend.h"
#include "renderer/rect_fast_paths.h"
#include "renderer/triangle_setup.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace qm::renderer {
namespace {

// Red goes in the lowest byte and alpha in the highest: rgba(40, 50, 60, 0) is 0x003C3228.
// Channels are not masked, so each must stay within 0 to 255 or it spills into the next one.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// A fixed seed gives std::mt19937 the same sequence everywhere, so runs blend identical data and
// their times can be compared.
std::vector<std::uint32_t> random_pixels(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint32_t> pixels(count);
    for (auto& pixel : pixels) {
        pixel = random();
    }
    return pixels;
}

// Arguments: run length, source alpha (0: additive, 255: opaque, other: blended).
void BM_BlendSpan(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    const auto alpha = static_cast<std::uint32_t>(state.range(1));
    std::vector<std::uint32_t> pixels = random_pixels(length, 1);
    // Only the top byte varies between alpha classes; the colour bytes stay 0x3C3228, so alpha 0
    // still has something to add.
    const std::uint32_t color = rgba(40, 50, 60, 0) | (alpha << 24);
    // The pixels are not refilled between iterations: each pass blends over the result of the
    // last, which keeps a refill out of the measured time.
    for (auto _ : state) {
        blend_span(color, pixels.data(), length);
        // Letting the pointer escape and then clobbering memory makes the compiler treat the
        // pixels as read, so it cannot drop the blend.
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    // One item is one pixel, which makes throughput comparable across run lengths.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(length));
}
// The first list feeds range(0) and the second range(1), giving 12 combinations; 1180 is a full
// row of the synthetic frame.
BENCHMARK(BM_BlendSpan)->ArgsProduct({{1, 8, 64, 1180}, {0, 128, 255}});

// Seeds 2 and 3 differ so that the texels and the pixels under them are unrelated.
void BM_BlendTexelRow(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint32_t> texels = random_pixels(length, 2);
    std::vector<std::uint32_t> pixels = random_pixels(length, 3);
    for (auto _ : state) {
        blend_texel_row(texels.data(), length, rgba(255, 220, 180, 255), pixels.data(), length);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(length));
}
BENCHMARK(BM_BlendTexelRow)->Arg(8)->Arg(64)->Arg(1180);

// Set-up and row walk of one triangle of the given size, without shading: the spans only.
void BM_EdgeWalk(benchmark::State& state) {
    const auto size = static_cast<float>(state.range(0));
    const IntegerClip clip{0, 0, 1180, 740};
    // Fractional corners keep the vertices off whole pixels. Size 100 gives (10.3, 12.7), (110.3,
    // 42.7) and (50.3, 112.7); even size 600 ends at 612.7, inside the clip, so no row is cut. The
    // order is clockwise by the test in Builder::triangle.
    const std::array<Vec2, 3> positions{Vec2{10.3f, 12.7f}, Vec2{10.3f + size, 12.7f + size * 0.3f},
                                        Vec2{10.3f + size * 0.4f, 12.7f + size}};
    std::uint64_t covered = 0;
    for (auto _ : state) {
        const auto setup = setup_triangle(clip, positions);
        // The set-up result is dereferenced unchecked, so the positions must be ones that yield a
        // triangle. The running sum of span widths exists only to keep the walk from being
        // optimised away.
        walk_rows(*setup, [&](std::int64_t, const RowSpan& span) {
            if (span.present) {
                covered += span.end - span.start;
            }
        });
        benchmark::DoNotOptimize(covered);
    }
    // Set up again after the loop, so that reading the row range adds nothing to the timing.
    state.counters["rows"] =
        static_cast<double>(setup_triangle(clip, positions)->y1 - setup_triangle(clip, positions)->y0);
}
BENCHMARK(BM_EdgeWalk)->Arg(12)->Arg(100)->Arg(600);

// A frame like the program's: a font atlas whose white texel the flat shapes sample, glyph
// quads mapped one texel per pixel, rounded panels with anti-aliased fringes, buttons, and
// a scaled image.
struct UiFrame {
    TextureStore textures;
    // Drawn in this order, so later meshes land on top of earlier ones.
    std::vector<PreparedMesh> meshes;
};

constexpr TextureId font_atlas{TextureKind::Managed, 0};
constexpr TextureId banner{TextureKind::User, 1};
constexpr float atlas_width = 512;
constexpr float atlas_height = 128;
// The centre of texel (1, 1), inside the 4 x 4 white block that make_ui_frame writes. Its direct
// neighbours are white too, so filtering between texels would still return white. Keep the block
// and these coordinates in step.
constexpr float white_u = 1.5f / atlas_width;
constexpr float white_v = 1.5f / atlas_height;

struct Builder {
    PreparedMesh mesh;

    // Returns the new vertex's index. Consecutive calls give consecutive indices, which
    // rounded_rect relies on when it addresses its rings by offset.
    std::uint32_t vertex(float x, float y, float u, float v, std::uint32_t color) {
        mesh.vertices.push_back({x, y, u, v, color});
        return static_cast<std::uint32_t>(mesh.vertices.size() - 1);
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // Wound clockwise, as mesh preparation leaves every triangle.
        const MeshVertex& p = mesh.vertices[a];
        const MeshVertex& q = mesh.vertices[b];
        const MeshVertex& r = mesh.vertices[c];
        // With y pointing down, a cross product of zero or more means clockwise. (0,0), (10,0),
        // (10,10) gives 100 and keeps its order; with the last two swapped it gives -100, and b
        // and c trade places.
        const bool clockwise = (q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y) >= 0;
        mesh.indices.insert(mesh.indices.end(), {a, clockwise ? b : c, clockwise ? c : b});
    }
    // Without texture coordinates all four corners sample the white texel, so the quad is filled
    // with the plain vertex colour. The two triangles share the diagonal from a to c.
    void quad(float x0, float y0, float x1, float y1, std::uint32_t color, float u0 = white_u,
              float v0 = white_v, float u1 = white_u, float v1 = white_v) {
        const std::uint32_t a = vertex(x0, y0, u0, v0, color);
        const std::uint32_t b = vertex(x1, y0, u1, v0, color);
        const std::uint32_t c = vertex(x1, y1, u1, v1, color);
        const std::uint32_t d = vertex(x0, y1, u0, v1, color);
        triangle(a, b, c);
        triangle(a, c, d);
    }
    // A filled rounded rectangle: a fan over its outline, and a one-pixel fringe that fades
    // to transparent, as the toolkit's anti-aliased fill does.
    void rounded_rect(float x0, float y0, float x1, float y1, float radius, std::uint32_t color) {
        std::vector<Vec2> outline;
        // Top right, bottom right, bottom left, top left: the order must match the quarter turns
        // of the angle below, or the arcs would bulge the wrong way.
        const float centres[4][2] = {{x1 - radius, y0 + radius},
                                     {x1 - radius, y1 - radius},
                                     {x0 + radius, y1 - radius},
                                     {x0 + radius, y0 + radius}};
        for (int corner = 0; corner < 4; ++corner) {
            for (int step = 0; step <= 6; ++step) {
                // Corner 0 sweeps from -90 to 0 degrees, corner 1 from 0 to 90, and so on; corner
                // 1, step 3 is 45 degrees. Both ends of each arc are included, so the straight
                // sides are the gaps between arcs, and the outline has 28 points.
                const float angle = (corner - 1 + step / 6.0f) * 1.5707964f;
                outline.push_back({centres[corner][0] + radius * std::cos(angle),
                                   centres[corner][1] + radius * std::sin(angle)});
            }
        }
        const std::uint32_t transparent = 0; // premultiplied: alpha 0 means no colour either
        const std::uint32_t centre = vertex((x0 + x1) / 2, (y0 + y1) / 2, white_u, white_v, color);
        // Taken after the centre is added and before the outline, so first + i is outline point i.
        const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
        for (const Vec2& point : outline) {
            vertex(point.x, point.y, white_u, white_v, color);
        }
        const auto ring = static_cast<std::uint32_t>(outline.size());
        for (std::uint32_t i = 0; i < ring; ++i) {
            // The modulo closes the ring: point 27 connects back to point 0.
            triangle(centre, first + i, first + (i + 1) % ring);
        }
        const auto outer = static_cast<std::uint32_t>(mesh.vertices.size());
        for (const Vec2& point : outline) {
            const float dx = point.x - (x0 + x1) / 2;
            const float dy = point.y - (y0 + y1) / 2;
            const float length = std::sqrt(dx * dx + dy * dy);
            // Each outer point lies one pixel further along the ray from the rectangle's centre.
            // An outline point on that centre would divide by zero, so the rectangle needs a real
            // size.
            vertex(point.x + dx / length, point.y + dy / length, white_u, white_v, transparent);
        }
        for (std::uint32_t i = 0; i < ring; ++i) {
            const std::uint32_t next = (i + 1) % ring;
            // Two triangles per outline segment bridge the coloured ring and the transparent one.
            // With the fan, a rectangle comes to 57 vertices and 84 triangles.
            triangle(first + i, outer + i, outer + next);
            triangle(first + i, outer + next, first + next);
        }
    }
    // A line of glyphs: 7 x 13 texel cells of the atlas on whole pixels.
    void text(float x, float y, int glyphs, std::uint32_t color, unsigned seed) {
        for (int i = 0; i < glyphs; ++i) {
            // Picks one of 64 cells, laid out 16 across and 4 down. Seed 1, glyph 0 gives cell 31:
            // column 15, row 1, so its texels start at (113, 21). Starting at texel 8 keeps glyphs
            // clear of the white block.
            const unsigned cell = (seed * 31 + static_cast<unsigned>(i) * 17) % 64;
            const float u0 = (8.0f + 7.0f * (cell % 16)) / atlas_width;
            const float v0 = (8.0f + 13.0f * (cell / 16)) / atlas_height;
            if (cell % 7 != 0) { // some glyphs are spaces
                quad(x + 7.0f * i, y, x + 7.0f * i + 7, y + 13, color, u0, v0, u0 + 7 / atlas_width,
                     v0 + 13 / atlas_height);
            }
        }
    }
};

UiFrame make_ui_frame() {
    UiFrame frame;
    std::vector<std::uint32_t> atlas(static_cast<std::size_t>(atlas_width * atlas_height));
    std::mt19937 random(5);
    for (auto& texel : atlas) {
        // About a third of the texels get a random coverage. All four channels carry the same
        // value, which is premultiplied white.
        const std::uint32_t coverage = (random() % 3 == 0) ? random() % 256 : 0;
        texel = rgba(coverage, coverage, coverage, coverage);
    }
    // Must follow the random fill, which would otherwise overwrite the white texels that flat
    // shapes sample.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            atlas[static_cast<std::size_t>(y * atlas_width + x)] = 0xFFFFFFFFu;
        }
    }
    std::vector<std::uint32_t> image(300 * 150);
    for (auto& texel : image) {
        // Forces alpha to 255, so the banner is fully opaque.
        texel = random() | 0xFF000000u;
    }
    const std::vector<TextureSetEntry> set{
        TextureSetEntry{font_atlas, std::nullopt, std::make_shared<ColorImage>(ColorImage{512, 128, atlas}),
                        TextureOptions{1, 1, 0, 0}},
        TextureSetEntry{banner, std::nullopt, std::make_shared<ColorImage>(ColorImage{300, 150, image}),
                        TextureOptions{1, 1, 0, 0}},
    };
    apply_texture_updates(frame.textures, true, set);

    Builder background;
    background.quad(0, 0, 1180, 740, rgba(18, 18, 24, 255));
    background.quad(0, 0, 1180, 44, rgba(28, 28, 36, 255));
    background.text(16, 15, 48, rgba(235, 235, 240, 255), 1);
    background.quad(0, 700, 1180, 740, rgba(28, 28, 36, 255));
    background.text(16, 713, 90, rgba(160, 160, 170, 255), 2);
    frame.meshes.push_back(std::move(background.mesh));

    for (int card = 0; card < 3; ++card) {
        // Cards start at x = 40, 420 and 800; the last ends at 1150, within the 1180-pixel frame.
        const float x = 40.0f + 380.0f * card;
        Builder panel;
        panel.rounded_rect(x, 80, x + 350, 640, 12, rgba(36, 36, 46, 255));
        panel.rounded_rect(x + 20, 580, x + 330, 620, 8, rgba(150, 40, 50, 230));
        panel.text(x + 110, 594, 13, rgba(255, 255, 255, 255), 3);
        for (int line = 0; line < 14; ++line) {
            // The seed differs for every line of every card, so the lines do not repeat one glyph
            // pattern.
            panel.text(x + 20, 290.0f + 18.0f * line, 44, rgba(200, 200, 210, 255),
                       static_cast<unsigned>(card * 20 + line));
        }
        frame.meshes.push_back(std::move(panel.mesh));
        // A mesh carries a single texture, so the picture needs its own, added after the panel it
        // covers. The 300 x 150 image is stretched over 310 x 160 pixels, so it is not a
        // one-to-one copy.
        Builder picture;
        picture.quad(x + 20, 100, x + 330, 260, rgba(255, 255, 255, 255), 0, 0, 1, 1);
        picture.mesh.texture = banner;
        frame.meshes.push_back(std::move(picture.mesh));
    }
    return frame;
}

void BM_UiFrame(benchmark::State& state) {
    // Building the frame and its textures stays outside the loop; only clearing and rasterizing
    // are timed.
    const UiFrame frame = make_ui_frame();
    std::vector<std::uint32_t> pixels(1180 * 740);
    const RasterTarget target = make_raster_target(pixels.data(), pixels.size(), 1180, 740);
    std::size_t vertices = 0;
    for (const PreparedMesh& mesh : frame.meshes) {
        vertices += mesh.vertices.size();
    }
    for (auto _ : state) {
        // Starts each iteration from the same empty surface, so no frame blends over the previous
        // one.
        std::fill(pixels.begin(), pixels.end(), 0);
        for (const PreparedMesh& mesh : frame.meshes) {
            // The level is fixed to Scalar, so the baseline does not depend on the processor's
            // vector support.
            rasterize_mesh(SimdLevel::Scalar, frame.textures, target, ClipRect{0, 0, 1180, 740}, mesh, 0, 0,
                           true, true);
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_UiFrame)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qm::renderer

BENCHMARK_MAIN();
