// The renderer's whole state and the two ways of drawing one frame's clipped meshes into the
// window buffer: straight (draw_direct) or through the tile cache (draw_cached).
#pragma once

#include "renderer/mesh_input.h"
#include "renderer/pixel_blend.h"
#include "renderer/renderer_options.h"
#include "renderer/texture_store.h"
#include "renderer/tile_cache.h"

#include <span>
#include <variant>

namespace qm::renderer {

// A paint callback of the GUI: the renderer never draws one.
struct PaintCallback {};

// One clipped primitive of the GUI's tessellation output; the clip rectangle is in points.
struct ClippedPrimitive {
    ClipRect clip_rect;
    std::variant<Mesh, PaintCallback> primitive;
};

// A clip rectangle in points scaled to pixels.
inline ClipRect scaled_clip(const ClipRect& clip, float pixels_per_point) {
    return ClipRect{clip.min_x * pixels_per_point, clip.min_y * pixels_per_point,
                    clip.max_x * pixels_per_point, clip.max_y * pixels_per_point};
}

struct SoftwareRenderer {
    TextureStore textures;
    TileCache cache;
    RendererOptions options;
};

// What the window buffer holds when the cached drawing starts.
enum class WindowPixels : std::uint8_t {
    // All zero: only the tiles that hold meshes are written.
    Zero,
    // Left as the last cached drawing left it. When it is the buffer that drawing wrote (the
    // same pixels, length and size), only the tiles that changed are written; any other
    // buffer is written whole, zero where no mesh is.
    LastFrame,
};

// Both apply the set list of `deltas` before drawing and the free list after. The window
// buffer of draw_direct holds what the meshes are drawn over; that of draw_cached must be
// zero. A pixels-per-point that is not above 0 draws no mesh (the textures are still
// updated). Deltas handed over (moved in) give their images to the texture store, which
// takes over the pixels of those nobody else holds; a caller that passes its own copy
// keeps its images as they are.
void draw_direct(SoftwareRenderer& renderer, std::span<const ClippedPrimitive> primitives,
                 float pixels_per_point, const RasterTarget& window, TextureDeltas deltas);
void draw_cached(SoftwareRenderer& renderer, std::span<const ClippedPrimitive> primitives,
                 float pixels_per_point, const RasterTarget& window, TextureDeltas deltas);
// draw_cached onto a window buffer that holds what `start` says.
void draw_cached_onto(WindowPixels start, SoftwareRenderer& renderer,
                      std::span<const ClippedPrimitive> primitives, float pixels_per_point,
                      const RasterTarget& window, TextureDeltas deltas);

} // namespace qm::renderer
