// The tile cache: what a frame rasterises and recomposites, which tiles it rebuilds, the
// limits of a cached box, and the picture it leaves in the window buffer.
#include "renderer/tile_cache.h"

#include "renderer/mesh_loop.h"
#include "renderer/software_renderer.h"

#include "random_meshes.h"
#include "raster_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qm::renderer {
namespace {

using test::rgba;

// A rectangle of one colour in points, sampling the white texel of texture 0.
ClippedPrimitive rect(float x0, float y0, float x1, float y1, std::uint32_t color,
                      ClipRect clip = {0, 0, 1e6f, 1e6f}) {
    Mesh mesh;
    test::append_quad(mesh.vertices, mesh.indices, x0, y0, x1, y1, color, 0.5f, 0.5f, 0.5f, 0.5f);
    return ClippedPrimitive{clip, std::move(mesh)};
}

TextureDeltas white_texture() {
    TextureDeltas deltas;
    deltas.set.push_back(test::whole_image(TextureId{}, 1, 1, {0xFFFFFFFFu}));
    return deltas;
}

struct Window {
    std::uint64_t width;
    std::uint64_t height;
    std::vector<std::uint32_t> pixels;
};

Window draw(SoftwareRenderer& renderer, const std::vector<ClippedPrimitive>& frame, std::uint64_t width,
            std::uint64_t height, const TextureDeltas& deltas = {}, bool cached = true) {
    Window window{width, height, std::vector<std::uint32_t>(width * height, 0)};
    const RasterTarget target = make_raster_target(window.pixels.data(), window.pixels.size(), width, height);
    (cached ? draw_cached : draw_direct)(renderer, frame, 1.0f, target, deltas);
    return window;
}

SoftwareRenderer fresh_renderer() {
    SoftwareRenderer renderer;
    renderer.options.swap_red_blue = 0;
    return renderer;
}

// Tiles (as flags indices) whose byte has the given bit.
std::vector<std::uint64_t> tiles_with(const TileCache& cache, std::uint8_t bit) {
    std::vector<std::uint64_t> tiles;
    for (std::uint64_t i = 0; i < cache.tile_flags.size(); ++i) {
        if ((cache.tile_flags[i] & bit) != 0) {
            tiles.push_back(i);
        }
    }
    return tiles;
}

bool any_new(const TileCache& cache) {
    return std::any_of(cache.meshes.begin(), cache.meshes.end(),
                       [](const auto& entry) { return entry.second.is_new; });
}

const std::uint32_t red = rgba(200, 0, 0, 255);
const std::uint32_t blue = rgba(0, 0, 100, 128);
const std::uint32_t green = rgba(0, 150, 0, 255);

TEST(TileCache, FirstFrameResizesTheCompositeAndAllMeshesAreNew) {
    SoftwareRenderer renderer = fresh_renderer();
    const std::vector<ClippedPrimitive> frame{rect(10, 10, 50, 30, red), rect(100, 70, 140, 90, blue)};
    draw(renderer, frame, 160, 100, white_texture());
    EXPECT_EQ(renderer.options.composite_resized, 1);
    EXPECT_EQ(renderer.cache.meshes.size(), 2u);
    EXPECT_EQ(renderer.cache.insertion_count, 2u);
    EXPECT_TRUE(std::all_of(renderer.cache.meshes.begin(), renderer.cache.meshes.end(),
                            [](const auto& entry) { return entry.second.is_new && entry.second.seen; }));
    EXPECT_EQ(renderer.cache.tile_columns, 3u);
    EXPECT_EQ(renderer.cache.tile_rows, 2u);
}

TEST(TileCache, IdenticalSecondFrameRasterisesNothingAndCopiesTheSamePixels) {
    SoftwareRenderer renderer = fresh_renderer();
    const std::vector<ClippedPrimitive> frame{rect(10, 10, 50, 30, red), rect(30, 20, 140, 90, blue)};
    const Window first = draw(renderer, frame, 160, 100, white_texture());
    const Window second = draw(renderer, frame, 160, 100);
    EXPECT_EQ(renderer.options.composite_resized, 0);
    EXPECT_EQ(renderer.cache.insertion_count, 2u);
    EXPECT_FALSE(any_new(renderer.cache));
    EXPECT_TRUE(tiles_with(renderer.cache, tile_recomposite).empty());
    EXPECT_FALSE(tiles_with(renderer.cache, tile_copy).empty());
    EXPECT_EQ(second.pixels, first.pixels);
    EXPECT_EQ(first.pixels[20 * 160 + 20], red);
}

// New meshes take the buffers of dropped ones, which still hold those meshes' pixels: every
// frame of new meshes draws what a new cache draws, at every level.
TEST(TileCache, RecycledBoxesDrawWhatNewBoxesDraw) {
    test::RandomMeshes random(6);
    for (const SimdLevel level : test::supported_levels()) {
        SoftwareRenderer recycling = fresh_renderer();
        recycling.options.simd_level = level;
        for (int frame = 0; frame < 60; ++frame) {
            TextureDeltas deltas;
            deltas.set.push_back(test::whole_image(TextureId{}, 32, 32, random.pixels(32 * 32)));
            std::vector<ClippedPrimitive> primitives;
            for (std::uint64_t n = 1 + random.below(4); n > 0; --n) {
                primitives.push_back(ClippedPrimitive{random.clip(120, 90), random.mesh(120, 90)});
            }
            SoftwareRenderer fresh = fresh_renderer();
            fresh.options.simd_level = level;
            const Window expected = draw(fresh, primitives, 120, 90, deltas);
            ASSERT_EQ(draw(recycling, primitives, 120, 90, deltas).pixels, expected.pixels)
                << "frame " << frame << ", level " << int(level);
        }
    }
}

// A mesh that takes the place of another (the same box, the same place in the list), as a
// panel does whose progress bar grew: only the tiles where their pixels differ are rebuilt.
TEST(TileCache, SuccessorRebuildsOnlyTheTilesItChanged) {
    const auto panel = [](float bar_end) {
        Mesh mesh;
        test::append_quad(mesh.vertices, mesh.indices, 0, 0, 300, 130, blue, 0.5f, 0.5f, 0.5f, 0.5f);
        test::append_quad(mesh.vertices, mesh.indices, 10, 10, bar_end, 20, green, 0.5f, 0.5f, 0.5f, 0.5f);
        return ClippedPrimitive{{0, 0, 1e6f, 1e6f}, std::move(mesh)};
    };
    const ClippedPrimitive back = rect(0, 0, 300, 130, red);
    SoftwareRenderer renderer = fresh_renderer();
    draw(renderer, {back, panel(20)}, 300, 130, white_texture());
    const Window grown = draw(renderer, {back, panel(40)}, 300, 130);
    EXPECT_EQ(tiles_with(renderer.cache, tile_recomposite), (std::vector<std::uint64_t>{0}));
    SoftwareRenderer cold = fresh_renderer();
    EXPECT_EQ(grown.pixels, draw(cold, {back, panel(40)}, 300, 130, white_texture()).pixels);
    // With the kept meshes in another order every tile of the new mesh is rebuilt.
    const ClippedPrimitive veil = rect(100, 50, 250, 120, rgba(0, 0, 90, 90));
    draw(renderer, {back, panel(40), veil}, 300, 130);
    const Window reordered = draw(renderer, {veil, panel(60), back}, 300, 130);
    EXPECT_EQ(tiles_with(renderer.cache, tile_recomposite).size(), 15u);
    SoftwareRenderer other = fresh_renderer();
    EXPECT_EQ(reordered.pixels, draw(other, {veil, panel(60), back}, 300, 130, white_texture()).pixels);
}

// Meshes that change one vertex colour from frame to frame keep their boxes and places: the
// frames draw what a new cache draws, at every level.
TEST(TileCache, SuccessorsDrawWhatANewCacheDraws) {
    test::RandomMeshes random(7);
    for (const SimdLevel level : test::supported_levels()) {
        SoftwareRenderer renderer = fresh_renderer();
        renderer.options.simd_level = level;
        TextureDeltas deltas;
        deltas.set.push_back(test::whole_image(TextureId{}, 32, 32, random.pixels(32 * 32)));
        std::vector<ClippedPrimitive> primitives;
        for (int n = 0; n < 4; ++n) {
            primitives.push_back(ClippedPrimitive{random.clip(150, 100), random.mesh(150, 100)});
        }
        for (int frame = 0; frame < 40; ++frame) {
            Mesh& mesh = std::get<Mesh>(primitives[random.below(primitives.size())].primitive);
            mesh.vertices[random.below(mesh.vertices.size())].color = random.color();
            SoftwareRenderer fresh = fresh_renderer();
            fresh.options.simd_level = level;
            const Window expected = draw(fresh, primitives, 150, 100, deltas);
            ASSERT_EQ(draw(renderer, primitives, 150, 100, frame == 0 ? deltas : TextureDeltas{}).pixels,
                      expected.pixels)
                << "frame " << frame << ", level " << int(level);
        }
    }
}

// A panel as the GUI draws one: a background and shapes of every kind the loop tells apart
// (solid rectangles, pictures, colour gradients, thin fringes, loose triangles), each inside
// the background, so that the box stays while the shapes change.
struct PanelShape {
    int kind;
    float x0, y0, x1, y1;
    std::uint32_t color;
    std::uint32_t other_color;
    float u, v;
};

Mesh panel_mesh(const std::vector<PanelShape>& shapes) {
    Mesh mesh;
    const auto add = [&](float x, float y, float u, float v, std::uint32_t color) {
        mesh.vertices.push_back(MeshVertex{x, y, u, v, color});
        mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size() - 1));
    };
    test::append_quad(mesh.vertices, mesh.indices, 4, 3, 196, 117, rgba(30, 30, 40, 230), 0.1f, 0.1f, 0.1f,
                      0.1f);
    for (const PanelShape& s : shapes) {
        switch (s.kind) {
        case 0: // solid: one texel under one colour
            test::append_quad(mesh.vertices, mesh.indices, s.x0, s.y0, s.x1, s.y1, s.color, s.u, s.v, s.u,
                              s.v);
            break;
        case 1: // a picture at one texel per pixel
            test::append_quad(mesh.vertices, mesh.indices, s.x0, s.y0, s.x1, s.y1, s.color, s.u, s.v,
                              s.u + (s.x1 - s.x0) / 32.0f, s.v + (s.y1 - s.y0) / 32.0f);
            break;
        case 2: // a gradient from one colour to another
            add(s.x0, s.y0, s.u, s.v, s.color);
            add(s.x1, s.y0, s.u, s.v, s.other_color);
            add(s.x1, s.y1, s.u, s.v, s.other_color);
            add(s.x0, s.y0, s.u, s.v, s.color);
            add(s.x1, s.y1, s.u, s.v, s.other_color);
            add(s.x0, s.y1, s.u, s.v, s.color);
            break;
        case 3: // an anti-aliasing fringe along the top edge, fading out
            add(s.x0, s.y0, s.u, s.v, s.color);
            add(s.x1, s.y0, s.u, s.v, s.color);
            add(s.x1, s.y0 - 1.0f, s.u, s.v, s.color & 0x00FFFFFFu);
            add(s.x0, s.y0, s.u, s.v, s.color);
            add(s.x1, s.y0 - 1.0f, s.u, s.v, s.color & 0x00FFFFFFu);
            add(s.x0, s.y0 - 1.0f, s.u, s.v, s.color & 0x00FFFFFFu);
            break;
        default: // a loose triangle, sampled
            add(s.x0, s.y0, s.u, s.v, s.color);
            add(s.x1, s.y0 + 0.5f * (s.y1 - s.y0), s.u + 0.3f, s.v, s.other_color);
            add(s.x0 + 0.3f * (s.x1 - s.x0), s.y1, s.u, s.v + 0.3f, s.color);
            break;
        }
    }
    return mesh;
}

PanelShape random_shape(test::RandomMeshes& random) {
    PanelShape s;
    s.kind = static_cast<int>(random.below(5));
    s.x0 = std::floor(random.uniform(6, 170)) + (random.one_in(4) ? 0.5f : 0.0f);
    s.y0 = std::floor(random.uniform(6, 100)) + (random.one_in(4) ? 0.25f : 0.0f);
    s.x1 = std::min(s.x0 + 1.0f + static_cast<float>(random.below(40)), 194.0f);
    s.y1 = std::min(s.y0 + 1.0f + static_cast<float>(random.below(14)), 115.0f);
    s.color = random.color();
    s.other_color = random.color();
    s.u = static_cast<float>(random.below(16)) / 32.0f;
    s.v = static_cast<float>(random.below(16)) / 32.0f;
    return s;
}

// A panel whose shapes move, change colour, come and go from frame to frame keeps its box and
// is drawn again only where it changed: every frame shows what a new cache shows, at every
// level and with the loop's shortcuts on and off, and frames are redrawn in part.
TEST(TileCache, PanelsRedrawnInPartDrawWhatANewCacheDraws) {
    for (const SimdLevel level : test::supported_levels()) {
        for (const bool shortcuts : {true, false}) {
            test::RandomMeshes random(11 + static_cast<int>(level));
            SoftwareRenderer renderer = fresh_renderer();
            renderer.options.simd_level = level;
            renderer.options.detect_flat_texel = shortcuts ? 1 : 0;
            renderer.options.merge_quads = shortcuts ? 1 : 0;
            TextureDeltas deltas;
            deltas.set.push_back(test::whole_image(TextureId{}, 32, 32, random.pixels(32 * 32)));
            std::vector<PanelShape> shapes;
            for (int n = 0; n < 30; ++n) {
                shapes.push_back(random_shape(random));
            }
            int in_part = 0;
            constexpr int frames = 60;
            for (int frame = 0; frame < frames; ++frame) {
                const std::uint64_t changes = 1 + random.below(2);
                for (std::uint64_t c = 0; c < changes; ++c) {
                    const std::size_t at = random.below(shapes.size());
                    switch (random.below(4)) {
                    case 0:
                        shapes[at].x1 = std::min(shapes[at].x1 + static_cast<float>(random.below(9)), 194.0f);
                        break;
                    case 1:
                        shapes[at].color = random.color();
                        break;
                    case 2:
                        shapes.insert(shapes.begin() + static_cast<std::ptrdiff_t>(at), random_shape(random));
                        break;
                    default:
                        if (shapes.size() > 5) {
                            shapes.erase(shapes.begin() + static_cast<std::ptrdiff_t>(at));
                        }
                        break;
                    }
                }
                const std::vector<ClippedPrimitive> primitives{
                    rect(0, 0, 210, 130, red), ClippedPrimitive{{0, 0, 1e6f, 1e6f}, panel_mesh(shapes)},
                    rect(150, 90, 205, 125, blue)};
                SoftwareRenderer fresh = fresh_renderer();
                fresh.options = renderer.options;
                const Window expected = draw(fresh, primitives, 210, 130, deltas);
                ASSERT_EQ(draw(renderer, primitives, 210, 130, frame == 0 ? deltas : TextureDeltas{}).pixels,
                          expected.pixels)
                    << "frame " << frame << ", level " << int(level) << ", shortcuts " << shortcuts;
                for (const auto& [key, mesh] : renderer.cache.meshes) {
                    const std::int64_t area =
                        (mesh.changed.xe - mesh.changed.xs) * (mesh.changed.ye - mesh.changed.ys);
                    if (mesh.is_new && mesh.redrawn_in_part &&
                        area < static_cast<std::int64_t>(mesh.box_width * mesh.box_height) / 4) {
                        ++in_part;
                    }
                }
            }
            if (shortcuts) {
                EXPECT_GE(in_part, frames / 10) << "level " << int(level);
            }
        }
    }
}

TEST(TileCache, RemovedMeshHasItsTilesRebuiltFromTheRest) {
    SoftwareRenderer renderer = fresh_renderer();
    const ClippedPrimitive left = rect(0, 0, 40, 40, red);
    const ClippedPrimitive across = rect(20, 20, 150, 60, blue); // shares tile 0 with `left`
    draw(renderer, {left, across}, 160, 100, white_texture());
    const Window after = draw(renderer, {left}, 160, 100);
    EXPECT_EQ(renderer.cache.meshes.size(), 1u);
    // Every tile of the removed mesh is rebuilt, in a frame that added nothing.
    EXPECT_EQ(tiles_with(renderer.cache, tile_recomposite), (std::vector<std::uint64_t>{0, 1, 2}));
    SoftwareRenderer cold = fresh_renderer();
    EXPECT_EQ(after.pixels, draw(cold, {left}, 160, 100, white_texture()).pixels);
    EXPECT_EQ(after.pixels[30 * 160 + 100], 0u);
}

TEST(TileCache, ResizeEmptiesTheCache) {
    SoftwareRenderer renderer = fresh_renderer();
    const std::vector<ClippedPrimitive> frame{rect(10, 10, 50, 30, red)};
    draw(renderer, frame, 128, 128, white_texture());
    const Window resized = draw(renderer, frame, 129, 128);
    EXPECT_EQ(renderer.options.composite_resized, 1);
    EXPECT_EQ(renderer.cache.insertion_count, 2u);
    EXPECT_TRUE(any_new(renderer.cache));
    EXPECT_EQ(renderer.cache.tile_columns, 3u);
    EXPECT_EQ(resized.pixels[20 * 129 + 20], red);
    // Minimised: a 1 x 1 buffer, then back.
    draw(renderer, frame, 1, 1);
    const Window restored = draw(renderer, frame, 129, 128);
    EXPECT_EQ(restored.pixels, resized.pixels);
}

// A box does not depend on the window's size: after a resize (a minimised window restored),
// a mesh keeps its box, as a mark left in the box shows, unless a texture was set or freed
// or the rasteriser's flags changed in between: then it is rasterised again, as a new cache
// does.
TEST(TileCache, ResizeKeepsABoxWhoseTexturesAndFlagsStayed) {
    TextureDeltas grey;
    grey.set.push_back(test::whole_image(TextureId{}, 1, 1, {rgba(100, 100, 100, 255)}));
    TextureDeltas freed;
    freed.free.push_back(TextureId{});
    const struct {
        const char* name;
        TextureDeltas between;
        std::uint8_t merge_quads;
        bool kept;
    } cases[] = {{"no change", {}, 1, true},
                 {"texels set", grey, 1, false},
                 {"texture freed", freed, 1, false},
                 {"quads not merged", {}, 0, false}};
    const std::vector<ClippedPrimitive> frame{rect(10, 10, 50, 30, red)};
    const std::uint32_t mark = rgba(1, 2, 3, 4);
    for (const auto& c : cases) {
        SoftwareRenderer renderer = fresh_renderer();
        draw(renderer, frame, 128, 128, white_texture());
        ASSERT_EQ(renderer.cache.meshes.size(), 1u);
        CachedMesh& mesh = renderer.cache.meshes.begin()->second;
        mesh.pixels[5 * mesh.box_width + 5] = mark; // window pixel (15, 15)
        renderer.options.merge_quads = c.merge_quads;
        draw(renderer, frame, 1, 1, c.between);
        const Window restored = draw(renderer, frame, 128, 128);
        EXPECT_EQ(renderer.options.composite_resized, 1) << c.name;
        EXPECT_TRUE(any_new(renderer.cache)) << c.name;
        if (c.kept) {
            EXPECT_EQ(restored.pixels[15 * 128 + 15], mark) << c.name;
            continue;
        }
        SoftwareRenderer fresh = fresh_renderer();
        fresh.options.merge_quads = c.merge_quads;
        fresh.textures = renderer.textures;
        EXPECT_EQ(restored.pixels, draw(fresh, frame, 128, 128).pixels) << c.name;
    }
}

TEST(TileCache, HoveredWidgetReRasterisesOnlyItsOwnTiles) {
    SoftwareRenderer renderer = fresh_renderer();
    const auto frame = [](std::uint32_t button_color) {
        return std::vector<ClippedPrimitive>{rect(0, 0, 300, 130, rgba(9, 9, 13, 255)),
                                             rect(8, 8, 60, 30, rgba(10, 10, 15, 255)),
                                             rect(200, 70, 250, 90, button_color)};
    };
    draw(renderer, frame(rgba(10, 10, 15, 255)), 300, 130, white_texture());
    const Window hovered = draw(renderer, frame(rgba(22, 22, 30, 255)), 300, 130);
    EXPECT_EQ(tiles_with(renderer.cache, tile_recomposite), (std::vector<std::uint64_t>{8}));
    std::size_t fresh = 0;
    for (const auto& [hash, mesh] : renderer.cache.meshes) {
        fresh += mesh.is_new ? 1 : 0;
    }
    EXPECT_EQ(fresh, 1u);
    SoftwareRenderer cold = fresh_renderer();
    EXPECT_EQ(hovered.pixels, draw(cold, frame(rgba(22, 22, 30, 255)), 300, 130, white_texture()).pixels);
}

TEST(TileCache, EmptyTilesOfABoxAreNotListedAndStayTransparent) {
    SoftwareRenderer renderer = fresh_renderer();
    // A triangle whose box covers four tiles but whose pixels lie in three.
    Mesh mesh;
    mesh.vertices = {{0, 0, 0.5f, 0.5f, red}, {128, 0, 0.5f, 0.5f, red}, {0, 128, 0.5f, 0.5f, red}};
    mesh.indices = {0, 1, 2};
    const Window window =
        draw(renderer, {ClippedPrimitive{{0, 0, 1e6f, 1e6f}, mesh}}, 192, 128, white_texture());
    ASSERT_EQ(renderer.cache.meshes.size(), 1u);
    std::vector<std::uint32_t> tiles = renderer.cache.meshes.begin()->second.tiles;
    std::sort(tiles.begin(), tiles.end());
    EXPECT_EQ(tiles, (std::vector<std::uint32_t>{pack_tile(0, 0), pack_tile(1, 0), pack_tile(0, 1)}));
    EXPECT_EQ(window.pixels[100 * 192 + 100], 0u);
    EXPECT_EQ(window.pixels[10 * 192 + 170], 0u);
}

TEST(TileCache, IdenticalMeshesShareOneEntryAndBlendOnce) {
    SoftwareRenderer renderer = fresh_renderer();
    const ClippedPrimitive glass = rect(10, 10, 30, 30, blue);
    const Window window = draw(renderer, {glass, rect(40, 0, 50, 5, red), glass}, 64, 64, white_texture());
    ASSERT_EQ(renderer.cache.meshes.size(), 2u);
    EXPECT_EQ(renderer.cache.insertion_count, 3u);
    EXPECT_EQ(window.pixels[20 * 64 + 20], blue);
    const auto entry = std::find_if(renderer.cache.meshes.begin(), renderer.cache.meshes.end(),
                                    [](const auto& e) { return e.second.box_width == 20; });
    ASSERT_NE(entry, renderer.cache.meshes.end());
    EXPECT_EQ(entry->second.draw_index, 2u);
}

// The same mesh under a clip of the same size at another place has the same hash; its
// stored pixels were made for the other box, so it is drawn again.
TEST(TileCache, SameHashAtAnotherPositionIsAMiss) {
    SoftwareRenderer renderer = fresh_renderer();
    Mesh mesh;
    test::append_quad(mesh.vertices, mesh.indices, 0, 0, 100, 10, red, 0.5f, 0.5f, 0.5f, 0.5f);
    draw(renderer, {ClippedPrimitive{{0, 0, 20, 10}, mesh}}, 128, 16, white_texture());
    const Window moved = draw(renderer, {ClippedPrimitive{{70, 0, 90, 10}, mesh}}, 128, 16);
    EXPECT_EQ(renderer.cache.insertion_count, 2u);
    EXPECT_EQ(moved.pixels[5 * 128 + 10], 0u);
    EXPECT_EQ(moved.pixels[5 * 128 + 80], red);
}

// One mesh under two clips of the same size at two places (two identical outlines, say):
// both copies are drawn, and once cached an identical frame rasterises and recomposites
// nothing, at every level, and leaves the same picture as drawing straight.
TEST(TileCache, SameMeshUnderTwoClipsStaysCachedAcrossIdenticalFrames) {
    Mesh mesh;
    test::append_quad(mesh.vertices, mesh.indices, 0, 0, 100, 10, red, 0.5f, 0.5f, 0.5f, 0.5f);
    test::append_quad(mesh.vertices, mesh.indices, 0, 2, 100, 8, blue, 0.5f, 0.5f, 0.5f, 0.5f);
    const std::vector<ClippedPrimitive> frame{ClippedPrimitive{{0, 0, 20, 10}, mesh},
                                              ClippedPrimitive{{70, 0, 90, 10}, mesh}};
    SoftwareRenderer direct = fresh_renderer();
    const Window expected = draw(direct, frame, 128, 16, white_texture(), false);
    ASSERT_NE(expected.pixels[5 * 128 + 10], 0u);
    ASSERT_EQ(expected.pixels[5 * 128 + 80], expected.pixels[5 * 128 + 10]);
    for (const SimdLevel level : test::supported_levels()) {
        SoftwareRenderer renderer = fresh_renderer();
        renderer.options.simd_level = level;
        for (int n = 0; n < 6; ++n) {
            const Window window = draw(renderer, frame, 128, 16, n == 0 ? white_texture() : TextureDeltas{});
            ASSERT_EQ(window.pixels, expected.pixels) << "frame " << n << ", level " << int(level);
            ASSERT_EQ(renderer.cache.meshes.size(), 2u);
            if (n > 0) {
                EXPECT_EQ(renderer.cache.insertion_count, 2u) << "frame " << n << ", level " << int(level);
                EXPECT_FALSE(any_new(renderer.cache)) << "frame " << n;
                EXPECT_TRUE(tiles_with(renderer.cache, tile_recomposite).empty()) << "frame " << n;
            }
        }
    }
}

// A box reaching past the left or top edge is drawn where draw_direct draws it.
TEST(TileCache, BoxPastTheLeftAndTopEdgesIsNotShifted) {
    const std::vector<ClippedPrimitive> frame{rect(-10.5f, -7.25f, 20, 12, red),
                                              rect(30, -3, 40.5f, 5, green)};
    SoftwareRenderer cached = fresh_renderer();
    SoftwareRenderer direct = fresh_renderer();
    const Window a = draw(cached, frame, 64, 32, white_texture(), true);
    const Window b = draw(direct, frame, 64, 32, white_texture(), false);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.pixels[0], red);
}

TEST(TileCache, NonPositivePixelsPerPointDrawsNothingButKeepsTextures) {
    for (const float ppp : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SoftwareRenderer renderer = fresh_renderer();
        std::vector<std::uint32_t> pixels(64 * 64, 0);
        const RasterTarget target = make_raster_target(pixels.data(), pixels.size(), 64, 64);
        const std::vector<ClippedPrimitive> frame{rect(0, 0, 10, 10, red)};
        draw_cached(renderer, frame, ppp, target, white_texture());
        draw_direct(renderer, frame, ppp, target, white_texture());
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p == 0; }));
        EXPECT_NE(find_texture(renderer.textures, TextureId{}), nullptr);
        EXPECT_TRUE(renderer.cache.meshes.empty());
    }
}

// A frame that cannot be drawn resizes nothing, so it does not report a resize either.
TEST(TileCache, UndrawableFrameClearsTheResizeMark) {
    SoftwareRenderer renderer = fresh_renderer();
    const std::vector<ClippedPrimitive> frame{rect(0, 0, 10, 10, red)};
    draw(renderer, frame, 64, 64, white_texture());
    ASSERT_EQ(renderer.options.composite_resized, 1);
    std::vector<std::uint32_t> pixels(64 * 64, 0);
    draw_cached(renderer, frame, 0.0f, make_raster_target(pixels.data(), pixels.size(), 64, 64), {});
    EXPECT_EQ(renderer.options.composite_resized, 0);

    draw(renderer, frame, 32, 32);
    ASSERT_EQ(renderer.options.composite_resized, 1);
    // A buffer shorter than its stated size.
    draw_cached(renderer, frame, 1.0f, make_raster_target(pixels.data(), 100, 64, 64), {});
    EXPECT_EQ(renderer.options.composite_resized, 0);
}

// Both box limits: 4096 uses the standard rasteriser and 4097 the large one; 8192 is drawn
// and 8193 skipped. The mesh has a slanted edge on which 8 and 2 fractional bits disagree.
TEST(TileCache, BoxSideLimits) {
    struct Case {
        float right;
        std::uint64_t box_width;
        bool drawn;
        bool large;
    };
    const Case cases[] = {{4096, 4096, true, false},
                          {4096.5f, 4097, true, true},
                          {8192, 8192, true, true},
                          {8192.5f, 8193, false, false}};
    for (const Case& c : cases) {
        Mesh mesh;
        mesh.vertices = {
            {0, 0, 0.5f, 0.5f, red}, {c.right, 0, 0.5f, 0.5f, red}, {0.3f, 3.7f, 0.5f, 0.5f, red}};
        mesh.indices = {0, 1, 2};
        SoftwareRenderer renderer = fresh_renderer();
        draw(renderer, {ClippedPrimitive{{0, 0, 1e6f, 1e6f}, mesh}}, 64, 8, white_texture());
        ASSERT_EQ(renderer.cache.meshes.size(), c.drawn ? 1u : 0u) << c.right;
        if (!c.drawn) {
            continue;
        }
        const CachedMesh& cached = renderer.cache.meshes.begin()->second;
        ASSERT_EQ(cached.box_width, c.box_width);
        const auto rasterised = [&](bool large) {
            std::vector<std::uint32_t> pixels(cached.box_width * cached.box_height, 0);
            const RasterTarget box =
                make_raster_target(pixels.data(), pixels.size(), cached.box_width, cached.box_height);
            const PreparedMesh prepared = test::prepared(mesh.vertices, mesh.indices);
            (large ? rasterize_mesh_large : rasterize_mesh)(SimdLevel::Scalar, renderer.textures, box,
                                                            ClipRect{0, 0, c.right + 0.5f, 4.2f}, prepared, 0,
                                                            0, true, true);
            return pixels;
        };
        const std::vector<std::uint32_t> standard = rasterised(false);
        const std::vector<std::uint32_t> large = rasterised(true);
        ASSERT_NE(standard, large) << "the edge must tell the rasterisers apart";
        EXPECT_EQ(std::vector<std::uint32_t>(cached.pixels.begin(), cached.pixels.end()),
                  c.large ? large : standard)
            << c.right;
    }
}

// The rows of a cached mesh that fall into a tile, blended onto an image pixel by pixel.
void blend_onto(const CachedMesh& mesh, std::uint32_t tile, CompositeImage& image) {
    const TileOverlap overlap = tile_overlap(mesh, tile, image.width, image.height);
    for (std::uint64_t y = overlap.y0; y < overlap.y1; ++y) {
        const RowRanges r = tile_row_range(mesh, overlap, image.width, image.height, y);
        for (std::uint64_t i = 0; i < r.src_end - r.src_begin; ++i) {
            std::uint32_t& pixel = image.pixels[r.dst_begin + i];
            pixel = blend_over(mesh.pixels[r.src_begin + i], pixel);
        }
    }
}

// The composite against its definition, over random frame sequences: every tile rebuilt in
// a frame holds, bit for bit, the cached meshes listing it blended in drawing order onto
// transparent black; the window holds the composite on every occupied tile and zero
// elsewhere.
TEST(TileCache, RebuiltTilesHoldTheirMeshesInDrawingOrder) {
    test::RandomMeshes random(21);
    for (int sequence = 0; sequence < 30; ++sequence) {
        SoftwareRenderer renderer = fresh_renderer();
        renderer.options.simd_level = test::supported_levels().back();
        std::vector<ClippedPrimitive> primitives;
        const std::uint64_t width = 60 + random.below(200);
        const std::uint64_t height = 40 + random.below(150);
        for (int frame = 0; frame < 6; ++frame) {
            std::erase_if(primitives, [&](const ClippedPrimitive&) { return random.one_in(3); });
            for (std::uint64_t n = 1 + random.below(5); n > 0; --n) {
                Mesh mesh = random.mesh(static_cast<float>(width), static_cast<float>(height));
                // Mostly small boxes, which leave parts of their tiles to others.
                const float left = random.uniform(-10, static_cast<float>(width));
                const float top = random.uniform(-10, static_cast<float>(height));
                ClipRect clip{left, top, left + random.uniform(2, 90), top + random.uniform(2, 90)};
                if (random.one_in(4)) {
                    // Large boxes that cover whole tiles.
                    clip = ClipRect{0, 0, static_cast<float>(width), static_cast<float>(height)};
                    test::append_quad(mesh.vertices, mesh.indices, -5, -5, static_cast<float>(width) + 5,
                                      static_cast<float>(height) + 5, random.color(), 0.5f, 0.5f, 0.5f, 0.5f);
                }
                primitives.insert(primitives.begin() +
                                      static_cast<std::ptrdiff_t>(random.below(primitives.size() + 1)),
                                  ClippedPrimitive{clip, std::move(mesh)});
            }
            const Window window =
                draw(renderer, primitives, width, height, frame == 0 ? white_texture() : TextureDeltas{});
            const TileCache& cache = renderer.cache;
            std::vector<const CachedMesh*> ordered;
            for (const auto& [key, mesh] : cache.meshes) {
                ordered.push_back(&mesh);
            }
            std::sort(ordered.begin(), ordered.end(),
                      [](const CachedMesh* a, const CachedMesh* b) { return a->draw_index < b->draw_index; });
            for (std::uint64_t index = 0; index < cache.tile_flags.size(); ++index) {
                const std::uint32_t tile = pack_tile(index % cache.tile_columns, index / cache.tile_columns);
                const std::uint64_t x0 = tile_column(tile) * tile_side;
                const std::uint64_t y0 = tile_row(tile) * tile_side;
                const std::uint64_t x1 = std::min(x0 + tile_side, width);
                const std::uint64_t y1 = std::min(y0 + tile_side, height);
                if ((cache.tile_flags[index] & tile_recomposite) != 0) {
                    CompositeImage expected{PixelBuffer(width * height, 0), width, height};
                    for (const CachedMesh* mesh : ordered) {
                        if (std::find(mesh->tiles.begin(), mesh->tiles.end(), tile) != mesh->tiles.end()) {
                            blend_onto(*mesh, tile, expected);
                        }
                    }
                    for (std::uint64_t y = y0; y < y1; ++y) {
                        for (std::uint64_t x = x0; x < x1; ++x) {
                            ASSERT_EQ(cache.composite.pixels[y * width + x], expected.pixels[y * width + x])
                                << "sequence " << sequence << ", frame " << frame << ", pixel " << x << ","
                                << y;
                        }
                    }
                }
                const bool copied = (cache.tile_flags[index] & tile_copy) != 0;
                for (std::uint64_t y = y0; y < y1; ++y) {
                    for (std::uint64_t x = x0; x < x1; ++x) {
                        ASSERT_EQ(window.pixels[y * width + x],
                                  copied ? cache.composite.pixels[y * width + x] : 0u)
                            << "sequence " << sequence << ", frame " << frame << ", pixel " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(TileCache, RowRangesStayInsideTheCompositeAndTheBox) {
    CachedMesh mesh;
    mesh.box_x = 60;
    mesh.box_y = 100;
    mesh.box_width = 10;
    mesh.box_height = 30;
    // Tile (0, 1) of a 66 x 120 composite: columns 60..63 of the box's first four, rows 100..119.
    const TileOverlap overlap = tile_overlap(mesh, pack_tile(0, 1), 66, 120);
    EXPECT_EQ(overlap.x0, 60u);
    EXPECT_EQ(overlap.x1, 64u);
    EXPECT_EQ(overlap.y0, 100u);
    EXPECT_EQ(overlap.y1, 120u);
    const RowRanges r = tile_row_range(mesh, overlap, 66, 120, 105);
    EXPECT_EQ(r.dst_begin, 105u * 66 + 60);
    EXPECT_EQ(r.dst_end, 105u * 66 + 64);
    EXPECT_EQ(r.src_begin, 5u * 10);
    EXPECT_EQ(r.src_end, 5u * 10 + 4);
    const TileOverlap outside = tile_overlap(mesh, pack_tile(0, 0), 66, 120);
    EXPECT_GE(outside.y0, outside.y1);
}

// Deltas handed over to the drawing give their images to the texture store, which draws
// with them what it draws with copies; deltas the caller keeps are left as they were.
TEST(TileCache, HandedOverTexturesDrawWhatCopiedOnesDraw) {
    test::RandomMeshes random(12);
    const std::vector<std::uint32_t> pixels = random.pixels(16 * 16);
    Mesh mesh;
    test::append_quad(mesh.vertices, mesh.indices, 3, 2, 43, 32, 0xFFFFFFFFu, 0, 0, 1, 1);
    const std::vector<ClippedPrimitive> frame{ClippedPrimitive{ClipRect{0, 0, 1e6f, 1e6f}, std::move(mesh)}};
    for (const bool cached : {true, false}) {
        SoftwareRenderer copying;
        const TextureDeltas kept{{test::whole_image(TextureId{}, 16, 16, pixels, TextureOptions{1, 1, 0, 0})},
                                 {}};
        const Window expected = draw(copying, frame, 50, 40, kept, cached);
        ASSERT_NE(std::count(expected.pixels.begin(), expected.pixels.end(), 0u), 50 * 40)
            << "something is drawn";
        EXPECT_EQ(kept.set[0].image->pixels, pixels) << "the caller's image is not swapped";

        SoftwareRenderer taking;
        TextureDeltas handed{{test::whole_image(TextureId{}, 16, 16, pixels, TextureOptions{1, 1, 0, 0})},
                             {}};
        const std::uint32_t* const source = handed.set[0].image->pixels.data();
        Window window{50, 40, std::vector<std::uint32_t>(50 * 40, 0)};
        (cached ? draw_cached : draw_direct)(
            taking, frame, 1.0f, make_raster_target(window.pixels.data(), window.pixels.size(), 50, 40),
            std::move(handed));
        EXPECT_TRUE(window.pixels == expected.pixels) << (cached ? "cached" : "direct");
        EXPECT_EQ(find_texture(taking.textures, TextureId{})->texels.data(), source)
            << "taken without a copy";
    }
}

// A window buffer kept from frame to frame, drawn onto as the last frame left it, against a
// cleared buffer: meshes stay, vanish and appear, the window changes size, a frame draws
// nothing, and now and then another buffer of the same size (holding anything) is passed.
TEST(TileCache, KeptWindowBufferShowsWhatAClearedOneShows) {
    test::RandomMeshes random(9);
    for (const SimdLevel level : test::supported_levels()) {
        SoftwareRenderer kept = fresh_renderer();
        SoftwareRenderer cleared = fresh_renderer();
        kept.options.simd_level = level;
        cleared.options.simd_level = level;
        std::uint64_t width = 150;
        std::uint64_t height = 100;
        std::vector<std::uint32_t> buffer = random.pixels(width * height);
        std::vector<ClippedPrimitive> primitives;
        for (int frame = 0; frame < 80; ++frame) {
            if (random.one_in(10)) {
                width = 1 + random.below(200);
                height = 1 + random.below(140);
            }
            if (buffer.size() != width * height || random.one_in(10)) {
                buffer = random.pixels(width * height);
            }
            std::erase_if(primitives, [&](const ClippedPrimitive&) { return random.one_in(4); });
            for (std::uint64_t n = random.below(3); n > 0; --n) {
                primitives.insert(
                    primitives.begin() + static_cast<std::ptrdiff_t>(random.below(primitives.size() + 1)),
                    ClippedPrimitive{random.clip(static_cast<float>(width), static_cast<float>(height)),
                                     random.mesh(static_cast<float>(width), static_cast<float>(height))});
            }
            TextureDeltas deltas;
            if (frame == 0) {
                deltas.set.push_back(test::whole_image(TextureId{}, 16, 16, random.pixels(16 * 16)));
            }
            const float ppp = random.one_in(15) ? 0.0f : 1.0f;
            std::vector<std::uint32_t> expected(width * height, 0);
            draw_cached(cleared, primitives, ppp,
                        make_raster_target(expected.data(), expected.size(), width, height), deltas);
            draw_cached_onto(WindowPixels::LastFrame, kept, primitives, ppp,
                             make_raster_target(buffer.data(), buffer.size(), width, height), deltas);
            ASSERT_EQ(buffer, expected) << "frame " << frame << ", level " << int(level);
        }
    }
}

// When the buffer is the one the last frame was written to, only the tiles that changed are
// written: a mark left in a tile that did not change survives the frame.
TEST(TileCache, KeptWindowBufferHasOnlyItsChangedTilesWritten) {
    SoftwareRenderer renderer = fresh_renderer();
    std::vector<std::uint32_t> buffer(200 * 100, 0);
    const RasterTarget window = make_raster_target(buffer.data(), buffer.size(), 200, 100);
    const ClippedPrimitive left = rect(5, 5, 40, 40, red);
    draw_cached_onto(WindowPixels::LastFrame, renderer, std::vector{left, rect(150, 5, 190, 40, blue)}, 1.0f,
                     window, white_texture());
    const std::uint32_t mark = rgba(1, 2, 3, 4);
    buffer[20 * 200 + 20] = mark;  // tile (0, 0): the red rectangle stays
    buffer[80 * 200 + 100] = mark; // tile (1, 1): empty in both frames
    draw_cached_onto(WindowPixels::LastFrame, renderer, std::vector{left}, 1.0f, window, {});
    EXPECT_EQ(buffer[20 * 200 + 20], mark);
    EXPECT_EQ(buffer[80 * 200 + 100], mark);
    EXPECT_EQ(buffer[20 * 200 + 170], 0u) << "the blue rectangle's tile is cleared";
    // Another buffer, even at the same place after a frame elsewhere, is written whole.
    std::uint32_t pixel = 0;
    draw_cached_onto(WindowPixels::LastFrame, renderer, std::vector{left}, 1.0f,
                     make_raster_target(&pixel, 1, 1, 1), {});
    draw_cached_onto(WindowPixels::LastFrame, renderer, std::vector{left}, 1.0f, window, {});
    EXPECT_EQ(buffer[20 * 200 + 20], red);
    EXPECT_EQ(buffer[80 * 200 + 100], 0u);
}

} // namespace
} // namespace qm::renderer
