/*
 * Draws an axis-aligned quad as rows of pixels. pixel_rect turns the box into whole pixels within
 * the clip, and the fill, blend and textured paths all start from its result. For textures,
 * plan_textured_rect works out the mapping and decides whether texel rows can be read in place;
 * the row loop in rect_paths_body.h follows that plan. Either way the texels end in
 * blend_texel_row, which tints and blends them.
 */
#include "renderer/rect_fast_paths.h"

#include "renderer/raster_arithmetic.h"
#include "renderer/rect_paths_body.h"
#include "renderer/texture_sampling.h"

#include <algorithm>
#include <cmath>

namespace qm::renderer {
namespace {

// How far from one texel per pixel, and from a texel centre, the direct path tolerates.
constexpr float texel_tolerance = 0.01f;

bool on_corner(const MeshVertex& vertex, float min_x, float min_y, float max_x, float max_y) {
    return (vertex.x == min_x || vertex.x == max_x) && (vertex.y == min_y || vertex.y == max_y);
}

bool near_texel_centre(float texel_position) {
    return std::fabs((texel_position - std::floor(texel_position)) - 0.5f) < texel_tolerance;
}

} // namespace

PixelRect pixel_rect(const TriangleInput& input) {
    // Adding 0.5 and truncating leaves out a pixel centre on the left edge and keeps one on the
    // right edge: a box from 2.5 to 5.5 gives columns 3 to 5, with 6 as the exclusive end.
    return PixelRect{
        std::max(trunc_to_i64(input.box_min_x + 0.5f), input.clip_x0),
        std::max(trunc_to_i64(input.box_min_y + 0.5f), input.clip_y0),
        std::min(trunc_to_i64(input.box_max_x + 0.5f), input.clip_x1),
        std::min(trunc_to_i64(input.box_max_y + 0.5f), input.clip_y1),
    };
}

bool is_quad_pair(float box_min_x, float box_min_y, float box_max_x, float box_max_y,
                  const std::array<MeshVertex, 3>& first, const std::array<MeshVertex, 3>& second) {
    const auto corner = [&](const MeshVertex& vertex) {
        return on_corner(vertex, box_min_x, box_min_y, box_max_x, box_max_y);
    };
    return std::all_of(first.begin(), first.end(), corner) &&
           std::all_of(second.begin(), second.end(), corner);
}

void fill_rect(const RasterTarget& target, const TriangleInput& input) {
    const PixelRect rect = pixel_rect(input);
    if (rect.empty()) {
        return;
    }
    for (std::int64_t y = rect.ys; y < rect.ye; ++y) {
        std::uint32_t* row = rect_row(target, y);
        std::fill(row + rect.xs, row + rect.xe, input.solid_color);
    }
}

void blend_rect(const RasterTarget& target, const TriangleInput& input) {
    blend_rect_rows(target, input, blend_span);
}

TexturedRectPlan plan_textured_rect(const RasterTexture& texture, const TriangleInput& input) {
    TexturedRectPlan plan;
    plan.rect = pixel_rect(input);
    // A box without width or height rounds to an empty rectangle and leaves here, before the
    // divisions by its sides.
    if (plan.rect.empty()) {
        return plan;
    }
    const auto& uvs = input.uvs;
    const float umin = nan_min(nan_min(uvs[0].x, uvs[1].x), uvs[2].x);
    const float umax = nan_max(nan_max(uvs[0].x, uvs[1].x), uvs[2].x);
    const float vmin = nan_min(nan_min(uvs[0].y, uvs[1].y), uvs[2].y);
    const float vmax = nan_max(nan_max(uvs[0].y, uvs[1].y), uvs[2].y);
    plan.du = (umax - umin) / (input.box_max_x - input.box_min_x);
    plan.dv = (vmax - vmin) / (input.box_max_y - input.box_min_y);
    // With the box at 10 and the clip at 14, sampling starts 4 steps in, plus half a step to reach
    // the pixel centre. When rounding puts the first pixel before the edge (10.3 gives pixel 10),
    // the negative distance counts as 0.
    const float skipped_x = to_float(plan.rect.xs) - input.box_min_x;
    const float skipped_y = to_float(plan.rect.ys) - input.box_min_y;
    plan.u_start = (umin + (skipped_x > 0.0f ? skipped_x : 0.0f) * plan.du) + plan.du * 0.5f;
    plan.v_start = (vmin + (skipped_y > 0.0f ? skipped_y : 0.0f) * plan.dv) + plan.dv * 0.5f;

    const float tw = texture.width_f;
    const float th = texture.height_f;
    // The last two tests are strict: a 16-texel texture drawn up to u = 1 gives 16, which is not
    // below the width, so it is sampled.
    const bool one_to_one =
        std::fabs(plan.du * tw - 1.0f) < texel_tolerance && near_texel_centre(tw * plan.u_start) &&
        std::fabs(th * plan.dv - 1.0f) < texel_tolerance && near_texel_centre(th * plan.v_start) &&
        trunc_to_u64(umax * tw) < texture.width && trunc_to_u64(vmax * th) < texture.height;
    if (!one_to_one) {
        return plan;
    }
    plan.tx = trunc_to_i32(tw * plan.u_start);
    plan.ty = trunc_to_i32(th * plan.v_start);
    // The tests above let a box that is nearly 1% off one texel per pixel run past the
    // texture's right edge, and negative coordinates start before it: copy rows straight
    // only when every texel they read lies inside the texture.
    const auto columns = static_cast<std::uint64_t>(plan.rect.xe - plan.rect.xs);
    const auto rows = static_cast<std::uint64_t>(plan.rect.ye - plan.rect.ys);
    // The order matters: tx is compared with the width before being subtracted from it, since the
    // unsigned difference would otherwise wrap to a huge value. With width 64 and tx 60, 4 columns
    // fit and 5 do not.
    plan.direct = plan.tx >= 0 && plan.ty >= 0 && static_cast<std::uint64_t>(plan.tx) <= texture.width &&
                  columns <= texture.width - static_cast<std::uint64_t>(plan.tx) &&
                  static_cast<std::uint64_t>(plan.ty) <= texture.height &&
                  rows <= texture.height - static_cast<std::uint64_t>(plan.ty);
    return plan;
}

void draw_textured_rect(const RasterTarget& target, const RasterTexture& texture,
                        const TriangleInput& input) {
    const auto texel_row = [](const std::uint32_t* texels, std::uint32_t color, std::uint32_t* dst,
                              std::uint64_t count) { blend_texel_row(texels, count, color, dst, count); };
    draw_textured_rect_rows(target, texture, input, texel_row);
}

void blend_texel_row(const std::uint32_t* texels, std::uint64_t texel_count, std::uint32_t color,
                     std::uint32_t* dst, std::uint64_t dst_count) {
    const std::uint64_t count = std::min(texel_count, dst_count);
    // Modulating by white leaves every byte as it is (div255(t × 255) = t), as pictures drawn
    // untinted are.
    const bool white = color == 0xFFFFFFFFu;
    const __m128i color_lanes = four_pixels::color_lanes(color);
    std::uint64_t i = 0;
    // i never passes count, so the unsigned difference cannot wrap. A count of 10 takes two rounds
    // of four and leaves 2 pixels to the loop below.
    for (; count - i >= 4; i += 4) {
        __m128i modulated = four_pixels::load(texels + i);
        if (!white) {
            modulated = four_pixels::modulate(modulated, color_lanes);
        }
        four_pixels::blend_onto(modulated, dst + i);
    }
    for (; i < count; ++i) {
        const std::uint32_t modulated = white ? texels[i] : modulate_color(texels[i], color);
        dst[i] = color_alpha(modulated) == 255 ? modulated : blend_over(modulated, dst[i]);
    }
}

} // namespace qm::renderer
