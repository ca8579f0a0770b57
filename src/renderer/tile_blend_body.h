// The row loops of composite_tile and copy_tile, written once for every level: only the row
// blend differs. Internal linkage, so that a unit built with wider instruction-set flags
// keeps its own copy.
#pragma once

#include "renderer/tile_cache.h"

namespace qm::renderer {
namespace {

template <auto BlendRow>
void composite_tile_rows(const CachedMesh& mesh, std::uint32_t tile, CompositeImage& composite) {
    const TileOverlap overlap = tile_overlap(mesh, tile, composite.width, composite.height);
    if (overlap.x0 >= overlap.x1 || overlap.y0 >= overlap.y1) {
        return;
    }
    for (std::uint64_t y = overlap.y0; y < overlap.y1; ++y) {
        const RowRanges r = tile_row_range(mesh, overlap, composite.width, composite.height, y);
        BlendRow(mesh.pixels.data() + r.src_begin, r.src_end - r.src_begin,
                 composite.pixels.data() + r.dst_begin, r.dst_end - r.dst_begin);
    }
}

template <auto BlendRow>
void copy_tile_rows(std::uint32_t tile, const CompositeImage& composite, const RasterTarget& window) {
    const std::uint64_t width = composite.width;
    const std::uint64_t x0 = tile_column(tile) * tile_side;
    const std::uint64_t y0 = tile_row(tile) * tile_side;
    if (x0 >= width || y0 >= composite.height) {
        return;
    }
    const std::uint64_t x1 = width - x0 < tile_side ? width : x0 + tile_side;
    const std::uint64_t y1 = composite.height - y0 < tile_side ? composite.height : y0 + tile_side;
    for (std::uint64_t y = y0; y < y1; ++y) {
        BlendRow(composite.pixels.data() + y * width + x0, x1 - x0, window.pixels + y * width + x0, x1 - x0);
    }
}

} // namespace
} // namespace qm::renderer
