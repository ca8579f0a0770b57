/*
 * Provides the scalar shading arithmetic: the colour of a texture at one point, and the start
 * values and per-pixel steps of attributes across a triangle. Texture coordinates and colours
 * share one route, attribute_steps, and the begin_span and end_row helpers in the header then
 * advance the results. The order of the float operations is part of the result, since the lane
 * code in texture_span.h must match it bit for bit.
 */
#include "renderer/texture_sampling.h"

#include <algorithm>
#include <cmath>

namespace qm::renderer {
namespace {

float wrap_coordinate(float coordinate, std::uint8_t wrap_mode) {
    switch (wrap_mode) {
    case 0:
        // Clamping to the edge happens on the texel indices.
        return coordinate;
    case 1:
        return coordinate - std::trunc(coordinate);
    default: {
        const float g = coordinate * 0.5f + 0.5f;
        const float folded = (g - std::trunc(g)) - 0.5f;
        return folded + folded;
    }
    }
}

std::int32_t clamp_index(std::int64_t index, std::int32_t last) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(index, 0), last));
}

// The third weight is what the other two leave of 1, so no third edge value is needed: edge values
// 2 and 4 with inv_area 0.125 give weights 0.25, 0.5 and 0.25.
float interpolate(std::int64_t e0, std::int64_t e1, float inv_area, float qa, float qb, float qc) {
    const float wa = to_float(e0) * inv_area;
    const float wb = to_float(e1) * inv_area;
    const float wc = (1.0f - wa) - wb;
    return (wb * qb + wa * qa) + wc * qc;
}

// One attribute at the first pixel centre, and its steps one pixel right and one pixel down.
struct AttributeSteps {
    float start;
    float d_dx;
    float d_dy;
};

// Evaluates the attribute at the first pixel, its right neighbour and the one below; the steps are
// the differences. Values 0.25 and 0.375 side by side give d_dx = 0.125.
AttributeSteps attribute_steps(const TriangleEdges& edges, float inv_area, float qa, float qb, float qc) {
    const std::int64_t e0 = edges[0].value;
    const std::int64_t e1 = edges[1].value;
    const float start = interpolate(e0, e1, inv_area, qa, qb, qc);
    const float right = interpolate(wrapping_add(e0, edges[0].x_step), wrapping_add(e1, edges[1].x_step),
                                    inv_area, qa, qb, qc);
    const float down = interpolate(wrapping_add(e0, edges[0].y_step), wrapping_add(e1, edges[1].y_step),
                                   inv_area, qa, qb, qc);
    return AttributeSteps{start, right - start, down - start};
}

// byte / 255.0 of each channel of a texel, side by side.
ColorLanes unit_lanes(std::uint32_t color) {
    return ColorLanes{byte_to_unit(color & 0xFF), byte_to_unit((color >> 8) & 0xFF),
                      byte_to_unit((color >> 16) & 0xFF), byte_to_unit(color >> 24)};
}

} // namespace

std::uint32_t sample_texture(const RasterTexture& texture, float u, float v) {
    // Tested before the empty check, so even a texture without texels answers (0, 0) with
    // first_texel.
    if (u == 0.0f && v == 0.0f) {
        return texture.first_texel;
    }
    if (texture.texels.empty()) {
        return 0;
    }
    const std::uint8_t wrap_mode = texture.texture_options.wrap_mode;
    u = wrap_coordinate(u, wrap_mode);
    v = wrap_coordinate(v, wrap_mode);
    // Subtracting 0.5 puts texel centres on whole numbers: at width 4, u = 0.5 gives x = 1.5,
    // halfway between columns 1 and 2.
    const float x = texture.width_f * u - 0.5f;
    const float y = texture.height_f * v - 0.5f;
    const std::int32_t ix = floor_to_i32(x);
    const std::int32_t iy = floor_to_i32(y);
    const std::int32_t x0 = clamp_index(ix, texture.last_x);
    const std::int32_t y0 = clamp_index(iy, texture.last_y);
    // The 1 is added in 64 bits because the floor saturates at the largest 32-bit value, where a
    // 32-bit sum would overflow.
    const std::int32_t x1 = clamp_index(std::int64_t{ix} + 1, texture.last_x);
    const std::int32_t y1 = clamp_index(std::int64_t{iy} + 1, texture.last_y);
    const std::uint32_t* texels = texture.texels.data();
    const std::uint64_t row0 = static_cast<std::uint64_t>(y0) * texture.width;
    const std::uint64_t row1 = static_cast<std::uint64_t>(y1) * texture.width;
    const std::uint32_t t00 = texels[row0 + static_cast<std::uint64_t>(x0)];
    if (texture.texture_options.magnification == 0) {
        return t00;
    }
    // Uses the unclamped index to keep the fraction non-negative at the edge: x = -0.1 has index
    // -1 and fraction 0.9, while both clamped columns are 0.
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    if (fx == 0.0f && fy == 0.0f) {
        return t00;
    }
    const std::uint32_t t10 = texels[row0 + static_cast<std::uint64_t>(x1)];
    const std::uint32_t t01 = texels[row1 + static_cast<std::uint64_t>(x0)];
    const std::uint32_t t11 = texels[row1 + static_cast<std::uint64_t>(x1)];
    const float w00 = (1.0f - fy) * (1.0f - fx);
    const float w10 = fx * (1.0f - fy);
    const float w01 = (1.0f - fx) * fy;
    const float w11 = fy * fx;
    const ColorLanes sum =
        ((unit_lanes(t00) * w00 + unit_lanes(t01) * w01) + unit_lanes(t10) * w10) + unit_lanes(t11) * w11;
    return units_to_color(sum);
}

UvGradients uv_gradients(const TriangleEdges& edges, const std::array<Vec2, 3>& uvs, float inv_area) {
    const AttributeSteps u = attribute_steps(edges, inv_area, uvs[0].x, uvs[1].x, uvs[2].x);
    const AttributeSteps v = attribute_steps(edges, inv_area, uvs[0].y, uvs[1].y, uvs[2].y);
    // Filled by position, and every field is a float, so reordering UvGradients would silently
    // swap values here.
    return UvGradients{u.d_dx, v.d_dx, u.d_dy, v.d_dy, u.start, v.start, u.start, v.start};
}

ColorGradients color_gradients(const TriangleEdges& edges, const std::array<Rgba, 3>& colors,
                               float inv_area) {
    ColorGradients gradients;
    for (int k = 0; k < 4; ++k) {
        const AttributeSteps steps =
            attribute_steps(edges, inv_area, colors[0][k], colors[1][k], colors[2][k]);
        gradients.d_dx[k] = steps.d_dx;
        gradients.d_dy[k] = steps.d_dy;
        gradients.start[k] = steps.start;
        gradients.color[k] = steps.start;
    }
    return gradients;
}

} // namespace qm::renderer
