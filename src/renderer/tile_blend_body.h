// The row loop of composite_tile, written once for every level: only the row blend differs.
// Internal linkage, so that a unit built with wider instruction-set flags keeps its own copy.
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

} // namespace
} // namespace qm::renderer
