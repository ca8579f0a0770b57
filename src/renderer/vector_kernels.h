// The SSE4.1 and AVX2 kernel families. Each lives in its own unit, built with only its own
// instruction-set flag, and runs only where the processor test found that level. Every
// routine writes exactly the pixels of its scalar namesake.
#pragma once

#include "renderer/mesh_input.h"
#include "renderer/mesh_loop.h"
#include "renderer/mesh_prepare.h"
#include "renderer/pixel_blend.h"
#include "renderer/texture_store.h"
#include "renderer/tile_cache.h"
#include "renderer/triangle_setup.h"

#include <cstdint>

namespace qm::renderer {

// Declares two nearly parallel sets of CPU drawing routines, one per instruction-set level,
// covering prepared meshes, textured triangles and rectangles, solid colour blends and rows of
// pixels. Counterparts in the two sets take the same parameters, so a caller can pick a set by
// processor level and pass the same arguments. Each set also has one routine without a twin here,
// which a selection must handle separately. Calling a routine on a processor that lacks its
// instructions can end the program with an illegal-instruction fault.
void rasterize_mesh_sse41(const TextureStore& textures, const RasterTarget& target, const ClipRect& clip,
                          const PreparedMesh& mesh, float off_x, float off_y, bool detect_flat_texel,
                          bool merge_quads, TargetPixels start, const PixelRect* region);
// The parameters match the plain form exactly and carry no size limit, so the caller has to choose
// between the two.
void rasterize_mesh_large_sse41(const TextureStore& textures, const RasterTarget& target,
                                const ClipRect& clip, const PreparedMesh& mesh, float off_x, float off_y,
                                bool detect_flat_texel, bool merge_quads, TargetPixels start,
                                const PixelRect* region);
void blend_span_sse41(std::uint32_t color, std::uint32_t* pixels, std::uint64_t count);
// Takes a TriangleInput just as the triangle routines do, so the compiler cannot catch a rectangle
// routine chosen for an ordinary triangle.
void blend_rect_sse41(const RasterTarget& target, const TriangleInput& input);
void draw_textured_rect_sse41(const RasterTarget& target, const RasterTexture& texture,
                              const TriangleInput& input);
// One count covers both rows, so texels and dst must each hold that many elements.
void blend_texel_row_sse41(const std::uint32_t* texels, std::uint32_t color, std::uint32_t* dst,
                           std::uint64_t count);
// Returns a single packed colour instead of writing to a target; the AVX2 set declares no
// counterpart.
std::uint32_t modulate_color_sse41(std::uint32_t a, std::uint32_t b);
void draw_textured_triangle_sse41(const RasterTarget& target, const RasterTexture& texture,
                                  const TriangleInput& input);
void draw_textured_triangle_large_sse41(const RasterTarget& target, const RasterTexture& texture,
                                        const TriangleInput& input);
// Unlike blend_texel_row_sse41, source and destination each carry their own length.
void blend_row_sse41(const std::uint32_t* src, std::uint64_t src_len, std::uint32_t* dst,
                     std::uint64_t dst_len);

// Types and order match the SSE4.1 form, so one function-pointer type fits both; change the two
// signatures together.
void rasterize_mesh_avx2(const TextureStore& textures, const RasterTarget& target, const ClipRect& clip,
                         const PreparedMesh& mesh, float off_x, float off_y, bool detect_flat_texel,
                         bool merge_quads, TargetPixels start, const PixelRect* region);
void rasterize_mesh_large_avx2(const TextureStore& textures, const RasterTarget& target, const ClipRect& clip,
                               const PreparedMesh& mesh, float off_x, float off_y, bool detect_flat_texel,
                               bool merge_quads, TargetPixels start, const PixelRect* region);
void blend_span_avx2(std::uint32_t color, std::uint32_t* pixels, std::uint64_t count);
void blend_rect_avx2(const RasterTarget& target, const TriangleInput& input);
// Declared for AVX2 only, so a selection at the SSE4.1 level needs another routine for this job.
void fill_rect_avx2(const RasterTarget& target, const TriangleInput& input);
void draw_textured_rect_avx2(const RasterTarget& target, const RasterTexture& texture,
                             const TriangleInput& input);
void blend_texel_row_avx2(const std::uint32_t* texels, std::uint32_t color, std::uint32_t* dst,
                          std::uint64_t count);
void draw_textured_triangle_avx2(const RasterTarget& target, const RasterTexture& texture,
                                 const TriangleInput& input);
void draw_textured_triangle_large_avx2(const RasterTarget& target, const RasterTexture& texture,
                                       const TriangleInput& input);
void blend_row_avx2(const std::uint32_t* src, std::uint64_t src_len, std::uint32_t* dst,
                    std::uint64_t dst_len);

} // namespace qm::renderer
