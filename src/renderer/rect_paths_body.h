// The row loops of the rectangle paths, written once for every level: only the span and
// texel-row blends and the one-pixel modulation differ. Internal linkage, so that a unit
// built with wider instruction-set flags keeps its own copy.
#pragma once

#include "renderer/rect_fast_paths.h"
#include "renderer/texture_sampling.h"
#include "renderer/texture_span.h"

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

// Rows of texels go through TexelRow(texels, color, dst, count): straight from the texture
// when the plan allows it, else sampled pixel by pixel first.
template <class TexelRow>
void draw_textured_rect_rows(const RasterTarget& target, const RasterTexture& texture,
                             const TriangleInput& input, TexelRow texel_row) {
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
    const auto rows = static_cast<std::uint64_t>(rect.ye - rect.ys);
    sample_rect(
        texture, plan.u_start, plan.du, plan.v_start, plan.dv, columns, rows,
        [&](std::uint64_t row, std::uint64_t offset, const std::uint32_t* texels, std::uint64_t count) {
            std::uint32_t* pixels = rect_row(target, rect.ys + static_cast<std::int64_t>(row)) + rect.xs;
            texel_row(texels, input.flat_color, pixels + offset, count);
        });
}

} // namespace
} // namespace qm::renderer
