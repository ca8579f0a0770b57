// The row loops of the rectangle paths, written once for every level: only the span and
// texel-row blends and the one-pixel modulation differ. Internal linkage, so that a unit
// built with wider instruction-set flags keeps its own copy.
#pragma once

#include "renderer/rect_fast_paths.h"
#include "renderer/texture_sampling.h"

namespace qm::renderer {
namespace {

inline std::uint32_t* rect_row(const RasterTarget& target, std::int64_t y) {
    return target.pixels + static_cast<std::uint64_t>(y) * target.width;
}

// BlendSpan(color, pixels, count) over every row of the rectangle.
template <class BlendSpan>
void blend_rect_rows(const RasterTarget& target, const TriangleInput& input, BlendSpan blend) {
    const PixelRect rect = pixel_rect(input);
    if (rect.empty()) {
        return;
    }
    for (std::int64_t y = rect.ys; y < rect.ye; ++y) {
        blend(input.solid_color, rect_row(target, y) + rect.xs,
              static_cast<std::uint64_t>(rect.xe - rect.xs));
    }
}

// Rows of texels copied straight through TexelRow(texels, color, dst, count) when the plan
// allows it; else every pixel sampled, modulated with Modulate and blended.
template <class TexelRow, class Modulate>
void draw_textured_rect_rows(const RasterTarget& target, const RasterTexture& texture,
                             const TriangleInput& input, TexelRow texel_row, Modulate modulate) {
    const TexturedRectPlan plan = plan_textured_rect(texture, input);
    const PixelRect& rect = plan.rect;
    if (rect.empty()) {
        return;
    }
    const auto columns = static_cast<std::uint64_t>(rect.xe - rect.xs);
    if (plan.direct) {
        auto ty = static_cast<std::uint64_t>(plan.ty);
        for (std::int64_t y = rect.ys; y < rect.ye; ++y, ++ty) {
            const std::uint32_t* texels =
                texture.texels.data() + ty * texture.width + static_cast<std::uint64_t>(plan.tx);
            texel_row(texels, input.flat_color, rect_row(target, y) + rect.xs, columns);
        }
        return;
    }
    float v = plan.v_start;
    for (std::int64_t y = rect.ys; y < rect.ye; ++y) {
        std::uint32_t* row = rect_row(target, y);
        float u = plan.u_start;
        for (std::int64_t x = rect.xs; x < rect.xe; ++x) {
            row[x] = blend_over(modulate(sample_texture(texture, u, v), input.flat_color), row[x]);
            u += plan.du;
        }
        v += plan.dv;
    }
}

} // namespace
} // namespace qm::renderer
