// The SSE4.1 kernel family: runs of pixels that share one blend colour, one texel or one
// modulating colour go two at a time through eight 16-bit lanes (four at a time as sixteen
// bytes for the saturating add of a colour whose alpha is 0). Built with -msse4.1 only.
//
// Lane arithmetic: div255(a·b) is the high half of (a·b + 128)·257, which equals the scalar
// (y + (y >> 8)) >> 8 for every product of two bytes; narrowing never clips because every
// lane is at most 255; the final sum is the saturating byte add of blend_over.
//
// Every entry point is flattened, so that no helper of a shared header is left out of line
// in this unit for the linker to merge with the scalar code's copy.
#include "renderer/vector_kernels.h"

#include "renderer/mesh_loop_body.h"
#include "renderer/rect_paths_body.h"

#include <smmintrin.h>

#define QM_WIDE __attribute__((flatten))

namespace qm::renderer {
namespace {

// Two pixels widened to eight 16-bit lanes.
inline __m128i widen2(const std::uint32_t* pixels) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels)));
}
inline __m128i widen2(std::uint32_t first, std::uint32_t second) {
    return _mm_cvtepu8_epi16(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(first)),
                                                _mm_cvtsi32_si128(static_cast<int>(second))));
}
inline __m128i replicate2(std::uint32_t color) {
    return _mm_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(color)));
}
// Source-over of two modulated pixels (lanes) onto two destination pixels.
inline void blend_pair(__m128i source, std::uint32_t* dst) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, 0xFF), 0xFF);
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
    const __m128i scaled = four_pixels::scale(widen2(dst), inverse);
    const __m128i sum = _mm_adds_epu8(_mm_packus_epi16(scaled, scaled), _mm_packus_epi16(source, source));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), sum);
}

struct Sse41Kernels {
    static void blend_span(std::uint32_t color, std::uint32_t* pixels, std::uint64_t count) {
        blend_span_sse41(color, pixels, count);
    }
    static void blend_modulated_span(std::uint32_t texel, ColorGradients& colors, std::uint32_t* pixels,
                                     std::uint64_t count) {
        const __m128i texel_lanes = replicate2(texel);
        std::uint64_t i = 0;
        for (; count - i >= 2; i += 2) {
            const std::uint32_t first = next_span_color(colors);
            const std::uint32_t second = next_span_color(colors);
            blend_pair(four_pixels::scale(widen2(first, second), texel_lanes), pixels + i);
        }
        if (i < count) {
            pixels[i] = blend_over(modulate_color_sse41(texel, next_span_color(colors)), pixels[i]);
        }
    }
    static void blend_texel_row(const std::uint32_t* texels, std::uint32_t color, std::uint32_t* pixels,
                                std::uint64_t count) {
        blend_texel_row_sse41(texels, color, pixels, count);
    }
    static void blend_modulated_row(const std::uint32_t* texels, const std::uint32_t* colors,
                                    std::uint32_t* pixels, std::uint64_t count) {
        std::uint64_t i = 0;
        for (; count - i >= 2; i += 2) {
            blend_pair(four_pixels::scale(widen2(texels + i), widen2(colors + i)), pixels + i);
        }
        if (i < count) {
            pixels[i] = blend_over(modulate_color_sse41(texels[i], colors[i]), pixels[i]);
        }
    }
    static void fill_rect(const RasterTarget& target, const TriangleInput& input) {
        qm::renderer::fill_rect(target, input);
    }
    static void blend_rect(const RasterTarget& target, const TriangleInput& input) {
        blend_rect_sse41(target, input);
    }
    static void draw_textured_rect(const RasterTarget& target, const RasterTexture& texture,
                                   const TriangleInput& input) {
        draw_textured_rect_sse41(target, texture, input);
    }
    static void draw_textured_triangle(const RasterTarget& target, const RasterTexture& texture,
                                       const TriangleInput& input) {
        draw_textured_triangle_sse41(target, texture, input);
    }
    static void draw_textured_triangle_large(const RasterTarget& target, const RasterTexture& texture,
                                             const TriangleInput& input) {
        draw_textured_triangle_large_sse41(target, texture, input);
    }
};

} // namespace

QM_WIDE void rasterize_mesh_sse41(const TextureStore& textures, const RasterTarget& target,
                                  const ClipRect& clip, const PreparedMesh& mesh, float off_x, float off_y,
                                  bool detect_flat_texel, bool merge_quads, TargetPixels start,
                                  const PixelRect* region) {
    run_mesh_loop<false, Sse41Kernels>(textures, target, clip, mesh, off_x, off_y, detect_flat_texel,
                                       merge_quads, start, region);
}

QM_WIDE void rasterize_mesh_large_sse41(const TextureStore& textures, const RasterTarget& target,
                                        const ClipRect& clip, const PreparedMesh& mesh, float off_x,
                                        float off_y, bool detect_flat_texel, bool merge_quads,
                                        TargetPixels start, const PixelRect* region) {
    run_mesh_loop<true, Sse41Kernels>(textures, target, clip, mesh, off_x, off_y, detect_flat_texel,
                                      merge_quads, start, region);
}

QM_WIDE void blend_span_sse41(std::uint32_t color, std::uint32_t* pixels, std::uint64_t count) {
    std::uint64_t i = 0;
    if (color_alpha(color) == 0) {
        const __m128i colors = _mm_set1_epi32(static_cast<int>(color));
        for (; count - i >= 4; i += 4) {
            __m128i* at = reinterpret_cast<__m128i*>(pixels + i);
            _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), colors));
        }
    } else {
        const __m128i inverse = _mm_set1_epi16(static_cast<short>(255 - color_alpha(color)));
        const __m128i colors = _mm_set1_epi32(static_cast<int>(color));
        for (; count - i >= 2; i += 2) {
            const __m128i scaled = four_pixels::scale(widen2(pixels + i), inverse);
            const __m128i sum = _mm_adds_epu8(_mm_packus_epi16(scaled, scaled), colors);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels + i), sum);
        }
    }
    for (; i < count; ++i) {
        pixels[i] = blend_over(color, pixels[i]);
    }
}

QM_WIDE void blend_rect_sse41(const RasterTarget& target, const TriangleInput& input) {
    blend_rect_rows(target, input, blend_span_sse41);
}

QM_WIDE void blend_texel_row_sse41(const std::uint32_t* texels, std::uint32_t color, std::uint32_t* dst,
                                   std::uint64_t count) {
    const __m128i color_lanes = replicate2(color);
    std::uint64_t i = 0;
    if (color == 0xFFFFFFFFu) {
        // Modulating by white leaves every byte as it is (div255(t × 255) = t).
        for (; count - i >= 4; i += 4) {
            four_pixels::blend_onto(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + i)), dst + i);
        }
        for (; count - i >= 2; i += 2) {
            blend_pair(widen2(texels + i), dst + i);
        }
    } else {
        for (; count - i >= 2; i += 2) {
            blend_pair(four_pixels::scale(widen2(texels + i), color_lanes), dst + i);
        }
    }
    if (i < count) {
        dst[i] = blend_over(modulate_color_sse41(texels[i], color), dst[i]);
    }
}

QM_WIDE std::uint32_t modulate_color_sse41(std::uint32_t a, std::uint32_t b) {
    const __m128i y = _mm_add_epi16(_mm_mullo_epi16(widen2(a, 0), widen2(b, 0)), _mm_set1_epi16(128));
    const __m128i result = _mm_srli_epi16(_mm_add_epi16(y, _mm_srli_epi16(y, 8)), 8);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(result, result)));
}

QM_WIDE void draw_textured_rect_sse41(const RasterTarget& target, const RasterTexture& texture,
                                      const TriangleInput& input) {
    draw_textured_rect_rows(target, texture, input, blend_texel_row_sse41);
}

// The general triangle: its spans are sampled by this unit's span sampler.
QM_WIDE void draw_textured_triangle_sse41(const RasterTarget& target, const RasterTexture& texture,
                                          const TriangleInput& input) {
    draw_general_triangle<false, Sse41Kernels>(target, texture, input);
}
QM_WIDE void draw_textured_triangle_large_sse41(const RasterTarget& target, const RasterTexture& texture,
                                                const TriangleInput& input) {
    draw_general_triangle<true, Sse41Kernels>(target, texture, input);
}

QM_WIDE void blend_row_sse41(const std::uint32_t* src, std::uint64_t src_len, std::uint32_t* dst,
                             std::uint64_t dst_len) {
    const std::uint64_t count = src_len < dst_len ? src_len : dst_len;
    std::uint64_t i = 0;
    for (; count - i >= 4; i += 4) {
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Four transparent black pixels leave the destination as it is.
        if (!_mm_testz_si128(source, source)) {
            four_pixels::blend_onto(source, dst + i);
        }
    }
    for (; count - i >= 2; i += 2) {
        blend_pair(widen2(src + i), dst + i);
    }
    if (i < count) {
        dst[i] = blend_over(src[i], dst[i]);
    }
}

} // namespace qm::renderer
