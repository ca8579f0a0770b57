// The tile cache: every mesh is rasterised once, alone, into its own box of pixels, and kept
// under its content hash and place for as long as it occurs in consecutive frames. A mesh that
// takes the place of one of the last frame (the same box at the same place in the list) and
// differs from it in a few drawing units takes its box over and has only the pixels those
// units reach drawn again. A persistent composite of the window, cut into 64 x 64 tiles, is
// rebuilt only where meshes appeared or disappeared, and its occupied tiles are copied onto the
// window buffer.
#pragma once

#include "renderer/mesh_loop.h"
#include "renderer/mesh_prepare.h"
#include "renderer/pixel_blend.h"

#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm::renderer {

constexpr std::uint64_t tile_side = 64;
// Boxes wider or taller than this are not cached (nor drawn); above half of it the mesh is
// rasterised with 2 fractional bits.
constexpr std::uint64_t max_cached_box_side = 8192;
constexpr std::uint64_t large_box_side = 4096;

// Tile flag bits.
constexpr std::uint8_t tile_recomposite = 1;
constexpr std::uint8_t tile_copy = 2;

// A tile's column in the low 16 bits and its row in the high 16 bits.
constexpr std::uint32_t pack_tile(std::uint64_t column, std::uint64_t row) {
    return static_cast<std::uint32_t>(column & 0xFFFF) | (static_cast<std::uint32_t>(row & 0xFFFF) << 16);
}
constexpr std::uint64_t tile_column(std::uint32_t tile) {
    return tile & 0xFFFF;
}
constexpr std::uint64_t tile_row(std::uint32_t tile) {
    return tile >> 16;
}

// An allocator whose vectors leave the elements they grow by uninitialised, for buffers that
// are written before they are read: a box's pixels, which the mesh loop sets, and the
// composite, whose tiles are rebuilt before they are copied.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

using PixelBuffer = std::vector<std::uint32_t, UninitialisedAllocator<std::uint32_t>>;

// width x height premultiplied pixels, row-major, at the start of `pixels` (which may hold
// more, left from a larger size).
struct CompositeImage {
    PixelBuffer pixels;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

struct CachedMesh {
    PixelBuffer pixels;               // box_width x box_height, rasterised over transparent black
    std::vector<std::uint32_t> tiles; // packed tiles holding at least one non-zero pixel
    std::uint64_t box_x = 0;
    std::uint64_t box_y = 0;
    std::uint64_t box_width = 0;
    std::uint64_t box_height = 0;
    std::uint64_t draw_index = 0;
    // TileCache::box_generation when the pixels were rasterised.
    std::uint64_t box_generation = 0;
    // What the pixels were drawn from: the prepared mesh, its offset and clip in the box, and
    // whether it was set up with the large meshes' precision. A successor with the same box
    // that differs in a few drawing units redraws only the pixels those can reach.
    PreparedMesh source;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float clip_width = 0.0f;
    float clip_height = 0.0f;
    bool large = false;
    // The drawing units of `source`, when a redraw in part listed them (else listed when needed).
    std::vector<MeshUnit> units;
    // Set when the pixels are the predecessor's with only `changed` (window pixels) drawn again.
    bool redrawn_in_part = false;
    // How many of its predecessors in a row could not be redrawn in part (their changes reached
    // most of the box) or did not try: after a few, only one successor in sixteen tries.
    std::uint32_t whole_redraws = 0;
    PixelRect changed;
    bool seen = false;
    bool is_new = false;
};

// A cached mesh's key: its content hash and the window position of its box. The hash
// covers the box's size but not its place, and the stored pixels were made for one place, so
// the same mesh clipped to equal boxes at two places (two identical outlines, say) is kept
// twice and both stay cached from frame to frame.
struct MeshKey {
    std::uint32_t hash = 0;
    std::uint64_t box_x = 0;
    std::uint64_t box_y = 0;

    bool operator==(const MeshKey&) const = default;
};

struct MeshKeyHash {
    std::size_t operator()(const MeshKey& key) const noexcept {
        // The content hash is already mixed; the position only has to tell places apart.
        return key.hash ^ static_cast<std::size_t>(key.box_x * 0x9E3779B97F4A7C15ull) ^
               static_cast<std::size_t>(key.box_y * 0xC2B2AE3D27D4EB4Full);
    }
};

// The window buffer the last frame's picture went to, and its size. A caller that keeps its
// buffer from one frame to the next has only the tiles that changed written, once the cache
// has checked that the buffer is this one.
struct WrittenWindow {
    const std::uint32_t* pixels = nullptr;
    std::uint64_t len = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

using CachedMeshes = std::unordered_map<MeshKey, CachedMesh, MeshKeyHash>;

struct TileCache {
    std::vector<std::uint8_t> tile_flags;
    CompositeImage composite;
    CachedMeshes meshes;
    std::uint64_t tile_columns = 0;
    std::uint64_t tile_rows = 0;
    std::uint64_t insertion_count = 0;
    // The pixel buffers of dropped meshes, handed to the boxes of later new meshes: a new box
    // is then cleared in memory that is already the program's, not allocated and faulted in
    // afresh. Bounded in total by twice the window's pixels.
    std::vector<PixelBuffer> spare_boxes;
    // Empty (no pixels) until a frame was drawn, and again after a frame that drew nothing.
    WrittenWindow written;
    // Counts the frames in which something a box's pixels depend on, besides its mesh,
    // changed: a texture set or freed (whichever way the frame was drawn), or the
    // rasteriser's flags, which the last frame drew with.
    std::uint64_t box_generation = 0;
    std::uint8_t box_flags = 0;
    // The meshes cached before this frame's change of window size, kept for the frame's
    // lookup only. A box does not depend on the window's size: a mesh of the frame with the
    // same key and box takes its pixels from there instead of being rasterised again, unless
    // box_generation moved since they were drawn. Restoring a minimised window then costs no
    // rasterising.
    CachedMeshes retired;
};

// Called wherever texture deltas are applied, and when the rasteriser's flags change: boxes
// drawn before a change are not reused after a resize.
inline void count_box_change(TileCache& cache, bool changed) {
    cache.box_generation += changed ? 1 : 0;
}

// Index ranges [begin, end) of one window row of a mesh's overlap with a tile: in the
// composite and in the mesh's pixels.
struct RowRanges {
    std::uint64_t dst_begin = 0;
    std::uint64_t dst_end = 0;
    std::uint64_t src_begin = 0;
    std::uint64_t src_end = 0;
};

// The overlap of a cached mesh's box with a tile, cut to the composite: window columns
// [x0, x1) and rows [y0, y1), and the box columns [sx0, sx1). Empty when x0 ≥ x1 or y0 ≥ y1.
struct TileOverlap {
    std::uint64_t x0 = 0;
    std::uint64_t x1 = 0;
    std::uint64_t y0 = 0;
    std::uint64_t y1 = 0;
    std::uint64_t sx0 = 0;
    std::uint64_t sx1 = 0;
};

TileOverlap tile_overlap(const CachedMesh& mesh, std::uint32_t tile, std::uint64_t width,
                         std::uint64_t height);

RowRanges tile_row_range(const CachedMesh& mesh, const TileOverlap& overlap, std::uint64_t width,
                         std::uint64_t height, std::uint64_t y);

// Source-over of src onto dst, pixel by pixel, over the shorter of the two lengths.
void blend_row(const std::uint32_t* src, std::uint64_t src_len, std::uint32_t* dst, std::uint64_t dst_len);

} // namespace qm::renderer
