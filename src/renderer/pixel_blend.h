// Premultiplied source-over in exact 8-bit integer arithmetic: the one way the renderer
// composites. Every other blending routine, scalar or vector, must give these results bit
// for bit.
//
// The inline helpers have internal linkage so that the vector units, which include this
// header with wider instruction-set flags, never lend their copies to the scalar code.
#pragma once

#include <cstdint>

#include <emmintrin.h>
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

namespace qm::renderer {

// A borrowed view of a 32-bit pixel buffer, row-major with a stride of `width`. The view is
// const; the pixels it points at are written through it.
// A half-open rectangle of pixels, [xs, xe) x [ys, ye).
struct PixelRect {
    std::int64_t xs = 0;
    std::int64_t ys = 0;
    std::int64_t xe = 0;
    std::int64_t ye = 0;

    bool empty() const { return xe <= xs || ye <= ys; }
};

struct RasterTarget {
    std::uint32_t* pixels = nullptr;
    std::uint64_t len = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t last_x = 0;
    std::uint64_t last_y = 0;
};

// A target over `len` pixels with the given size; last_x and last_y are width − 1 and
// height − 1 (wrapping for an empty side).
RasterTarget make_raster_target(std::uint32_t* pixels, std::uint64_t len, std::uint64_t width,
                                std::uint64_t height);

// Whether the buffer holds at least width x height pixels, so that every pixel inside the
// target's size may be written.
bool target_holds_its_size(const RasterTarget& target);

static inline std::uint32_t color_byte(std::uint32_t color, int k) {
    return (color >> (8 * k)) & 0xFF;
}
static inline std::uint32_t color_alpha(std::uint32_t color) {
    return color >> 24;
}

static inline std::uint32_t pack_color(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2,
                                       std::uint32_t b3) {
    return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

// Exchanges bytes 0 and 2 (red and blue); bytes 1 and 3 stay.
static inline std::uint32_t swap_red_blue_bytes(std::uint32_t color) {
    return (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
}

// x / 255 rounded to the nearest integer, for 0 ≤ x ≤ 65025.
static inline std::uint32_t div255(std::uint32_t x) {
    const std::uint32_t t = x + 128;
    return (t + (t >> 8)) >> 8;
}

namespace detail {

constexpr std::uint64_t lane_low_bytes = 0x00FF00FF00FF00FFull;

// Byte k of the word into 16-bit lane k.
static inline std::uint64_t spread_lanes(std::uint32_t color) {
    const std::uint64_t c = color;
    return (c & 0xFF) | ((c & 0xFF00) << 8) | ((c & 0xFF0000) << 16) | ((c & 0xFF000000) << 24);
}

// The low byte of lane k into byte k.
static inline std::uint32_t gather_lanes(std::uint64_t lanes) {
    return static_cast<std::uint32_t>((lanes & 0xFF) | ((lanes >> 8) & 0xFF00) | ((lanes >> 16) & 0xFF0000) |
                                      ((lanes >> 24) & 0xFF000000));
}

// div255(lane × factor) in every lane at once, factor ≤ 255. No lane carries into the next:
// the largest intermediate lane value is 65407.
static inline std::uint64_t scale_lanes(std::uint64_t lanes, std::uint32_t factor) {
    std::uint64_t x = lanes * factor + 0x0080008000800080ull;
    x += (x >> 8) & lane_low_bytes;
    return (x >> 8) & lane_low_bytes;
}

// min(255, a_k + b_k) for lanes that each hold at most 255, packed back into a word.
static inline std::uint32_t add_lanes_saturated(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = a + b;
    const std::uint64_t overflow = (sum >> 8) & 0x0001000100010001ull;
    sum |= overflow * 0xFF;
    return gather_lanes(sum);
}

} // namespace detail

// src over dst: byte k = min(255, src_k + div255(dst_k × (255 − src alpha))), alpha included.
static inline std::uint32_t blend_over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t inverse_alpha = 255 - color_alpha(src);
    return detail::add_lanes_saturated(detail::spread_lanes(src),
                                       detail::scale_lanes(detail::spread_lanes(dst), inverse_alpha));
}

// The same arithmetic four pixels at a time in SSE2, which every x86-64 processor has: each
// byte in a 16-bit lane, div255(a × b) as the high half of (a × b + 128) × 257, which equals
// div255 for every product of two bytes, and the saturating byte add of blend_over.
namespace four_pixels {

// div255(a × b) in every 16-bit lane; both at most 255.
static inline __m128i scale(__m128i a, __m128i b) {
    const __m128i product = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(product, _mm_set1_epi16(257));
}

// 255 − alpha of each of the two pixels in eight 16-bit lanes, in all four lanes of the pixel.
static inline __m128i inverse_alpha(__m128i lanes) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, 0xFF), 0xFF);
    return _mm_sub_epi16(_mm_set1_epi16(255), alpha);
}

// Every byte div255(byte × the same byte of `color`), which is modulate_color per pixel.
static inline __m128i modulate(__m128i pixels, __m128i color_lanes) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(scale(_mm_unpacklo_epi8(pixels, zero), color_lanes),
                            scale(_mm_unpackhi_epi8(pixels, zero), color_lanes));
}

// A colour's four bytes in 16-bit lanes, twice.
static inline __m128i color_lanes(std::uint32_t color) {
    return _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(color)), _mm_setzero_si128());
}

static inline bool all_opaque(__m128i pixels) {
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
#if defined(__SSE4_1__)
    // One instruction in the units built for SSE4.1.
    return _mm_testc_si128(pixels, alpha) != 0;
#else
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(pixels, alpha), alpha)) == 0xFFFF;
#endif
}

// blend_over(source_i, dst_i) for four pixels.
static inline __m128i blend_over(__m128i source, __m128i dst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = scale(_mm_unpacklo_epi8(dst, zero), inverse_alpha(_mm_unpacklo_epi8(source, zero)));
    const __m128i high = scale(_mm_unpackhi_epi8(dst, zero), inverse_alpha(_mm_unpackhi_epi8(source, zero)));
    return _mm_adds_epu8(_mm_packus_epi16(low, high), source);
}

static inline __m128i load(const std::uint32_t* pixels) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
}
static inline void store(std::uint32_t* pixels, __m128i lanes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), lanes);
}

// blend_over(source_i, dst_i) stored over four destination pixels; four opaque ones replace
// them, which is what the blend gives, without the destination being read.
static inline void blend_onto(__m128i source, std::uint32_t* dst) {
    store(dst, all_opaque(source) ? source : blend_over(source, load(dst)));
}

} // namespace four_pixels

// Replaces each of the count pixels p with blend_over(color, p).
void blend_span(std::uint32_t color, std::uint32_t* pixels, std::uint64_t count);

} // namespace qm::renderer
