// Axis-aligned rectangles drawn as one pixel rectangle, without edge walking: two triangles
// of a GUI mesh that share a diagonal, recognised by the mesh loop. The kernels read the
// first triangle's TriangleInput.
#pragma once

#include "renderer/mesh_input.h"
#include "renderer/pixel_blend.h"
#include "renderer/texture_store.h"
#include "renderer/triangle_setup.h"

#include <array>
#include <cstdint>

namespace qm::renderer {

// The pixel rectangle of a box: pixel column x is inside when box_min_x < x + 0.5 ≤ box_max_x
// (the pixels the two triangles cover under the fill rule), cut to the integer clip.
PixelRect pixel_rect(const TriangleInput& input);

// True when every vertex of both triangles lies exactly on a corner of the box (positions
// only; a NaN fails).
bool is_quad_pair(float box_min_x, float box_min_y, float box_max_x, float box_max_y,
                  const std::array<MeshVertex, 3>& first, const std::array<MeshVertex, 3>& second);

// Stores solid_color into every pixel of the rectangle.
void fill_rect(const RasterTarget& target, const TriangleInput& input);
// Blends solid_color over every pixel of the rectangle.
void blend_rect(const RasterTarget& target, const TriangleInput& input);

// How a texture box maps onto a rectangle: the texture coordinates at the first pixel
// centre and their steps per pixel, and whether rows of texels can be copied straight
// (one texel per pixel, on texel centres, every texel read inside the texture) from texel
// (tx, ty) on. Shared by every level so that each takes the same path.
struct TexturedRectPlan {
    PixelRect rect;
    float u_start = 0.0f;
    float v_start = 0.0f;
    float du = 0.0f;
    float dv = 0.0f;
    bool direct = false;
    std::int32_t tx = 0;
    std::int32_t ty = 0;
};

TexturedRectPlan plan_textured_rect(const RasterTexture& texture, const TriangleInput& input);

// Maps the first triangle's texture box onto the rectangle (umin at the left edge, vmin at
// the top), modulated by flat_color and blended.
void draw_textured_rect(const RasterTarget& target, const RasterTexture& texture, const TriangleInput& input);

// dst[i] := blend_over(modulate_color(texels[i], color), dst[i]) over the shorter run.
void blend_texel_row(const std::uint32_t* texels, std::uint64_t texel_count, std::uint32_t color,
                     std::uint32_t* dst, std::uint64_t dst_count);

} // namespace qm::renderer
