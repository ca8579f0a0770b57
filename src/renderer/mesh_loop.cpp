/*
 * Hands a whole mesh to one loop and supplies the scalar kernel family that loop can be built
 * from. The public calls turn a SIMD level into a function pointer from one of two constant
 * tables, so the level is settled once per mesh and is not passed on to the loop. They differ in
 * the table they use and in the last two arguments, the start state and the region. The scalar
 * kernels in turn call back into the general triangle functions defined near the end.
 */
#include "renderer/mesh_loop.h"

#include "renderer/mesh_loop_body.h"
#include "renderer/vector_kernels.h"

namespace qm::renderer {
namespace {

struct ScalarKernels {
    static void blend_span(std::uint32_t color, std::uint32_t* pixels, std::uint64_t count) {
        // The qualified name is needed: a bare blend_span would find this member first and call
        // itself without end.
        qm::renderer::blend_span(color, pixels, count);
    }
    static void blend_modulated_span(std::uint32_t texel, ColorGradients& colors, std::uint32_t* pixels,
                                     std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            // Fetching a colour advances the gradients, so it must happen exactly once per pixel,
            // from left to right. The caller places them with begin_span beforehand and calls
            // end_row afterwards.
            pixels[i] = blend_over(modulate_color(texel, next_span_color(colors)), pixels[i]);
        }
    }
    static void blend_texel_row(const std::uint32_t* texels, std::uint32_t color, std::uint32_t* pixels,
                                std::uint64_t count) {
        // The count goes in twice because the texels and the pixels each have their own length,
        // equal here.
        qm::renderer::blend_texel_row(texels, count, color, pixels, count);
    }
    static void blend_modulated_row(const std::uint32_t* texels, const std::uint32_t* colors,
                                    std::uint32_t* pixels, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            pixels[i] = blend_over(modulate_color(texels[i], colors[i]), pixels[i]);
        }
    }
    static void fill_rect(const RasterTarget& target, const TriangleInput& input) {
        qm::renderer::fill_rect(target, input);
    }
    static void blend_rect(const RasterTarget& target, const TriangleInput& input) {
        qm::renderer::blend_rect(target, input);
    }
    static void draw_textured_rect(const RasterTarget& target, const RasterTexture& texture,
                                   const TriangleInput& input) {
        qm::renderer::draw_textured_rect(target, texture, input);
    }
    static void draw_textured_triangle(const RasterTarget& target, const RasterTexture& texture,
                                       const TriangleInput& input) {
        // Leads to draw_general_triangle with this same family, which comes back only for
        // blend_modulated_row, so the round trip ends there.
        qm::renderer::draw_textured_triangle(target, texture, input);
    }
    static void draw_textured_triangle_large(const RasterTarget& target, const RasterTexture& texture,
                                             const TriangleInput& input) {
        qm::renderer::draw_textured_triangle_large(target, texture, input);
    }
};

void rasterize_mesh_scalar(const TextureStore& textures, const RasterTarget& target, const ClipRect& clip,
                           const PreparedMesh& mesh, float off_x, float off_y, bool detect_flat_texel,
                           bool merge_quads, TargetPixels start, const PixelRect* region) {
    run_mesh_loop<false, ScalarKernels>(textures, target, clip, mesh, off_x, off_y, detect_flat_texel,
                                        merge_quads, start, region);
}

void rasterize_mesh_large_scalar(const TextureStore& textures, const RasterTarget& target,
                                 const ClipRect& clip, const PreparedMesh& mesh, float off_x, float off_y,
                                 bool detect_flat_texel, bool merge_quads, TargetPixels start,
                                 const PixelRect* region) {
    run_mesh_loop<true, ScalarKernels>(textures, target, clip, mesh, off_x, off_y, detect_flat_texel,
                                       merge_quads, start, region);
}

// The hand-over point: the whole mesh goes to the loop of the level's kernel family.
struct MeshLoops {
    MeshLoop scalar;
    MeshLoop sse41;
    MeshLoop avx2;

    // Switches on what kernel_level returns, not on the requested level. Any result other than
    // Scalar or Sse41 takes the AVX2 loop.
    MeshLoop for_level(SimdLevel level) const {
        switch (kernel_level(level)) {
        case SimdLevel::Scalar:
            return scalar;
        case SimdLevel::Sse41:
            return sse41;
        default:
            return avx2;
        }
    }
};

// Filled by position: the three members share one type, so swapped entries would still compile and
// run the wrong family.
constexpr MeshLoops standard_loops{rasterize_mesh_scalar, rasterize_mesh_sse41, rasterize_mesh_avx2};
constexpr MeshLoops large_loops{rasterize_mesh_large_scalar, rasterize_mesh_large_sse41,
                                rasterize_mesh_large_avx2};

} // namespace

void draw_textured_triangle(const RasterTarget& target, const RasterTexture& texture,
                            const TriangleInput& input) {
    draw_general_triangle<false, ScalarKernels>(target, texture, input);
}

void draw_textured_triangle_large(const RasterTarget& target, const RasterTexture& texture,
                                  const TriangleInput& input) {
    draw_general_triangle<true, ScalarKernels>(target, texture, input);
}

// Kept with a null region makes the loop start at the first triple, clear nothing and skip no unit
// for its position.
void rasterize_mesh(SimdLevel level, const TextureStore& textures, const RasterTarget& target,
                    const ClipRect& clip, const PreparedMesh& mesh, float off_x, float off_y,
                    bool detect_flat_texel, bool merge_quads) {
    standard_loops.for_level(level)(textures, target, clip, mesh, off_x, off_y, detect_flat_texel,
                                    merge_quads, TargetPixels::Kept, nullptr);
}

void rasterize_mesh_large(SimdLevel level, const TextureStore& textures, const RasterTarget& target,
                          const ClipRect& clip, const PreparedMesh& mesh, float off_x, float off_y,
                          bool detect_flat_texel, bool merge_quads) {
    large_loops.for_level(level)(textures, target, clip, mesh, off_x, off_y, detect_flat_texel, merge_quads,
                                 TargetPixels::Kept, nullptr);
}

// With Unset, pixels outside the clip are set too, and the target is cleared even when the texture
// is not found or the clip is empty.
void rasterize_mesh_onto(TargetPixels start, bool large, SimdLevel level, const TextureStore& textures,
                         const RasterTarget& target, const ClipRect& clip, const PreparedMesh& mesh,
                         float off_x, float off_y, bool detect_flat_texel, bool merge_quads) {
    (large ? large_loops : standard_loops)
        .for_level(level)(textures, target, clip, mesh, off_x, off_y, detect_flat_texel, merge_quads, start,
                          nullptr);
}

// The region narrows the integer clip, and units left without pixels are stepped over. With a clip
// of x 0 to 100 and a region of 40 to 60, a triangle spanning 10 to 30 widens to 9 to 31, is cut
// to 40 to 31, and so is skipped.
void rasterize_mesh_region(bool large, SimdLevel level, const TextureStore& textures,
                           const RasterTarget& target, const ClipRect& clip, const PixelRect& region,
                           const PreparedMesh& mesh, float off_x, float off_y, bool detect_flat_texel,
                           bool merge_quads) {
    (large ? large_loops : standard_loops)
        .for_level(level)(textures, target, clip, mesh, off_x, off_y, detect_flat_texel, merge_quads,
                          TargetPixels::Kept, &region);
}

// Takes no level or size flag because the split into units depends on neither. Twelve indices
// holding a mergeable quad and two separate triangles give units at 0 (two triples), 6 and 9.
// Units that cannot write inside the clip are left out, so `first` may jump.
std::vector<MeshUnit> mesh_units(const TextureStore& textures, const RasterTarget& target,
                                 const ClipRect& clip, const PreparedMesh& mesh, float off_x, float off_y,
                                 bool detect_flat_texel, bool merge_quads) {
    return list_mesh_units(textures, target, clip, mesh, off_x, off_y, detect_flat_texel, merge_quads);
}

} // namespace qm::renderer
