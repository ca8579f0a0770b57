// The mesh loop: every pixel covered exactly once by meshes that tile an area, through every
// kind of triangle, both rasterisers and every option; classification, merging and the
// limits of hostile input.
#include "renderer/mesh_loop.h"

#include "raster_fixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

namespace qm::renderer {
namespace {

using test::Canvas;
using test::prepared;
using test::rgba;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The tests fill this by position, as in {true, true, false}, so reordering the fields would
// silently change what they run.
struct Options {
    bool detect_flat_texel;
    bool merge_quads;
    bool large;

    // Labels failure messages: {true, false, true} gives "large detect".
    std::string name() const {
        return std::string(large ? "large" : "standard") + (detect_flat_texel ? " detect" : "") +
               (merge_quads ? " merge" : "");
    }
};

// All eight combinations of the three switches, so a loop over this table reaches both rasterisers
// with each shortcut on and off.
const Options all_options[] = {
    {false, false, false}, {false, true, false}, {true, false, false}, {true, true, false},
    {false, false, true},  {false, true, true},  {true, false, true},  {true, true, true},
};

// The default clip is far larger than the canvases here, which leaves the bounds of the target as
// the only limit. Tests that study clipping pass their own.
void draw(const TextureStore& store, Canvas& canvas, const PreparedMesh& mesh, const Options& options,
          ClipRect clip = {0, 0, 1e9f, 1e9f}, float off_x = 0, float off_y = 0) {
    const auto rasterize = options.large ? rasterize_mesh_large : rasterize_mesh;
    rasterize(SimdLevel::Scalar, store, canvas.target(), clip, mesh, off_x, off_y, options.detect_flat_texel,
              options.merge_quads);
}

// How a tiling mesh is shaded. Every variant adds exactly 1 to byte 0 of each pixel it
// covers (a colour of alpha 0 adds itself), so byte 0 counts the coverage.
struct Shading {
    const char* name;
    bool varying_uv;    // texture coordinates follow the position (else all 0: a flat texel)
    bool varying_color; // byte 1 of the vertex colours differs (else all colours are equal)
};

// Other tests pick entries by index: 0 as the flat one and 3 as the one where both vary. Keep
// those two in place when adding more.
const Shading all_shadings[] = {{"flat", false, false},
                                {"textured", true, false},
                                {"coloured", false, true},
                                {"textured coloured", true, true}};

// All vertices carry 1 in byte 0, so interpolation leaves it at 1, and alpha 0 makes overlapping
// triangles add up: on a blank canvas a gap reads 0 and a doubled pixel 2. The salt only spreads
// byte 1; salt 7 gives 259 & 0xFF = 3.
MeshVertex counting_vertex(float x, float y, const Shading& shading, std::uint32_t salt, float width,
                           float height) {
    const std::uint32_t color = rgba(1, shading.varying_color ? (salt * 37) & 0xFF : 0, 0, 0);
    return shading.varying_uv ? MeshVertex{x, y, x / width, y / height, color}
                              : MeshVertex{x, y, 0, 0, color};
}

// A white texture: sampled anywhere, with either filter, it leaves the colour unchanged.
TextureStore white_bilinear() {
    return test::store_with(4, 4, std::vector<std::uint32_t>(16, 0xFFFFFFFFu), TextureOptions{1, 1, 0, 0});
}

// A failed ASSERT leaves only this helper, so the calling test goes on with its other combinations
// and each reports its first wrong pixel. Only byte 0 is looked at, because byte 1 may hold an
// interpolated colour.
void expect_covered_once(const Canvas& canvas, const std::string& what) {
    for (std::uint64_t y = 0; y < canvas.height; ++y) {
        for (std::uint64_t x = 0; x < canvas.width; ++x) {
            ASSERT_EQ(canvas.at(x, y) & 0xFF, 1u) << what << " at " << x << "," << y;
        }
    }
}

constexpr std::uint64_t W = 53;
constexpr std::uint64_t H = 41;

// Rectangles of uneven sizes, each two triangles sharing a diagonal.
PreparedMesh quad_grid(const Shading& shading) {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    // The lists end in the values of W and H and must follow them. The edges at x = 13.5 and y =
    // 0.5 run through pixel centres, and one column is only a quarter pixel wide; such pixels must
    // still go to exactly one of the neighbours.
    const float xs[] = {0, 7.25f, 13.5f, 13.75f, 30.1f, 41, 53};
    const float ys[] = {0, 0.5f, 9.3f, 20, 33.7f, 41};
    std::uint32_t salt = 0;
    for (std::size_t j = 0; j + 1 < std::size(ys); ++j) {
        for (std::size_t i = 0; i + 1 < std::size(xs); ++i) {
            // Each cell has four vertices of its own. Neighbours still meet without a gap, because
            // their corners are read from the same array entries.
            const auto base = static_cast<std::uint32_t>(vertices.size());
            for (const auto& [x, y] :
                 {std::pair{xs[i], ys[j]}, {xs[i + 1], ys[j]}, {xs[i + 1], ys[j + 1]}, {xs[i], ys[j + 1]}}) {
                vertices.push_back(counting_vertex(x, y, shading, ++salt, W, H));
            }
            // Corners go round from the upper left, so the triangles 0, 1, 2 and 0, 2, 3 share the
            // diagonal from corner 0 to corner 2.
            for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) {
                indices.push_back(base + k);
            }
        }
    }
    return prepared(vertices, indices);
}

// Triangles from one inner point to points all along the border.
PreparedMesh border_fan(const Shading& shading) {
    // The inner point has to be vertex 0: the ring is counted and indexed below on the assumption
    // that it starts at 1.
    std::vector<MeshVertex> vertices{counting_vertex(19.3f, 25.7f, shading, 0, W, H)};
    // A fixed seed makes runs repeatable on one standard library. The distribution's exact values
    // may differ between libraries, which does no harm, since the test asks for coverage and not
    // for given positions.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> step(0.3f, 6.0f);
    const auto along = [&](float from_x, float from_y, float to_x, float to_y, float length) {
        // Starts exactly on the side's first corner and stops short of its last one, which the
        // next side adds. The corners therefore appear once each, and no area is cut off at them.
        for (float t = 0; t < length; t += step(random)) {
            vertices.push_back(counting_vertex(from_x + (to_x - from_x) * t / length,
                                               from_y + (to_y - from_y) * t / length, shading,
                                               static_cast<std::uint32_t>(vertices.size()), W, H));
        }
    };
    // The sides must follow one another round the border, since neighbouring ring vertices become
    // one triangle.
    along(0, 0, W, 0, W);
    along(W, 0, W, H, H);
    along(W, H, 0, H, W);
    along(0, H, 0, 0, H);
    std::vector<std::uint32_t> indices;
    const auto ring = static_cast<std::uint32_t>(vertices.size() - 1);
    for (std::uint32_t i = 0; i < ring; ++i) {
        // The remainder closes the fan. With a ring of 40, i = 39 gives 0, 40, 1, which joins the
        // last border point to the first.
        indices.insert(indices.end(), {0, 1 + i, 1 + (i + 1) % ring});
    }
    return prepared(vertices, indices);
}

// A grid whose inner vertices are moved at random, each cell cut along a random diagonal.
PreparedMesh jittered_grid(const Shading& shading, unsigned seed) {
    constexpr int columns = 9;
    constexpr int rows = 7;
    std::mt19937 random(seed);
    // In units of a cell, a vertex moves at most 0.2 each way, so neighbours in a row stay at
    // least 0.6 apart horizontally. Cells remain convex, and either diagonal cuts them into two
    // triangles that do not overlap. A much larger range could fold cells and cover pixels twice.
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    std::vector<MeshVertex> vertices;
    const float cell_w = static_cast<float>(W) / columns;
    const float cell_h = static_cast<float>(H) / rows;
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= columns; ++i) {
            float x = i * cell_w;
            float y = j * cell_h;
            // The outer columns keep their x and the outer rows their y, so border vertices only
            // slide along the border and the mesh still fills the whole area.
            if (i > 0 && i < columns) {
                x += jitter(random) * cell_w;
            }
            if (j > 0 && j < rows) {
                y += jitter(random) * cell_h;
            }
            // columns * cell_w may miss W by a rounding error, so the last column is set to it
            // exactly; the last row is treated alike.
            if (i == columns) {
                x = W;
            }
            if (j == rows) {
                y = H;
            }
            vertices.push_back(
                counting_vertex(x, y, shading, static_cast<std::uint32_t>(vertices.size()), W, H));
        }
    }
    std::vector<std::uint32_t> indices;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            // Relies on the vertices having been pushed row by row, with one more vertex than
            // cells in a row: at(2, 3) is 3 * 10 + 2 = 32.
            const auto at = [](int column, int row) {
                return static_cast<std::uint32_t>(row * (columns + 1) + column);
            };
            const std::uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            // The first form cuts the cell from a to c, the second from b to d. The choice
            // continues the generator used for the jitter, so the seed fixes the whole mesh.
            if (random() & 1) {
                indices.insert(indices.end(), {a, b, c, a, c, d});
            } else {
                indices.insert(indices.end(), {a, b, d, b, c, d});
            }
        }
    }
    return prepared(vertices, indices);
}

// Four shadings, four meshes and eight option sets make 128 drawings. Each starts on a fresh
// canvas, because the coverage count adds to what is already there.
TEST(MeshLoopCoverage, TilingMeshesCoverEveryPixelExactlyOnce) {
    const TextureStore store = white_bilinear();
    for (const Shading& shading : all_shadings) {
        const std::pair<const char*, PreparedMesh> meshes[] = {
            {"quad grid", quad_grid(shading)},
            {"border fan", border_fan(shading)},
            {"jittered grid 1", jittered_grid(shading, 1)},
            {"jittered grid 2", jittered_grid(shading, 2)},
        };
        for (const auto& [name, mesh] : meshes) {
            for (const Options& options : all_options) {
                Canvas canvas(W, H);
                draw(store, canvas, mesh, options);
                expect_covered_once(canvas, std::string(name) + ", " + shading.name + ", " + options.name());
            }
        }
    }
}

TEST(MeshLoopCoverage, OffsetMovesTheMeshAndTheClipCutsIt) {
    const TextureStore store = white_bilinear();
    const PreparedMesh mesh = jittered_grid(all_shadings[0], 5);
    for (const Options& options : all_options) {
        // The mesh moved 3 right and 2 down, clipped to its own area on a larger canvas.
        Canvas canvas(W + 10, H + 10);
        // The clip is given in canvas coordinates and is not moved by the offset. The mesh ends at
        // 3 + 53 = 56, so column 55 must be covered and column 56 must stay blank.
        draw(store, canvas, mesh, options, ClipRect{3, 2, 3 + W, 2 + H}, 3, 2);
        for (std::uint64_t y = 0; y < canvas.height; ++y) {
            for (std::uint64_t x = 0; x < canvas.width; ++x) {
                const bool inside = x >= 3 && x < 3 + W && y >= 2 && y < 2 + H;
                ASSERT_EQ(canvas.at(x, y) & 0xFF, inside ? 1u : 0u)
                    << options.name() << " at " << x << "," << y;
            }
        }
    }
}

TEST(MeshLoop, ClipsHoldingNoPixelDrawNothing) {
    const TextureStore store = test::white_store();
    const PreparedMesh mesh = test::quad_mesh(0, 0, 8, 8, rgba(255, 255, 255, 255));
    // In turn: no width, negative width, right of the canvas, below the canvas, and no numbers at
    // all. The opaque mesh fills the canvas, so a single pixel let through would show.
    const ClipRect clips[] = {
        {0, 0, 0, 8}, {0, 0, -3, 8}, {8, 0, 20, 8}, {0, 8, 8, 20}, {nan, nan, nan, nan}};
    for (const ClipRect& clip : clips) {
        for (const Options& options : all_options) {
            Canvas canvas(8, 8);
            draw(store, canvas, mesh, options, clip);
            EXPECT_EQ(canvas.pixels, std::vector<std::uint32_t>(64, 0)) << options.name();
        }
    }
}

TEST(MeshLoop, MergingDrawsTheFirstTrianglesBoxInItsColour) {
    const TextureStore store = test::white_store();
    const std::uint32_t red = rgba(200, 0, 0, 255);
    const std::uint32_t blue = rgba(0, 0, 200, 255);
    // The triangles share positions but no vertices, so that each can have its own colour.
    // Together they form the square from 0 to 6.
    std::vector<MeshVertex> vertices{{0, 0, 0, 0, red},  {6, 0, 0, 0, red},  {6, 6, 0, 0, red},
                                     {0, 0, 0, 0, blue}, {6, 6, 0, 0, blue}, {0, 6, 0, 0, blue}};
    const PreparedMesh mesh = prepared(vertices, {0, 1, 2, 3, 4, 5});
    struct Case {
        Options options;
        std::uint32_t lower_left;
    };
    // Pixel (0, 5) lies in the blue triangle. It turns red only when both switches are on, which
    // shows that merging paints the whole box in the first triangle's colour and that it depends
    // on flat-texel detection.
    for (const Case c : {Case{{true, true, false}, red}, Case{{true, false, false}, blue},
                         Case{{false, true, false}, blue}}) {
        Canvas canvas(6, 6);
        draw(store, canvas, mesh, c.options);
        EXPECT_EQ(canvas.at(5, 0), red) << c.options.name();
        EXPECT_EQ(canvas.at(0, 5), c.lower_left) << c.options.name();
    }
}

// The same triangle twice has the bounding box of a square, and the pair is merged although no
// triangle covers the lower left half. The test pins this down: all 16 pixels come out green.
TEST(MeshLoop, ARepeatedFirstTriangleMergesIntoTheWholeBox) {
    const TextureStore store = test::white_store();
    const std::uint32_t green = rgba(0, 200, 0, 255);
    const PreparedMesh mesh =
        prepared({{0, 0, 0, 0, green}, {4, 0, 0, 0, green}, {4, 4, 0, 0, green}}, {0, 1, 2, 0, 1, 2});
    Canvas canvas(4, 4);
    draw(store, canvas, mesh, {true, true, false});
    EXPECT_EQ(canvas.pixels, std::vector<std::uint32_t>(16, green));
}

TEST(MeshLoop, TinyMergedRectangleDrawsNeitherTriangle) {
    const TextureStore store = test::white_store();
    // The square lies around the centre of pixel (1, 1), at 1.5. Walked as triangles it covers
    // that pixel; merged it covers none, and the two triangles are not drawn as a substitute.
    const PreparedMesh mesh = test::quad_mesh(1.3f, 1.3f, 1.7f, 1.7f, rgba(255, 255, 255, 255));
    Canvas merged(4, 4);
    draw(store, merged, mesh, {true, true, false});
    EXPECT_EQ(merged.pixels, std::vector<std::uint32_t>(16, 0));
    Canvas unmerged(4, 4);
    draw(store, unmerged, mesh, {true, false, false});
    EXPECT_EQ(unmerged.at(1, 1), rgba(255, 255, 255, 255));
}

TEST(MeshLoop, SolidColourReplacesBlendsOrAddsByItsAlpha) {
    const TextureStore store = test::white_store();
    const std::uint32_t background = rgba(10, 200, 250, 255);
    for (const std::uint32_t color : {rgba(90, 80, 70, 255), rgba(60, 50, 40, 128), rgba(20, 90, 30, 0)}) {
        for (const bool quad : {false, true}) {
            // The full quad takes the merged path; cut to three indices it is a lone triangle. The
            // probe at (4, 1) lies in the first triangle, so both forms must give the same pixel.
            PreparedMesh mesh = test::quad_mesh(0, 0, 6, 6, color);
            if (!quad) {
                mesh.indices.resize(3);
            }
            Canvas canvas(6, 6, background);
            draw(store, canvas, mesh, {true, true, false});
            // For alpha 0 the colour is added and each byte stops at 255: (20, 90, 30) on (10,
            // 200, 250) gives (30, 255, 255).
            EXPECT_EQ(canvas.at(4, 1), blend_over(color, background)) << std::hex << color;
        }
    }
}

TEST(MeshLoop, FlatTexelIsModulatedByTheInterpolatedColour) {
    // A 1 x 1 texture, uv (0, 0): the one sample is the first texel.
    const TextureStore store = test::store_with(1, 1, {rgba(255, 128, 0, 255)});
    const std::uint32_t white = rgba(255, 255, 255, 255);
    // Only the colour of the third vertex differs, so the texture coordinates stay equal while the
    // colour has to be interpolated.
    const PreparedMesh mesh =
        prepared({{0, 0, 0, 0, white}, {8, 0, 0, 0, white}, {0, 8, 0, 0, rgba(0, 0, 0, 255)}}, {0, 1, 2});
    for (const Options& options : all_options) {
        Canvas canvas(8, 8);
        draw(store, canvas, mesh, options);
        // Near vertex a the colour is almost white; the texel's blue stays 0 and alpha 255.
        const std::uint32_t pixel = canvas.at(0, 0);
        // The centre of pixel (0, 0) is 0.5 / 8 = 0.0625 of the way to the black vertex, so red is
        // about 255 * 0.9375 = 239. The bound of 200 leaves room for rounding.
        EXPECT_GE(color_byte(pixel, 0), 200u) << options.name();
        EXPECT_EQ(color_byte(pixel, 2), 0u) << options.name();
        EXPECT_EQ(color_alpha(pixel), 255u) << options.name();
    }
}

TEST(MeshLoop, BrokenInputDrawsOnlyWhatIsValid) {
    const TextureStore store = test::white_store();
    const std::uint32_t white = rgba(255, 255, 255, 255);
    // Filled in directly, without the preparation that would drop such triangles, so the
    // rasteriser's own checks are what is tested.
    PreparedMesh mesh;
    mesh.vertices = {{0, 0, 0, 0, white}, {4, 0, 0, 0, white}, {4, 4, 0, 0, white}};
    // One triangle naming a vertex past the end, one valid, then a lone index.
    mesh.indices = {0, 1, 9, 0, 1, 2, 0};
    for (const Options& options : all_options) {
        Canvas canvas(4, 4);
        draw(store, canvas, mesh, options);
        EXPECT_EQ(canvas.at(3, 0), white) << options.name();
        // This pixel lies outside the valid triangle. It would be painted if the triangle were
        // merged with a broken neighbour into a box.
        EXPECT_EQ(canvas.at(0, 3), 0u) << options.name();
    }

    PreparedMesh missing_texture = mesh;
    missing_texture.texture = TextureId{TextureKind::User, 4};
    Canvas canvas(4, 4);
    draw(store, canvas, missing_texture, {true, true, false});
    EXPECT_EQ(canvas.pixels, std::vector<std::uint32_t>(16, 0));

    // A target claiming more pixels than its buffer holds is not drawn into.
    std::vector<std::uint32_t> small(8, 0);
    // The buffer could hold the first two of the four rows, yet not even those may be written.
    rasterize_mesh(SimdLevel::Scalar, store, make_raster_target(small.data(), small.size(), 4, 4),
                   ClipRect{0, 0, 4, 4}, mesh, 0, 0, true, true);
    EXPECT_EQ(small, std::vector<std::uint32_t>(8, 0));
}

TEST(MeshLoop, EveryLevelByteDrawsTheSamePixels) {
    const TextureStore store = white_bilinear();
    const PreparedMesh mesh = jittered_grid(all_shadings[3], 9);
    Canvas reference(W, H);
    draw(store, reference, mesh, {true, true, false});
    // Includes bytes well beyond the small ones. A level may change how pixels are computed but
    // not their values, so each result is compared with the scalar drawing.
    for (const std::uint8_t level : {1, 2, 3, 255}) {
        Canvas canvas(W, H);
        rasterize_mesh(static_cast<SimdLevel>(level), store, canvas.target(), ClipRect{0, 0, W, H}, mesh, 0,
                       0, true, true);
        // Printed as an int, since a std::uint8_t would go to the stream as a character.
        EXPECT_EQ(canvas.pixels, reference.pixels) << int(level);
    }
}

} // namespace
} // namespace qm::renderer
