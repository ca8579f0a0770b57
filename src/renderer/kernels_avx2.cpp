// The AVX2 kernel family: runs of pixels that share one blend colour, one texel or one
// modulating colour go four at a time through sixteen 16-bit lanes (eight at a time as
// thirty-two bytes for the saturating add of a colour whose alpha is 0). Built with -mavx2
// only. The lane arithmetic is that of the SSE4.1 family.
//
// _mm256_packus_epi16 packs within each 128-bit half, so the sixteen lanes are narrowed by
// packing the two halves against each other with the 128-bit instruction instead, which
// keeps the pixels in memory order.
//
// Every entry point is flattened, so that no helper of a shared header is left out of line
// in this unit for the linker to merge with the scalar code's copy.
#include "renderer/vector_kernels.h"

#include "renderer/mesh_loop_body.h"
#include "renderer/rect_paths_body.h"

#include <immintrin.h>

#define QM_WIDE __attribute__((flatten))

namespace qm::renderer {
namespace {

// Four pixels widened to sixteen 16-bit lanes, in memory order.
inline __m256i widen4(const std::uint32_t* pixels) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
}
inline __m256i widen4(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3) {
    return _mm256_cvtepu8_epi16(_mm_setr_epi32(static_cast<int>(c0), static_cast<int>(c1),
                                               static_cast<int>(c2), static_cast<int>(c3)));
}
inline __m256i replicate4(std::uint32_t color) {
    return _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(color)));
}
// Sixteen lanes, each at most 255, to sixteen bytes in lane order.
inline __m128i narrow4(__m256i lanes) {
    return _mm_packus_epi16(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
}
// div255(a × b) in every lane; both at most 255.
inline __m256i scale_lanes(__m256i a, __m256i b) {
    const __m256i product = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(product, _mm256_set1_epi16(257));
}
// Source-over of four modulated pixels (lanes) onto four destination pixels.
inline void blend_quad(__m256i source, std::uint32_t* dst) {
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(source, 0xFF), 0xFF);
    const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), alpha);
    const __m256i scaled = scale_lanes(widen4(dst), inverse);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_adds_epu8(narrow4(scaled), narrow4(source)));
}

// Eight pixels as two registers of sixteen 16-bit lanes, unpacked within each 128-bit half:
// pixels 0, 1, 4, 5 in `low` and 2, 3, 6, 7 in `high`. Packing the two back within each
// half restores memory order, so no lane crosses a half on the way.
struct Octet {
    __m256i low;
    __m256i high;
};
inline Octet widen8(__m256i pixels) {
    const __m256i zero = _mm256_setzero_si256();
    return Octet{_mm256_unpacklo_epi8(pixels, zero), _mm256_unpackhi_epi8(pixels, zero)};
}
inline Octet widen8(const std::uint32_t* pixels) {
    return widen8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels)));
}
inline __m256i narrow8(const Octet& lanes) {
    return _mm256_packus_epi16(lanes.low, lanes.high);
}
inline Octet scale_octet(const Octet& a, const Octet& b) {
    return Octet{scale_lanes(a.low, b.low), scale_lanes(a.high, b.high)};
}
// Source-over of eight pixels (lanes) onto eight destination pixels.
inline void blend_octet(const Octet& source, std::uint32_t* dst) {
    const auto inverse_alpha = [](__m256i lanes) {
        const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(lanes, 0xFF), 0xFF);
        return _mm256_sub_epi16(_mm256_set1_epi16(255), alpha);
    };
    const Octet scaled =
        scale_octet(widen8(dst), Octet{inverse_alpha(source.low), inverse_alpha(source.high)});
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_adds_epu8(narrow8(scaled), narrow8(source)));
}

// The first `count` (below 8) of eight pixels, read and written through a lane mask: the
// last pixels of a run go through the eight-pixel step too, and nothing past the run is
// touched.
inline __m256i first_lanes(std::uint64_t count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)),
                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
inline __m256i load_first(const std::uint32_t* pixels, __m256i mask) {
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(pixels), mask);
}
// Source-over of the first lanes of eight pixels (lanes) onto the destination's.
inline void blend_first(const Octet& source, std::uint32_t* dst, __m256i mask) {
    std::uint32_t lanes[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), load_first(dst, mask));
    blend_octet(source, lanes);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(dst), mask,
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes)));
}

struct Avx2Kernels {
    static void blend_span(std::uint32_t color, std::uint32_t* pixels, std::uint64_t count) {
        blend_span_avx2(color, pixels, count);
    }
    static void blend_modulated_span(std::uint32_t texel, ColorGradients& colors, std::uint32_t* pixels,
                                     std::uint64_t count) {
        const __m256i texel_lanes = replicate4(texel);
        std::uint64_t i = 0;
        for (; count - i >= 4; i += 4) {
            // In pixel order: the accumulators advance once per pixel, as in the scalar loop.
            const std::uint32_t c0 = next_span_color(colors);
            const std::uint32_t c1 = next_span_color(colors);
            const std::uint32_t c2 = next_span_color(colors);
            const std::uint32_t c3 = next_span_color(colors);
            blend_quad(scale_lanes(widen4(c0, c1, c2, c3), texel_lanes), pixels + i);
        }
        for (; i < count; ++i) {
            pixels[i] = blend_over(modulate_color(texel, next_span_color(colors)), pixels[i]);
        }
    }
    static void blend_texel_row(const std::uint32_t* texels, std::uint32_t color, std::uint32_t* pixels,
                                std::uint64_t count) {
        blend_texel_row_avx2(texels, color, pixels, count);
    }
    static void blend_modulated_row(const std::uint32_t* texels, const std::uint32_t* colors,
                                    std::uint32_t* pixels, std::uint64_t count) {
        std::uint64_t i = 0;
        for (; count - i >= 8; i += 8) {
            blend_octet(scale_octet(widen8(texels + i), widen8(colors + i)), pixels + i);
        }
        if (i < count) {
            const __m256i mask = first_lanes(count - i);
            blend_first(
                scale_octet(widen8(load_first(texels + i, mask)), widen8(load_first(colors + i, mask))),
                pixels + i, mask);
        }
    }
    static void fill_rect(const RasterTarget& target, const TriangleInput& input) {
        fill_rect_avx2(target, input);
    }
    static void blend_rect(const RasterTarget& target, const TriangleInput& input) {
        blend_rect_avx2(target, input);
    }
    static void draw_textured_rect(const RasterTarget& target, const RasterTexture& texture,
                                   const TriangleInput& input) {
        draw_textured_rect_avx2(target, texture, input);
    }
    static void draw_textured_triangle(const RasterTarget& target, const RasterTexture& texture,
                                       const TriangleInput& input) {
        draw_textured_triangle_avx2(target, texture, input);
    }
    static void draw_textured_triangle_large(const RasterTarget& target, const RasterTexture& texture,
                                             const TriangleInput& input) {
        draw_textured_triangle_large_avx2(target, texture, input);
    }
};

} // namespace

QM_WIDE void rasterize_mesh_avx2(const TextureStore& textures, const RasterTarget& target,
                                 const ClipRect& clip, const PreparedMesh& mesh, float off_x, float off_y,
                                 bool detect_flat_texel, bool merge_quads, TargetPixels start,
                                 const PixelRect* region) {
    run_mesh_loop<false, Avx2Kernels>(textures, target, clip, mesh, off_x, off_y, detect_flat_texel,
                                      merge_quads, start, region);
}

QM_WIDE void rasterize_mesh_large_avx2(const TextureStore& textures, const RasterTarget& target,
                                       const ClipRect& clip, const PreparedMesh& mesh, float off_x,
                                       float off_y, bool detect_flat_texel, bool merge_quads,
                                       TargetPixels start, const PixelRect* region) {
    run_mesh_loop<true, Avx2Kernels>(textures, target, clip, mesh, off_x, off_y, detect_flat_texel,
                                     merge_quads, start, region);
}

QM_WIDE void blend_span_avx2(std::uint32_t color, std::uint32_t* pixels, std::uint64_t count) {
    std::uint64_t i = 0;
    if (color_alpha(color) == 0) {
        const __m256i colors = _mm256_set1_epi32(static_cast<int>(color));
        for (; count - i >= 8; i += 8) {
            __m256i* at = reinterpret_cast<__m256i*>(pixels + i);
            _mm256_storeu_si256(at, _mm256_adds_epu8(_mm256_loadu_si256(at), colors));
        }
    } else {
        const __m256i inverse = _mm256_set1_epi16(static_cast<short>(255 - color_alpha(color)));
        const __m128i colors = _mm_set1_epi32(static_cast<int>(color));
        const __m256i wide_colors = _mm256_set1_epi32(static_cast<int>(color));
        for (; count - i >= 8; i += 8) {
            const __m256i scaled = narrow8(scale_octet(widen8(pixels + i), Octet{inverse, inverse}));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i),
                                _mm256_adds_epu8(scaled, wide_colors));
        }
        for (; count - i >= 4; i += 4) {
            const __m128i scaled = narrow4(scale_lanes(widen4(pixels + i), inverse));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_adds_epu8(scaled, colors));
        }
    }
    for (; i < count; ++i) {
        pixels[i] = blend_over(color, pixels[i]);
    }
}

QM_WIDE void blend_rect_avx2(const RasterTarget& target, const TriangleInput& input) {
    blend_rect_rows(target, input, blend_span_avx2);
}

QM_WIDE void fill_rect_avx2(const RasterTarget& target, const TriangleInput& input) {
    const PixelRect rect = pixel_rect(input);
    if (rect.empty()) {
        return;
    }
    for (std::int64_t y = rect.ys; y < rect.ye; ++y) {
        std::uint32_t* row = target.pixels + static_cast<std::uint64_t>(y) * target.width;
        for (std::int64_t x = rect.xs; x < rect.xe; ++x) {
            row[x] = input.solid_color;
        }
    }
}

QM_WIDE void blend_texel_row_avx2(const std::uint32_t* texels, std::uint32_t color, std::uint32_t* dst,
                                  std::uint64_t count) {
    const __m256i color_lanes = replicate4(color);
    const Octet color_octet{color_lanes, color_lanes};
    // Modulating by white leaves every byte as it is (div255(t × 255) = t).
    const bool white = color == 0xFFFFFFFFu;
    std::uint64_t i = 0;
    if (white) {
        // Eight opaque texels replace the destination.
        const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        for (; count - i >= 8; i += 8) {
            const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + i));
            if (_mm256_testc_si256(source, opaque)) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), source);
                continue;
            }
            blend_octet(widen8(source), dst + i);
        }
    } else {
        for (; count - i >= 8; i += 8) {
            blend_octet(scale_octet(widen8(texels + i), color_octet), dst + i);
        }
    }
    if (i < count) {
        const __m256i mask = first_lanes(count - i);
        const Octet source = widen8(load_first(texels + i, mask));
        blend_first(white ? source : scale_octet(source, color_octet), dst + i, mask);
    }
}

QM_WIDE void draw_textured_rect_avx2(const RasterTarget& target, const RasterTexture& texture,
                                     const TriangleInput& input) {
    draw_textured_rect_rows(target, texture, input, blend_texel_row_avx2);
}

// The general triangle: its spans are sampled by this unit's span sampler.
QM_WIDE void draw_textured_triangle_avx2(const RasterTarget& target, const RasterTexture& texture,
                                         const TriangleInput& input) {
    draw_general_triangle<false, Avx2Kernels>(target, texture, input);
}
QM_WIDE void draw_textured_triangle_large_avx2(const RasterTarget& target, const RasterTexture& texture,
                                               const TriangleInput& input) {
    draw_general_triangle<true, Avx2Kernels>(target, texture, input);
}

QM_WIDE void blend_row_avx2(const std::uint32_t* src, std::uint64_t src_len, std::uint32_t* dst,
                            std::uint64_t dst_len) {
    const std::uint64_t count = src_len < dst_len ? src_len : dst_len;
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::uint64_t i = 0;
    for (; count - i >= 8; i += 8) {
        const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        // Eight transparent black pixels leave the destination as it is, eight opaque ones
        // replace it: the blend gives exactly that.
        if (_mm256_testz_si256(source, source)) {
            continue;
        }
        if (_mm256_testc_si256(source, opaque)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), source);
            continue;
        }
        blend_octet(widen8(source), dst + i);
    }
    for (; count - i >= 4; i += 4) {
        blend_quad(widen4(src + i), dst + i);
    }
    for (; i < count; ++i) {
        dst[i] = blend_over(src[i], dst[i]);
    }
}

} // namespace qm::renderer
