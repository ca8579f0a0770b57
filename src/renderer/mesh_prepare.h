// Per-frame preparation of one GUI mesh: positions in physical pixels, colours in the pixel
// buffer's channel order, a consistent winding, its bounding box, and the 32-bit content hash
// under which the tile cache keeps the mesh's pixels.
#pragma once

#include "renderer/mesh_input.h"

#include <cstdint>
#include <vector>

namespace qm::renderer {

// The renderer's own copy of one mesh, in physical pixels of the window. Every triangle is
// whole, its indices lie below the vertex count, and
// (x1 − x0)(y2 − y0) − (x2 − x0)(y1 − y0) ≥ 0 (clockwise on screen, y down) unless a
// coordinate is not a number.
struct PreparedMesh {
    TextureId texture;
    std::vector<std::uint32_t> indices;
    std::vector<MeshVertex> vertices;
};

// The largest finite float: both drawing modes start the bounding box at
// (largest, largest) − (−largest, −largest).
constexpr float largest_finite_float = 3.4028235e38f;

// Copies the mesh, scaled by pixels_per_point, with red and blue exchanged when asked, and
// widens [minimum, maximum] by every vertex (NaN coordinates leave it unchanged). Triangles
// with an index past the vertex count, and a last incomplete triple, are left out; a
// pixels-per-point that is not above 0 leaves the whole mesh out.
PreparedMesh prepare_mesh(bool swap_red_blue, float pixels_per_point, const Mesh& mesh, Vec2& minimum,
                          Vec2& maximum);

// The lowbias32 integer hash.
std::uint32_t mix32(std::uint32_t x);

// The tile cache's key of a mesh: the clipped box's size, the texture, the vertices in the
// order the index list visits them, and the index count.
std::uint32_t mesh_content_hash(float box_width, float box_height, const PreparedMesh& mesh);

} // namespace qm::renderer
