// Draws one prepared mesh of textured, vertex-coloured triangles into a target, inside a clip
// rectangle, with a pixel offset added to every vertex position.
//
// rasterize_mesh sets triangles up with 8 fractional bits; rasterize_mesh_large, for meshes
// whose box is wider or taller than 4096 pixels, with 2. Each hands the whole mesh to the
// loop of the kernel family its level selects; every family writes the same pixels.
#pragma once

#include "renderer/mesh_input.h"
#include "renderer/mesh_prepare.h"
#include "renderer/pixel_blend.h"
#include "renderer/renderer_options.h"
#include "renderer/texture_store.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm::renderer {

// What the target holds when a mesh is drawn: pixels to draw over, or pixels not set yet
// (a recycled buffer), which the loop treats as transparent black and sets wherever the
// mesh leaves them.
enum class TargetPixels : std::uint8_t { Kept, Unset };

// One drawing unit of the mesh loop: the triple at index `first` alone, or with the next one
// as one rectangle (triples 2); the pixels it can write inside the clip; and whether it draws
// solid colour only, which drawn cut to a smaller clip writes there what it writes uncut.
// Every other unit writes the same pixels under any clip that does not cut its bounds.
struct MeshUnit {
    std::size_t first = 0;
    std::size_t triples = 1;
    PixelRect bounds;
    bool solid = false;
};

void rasterize_mesh(SimdLevel level, const TextureStore& textures, const RasterTarget& target,
                    const ClipRect& clip, const PreparedMesh& mesh, float off_x, float off_y,
                    bool detect_flat_texel, bool merge_quads);

void rasterize_mesh_large(SimdLevel level, const TextureStore& textures, const RasterTarget& target,
                          const ClipRect& clip, const PreparedMesh& mesh, float off_x, float off_y,
                          bool detect_flat_texel, bool merge_quads);

// rasterize_mesh, or rasterize_mesh_large when `large` is set, onto a target whose pixels
// are as `start` says.
void rasterize_mesh_onto(TargetPixels start, bool large, SimdLevel level, const TextureStore& textures,
                         const RasterTarget& target, const ClipRect& clip, const PreparedMesh& mesh,
                         float off_x, float off_y, bool detect_flat_texel, bool merge_quads);

// The drawing units of a mesh that write a pixel inside the clip, in drawing order, as the loop
// of every level takes them.
std::vector<MeshUnit> mesh_units(const TextureStore& textures, const RasterTarget& target,
                                 const ClipRect& clip, const PreparedMesh& mesh, float off_x, float off_y,
                                 bool detect_flat_texel, bool merge_quads);

// rasterize_mesh_onto a target whose pixels are kept, with only the units whose bounds meet
// `region` drawn, and those cut to it: nothing outside the region is written.
void rasterize_mesh_region(bool large, SimdLevel level, const TextureStore& textures,
                           const RasterTarget& target, const ClipRect& clip, const PixelRect& region,
                           const PreparedMesh& mesh, float off_x, float off_y, bool detect_flat_texel,
                           bool merge_quads);

// The signature of a whole-mesh loop of one kernel family: rasterize_mesh's arguments
// without the level, the start, and the region that only units meeting it are drawn in
// (none: the whole mesh).
using MeshLoop = void (*)(const TextureStore& textures, const RasterTarget& target, const ClipRect& clip,
                          const PreparedMesh& mesh, float off_x, float off_y, bool detect_flat_texel,
                          bool merge_quads, TargetPixels start, const PixelRect* region);

} // namespace qm::renderer
