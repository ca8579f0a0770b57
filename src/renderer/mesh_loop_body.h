// The mesh loop's control flow, written once for every kernel family: validation, the
// integer clip, the walk over index triples, classification of each triangle (flat texel,
// equal colours, blending), quad merging and the row walk of the flat kinds. Only the
// routines that write runs of pixels come from `Kernels`, so a vector family that plugs its
// kernels in here follows the scalar loop step for step and writes the same pixels.
//
// `Kernels` provides, as static functions:
//   blend_span(color, pixels, count)
//   blend_modulated_span(texel, color gradients, pixels, count)  — blend_over(modulate(texel, c))
//   blend_texel_row(texels, color, pixels, count)                — blend_over(modulate(texel_i, color))
//   blend_modulated_row(texels, colors, pixels, count)           — blend_over(modulate(texel_i, color_i))
//   fill_rect(target, input), blend_rect(target, input), draw_textured_rect(target, texture, input)
//   draw_textured_triangle(target, texture, input), draw_textured_triangle_large(...)
//
// The general textured triangle is written here too (draw_general_triangle), so that every
// family samples its spans with the span sampler built for its own instruction set.
//
// Internal to the renderer's units: everything here has internal linkage, so that a unit
// built with wider instruction-set flags keeps its own copy.
#pragma once

#include "renderer/mesh_loop.h"
#include "renderer/raster_arithmetic.h"
#include "renderer/rect_fast_paths.h"
#include "renderer/rect_paths_body.h"
#include "renderer/texture_sampling.h"
#include "renderer/texture_span.h"
#include "renderer/triangle_setup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace qm::renderer {
namespace {

struct TriangleKind {
    bool uv_equal = false;
    bool color_equal = false;
    bool needs_blending = true;
};

// The triple's vertices with the offset added to their positions; false when an index lies
// past the vertex count (mesh preparation never leaves one, but the loop does not rely on it).
inline bool gather_triangle(const PreparedMesh& mesh, std::size_t first, float off_x, float off_y,
                            std::array<MeshVertex, 3>& triangle) {
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t index = mesh.indices[first + static_cast<std::size_t>(k)];
        if (index >= mesh.vertices.size()) {
            return false;
        }
        triangle[k] = mesh.vertices[index];
        triangle[k].x += off_x;
        triangle[k].y += off_y;
    }
    return true;
}

inline TriangleInput make_triangle_input(const IntegerClip& clip, const std::array<MeshVertex, 3>& triangle) {
    TriangleInput input;
    input.clip_x0 = clip.x0;
    input.clip_y0 = clip.y0;
    input.clip_x1 = clip.x1;
    input.clip_y1 = clip.y1;
    for (int k = 0; k < 3; ++k) {
        input.positions[k] = Vec2{triangle[k].x, triangle[k].y};
        input.uvs[k] = Vec2{triangle[k].u, triangle[k].v};
        input.colors[k] = unit_color(triangle[k].color);
    }
    input.box_min_x = nan_min(nan_min(triangle[0].x, triangle[1].x), triangle[2].x);
    input.box_min_y = nan_min(nan_min(triangle[0].y, triangle[1].y), triangle[2].y);
    input.box_max_x = nan_max(nan_max(triangle[0].x, triangle[1].x), triangle[2].x);
    input.box_max_y = nan_max(nan_max(triangle[0].y, triangle[1].y), triangle[2].y);
    return input;
}

// Detects a flat texel and equal colours, fills texel, flat_color and solid_color, and
// decides whether the triangle must blend.
inline TriangleKind classify_triangle(const RasterTexture& texture, const std::array<MeshVertex, 3>& triangle,
                                      TriangleInput& input) {
    const MeshVertex& a = triangle[0];
    const MeshVertex& b = triangle[1];
    const MeshVertex& c = triangle[2];
    TriangleKind kind;
    kind.uv_equal = b.u == a.u && b.v == a.v && c.u == a.u && c.v == a.v;
    kind.color_equal = a.color == b.color && a.color == c.color;
    if (kind.uv_equal) {
        input.texel = sample_texture(texture, a.u, a.v);
        input.texel_f = unit_color(input.texel);
    }
    if (kind.color_equal) {
        input.flat_color = a.color;
        input.flat_color_f = unit_color(a.color);
    }
    if (kind.uv_equal && kind.color_equal) {
        Rgba product;
        for (int k = 0; k < 4; ++k) {
            product[k] = input.texel_f[k] * input.flat_color_f[k];
        }
        input.solid_color = pack_unit_color(product);
        kind.needs_blending = color_alpha(input.solid_color) != 255;
    } else if (kind.uv_equal) {
        const bool opaque = color_alpha(input.texel) == 255 && color_alpha(a.color) == 255 &&
                            color_alpha(b.color) == 255 && color_alpha(c.color) == 255;
        kind.needs_blending = !opaque;
    }
    return kind;
}

enum class QuadPair { No, Empty, Rect };

// Whether this equal-colour triangle and the next one form one rectangle, and whether that
// rectangle is too small to draw.
inline QuadPair quad_pair(const PreparedMesh& mesh, std::size_t next, float off_x, float off_y,
                          const std::array<MeshVertex, 3>& triangle, const TriangleInput& input) {
    std::array<MeshVertex, 3> second;
    if (!gather_triangle(mesh, next, off_x, off_y, second)) {
        return QuadPair::No;
    }
    if (!is_quad_pair(input.box_min_x, input.box_min_y, input.box_max_x, input.box_max_y, triangle, second)) {
        return QuadPair::No;
    }
    const MeshVertex& a = triangle[0];
    const MeshVertex& b = triangle[1];
    const MeshVertex& c = triangle[2];
    const float w = input.box_max_x - input.box_min_x;
    const float h = input.box_max_y - input.box_min_y;
    const float cross = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (!(std::fabs(std::fabs(cross) - w * h) < 0.5f)) {
        return QuadPair::No;
    }
    // A rectangle this small covers no pixel centre worth drawing: both triangles go.
    return std::fabs(w * h) < 0.25f ? QuadPair::Empty : QuadPair::Rect;
}

// The kinds that walk rows themselves: a flat texel, equal colours, or both.
template <bool Large, class Kernels>
void draw_flat_triangle(const RasterTarget& target, const RasterTexture& texture, const TriangleInput& input,
                        const TriangleKind& kind) {
    const auto setup = setup_triangle_input(input, Large);
    if (!setup) {
        return;
    }
    if (kind.uv_equal && kind.color_equal) {
        walk_rows(*setup, [&](std::int64_t y, const RowSpan& span) {
            if (!span.present) {
                return;
            }
            std::uint32_t* pixels = span_pixels(target, *setup, y, span);
            if (kind.needs_blending) {
                Kernels::blend_span(input.solid_color, pixels, span.end - span.start);
            } else {
                std::fill(pixels, pixels + (span.end - span.start), input.solid_color);
            }
        });
    } else if (kind.uv_equal) {
        ColorGradients colors = color_gradients(setup->edges, input.colors, setup->inv_area);
        walk_rows(*setup, [&](std::int64_t y, const RowSpan& span) {
            if (span.present) {
                begin_span(colors, span.start);
                std::uint32_t* pixels = span_pixels(target, *setup, y, span);
                const std::uint64_t count = span.end - span.start;
                if (kind.needs_blending) {
                    Kernels::blend_modulated_span(input.texel, colors, pixels, count);
                } else {
                    for (std::uint64_t i = 0; i < count; ++i) {
                        pixels[i] = modulate_color(input.texel, next_span_color(colors));
                    }
                }
            }
            end_row(colors);
        });
    } else {
        UvGradients uvs = uv_gradients(setup->edges, input.uvs, setup->inv_area);
        SampleBatch batch;
        const auto blend_run = [&](const SampleBatch::Run& run) {
            Kernels::blend_texel_row(batch.texels + run.first, input.flat_color, run.pixels, run.count);
        };
        walk_rows(*setup, [&](std::int64_t y, const RowSpan& span) {
            if (span.present) {
                begin_span(uvs, span.start);
                batch_span(
                    batch, texture, span_pixels(target, *setup, y, span), uvs.u, uvs.v, uvs.du_dx, uvs.dv_dx,
                    span.end - span.start, [](std::uint32_t&) {}, blend_run);
            }
            end_row(uvs);
        });
        flush_batch(batch, texture, blend_run);
    }
}

// Samples, modulates by the interpolated colour and blends every covered pixel.
template <bool Large, class Kernels>
void draw_general_triangle(const RasterTarget& target, const RasterTexture& texture,
                           const TriangleInput& input) {
    const auto setup = setup_triangle_input(input, Large);
    if (!setup) {
        return;
    }
    ColorGradients colors = color_gradients(setup->edges, input.colors, setup->inv_area);
    UvGradients uvs = uv_gradients(setup->edges, input.uvs, setup->inv_area);
    SampleBatch batch;
    const auto blend_run = [&](const SampleBatch::Run& run) {
        Kernels::blend_modulated_row(batch.texels + run.first, batch.colors + run.first, run.pixels,
                                     run.count);
    };
    walk_rows(*setup, [&](std::int64_t y, const RowSpan& span) {
        if (span.present) {
            begin_span(colors, span.start);
            begin_span(uvs, span.start);
            batch_span(
                batch, texture, span_pixels(target, *setup, y, span), uvs.u, uvs.v, uvs.du_dx, uvs.dv_dx,
                span.end - span.start, [&](std::uint32_t& color) { color = next_span_color(colors); },
                blend_run);
        }
        end_row(colors);
        end_row(uvs);
    });
    flush_batch(batch, texture, blend_run);
}

template <bool Large, class Kernels>
void draw_general(const RasterTarget& target, const RasterTexture& texture, const TriangleInput& input) {
    if constexpr (Large) {
        Kernels::draw_textured_triangle_large(target, texture, input);
    } else {
        Kernels::draw_textured_triangle(target, texture, input);
    }
}

// Sets every pixel of the target outside `keep` to transparent black.
inline void clear_around(const RasterTarget& target, const PixelRect& keep) {
    const auto width = static_cast<std::int64_t>(target.width);
    const auto height = static_cast<std::int64_t>(target.height);
    if (keep.empty()) {
        std::fill(target.pixels, target.pixels + target.width * target.height, 0u);
        return;
    }
    std::fill(target.pixels, rect_row(target, keep.ys), 0u);
    for (std::int64_t y = keep.ys; y < keep.ye; ++y) {
        std::uint32_t* row = rect_row(target, y);
        std::fill(row, row + keep.xs, 0u);
        std::fill(row + keep.xe, row + width, 0u);
    }
    std::fill(rect_row(target, keep.ye), rect_row(target, height), 0u);
}

// The start of a mesh on a target whose pixels are not set yet. When the first two triangles
// make one rectangle (a panel's or a picture's), that rectangle is drawn onto what would be
// transparent black without clearing or reading it first: blending onto transparent black
// gives the source itself. Every other pixel is cleared. Returns the first triple the loop
// still has to draw.
template <class Kernels>
std::size_t start_on_unset_target(const RasterTarget& target, const RasterTexture& texture,
                                  const PreparedMesh& mesh, const IntegerClip& integer, float off_x,
                                  float off_y, bool detect_flat_texel, bool merge_quads) {
    std::array<MeshVertex, 3> triangle;
    if (!detect_flat_texel || !merge_quads || mesh.indices.size() < 6 ||
        !gather_triangle(mesh, 0, off_x, off_y, triangle)) {
        clear_around(target, PixelRect{});
        return 0;
    }
    TriangleInput input = make_triangle_input(integer, triangle);
    const bool has_area =
        input.box_max_x - input.box_min_x > 0.0f && input.box_max_y - input.box_min_y > 0.0f;
    if (!has_area) {
        clear_around(target, PixelRect{});
        return 0;
    }
    const TriangleKind kind = classify_triangle(texture, triangle, input);
    if (!kind.color_equal || quad_pair(mesh, 3, off_x, off_y, triangle, input) != QuadPair::Rect) {
        clear_around(target, PixelRect{});
        return 0;
    }
    clear_around(target, pixel_rect(input));
    if (kind.uv_equal) {
        // Blending the solid colour onto transparent black gives the colour.
        Kernels::fill_rect(target, input);
        return 6;
    }
    draw_textured_rect_rows(
        target, texture, input,
        [](const std::uint32_t* texels, std::uint32_t color, std::uint32_t* pixels, std::uint64_t count) {
            if (color == 0xFFFFFFFFu) {
                // Untinted: the texels themselves.
                std::copy_n(texels, count, pixels);
                return;
            }
            std::fill(pixels, pixels + count, 0u);
            Kernels::blend_texel_row(texels, color, pixels, count);
        });
    return 6;
}

// What the loop does with the triple at index i: nothing (an index past the vertex count, no
// area), or one drawing unit of one triple or of two merged into one rectangle (which draws
// nothing when it is too small). Every decision depends on the mesh, the texture and the
// flags alone, never on the clip, so a loop cut to a smaller clip takes the same steps.
struct LoopStep {
    std::size_t triples = 1;
    bool draws = false;
    bool general = false;
    bool merged = false;
    QuadPair pair = QuadPair::No;
    TriangleKind kind;
    std::array<MeshVertex, 3> triangle;
    TriangleInput input;
};

inline LoopStep next_step(const RasterTexture& texture, const PreparedMesh& mesh, std::size_t i,
                          const IntegerClip& integer, float off_x, float off_y, bool detect_flat_texel,
                          bool merge_quads) {
    LoopStep step;
    if (!gather_triangle(mesh, i, off_x, off_y, step.triangle)) {
        return step;
    }
    step.input = make_triangle_input(integer, step.triangle);
    const float w = step.input.box_max_x - step.input.box_min_x;
    const float h = step.input.box_max_y - step.input.box_min_y;
    if (w <= 0.0f || h <= 0.0f) {
        return step;
    }
    step.draws = true;
    if (!detect_flat_texel) {
        step.general = true;
        return step;
    }
    step.kind = classify_triangle(texture, step.triangle, step.input);
    if (merge_quads && step.kind.color_equal && i + 6 <= mesh.indices.size()) {
        step.pair = quad_pair(mesh, i + 3, off_x, off_y, step.triangle, step.input);
        if (step.pair != QuadPair::No) {
            step.merged = true;
            step.triples = 2;
            return step;
        }
    }
    step.general = !(step.kind.uv_equal || step.kind.color_equal);
    return step;
}

template <bool Large, class Kernels>
void draw_step(const RasterTarget& target, const RasterTexture& texture, const LoopStep& step) {
    if (step.merged) {
        if (step.pair == QuadPair::Empty) {
            // A rectangle this small covers no pixel centre worth drawing: both triangles go.
            return;
        }
        if (!step.kind.uv_equal) {
            Kernels::draw_textured_rect(target, texture, step.input);
        } else if (step.kind.needs_blending) {
            Kernels::blend_rect(target, step.input);
        } else {
            Kernels::fill_rect(target, step.input);
        }
    } else if (step.general) {
        draw_general<Large, Kernels>(target, texture, step.input);
    } else {
        draw_flat_triangle<Large, Kernels>(target, texture, step.input, step.kind);
    }
}

// The pixels a step can write: its box widened to whole pixels and by one more on every side,
// cut to the clip; the whole clip where a coordinate is not a number.
inline PixelRect step_bounds(const LoopStep& step, const IntegerClip& clip) {
    const TriangleInput& input = step.input;
    const float box[4] = {input.box_min_x, input.box_min_y, input.box_max_x, input.box_max_y};
    PixelRect bounds{clip.x0, clip.y0, clip.x1, clip.y1};
    if (std::all_of(std::begin(box), std::end(box), [](float value) { return std::isfinite(value); })) {
        // Widened in floats, which the conversion saturates: exact wherever a box can reach.
        bounds.xs = std::max(bounds.xs, trunc_to_i64(std::floor(box[0]) - 1.0f));
        bounds.ys = std::max(bounds.ys, trunc_to_i64(std::floor(box[1]) - 1.0f));
        bounds.xe = std::min(bounds.xe, trunc_to_i64(std::ceil(box[2]) + 1.0f));
        bounds.ye = std::min(bounds.ye, trunc_to_i64(std::ceil(box[3]) + 1.0f));
    }
    return bounds;
}

// Whether a step draws only solid colour (a flat texel under equal vertex colours): nothing is
// interpolated from where its drawing starts, so drawn cut to a rectangle it writes there what
// it writes drawn whole.
inline bool step_is_solid(const LoopStep& step) {
    return !step.general && step.kind.uv_equal && step.kind.color_equal;
}

template <bool Large, class Kernels>
void run_mesh_loop(const TextureStore& textures, const RasterTarget& target, const ClipRect& clip,
                   const PreparedMesh& mesh, float off_x, float off_y, bool detect_flat_texel,
                   bool merge_quads, TargetPixels start, const PixelRect* region) {
    const bool unset = start == TargetPixels::Unset && region == nullptr;
    if (!target_holds_its_size(target)) {
        return;
    }
    const RasterTexture* texture =
        mesh.vertices.empty() || mesh.indices.empty() ? nullptr : find_texture(textures, mesh.texture);
    IntegerClip integer = integer_clip(clip, target.width, target.height);
    if (region != nullptr) {
        integer.x0 = std::max(integer.x0, region->xs);
        integer.y0 = std::max(integer.y0, region->ys);
        integer.x1 = std::min(integer.x1, region->xe);
        integer.y1 = std::min(integer.y1, region->ye);
    }
    if (texture == nullptr || integer.x1 <= integer.x0 || integer.y1 <= integer.y0) {
        if (unset) {
            clear_around(target, PixelRect{});
        }
        return;
    }
    const std::size_t count = mesh.indices.size();
    std::size_t i = unset ? start_on_unset_target<Kernels>(target, *texture, mesh, integer, off_x, off_y,
                                                           detect_flat_texel, merge_quads)
                          : 0;
    while (i + 3 <= count) {
        const LoopStep step =
            next_step(*texture, mesh, i, integer, off_x, off_y, detect_flat_texel, merge_quads);
        i += 3 * step.triples;
        if (!step.draws) {
            continue;
        }
        if (region != nullptr && step_bounds(step, integer).empty()) {
            // Outside the region: the loop only walks past it.
            continue;
        }
        draw_step<Large, Kernels>(target, *texture, step);
    }
}

// The drawing units of a mesh in loop order, with the pixels each can write inside the clip.
inline std::vector<MeshUnit> list_mesh_units(const TextureStore& textures, const RasterTarget& target,
                                             const ClipRect& clip, const PreparedMesh& mesh, float off_x,
                                             float off_y, bool detect_flat_texel, bool merge_quads) {
    std::vector<MeshUnit> units;
    const RasterTexture* texture =
        mesh.vertices.empty() || mesh.indices.empty() ? nullptr : find_texture(textures, mesh.texture);
    const IntegerClip integer = integer_clip(clip, target.width, target.height);
    if (texture == nullptr || integer.x1 <= integer.x0 || integer.y1 <= integer.y0) {
        return units;
    }
    const std::size_t count = mesh.indices.size();
    for (std::size_t i = 0; i + 3 <= count;) {
        const LoopStep step =
            next_step(*texture, mesh, i, integer, off_x, off_y, detect_flat_texel, merge_quads);
        if (step.draws && !(step.merged && step.pair == QuadPair::Empty)) {
            const PixelRect bounds = step_bounds(step, integer);
            if (!bounds.empty()) {
                units.push_back(MeshUnit{i, step.triples, bounds, step_is_solid(step)});
            }
        }
        i += 3 * step.triples;
    }
    return units;
}

} // namespace
} // namespace qm::renderer
