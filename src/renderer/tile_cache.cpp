#include "renderer/tile_cache.h"

#include "renderer/mesh_loop.h"
#include "renderer/mesh_prepare.h"
#include "renderer/raster_arithmetic.h"
#include "renderer/software_renderer.h"
#include "renderer/vector_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <variant>

namespace qm::renderer {
namespace {

struct Skipped {};
struct Hit {
    std::uint64_t draw_index = 0;
    MeshKey key;
};
struct New {
    CachedMesh mesh;
    MeshKey key;
    // False until the box is drawn, after the lookup pass has seen every hit.
    bool drawn = false;
};
using MeshOutcome = std::variant<Skipped, Hit, New>;

// ceil(value / tile_side) without overflow.
std::uint64_t tiles_to_cover(std::uint64_t value) {
    return value / tile_side + (value % tile_side != 0 ? 1 : 0);
}

// Where the clip's value is not a number the box's is taken, and the other way round.
float larger_of(float box, float clip) {
    if (clip != clip) {
        return box;
    }
    if (box != box) {
        return clip;
    }
    return std::max(box, clip);
}
float smaller_of(float box, float clip) {
    if (clip != clip) {
        return box;
    }
    if (box != box) {
        return clip;
    }
    return std::min(box, clip);
}

// Whether one of the count pixels is not zero: the whole run, four pixels at a time.
bool any_pixel_set(const std::uint32_t* pixels, std::uint64_t count) {
    __m128i any = _mm_setzero_si128();
    std::uint64_t i = 0;
    for (; count - i >= 4; i += 4) {
        any = _mm_or_si128(any, four_pixels::load(pixels + i));
    }
    std::uint32_t rest = 0;
    for (; i < count; ++i) {
        rest |= pixels[i];
    }
    return rest != 0 || _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF;
}

// Whether all count pixels are opaque, four at a time, up to the first group that is not.
bool all_pixels_opaque(const std::uint32_t* pixels, std::uint64_t count) {
    std::uint64_t i = 0;
    for (; count - i >= 4; i += 4) {
        if (!four_pixels::all_opaque(four_pixels::load(pixels + i))) {
            return false;
        }
    }
    for (; i < count; ++i) {
        if (color_alpha(pixels[i]) != 255) {
            return false;
        }
    }
    return true;
}

// A tile's window pixels.
PixelRect tile_bounds(std::uint32_t tile) {
    const auto x = static_cast<std::int64_t>(tile_column(tile) * tile_side);
    const auto y = static_cast<std::int64_t>(tile_row(tile) * tile_side);
    const auto side = static_cast<std::int64_t>(tile_side);
    return PixelRect{x, y, x + side, y + side};
}

bool meets(const PixelRect& a, const PixelRect& b) {
    return a.xs < b.xe && b.xs < a.xe && a.ys < b.ye && b.ys < a.ye;
}

// The tiles in which the box holds a non-zero pixel, scanned tile by tile; only those that
// meet `within` when it is given.
std::vector<std::uint32_t> covered_tiles(const CachedMesh& mesh, std::uint64_t x1, std::uint64_t y1,
                                         const TileCache& cache, const PixelRect* within = nullptr) {
    std::vector<std::uint32_t> tiles;
    tiles.reserve(64);
    const std::uint64_t width = cache.composite.width;
    const std::uint64_t height = cache.composite.height;
    const std::uint64_t row_end = std::min(tiles_to_cover(y1), cache.tile_rows);
    const std::uint64_t column_end = std::min(tiles_to_cover(x1), cache.tile_columns);
    for (std::uint64_t r = std::min(mesh.box_y / tile_side, cache.tile_rows); r < row_end; ++r) {
        for (std::uint64_t c = std::min(mesh.box_x / tile_side, cache.tile_columns); c < column_end; ++c) {
            if (c > 0xFFFF || r > 0xFFFF) {
                // Beyond what a packed tile can name: such a window is far larger than any screen.
                continue;
            }
            const std::uint32_t tile = pack_tile(c, r);
            if (within != nullptr && !meets(tile_bounds(tile), *within)) {
                continue;
            }
            const TileOverlap overlap = tile_overlap(mesh, tile, width, height);
            bool occupied = false;
            for (std::uint64_t y = overlap.y0; y < overlap.y1 && !occupied; ++y) {
                const RowRanges range = tile_row_range(mesh, overlap, width, height, y);
                occupied =
                    any_pixel_set(mesh.pixels.data() + range.src_begin, range.src_end - range.src_begin);
            }
            if (occupied) {
                tiles.push_back(tile);
            }
        }
    }
    return tiles;
}

using SpareBuffers = std::vector<PixelBuffer>;

// `count` pixels, not set, in the smallest spare buffer that holds them, else in a new one.
PixelBuffer take_box(SpareBuffers& spares, std::uint64_t count) {
    auto best = spares.end();
    for (auto spare = spares.begin(); spare != spares.end(); ++spare) {
        if (spare->capacity() >= count && (best == spares.end() || spare->capacity() < best->capacity())) {
            best = spare;
        }
    }
    PixelBuffer pixels;
    if (best != spares.end()) {
        pixels = std::move(*best);
        *best = std::move(spares.back());
        spares.pop_back();
    }
    pixels.resize(count);
    return pixels;
}

// Keeps a dropped mesh's buffer for later boxes while the spares stay within `limit` pixels.
void keep_box(SpareBuffers& spares, PixelBuffer&& pixels, std::uint64_t limit) {
    constexpr std::size_t most_spares = 64;
    if (pixels.capacity() == 0) {
        // Taken over by a successor.
        return;
    }
    std::uint64_t held = pixels.capacity();
    for (const PixelBuffer& spare : spares) {
        held += spare.capacity();
    }
    if (held <= limit && spares.size() < most_spares) {
        spares.push_back(std::move(pixels));
    }
}

// The pixels of a mesh cached before this frame's resize, when they are what rasterising the
// mesh again would give: the same key and box, and no texture or flag changed since.
PixelBuffer* retired_pixels(CachedMeshes& retired, const MeshKey& key, std::uint64_t box_width,
                            std::uint64_t box_height, std::uint64_t box_generation) {
    if (retired.empty()) {
        return nullptr;
    }
    const auto entry = retired.find(key);
    if (entry == retired.end()) {
        return nullptr;
    }
    const CachedMesh& mesh = entry->second;
    const bool same = mesh.box_width == box_width && mesh.box_height == box_height &&
                      mesh.box_generation == box_generation && mesh.pixels.size() == box_width * box_height;
    return same ? &entry->second.pixels : nullptr;
}

void finish_new_mesh(CachedMesh& mesh, std::uint64_t box_x, std::uint64_t box_y, std::uint64_t box_width,
                     std::uint64_t box_height, std::uint64_t index, std::uint64_t box_generation) {
    mesh.box_x = box_x;
    mesh.box_y = box_y;
    mesh.box_width = box_width;
    mesh.box_height = box_height;
    mesh.draw_index = index;
    mesh.box_generation = box_generation;
    mesh.seen = true;
    mesh.is_new = true;
}

// The lookup of one mesh primitive: a hit, or a new mesh, whose box is drawn once the whole
// frame is looked up (or taken over at once from before a resize).
MeshOutcome look_up(const SoftwareRenderer& renderer, const ClippedPrimitive& primitive, std::uint64_t index,
                    float pixels_per_point, CachedMeshes& retired) {
    const Mesh* mesh = std::get_if<Mesh>(&primitive.primitive);
    if (mesh == nullptr || mesh->indices.empty() || mesh->vertices.empty()) {
        return Skipped{};
    }
    const RendererOptions& options = renderer.options;
    const TileCache& cache = renderer.cache;
    const ClipRect clip = scaled_clip(primitive.clip_rect, pixels_per_point);
    Vec2 minimum{largest_finite_float, largest_finite_float};
    Vec2 maximum{-largest_finite_float, -largest_finite_float};
    PreparedMesh prepared =
        prepare_mesh(options.swap_red_blue != 0, pixels_per_point, *mesh, minimum, maximum);

    float left = larger_of(minimum.x, clip.min_x);
    float top = larger_of(minimum.y, clip.min_y);
    const float right = smaller_of(maximum.x, clip.max_x);
    const float bottom = smaller_of(maximum.y, clip.max_y);
    // A box reaching past the window's left or top edge starts at the edge, so that its
    // position and the offset of its pixels agree and the picture is not shifted.
    left = left < 0.0f ? 0.0f : left;
    top = top < 0.0f ? 0.0f : top;

    const float wf = right - left + 0.5f;
    const float hf = bottom - top + 0.5f;
    const std::uint64_t box_x = trunc_to_u64(left);
    const std::uint64_t box_y = trunc_to_u64(top);
    const MeshKey key{mesh_content_hash(wf, hf, prepared), box_x, box_y};
    if (!cache.meshes.empty() && cache.meshes.contains(key)) {
        return Hit{index, key};
    }
    const std::uint64_t x1 = trunc_to_u64(std::ceil(right));
    const std::uint64_t y1 = trunc_to_u64(std::ceil(bottom));
    const std::uint64_t box_width = x1 - box_x;
    const std::uint64_t box_height = y1 - box_y;
    if (box_width > max_cached_box_side || box_height > max_cached_box_side || x1 == box_x || y1 == box_y) {
        return Skipped{};
    }
    New outcome;
    outcome.key = key;
    CachedMesh& cached = outcome.mesh;
    finish_new_mesh(cached, box_x, box_y, box_width, box_height, index, cache.box_generation);
    cached.source = std::move(prepared);
    cached.offset_x = -std::floor(left);
    cached.offset_y = -std::floor(top);
    cached.clip_width = wf;
    cached.clip_height = hf;
    cached.large = box_width > large_box_side || box_height > large_box_side;
    if (PixelBuffer* kept = retired_pixels(retired, key, box_width, box_height, cache.box_generation)) {
        cached.pixels = std::move(*kept);
        retired.erase(key);
        cached.tiles = covered_tiles(cached, x1, y1, cache);
        outcome.drawn = true;
    }
    return outcome;
}

// The last frame's mesh that a new one takes the place of: gone from this frame, with the same
// box at the same position in the list, drawn from the same texture with the same offset, clip
// and precision since nothing else its pixels depend on changed.
CachedMesh* predecessor_of(CachedMeshes& meshes, const CachedMesh& fresh, std::uint64_t box_generation) {
    for (auto& [key, old] : meshes) {
        if (!old.seen && old.draw_index == fresh.draw_index && old.box_x == fresh.box_x &&
            old.box_y == fresh.box_y && old.box_width == fresh.box_width &&
            old.box_height == fresh.box_height && old.box_generation == box_generation &&
            old.large == fresh.large && old.offset_x == fresh.offset_x && old.offset_y == fresh.offset_y &&
            old.clip_width == fresh.clip_width && old.clip_height == fresh.clip_height &&
            old.source.texture == fresh.source.texture && !old.pixels.empty() &&
            old.pixels.size() == old.box_width * old.box_height) {
            return &old;
        }
    }
    return nullptr;
}

// Whether two drawing units are drawn alike: the same triples of vertices, taken alike. The
// loop decides on the vertices (and the texture and flags, which a predecessor shares), so the
// same vertices make the same unit.
bool same_unit(const MeshUnit& a, const PreparedMesh& a_mesh, const MeshUnit& b, const PreparedMesh& b_mesh) {
    if (a.triples != b.triples || a.solid != b.solid || a.bounds.xs != b.bounds.xs ||
        a.bounds.ys != b.bounds.ys || a.bounds.xe != b.bounds.xe || a.bounds.ye != b.bounds.ye) {
        return false;
    }
    for (std::size_t k = 0; k < 3 * a.triples; ++k) {
        const MeshVertex& va = a_mesh.vertices[a_mesh.indices[a.first + k]];
        const MeshVertex& vb = b_mesh.vertices[b_mesh.indices[b.first + k]];
        if (std::memcmp(&va, &vb, sizeof(MeshVertex)) != 0) {
            return false;
        }
    }
    return true;
}

void widen(PixelRect& region, const PixelRect& bounds) {
    if (region.empty()) {
        region = bounds;
        return;
    }
    region.xs = std::min(region.xs, bounds.xs);
    region.ys = std::min(region.ys, bounds.ys);
    region.xe = std::max(region.xe, bounds.xe);
    region.ye = std::max(region.ye, bounds.ye);
}

// The box pixels that differ between the predecessor's drawing and the fresh mesh's, or more:
// the bounds of every unit that is not in both (the units both have at their start and at
// their end are the same drawing at the same pixels), widened until no unit that would be cut
// by it, other than solid ones, meets it. Drawn again from transparent black, with only the
// units that meet it and cut to it, the region then holds what drawing the whole mesh gives.
// Absent when that region would be most of the box.
std::optional<PixelRect> changed_region(const std::vector<MeshUnit>& old_units, const PreparedMesh& old_mesh,
                                        const std::vector<MeshUnit>& new_units, const PreparedMesh& new_mesh,
                                        std::uint64_t box_width, std::uint64_t box_height) {
    const std::size_t shorter = std::min(old_units.size(), new_units.size());
    std::size_t head = 0;
    while (head < shorter && same_unit(old_units[head], old_mesh, new_units[head], new_mesh)) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < shorter - head && same_unit(old_units[old_units.size() - 1 - tail], old_mesh,
                                              new_units[new_units.size() - 1 - tail], new_mesh)) {
        ++tail;
    }
    PixelRect region{0, 0, 0, 0};
    for (std::size_t k = head; k + tail < old_units.size(); ++k) {
        widen(region, old_units[k].bounds);
    }
    for (std::size_t k = head; k + tail < new_units.size(); ++k) {
        widen(region, new_units[k].bounds);
    }
    constexpr int most_widenings = 16;
    for (int round = 0; round < most_widenings && !region.empty(); ++round) {
        bool widened = false;
        for (const MeshUnit& unit : new_units) {
            const PixelRect& b = unit.bounds;
            const bool inside =
                b.xs >= region.xs && b.ys >= region.ys && b.xe <= region.xe && b.ye <= region.ye;
            if (!unit.solid && !inside && meets(b, region)) {
                widen(region, b);
                widened = true;
            }
        }
        if (!widened) {
            const auto area = static_cast<std::uint64_t>((region.xe - region.xs) * (region.ye - region.ys));
            if (2 * area > box_width * box_height) {
                return std::nullopt;
            }
            return region;
        }
    }
    return region.empty() ? std::optional<PixelRect>(region) : std::nullopt;
}

// The tiles in which a mesh redrawn in part holds a non-zero pixel: its predecessor's outside
// the changed pixels, scanned where they reach.
std::vector<std::uint32_t> covered_tiles_after_redraw(const CachedMesh& mesh, const CachedMesh& predecessor,
                                                      const TileCache& cache) {
    std::vector<std::uint32_t> scanned =
        covered_tiles(mesh, mesh.box_x + mesh.box_width, mesh.box_y + mesh.box_height, cache, &mesh.changed);
    std::vector<std::uint32_t> tiles;
    tiles.reserve(predecessor.tiles.size() + scanned.size());
    for (const std::uint32_t tile : predecessor.tiles) {
        if (!meets(tile_bounds(tile), mesh.changed)) {
            tiles.push_back(tile);
        }
    }
    tiles.insert(tiles.end(), scanned.begin(), scanned.end());
    std::sort(tiles.begin(), tiles.end());
    return tiles;
}

// Draws a new mesh's box: from its predecessor's pixels where only a few of its drawing units
// differ, else whole into a box of its own.
void draw_new_mesh(const SoftwareRenderer& renderer, CachedMesh& fresh, CachedMeshes& meshes,
                   SpareBuffers& spares) {
    const RendererOptions& options = renderer.options;
    const TileCache& cache = renderer.cache;
    const ClipRect clip{0.0f, 0.0f, fresh.clip_width, fresh.clip_height};
    const bool detect_flat_texel = options.detect_flat_texel != 0;
    const bool merge_quads = options.merge_quads != 0;
    // Boxes far past any window (whose places would not fit the changed rectangle) are drawn whole.
    constexpr std::uint64_t farthest_place = std::uint64_t{1} << 32;
    CachedMesh* predecessor = fresh.box_x < farthest_place && fresh.box_y < farthest_place
                                  ? predecessor_of(meshes, fresh, cache.box_generation)
                                  : nullptr;
    constexpr std::uint32_t whole_redraws_before_pausing = 3;
    constexpr std::uint32_t tries_while_paused = 16;
    const bool tries = predecessor != nullptr && (predecessor->whole_redraws < whole_redraws_before_pausing ||
                                                  predecessor->whole_redraws % tries_while_paused == 0);
    if (predecessor != nullptr) {
        fresh.whole_redraws = predecessor->whole_redraws + 1;
    }
    if (tries) {
        const RasterTarget box = make_raster_target(predecessor->pixels.data(), predecessor->pixels.size(),
                                                    fresh.box_width, fresh.box_height);
        const std::vector<MeshUnit> old_units =
            !predecessor->units.empty()
                ? std::move(predecessor->units)
                : mesh_units(renderer.textures, box, clip, predecessor->source, predecessor->offset_x,
                             predecessor->offset_y, detect_flat_texel, merge_quads);
        std::vector<MeshUnit> new_units =
            mesh_units(renderer.textures, box, clip, fresh.source, fresh.offset_x, fresh.offset_y,
                       detect_flat_texel, merge_quads);
        if (const std::optional<PixelRect> region = changed_region(
                old_units, predecessor->source, new_units, fresh.source, fresh.box_width, fresh.box_height)) {
            fresh.pixels = std::move(predecessor->pixels);
            predecessor->pixels = PixelBuffer{};
            const RasterTarget kept = make_raster_target(fresh.pixels.data(), fresh.pixels.size(),
                                                         fresh.box_width, fresh.box_height);
            if (!region->empty()) {
                for (auto y = region->ys; y < region->ye; ++y) {
                    std::uint32_t* row =
                        fresh.pixels.data() + static_cast<std::uint64_t>(y) * fresh.box_width;
                    std::fill(row + region->xs, row + region->xe, 0u);
                }
                rasterize_mesh_region(fresh.large, options.simd_level, renderer.textures, kept, clip, *region,
                                      fresh.source, fresh.offset_x, fresh.offset_y, detect_flat_texel,
                                      merge_quads);
            }
            const auto x = static_cast<std::int64_t>(fresh.box_x);
            const auto y = static_cast<std::int64_t>(fresh.box_y);
            fresh.changed = PixelRect{region->xs + x, region->ys + y, region->xe + x, region->ye + y};
            fresh.redrawn_in_part = true;
            fresh.tiles = covered_tiles_after_redraw(fresh, *predecessor, cache);
            fresh.units = std::move(new_units);
            fresh.whole_redraws = 0;
            return;
        }
        // Kept for the next successor's comparison.
        fresh.units = std::move(new_units);
    }
    fresh.pixels = take_box(spares, fresh.box_width * fresh.box_height);
    const RasterTarget box =
        make_raster_target(fresh.pixels.data(), fresh.pixels.size(), fresh.box_width, fresh.box_height);
    rasterize_mesh_onto(TargetPixels::Unset, fresh.large, options.simd_level, renderer.textures, box, clip,
                        fresh.source, fresh.offset_x, fresh.offset_y, detect_flat_texel, merge_quads);
    fresh.tiles = covered_tiles(fresh, fresh.box_x + fresh.box_width, fresh.box_y + fresh.box_height, cache);
}

// A new mesh that takes the place of one of the last frame that is gone: the same box at
// the same position in the list.
struct Successor {
    const CachedMesh* mesh;
    const CachedMesh* predecessor;
};

template <class Meshes>
std::vector<Successor> successions(const Meshes& meshes) {
    std::vector<const CachedMesh*> gone;
    for (const auto& [key, mesh] : meshes) {
        if (!mesh.seen) {
            gone.push_back(&mesh);
        }
    }
    std::vector<Successor> successors;
    if (gone.empty()) {
        return successors;
    }
    for (const auto& [key, mesh] : meshes) {
        // A mesh that is gone still carries the flag of the frame that made it.
        if (!mesh.seen || !mesh.is_new) {
            continue;
        }
        for (const CachedMesh* old : gone) {
            if (old->box_x == mesh.box_x && old->box_y == mesh.box_y && old->box_width == mesh.box_width &&
                old->box_height == mesh.box_height && old->draw_index == mesh.draw_index) {
                successors.push_back(Successor{&mesh, old});
                break;
            }
        }
    }
    return successors;
}

// Whether a mesh holds the pixels of the one it succeeds in one of its tiles: where it does,
// and the rest of the tile's stack is what it was, the tile's composite stays as it is. A
// tile that the predecessor does not list held none of its pixels.
bool same_in_tile(const CachedMesh& mesh, const CachedMesh& predecessor, std::uint32_t tile,
                  std::uint64_t width, std::uint64_t height) {
    if (!std::binary_search(predecessor.tiles.begin(), predecessor.tiles.end(), tile)) {
        return false;
    }
    if (mesh.redrawn_in_part) {
        // The predecessor's pixels are now the mesh's, the same outside those drawn again.
        return !meets(tile_bounds(tile), mesh.changed);
    }
    const TileOverlap overlap = tile_overlap(mesh, tile, width, height);
    for (std::uint64_t y = overlap.y0; y < overlap.y1; ++y) {
        const RowRanges range = tile_row_range(mesh, overlap, width, height, y);
        if (!std::equal(mesh.pixels.begin() + static_cast<std::ptrdiff_t>(range.src_begin),
                        mesh.pixels.begin() + static_cast<std::ptrdiff_t>(range.src_end),
                        predecessor.pixels.begin() + static_cast<std::ptrdiff_t>(range.src_begin))) {
            return false;
        }
    }
    return true;
}

using RowBlend = void (*)(const std::uint32_t* src, std::uint64_t src_len, std::uint32_t* dst,
                          std::uint64_t dst_len);

RowBlend row_blend_for_level(SimdLevel level) {
    switch (kernel_level(level)) {
    case SimdLevel::Scalar:
        return blend_row;
    case SimdLevel::Sse41:
        return blend_row_sse41;
    default:
        return blend_row_avx2;
    }
}

// One mesh of a tile's stack, with its overlap with the tile.
struct StackEntry {
    const CachedMesh* mesh;
    TileOverlap overlap;
};

// The meshes of every tile to rebuild, in drawing order (a counting sort by tile): the
// entries of tile i are entries[starts[i]] up to entries[starts[i + 1]].
struct TileStacks {
    std::vector<std::uint32_t> starts;
    std::vector<StackEntry> entries;
};

TileStacks stack_tiles(const TileCache& cache, std::span<const CachedMesh* const> ordered) {
    const std::uint64_t columns = cache.tile_columns;
    const std::uint64_t tile_count = cache.tile_flags.size();
    TileStacks stacks;
    stacks.starts.assign(tile_count + 1, 0);
    const auto rebuilt = [&](std::uint32_t tile) {
        return (cache.tile_flags[tile_row(tile) * columns + tile_column(tile)] & tile_recomposite) != 0;
    };
    for (const CachedMesh* mesh : ordered) {
        for (const std::uint32_t tile : mesh->tiles) {
            stacks.starts[tile_row(tile) * columns + tile_column(tile) + 1] += rebuilt(tile) ? 1 : 0;
        }
    }
    for (std::uint64_t index = 0; index < tile_count; ++index) {
        stacks.starts[index + 1] += stacks.starts[index];
    }
    stacks.entries.resize(stacks.starts[tile_count]);
    std::vector<std::uint32_t> filled(stacks.starts.begin(), stacks.starts.end() - 1);
    for (const CachedMesh* mesh : ordered) {
        for (const std::uint32_t tile : mesh->tiles) {
            if (rebuilt(tile)) {
                stacks.entries[filled[tile_row(tile) * columns + tile_column(tile)]++] = StackEntry{
                    mesh, tile_overlap(*mesh, tile, cache.composite.width, cache.composite.height)};
            }
        }
    }
    return stacks;
}

// Row y of a rebuilt tile: transparent black, then every mesh of its stack in drawing order.
// A mesh whose row is opaque across the whole tile hides every mesh below it, so the row
// starts at the topmost such mesh. That first mesh is copied rather than blended (onto
// transparent black, or over what it hides, it gives the same pixels), and the row is
// cleared only where that mesh's box leaves it.
void rebuild_tile_row(std::span<const StackEntry> stack, std::uint64_t x0, std::uint64_t x1, std::uint64_t y,
                      CompositeImage& composite, RowBlend blend) {
    std::uint32_t* row = composite.pixels.data() + y * composite.width;
    const auto covers_row = [&](const StackEntry& entry) {
        return y >= entry.overlap.y0 && y < entry.overlap.y1;
    };
    const auto covers_whole_row = [&](const StackEntry& entry) {
        return covers_row(entry) && entry.overlap.x0 == x0 && entry.overlap.x1 == x1;
    };
    const auto source_of = [&](const StackEntry& entry) {
        return tile_row_range(*entry.mesh, entry.overlap, composite.width, composite.height, y);
    };
    std::size_t bottom = 0;
    for (std::size_t k = stack.size(); k-- > 1;) {
        if (!covers_whole_row(stack[k])) {
            continue;
        }
        const RowRanges r = source_of(stack[k]);
        if (all_pixels_opaque(stack[k].mesh->pixels.data() + r.src_begin, r.src_end - r.src_begin)) {
            bottom = k;
            break;
        }
    }
    if (stack.empty() || !covers_whole_row(stack[bottom])) {
        std::fill(row + x0, row + x1, 0u);
    }
    for (std::size_t k = bottom; k < stack.size(); ++k) {
        const StackEntry& entry = stack[k];
        if (!covers_row(entry)) {
            continue;
        }
        const RowRanges r = source_of(entry);
        const std::uint32_t* source = entry.mesh->pixels.data() + r.src_begin;
        std::uint32_t* destination = composite.pixels.data() + r.dst_begin;
        if (k == bottom) {
            std::copy_n(source, std::min(r.src_end - r.src_begin, r.dst_end - r.dst_begin), destination);
        } else {
            blend(source, r.src_end - r.src_begin, destination, r.dst_end - r.dst_begin);
        }
    }
}

// Whether the window is the buffer that the last frame's picture was written to.
bool holds_written_picture(const TileCache& cache, const RasterTarget& window) {
    const WrittenWindow& written = cache.written;
    return written.pixels != nullptr && written.pixels == window.pixels && written.len == window.len &&
           written.width == window.width && written.height == window.height;
}

enum class TileWrite : std::uint8_t { Keep, Composite, Zero };

// What each tile of the window receives in this frame. The composite changes only in the
// tiles rebuilt in this frame, and a tile becomes empty or occupied only when it is rebuilt,
// so a buffer that holds the last frame's picture needs those tiles alone; a cleared buffer
// needs the occupied tiles, and any other buffer every tile.
std::vector<TileWrite> tile_writes(const std::vector<std::uint8_t>& flags, WindowPixels start,
                                   bool keeps_last_frame) {
    std::vector<TileWrite> writes(flags.size(), TileWrite::Keep);
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const bool occupied = (flags[i] & tile_copy) != 0;
        if (keeps_last_frame) {
            if ((flags[i] & tile_recomposite) != 0) {
                writes[i] = occupied ? TileWrite::Composite : TileWrite::Zero;
            }
        } else if (occupied) {
            writes[i] = TileWrite::Composite;
        } else if (start == WindowPixels::LastFrame) {
            writes[i] = TileWrite::Zero;
        }
    }
    return writes;
}

} // namespace

TileOverlap tile_overlap(const CachedMesh& mesh, std::uint32_t tile, std::uint64_t width,
                         std::uint64_t height) {
    const std::uint64_t tx = tile_column(tile) * tile_side;
    const std::uint64_t ty = tile_row(tile) * tile_side;
    const std::uint64_t left = std::max(mesh.box_x, tx);
    const std::uint64_t top = std::max(mesh.box_y, ty);
    TileOverlap overlap;
    overlap.x0 = std::min(left, width);
    overlap.x1 = std::min({mesh.box_x + mesh.box_width, tx + tile_side, width});
    overlap.y0 = std::min(top, height);
    overlap.y1 = std::min({mesh.box_y + mesh.box_height, ty + tile_side, height});
    if (!(left < overlap.x1 && top < overlap.y1)) {
        overlap.x1 = overlap.x0;
        overlap.y1 = overlap.y0;
        return overlap;
    }
    overlap.sx0 = std::min(overlap.x0 - mesh.box_x, mesh.box_width);
    overlap.sx1 = std::min(overlap.x1 - mesh.box_x, mesh.box_width);
    return overlap;
}

RowRanges tile_row_range(const CachedMesh& mesh, const TileOverlap& overlap, std::uint64_t width,
                         std::uint64_t height, std::uint64_t y) {
    const std::uint64_t dst_row = std::min(y, height) * width;
    const std::uint64_t src_row = std::min(y - mesh.box_y, mesh.box_height) * mesh.box_width;
    return RowRanges{dst_row + overlap.x0, dst_row + overlap.x1, src_row + overlap.sx0,
                     src_row + overlap.sx1};
}

void blend_row(const std::uint32_t* src, std::uint64_t src_len, std::uint32_t* dst, std::uint64_t dst_len) {
    const std::uint64_t count = std::min(src_len, dst_len);
    std::uint64_t i = 0;
    // Four pixels at a time in SSE2: the same arithmetic as blend_over, which also gives the
    // opaque and the additive (alpha 0) cases below.
    for (; count - i >= 4; i += 4) {
        const __m128i source = four_pixels::load(src + i);
        // Four transparent black pixels leave the destination as it is; boxes are mostly that.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(source, _mm_setzero_si128())) == 0xFFFF) {
            continue;
        }
        four_pixels::blend_onto(source, dst + i);
    }
    for (; i < count; ++i) {
        const std::uint32_t alpha = color_alpha(src[i]);
        // Transparent black leaves the destination as it is; boxes are mostly that.
        if (src[i] == 0) {
            continue;
        }
        if (alpha == 255) {
            dst[i] = src[i];
        } else if (alpha == 0) {
            dst[i] = detail::add_lanes_saturated(detail::spread_lanes(src[i]), detail::spread_lanes(dst[i]));
        } else {
            dst[i] = blend_over(src[i], dst[i]);
        }
    }
}

void draw_cached(SoftwareRenderer& renderer, std::span<const ClippedPrimitive> primitives,
                 float pixels_per_point, const RasterTarget& window, TextureDeltas deltas) {
    draw_cached_onto(WindowPixels::Zero, renderer, primitives, pixels_per_point, window, std::move(deltas));
}

void draw_cached_onto(WindowPixels start, SoftwareRenderer& renderer,
                      std::span<const ClippedPrimitive> primitives, float pixels_per_point,
                      const RasterTarget& window, TextureDeltas deltas) {
    TileCache& cache = renderer.cache;
    RendererOptions& options = renderer.options;
    const std::uint64_t width = window.width;
    const std::uint64_t height = window.height;
    // Checked before this frame's drawing changes the record.
    const bool keeps_last_frame = start == WindowPixels::LastFrame && holds_written_picture(cache, window);
    if (!(pixels_per_point > 0.0f) || !target_holds_its_size(window)) {
        // Nothing is drawn and the composite keeps its size; a kept buffer is cleared, as a
        // caller that clears would have it.
        if (start == WindowPixels::LastFrame && target_holds_its_size(window)) {
            std::fill(window.pixels, window.pixels + width * height, 0u);
        }
        cache.written.pixels = nullptr;
        options.composite_resized = 0;
        count_box_change(cache, !deltas.set.empty() || !deltas.free.empty());
        apply_texture_updates(renderer.textures, options.swap_red_blue != 0, std::move(deltas.set));
        free_textures(renderer.textures, deltas.free);
        return;
    }

    // 1. Composite size.
    const std::uint64_t spare_limit = 2 * width * height;
    if (cache.composite.width != width || cache.composite.height != height) {
        // Every mesh of this frame is new, so every tile copied to the window is rebuilt
        // before it is read: what the pixels held before the resize is never seen, and the
        // buffer is only grown, not cleared.
        if (cache.composite.pixels.size() < width * height) {
            cache.composite.pixels.resize(width * height);
        }
        cache.composite.width = width;
        cache.composite.height = height;
        cache.retired = std::move(cache.meshes);
        cache.meshes.clear();
        options.composite_resized = 1;
    } else {
        options.composite_resized = 0;
    }

    // 2. Frame start.
    for (auto& [key, mesh] : cache.meshes) {
        mesh.seen = false;
    }
    cache.tile_columns = tiles_to_cover(width);
    cache.tile_rows = tiles_to_cover(height);
    const auto flags = static_cast<std::uint8_t>((options.detect_flat_texel != 0 ? 1 : 0) |
                                                 (options.merge_quads != 0 ? 2 : 0));
    count_box_change(cache, !deltas.set.empty() || flags != cache.box_flags);
    cache.box_flags = flags;
    apply_texture_updates(renderer.textures, options.swap_red_blue != 0, std::move(deltas.set));

    // 3. Lookup pass: reads the cache only.
    std::vector<MeshOutcome> outcomes;
    outcomes.reserve(primitives.size());
    for (std::size_t i = 0; i < primitives.size(); ++i) {
        outcomes.push_back(look_up(renderer, primitives[i], i, pixels_per_point, cache.retired));
    }
    for (auto& [key, mesh] : cache.retired) {
        keep_box(cache.spare_boxes, std::move(mesh.pixels), spare_limit);
    }
    cache.retired.clear();
    // 4. Update pass: the meshes kept from the last frame, then the new meshes' boxes, once
    // every kept one is known (a new one may take over the pixels of one that is gone), then
    // the new entries. An entry that a new mesh replaces leaves its tiles to be rebuilt.
    // Whether every mesh kept from the last frame kept its place in the list.
    bool order_kept = true;
    for (const MeshOutcome& outcome : outcomes) {
        if (const Hit* hit = std::get_if<Hit>(&outcome)) {
            CachedMesh& stored = cache.meshes.at(hit->key);
            stored.seen = true;
            stored.is_new = false;
            order_kept = order_kept && stored.draw_index == hit->draw_index;
            stored.draw_index = hit->draw_index;
        }
    }
    for (MeshOutcome& outcome : outcomes) {
        if (New* fresh = std::get_if<New>(&outcome); fresh != nullptr && !fresh->drawn) {
            draw_new_mesh(renderer, fresh->mesh, cache.meshes, cache.spare_boxes);
            fresh->drawn = true;
        }
    }

    std::vector<std::uint32_t> replaced_tiles;
    for (MeshOutcome& outcome : outcomes) {
        if (New* fresh = std::get_if<New>(&outcome)) {
            ++cache.insertion_count;
            auto [slot, inserted] = cache.meshes.try_emplace(fresh->key);
            if (!inserted) {
                replaced_tiles.insert(replaced_tiles.end(), slot->second.tiles.begin(),
                                      slot->second.tiles.end());
                keep_box(cache.spare_boxes, std::move(slot->second.pixels), spare_limit);
            }
            slot->second = std::move(fresh->mesh);
        }
    }

    // 5. Tile flags.
    const std::uint64_t columns = cache.tile_columns;
    cache.tile_flags.assign(columns * cache.tile_rows, 0);
    const auto flag = [&](std::uint32_t tile, std::uint8_t bits) {
        const std::uint64_t index = tile_row(tile) * columns + tile_column(tile);
        if (tile_column(tile) < columns && index < cache.tile_flags.size()) {
            cache.tile_flags[index] |= bits;
        }
    };
    for (const std::uint32_t tile : replaced_tiles) {
        flag(tile, tile_copy | tile_recomposite);
    }
    const std::vector<Successor> successors =
        order_kept ? successions(cache.meshes) : std::vector<Successor>{};
    for (const auto& [key, mesh] : cache.meshes) {
        const std::uint8_t bits = !mesh.seen || mesh.is_new ? tile_copy | tile_recomposite : tile_copy;
        const auto successor =
            std::find_if(successors.begin(), successors.end(), [&](const Successor& entry) {
                return entry.mesh == &mesh || entry.predecessor == &mesh;
            });
        for (const std::uint32_t tile : mesh.tiles) {
            if (successor == successors.end()) {
                flag(tile, bits);
            } else if (successor->mesh == &mesh) {
                flag(tile,
                     same_in_tile(mesh, *successor->predecessor, tile, width, height) ? tile_copy : bits);
            } else if (!std::binary_search(successor->mesh->tiles.begin(), successor->mesh->tiles.end(),
                                           tile)) {
                // A tile that both list is the successor's to flag.
                flag(tile, bits);
            }
        }
    }
    for (auto entry = cache.meshes.begin(); entry != cache.meshes.end();) {
        if (entry->second.seen) {
            ++entry;
            continue;
        }
        keep_box(cache.spare_boxes, std::move(entry->second.pixels), spare_limit);
        entry = cache.meshes.erase(entry);
    }

    // 6. Recomposite the flagged tiles, 7. the frees, and 8. the copy of every occupied tile
    // onto the window, where blending onto zero gives the composite's pixels themselves.
    // Both go band of tiles by band, pixel row by pixel row: rows are read and written in
    // memory order, and a band is copied while it is still in the processor's cache.
    const bool rebuild = cache.insertion_count != 0 || options.composite_resized != 0;
    std::vector<const CachedMesh*> ordered;
    if (rebuild) {
        ordered.reserve(cache.meshes.size());
        for (const auto& [key, mesh] : cache.meshes) {
            ordered.push_back(&mesh);
        }
        std::sort(ordered.begin(), ordered.end(),
                  [](const CachedMesh* a, const CachedMesh* b) { return a->draw_index < b->draw_index; });
    }
    const TileStacks stacks = rebuild ? stack_tiles(cache, ordered) : TileStacks{};
    const RowBlend blend = row_blend_for_level(options.simd_level);
    const std::vector<TileWrite> writes = tile_writes(cache.tile_flags, start, keeps_last_frame);
    for (std::uint64_t band = 0; band < cache.tile_rows; ++band) {
        const std::uint64_t y0 = band * tile_side;
        const std::uint64_t y1 = std::min(y0 + tile_side, height);
        const std::uint8_t* flags = cache.tile_flags.data() + band * columns;
        const TileWrite* band_writes = writes.data() + band * columns;
        for (std::uint64_t y = y0; y < y1; ++y) {
            for (std::uint64_t c = 0; c < columns; ++c) {
                if (rebuild && (flags[c] & tile_recomposite) != 0) {
                    const std::uint64_t index = band * columns + c;
                    const std::span<const StackEntry> stack(stacks.entries.data() + stacks.starts[index],
                                                            stacks.starts[index + 1] - stacks.starts[index]);
                    rebuild_tile_row(stack, c * tile_side, std::min(c * tile_side + tile_side, width), y,
                                     cache.composite, blend);
                }
            }
            // Neighbouring tiles written alike are written as one run.
            for (std::uint64_t c = 0; c < columns;) {
                const TileWrite write = band_writes[c];
                const std::uint64_t first = c;
                while (c < columns && band_writes[c] == write) {
                    ++c;
                }
                const std::uint64_t x0 = first * tile_side;
                const std::uint64_t x1 = std::min(c * tile_side, width);
                std::uint32_t* destination = window.pixels + y * width + x0;
                if (write == TileWrite::Composite) {
                    std::copy_n(cache.composite.pixels.data() + y * width + x0, x1 - x0, destination);
                } else if (write == TileWrite::Zero) {
                    std::fill(destination, destination + (x1 - x0), 0u);
                }
            }
        }
    }
    cache.written.pixels = window.pixels;
    cache.written.len = window.len;
    cache.written.width = width;
    cache.written.height = height;
    free_textures(renderer.textures, deltas.free);
    count_box_change(cache, !deltas.free.empty());
}

} // namespace qm::renderer
