// Per-pixel shading arithmetic: texture sampling with wrap and filter modes, attribute
// gradients over a triangle, conversion of interpolated colours to bytes, modulation of a
// texel by a colour, and the general textured, vertex-coloured triangle kernel.
//
// Every float operation happens in 32-bit floating point in the order written here, never
// fused, so that the vector kernels can reproduce each pixel exactly.
#pragma once

#include "renderer/pixel_blend.h"
#include "renderer/raster_arithmetic.h"
#include "renderer/texture_store.h"
#include "renderer/triangle_setup.h"

#include <array>
#include <cstdint>

namespace qm::renderer {

// Steps of u and v per pixel, their values at the first pixel centre of the current row
// (u_start, v_start) and the running values inside a span (u, v).
struct UvGradients {
    float du_dx = 0.0f;
    float dv_dx = 0.0f;
    float du_dy = 0.0f;
    float dv_dy = 0.0f;
    float u_start = 0.0f;
    float v_start = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

// The same for the four colour bytes, in units of byte / 255.
struct ColorGradients {
    Rgba d_dx{};
    Rgba d_dy{};
    Rgba start{};
    Rgba color{};
};

// The texel at (u, v). Filter byte 0 takes the nearest texel at floor(width × u − 0.5); any
// other value filters bilinearly. Wrap byte 0 clamps to the edge, 1 repeats (keeping the
// sign of the coordinate), anything else mirrors. (0, 0) returns first_texel at once.
std::uint32_t sample_texture(const RasterTexture& texture, float u, float v);

UvGradients uv_gradients(const TriangleEdges& edges, const std::array<Vec2, 3>& uvs, float inv_area);
ColorGradients color_gradients(const TriangleEdges& edges, const std::array<Rgba, 3>& colors, float inv_area);

// Each channel clamped to [0, 1]; NaN stays NaN.
static inline Rgba clamp01(const Rgba& color) {
    return Rgba{clamp_unit(color[0]), clamp_unit(color[1]), clamp_unit(color[2]), clamp_unit(color[3])};
}

// Four unit floats to a colour word, channel by channel by the colour rule.
static inline std::uint32_t pack_unit_color(const Rgba& color) {
    return units_to_color(ColorLanes{color[0], color[1], color[2], color[3]});
}

// The colour word of the current pixel, then one step to the right.
static inline std::uint32_t next_span_color(ColorGradients& gradients) {
    const std::uint32_t color = pack_unit_color(gradients.color);
    for (int k = 0; k < 4; ++k) {
        gradients.color[k] += gradients.d_dx[k];
    }
    return color;
}

// Positions the running values at column `start` of the current row.
static inline void begin_span(ColorGradients& gradients, std::uint64_t start) {
    const float column = to_float(start);
    for (int k = 0; k < 4; ++k) {
        gradients.color[k] = column * gradients.d_dx[k] + gradients.start[k];
    }
}
static inline void begin_span(UvGradients& gradients, std::uint64_t start) {
    const float column = to_float(start);
    gradients.u = column * gradients.du_dx + gradients.u_start;
    gradients.v = column * gradients.dv_dx + gradients.v_start;
}

// Moves the row starts one row down.
static inline void end_row(ColorGradients& gradients) {
    for (int k = 0; k < 4; ++k) {
        gradients.start[k] += gradients.d_dy[k];
    }
}
static inline void end_row(UvGradients& gradients) {
    gradients.u_start += gradients.du_dy;
    gradients.v_start += gradients.dv_dy;
}

// byte k = div255(a_k × b_k).
static inline std::uint32_t modulate_color(std::uint32_t a, std::uint32_t b) {
    return pack_color(
        div255(color_byte(a, 0) * color_byte(b, 0)), div255(color_byte(a, 1) * color_byte(b, 1)),
        div255(color_byte(a, 2) * color_byte(b, 2)), div255(color_byte(a, 3) * color_byte(b, 3)));
}

// A colour word's bytes / 255.
static inline Rgba unit_color(std::uint32_t color) {
    return Rgba{byte_to_unit(color_byte(color, 0)), byte_to_unit(color_byte(color, 1)),
                byte_to_unit(color_byte(color, 2)), byte_to_unit(color_byte(color, 3))};
}

// Samples, modulates by the interpolated colour and blends every covered pixel; 8 and 2
// fractional bits.
void draw_textured_triangle(const RasterTarget& target, const RasterTexture& texture,
                            const TriangleInput& input);
void draw_textured_triangle_large(const RasterTarget& target, const RasterTexture& texture,
                                  const TriangleInput& input);

} // namespace qm::renderer
