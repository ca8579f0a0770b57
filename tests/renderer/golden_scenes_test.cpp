// Golden images of small synthetic scenes, one per family of paths (flat, gradient,
// textured, merged quads, the large rasteriser). A CPU renderer is deterministic, so each
// picture must match to the bit: its hash is kept here and the picture itself, over black
// as the window shows it, in golden/<name>.png for a person to look at.
//
// To redraw the pictures after a deliberate change: QM_RENDERER_UPDATE_GOLDEN=1 runs the
// test, writes the PNG files and prints the new hashes to paste below.
#include "renderer/mesh_loop.h"

#include "raster_fixtures.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace qm::renderer {
namespace {

using test::append_quad;
using test::Canvas;
using test::prepared;
using test::rgba;

// Each scene is drawn on a canvas of this size, and the clip in draw repeats it as the literals 64
// and 48. Change them together, and expect new hashes and pictures for all the scenes.
constexpr std::uint64_t scene_width = 64;
constexpr std::uint64_t scene_height = 48;

const TextureId white_id{TextureKind::Managed, 0};
const TextureId checker_id{TextureKind::User, 1};
const TextureId atlas_id{TextureKind::User, 2};

// Builds the textures from plain arithmetic, with no random numbers and no files, so that each run
// samples the same texels. A change to one texel formula alters the hash of each scene whose
// visible pixels sample it.
TextureStore scene_textures() {
    TextureStore store;
    std::vector<std::uint32_t> checker(8 * 8);
    for (std::uint32_t i = 0; i < checker.size(); ++i) {
        // Halving column and row first makes squares of 2 x 2 texels. Texel 2 (column 2, row 0)
        // gives 1 + 0, so light; texel 18 (column 2, row 2) gives 1 + 1 = 2, so dark again.
        const bool dark = ((i % 8) / 2 + (i / 8) / 2) % 2 == 0;
        checker[i] = dark ? rgba(20, 40, 120, 255) : rgba(230, 200, 60, 200);
    }
    // A 16 x 16 "glyph atlas": white coverage in alpha, premultiplied.
    std::vector<std::uint32_t> atlas(16 * 16);
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            // Both diagonals and a scattered lattice get full coverage; the other texels stay in
            // 0..63. At x = 5, y = 0 the sum is 185, a multiple of 5, so 255; at x = 3, y = 2 it
            // is 133, so the texel gets 3 * 2 = 6.
            const std::uint32_t coverage =
                ((x * 37 + y * 11) % 5 == 0 || x == y || x + y == 15) ? 255 : (x * y) % 64;
            atlas[y * 16 + x] = rgba(coverage, coverage, coverage, coverage);
        }
    }
    // The textured scene depends on these options: the checker has to repeat outside 0..1 and be
    // filtered bilinearly, the atlas has to be sampled to the nearest texel.
    const std::vector<TextureSetEntry> set{
        test::whole_image(white_id, 1, 1, {0xFFFFFFFFu}),
        test::whole_image(checker_id, 8, 8, checker, TextureOptions{1, 1, 1, 0}),
        test::whole_image(atlas_id, 16, 16, atlas, TextureOptions{0, 0, 0, 0}),
    };
    apply_texture_updates(store, false, set);
    return store;
}

// Gathers shapes into one vertex list and one index list. Overlapping shapes show the order in
// which they were added, so a background has to come first. All shapes of one builder share the
// texture given to build.
struct MeshBuilder {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;

    void triangle(MeshVertex a, MeshVertex b, MeshVertex c) {
        // Taken before the insertion, so that it is the index of a. With four vertices already
        // present the new triangle becomes 4, 5, 6.
        const auto base = static_cast<std::uint32_t>(vertices.size());
        vertices.insert(vertices.end(), {a, b, c});
        indices.insert(indices.end(), {base, base + 1, base + 2});
    }
    // With the default texture coordinates all four corners name the same point of the texture,
    // which makes the quad a flat-texel shape. Pass coordinates to have it textured.
    void quad(float x0, float y0, float x1, float y1, std::uint32_t color, float u0 = 0, float v0 = 0,
              float u1 = 0, float v1 = 0) {
        append_quad(vertices, indices, x0, y0, x1, y1, color, u0, v0, u1, v1);
    }
    PreparedMesh build(TextureId texture) const { return prepared(vertices, indices, texture); }
};

using Rasterize = decltype(&rasterize_mesh);

// Draws on top of what the canvas already holds, so the order of calls is part of the picture. The
// clip is the whole canvas and the offset is zero; the two final flags turn on flat-texel
// detection and quad merging.
void draw(const TextureStore& store, Canvas& canvas, const PreparedMesh& mesh,
          Rasterize rasterize = rasterize_mesh) {
    rasterize(SimdLevel::Scalar, store, canvas.target(), ClipRect{0, 0, 64, 48}, mesh, 0, 0, true, true);
}

// Shared by flat_scene and large_scene, which differ in the rasteriser passed in. Moving a shape
// here therefore changes two hashes and two pictures.
void flat_meshes(const TextureStore& store, Canvas& canvas, Rasterize rasterize) {
    MeshBuilder mesh;
    mesh.quad(2, 2, 62, 46, rgba(30, 30, 36, 255));
    // Corners off the pixel grid, so the picture also pins down which partly covered border pixels
    // are drawn.
    mesh.quad(6.5f, 5.5f, 30.25f, 20.75f, rgba(0, 90, 140, 180));
    const std::uint32_t red = rgba(200, 60, 70, 255);
    mesh.triangle({10, 40, 0, 0, red}, {34, 8, 0, 0, red}, {58, 38, 0, 0, red});
    // Half transparent and drawn after the red triangle, so the overlap shows blending over an
    // opaque colour as well as over the panel.
    mesh.triangle({40, 4, 0, 0, rgba(0, 100, 0, 128)}, {63, 24, 0, 0, rgba(0, 100, 0, 128)},
                  {20, 30, 0, 0, rgba(0, 100, 0, 128)});
    mesh.quad(44, 30, 60, 44, rgba(40, 40, 0, 0)); // alpha 0: adds light
    draw(store, canvas, mesh.build(white_id), rasterize);
}

void gradient_meshes(const TextureStore& store, Canvas& canvas, Rasterize rasterize) {
    MeshBuilder flat_texel;
    flat_texel.triangle({1, 1, 0, 0, rgba(255, 0, 0, 255)}, {63, 1, 0, 0, rgba(0, 255, 0, 255)},
                        {1, 47, 0, 0, rgba(0, 0, 255, 255)});
    // Premultiplied greys running from alpha 0 to alpha 255: the triangle fades from leaving the
    // background alone to covering it with white, so interpolation of alpha shows too.
    flat_texel.triangle({63, 4, 0, 0, rgba(0, 0, 0, 0)}, {63, 47, 0, 0, rgba(128, 128, 128, 128)},
                        {8, 47, 0, 0, rgba(255, 255, 255, 255)});
    draw(store, canvas, flat_texel.build(white_id), rasterize);
    // Varying colours and texture coordinates: the general kernel.
    MeshBuilder general;
    general.triangle({12, 12, 0, 0, rgba(255, 255, 255, 255)}, {52, 20, 1, 0, rgba(255, 128, 0, 255)},
                     {24, 44, 0.5f, 1, rgba(0, 64, 128, 160)});
    draw(store, canvas, general.build(checker_id), rasterize);
}

Canvas flat_scene() {
    Canvas canvas(scene_width, scene_height);
    flat_meshes(scene_textures(), canvas, rasterize_mesh);
    return canvas;
}

Canvas gradient_scene() {
    Canvas canvas(scene_width, scene_height);
    gradient_meshes(scene_textures(), canvas, rasterize_mesh);
    return canvas;
}

Canvas textured_scene() {
    const TextureStore store = scene_textures();
    Canvas canvas(scene_width, scene_height);
    // The quad below spans 32 x 24 pixels for 3 x 2.25 repeats, so one repeat takes 32 / 3 = 10.67
    // pixels both ways and the checker's squares stay square.
    MeshBuilder repeat;
    // Bilinear, repeated three times across, flat colour so the quad merges.
    repeat.quad(2, 2, 34, 26, rgba(255, 255, 255, 255), 0, 0, 3, 2.25f);
    // A rotated square: not a rectangle, so its triangles are walked.
    const std::uint32_t tint = rgba(255, 200, 255, 255);
    // Both triangles give the shared edge from (46, 4) to (46, 36) the same coordinates, so the
    // pattern runs on across it. Coordinates from -0.5 to 1.5 also exercise repeating below zero.
    repeat.triangle({46, 4, -0.5f, -0.5f, tint}, {62, 20, 1.5f, -0.5f, tint}, {46, 36, 1.5f, 1.5f, tint});
    repeat.triangle({46, 4, -0.5f, -0.5f, tint}, {46, 36, 1.5f, 1.5f, tint}, {30, 20, -0.5f, 1.5f, tint});
    draw(store, canvas, repeat.build(checker_id));
    // Nearest sampling of the atlas, magnified 2.5 times.
    MeshBuilder magnified;
    // 40 pixels show 16 texels and 19 pixels show 0.475 * 16 = 7.6 texels, which is 2.5 pixels per
    // texel in both directions.
    magnified.quad(4, 28, 44, 47, rgba(255, 255, 255, 255), 0, 0, 1, 0.475f);
    draw(store, canvas, magnified.build(atlas_id));
    return canvas;
}

Canvas merged_quads_scene() {
    const TextureStore store = scene_textures();
    Canvas canvas(scene_width, scene_height);
    MeshBuilder panels;
    panels.quad(0, 0, 64, 48, rgba(24, 24, 28, 255));           // fill_rect
    panels.quad(3.5f, 3.5f, 60.5f, 14.5f, rgba(60, 0, 0, 100)); // blend_rect
    draw(store, canvas, panels.build(white_id));
    // "Glyphs": atlas cells copied one texel per pixel (the direct path), tinted.
    MeshBuilder glyphs;
    const float t = 1.0f / 16;
    for (int i = 0; i < 6; ++i) {
        const float x = 4.0f + 9.0f * i;
        // Cells are 8 x 10 texels on 8 x 10 pixels. For i = 5 the cell starts at column 8 and row
        // 6 and ends at 16 and 16, exactly the atlas edge. A larger row step would carry the last
        // cell past it.
        glyphs.quad(x, 20, x + 8, 30, rgba(255, 220, 120, 255), (i % 2) * 8 * t, (i % 3) * 3 * t,
                    ((i % 2) * 8 + 8) * t, ((i % 3) * 3 + 10) * t);
    }
    // The same glyph scaled off one texel per pixel: sampled per pixel.
    glyphs.quad(4, 32, 21, 46, rgba(120, 200, 255, 255), 0, 0, 8 * t, 10 * t);
    // The scaled glyph puts 8 x 10 texels on 17 x 14 pixels, so neither direction is one to one.
    // It shares this mesh with the six direct glyphs, so the choice of path has to be made quad by
    // quad.
    draw(store, canvas, glyphs.build(atlas_id));
    return canvas;
}

// Stacks the flat and the gradient shapes on one canvas, so its picture equals neither of the
// smaller scenes and needs a hash of its own.
Canvas large_scene() {
    const TextureStore store = scene_textures();
    Canvas canvas(scene_width, scene_height);
    flat_meshes(store, canvas, rasterize_mesh_large);
    gradient_meshes(store, canvas, rasterize_mesh_large);
    return canvas;
}

// 64-bit FNV-1a over the pixel bytes. Bytes are taken by shifting, lowest first, so the result
// does not depend on the byte order of the machine. Alpha is hashed too, although the PNG leaves
// it out.
std::uint64_t fnv1a(const std::vector<std::uint32_t>& pixels) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::uint32_t pixel : pixels) {
        for (int k = 0; k < 4; ++k) {
            // The exclusive or comes before the multiplication, as the 1a variant requires; the
            // unsigned product wraps modulo 2 to the 64.
            hash = (hash ^ ((pixel >> (8 * k)) & 0xFF)) * 0x100000001B3ull;
        }
    }
    return hash;
}

// The picture as the window shows it: premultiplied colour over black, alpha dropped.
std::vector<unsigned char> over_black(const Canvas& canvas) {
    std::vector<unsigned char> rgb;
    for (const std::uint32_t pixel : canvas.pixels) {
        // Over black a premultiplied colour keeps its bytes, so no arithmetic is needed. Each cast
        // keeps the low 8 bits: 0x80402010 becomes 0x10, 0x20, 0x40.
        rgb.insert(rgb.end(), {static_cast<unsigned char>(pixel), static_cast<unsigned char>(pixel >> 8),
                               static_cast<unsigned char>(pixel >> 16)});
    }
    return rgb;
}

struct Scene {
    const char* name;
    // Held as a function, so that a scene is drawn when its test runs and not while the table is
    // set up.
    std::function<Canvas()> draw;
    std::uint64_t hash;
};

// A name serves both as the PNG file name and as the suffix of the test name. It must be unique,
// and GoogleTest accepts only letters, digits and underscores in it.
const Scene scenes[] = {
    {"flat", flat_scene, 0xD1B4847171D59F1Dull},
    {"gradient", gradient_scene, 0x7B49E2B6EB3228A9ull},
    {"textured", textured_scene, 0x55C0511D4D3375DFull},
    {"merged_quads", merged_quads_scene, 0x77F520BC4DB169CCull},
    {"large", large_scene, 0x237E12C6F7B33D42ull},
};

class GoldenScene : public testing::TestWithParam<Scene> {};

TEST_P(GoldenScene, MatchesItsHashAndItsPicture) {
    const Scene& scene = GetParam();
    const Canvas canvas = scene.draw();
    const std::string path = std::string(QM_RENDERER_GOLDEN_DIR) + "/" + scene.name + ".png";
    const std::vector<unsigned char> rgb = over_black(canvas);
    // Only the presence of the variable counts: setting it to 0 also redraws. This branch returns
    // before the comparisons, so a redrawing run says nothing about the old hashes.
    if (std::getenv("QM_RENDERER_UPDATE_GOLDEN") != nullptr) {
        ASSERT_NE(stbi_write_png(path.c_str(), static_cast<int>(canvas.width),
                                 static_cast<int>(canvas.height), 3, rgb.data(),
                                 static_cast<int>(canvas.width * 3)),
                  0);
        std::printf("%s: 0x%016llXull\n", scene.name, static_cast<unsigned long long>(fnv1a(canvas.pixels)));
        return;
    }
    // Not fatal, so after a wrong hash the picture is still compared. If only the hash fails, the
    // difference is in the alpha bytes, which the picture does not hold.
    EXPECT_EQ(fnv1a(canvas.pixels), scene.hash) << scene.name;
    int width = 0, height = 0, channels = 0;
    // The final 3 asks for three bytes per pixel whatever the file stores; channels receives the
    // file's own count and is not used.
    unsigned char* picture = stbi_load(path.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(picture, nullptr) << path;
    // Copied by the file's own dimensions, so a picture of another size is read within its bounds
    // and then fails the checks below. Widening width first keeps the product out of int.
    const std::vector<unsigned char> stored(picture, picture + std::size_t(width) * height * 3);
    stbi_image_free(picture);
    EXPECT_EQ(width, static_cast<int>(canvas.width));
    EXPECT_EQ(height, static_cast<int>(canvas.height));
    // Comparing inside EXPECT_TRUE keeps two long byte lists out of the failure message.
    EXPECT_TRUE(stored == rgb) << path << " differs from the drawn picture";
}

INSTANTIATE_TEST_SUITE_P(Renderer, GoldenScene, testing::ValuesIn(scenes),
                         [](const testing::TestParamInfo<Scene>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace qm::renderer
