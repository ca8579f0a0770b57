// Texture sampling over runs of pixels, for the row loops of every kernel family: the
// arithmetic of sample_texture (texture_sampling.h), done for a register's worth of pixels
// side by side in vector lanes (eight with AVX, four otherwise), with the same 32-bit float
// operations in the same order, so that each texel it returns is the one sample_texture
// returns for the same coordinates, whatever the lane count.
//
// What a span shares is worked out once: the wrap and filter modes per span, the row's
// texel rows and weights once per row when v is the same along it (the per-pixel path of a
// textured rectangle), and there also the columns' texels and weights once per rectangle,
// since every row of a rectangle walks the same u values. The texture coordinates are still
// the running sums of the per-pixel loops, formed one addition per pixel in pixel order.
//
// The lanes are GCC vector types as wide as the unit's registers: the scalar unit gets SSE2
// code for them, the kernel units code for their own instruction sets, and the results are
// the same bit for bit. A vector wider than the unit's registers would not do: the compiler
// splits its comparisons and selections into one scalar step per lane. Everything here has
// internal linkage, so that no unit lends its copy to another.
#pragma once

#include "renderer/raster_arithmetic.h"
#include "renderer/texture_sampling.h"
#include "renderer/texture_store.h"

#include <bit>
#include <cstdint>
#include <limits>

#include <immintrin.h>

namespace qm::renderer {
namespace {

// Every lane helper is inlined into its caller: a 32-byte vector passed by value would be
// passed through memory in the units built without AVX.
#define QM_LANES [[gnu::always_inline]] inline

// A helper kept out of line carries its unit's name, as every function with wide instructions
// outside the scalar code must.
#if defined(__AVX2__)
#define QM_UNIT_NAME(name) name##_avx2
#elif defined(__SSE4_1__)
#define QM_UNIT_NAME(name) name##_sse41
#else
#define QM_UNIT_NAME(name) name
#endif

#if defined(__AVX__)
constexpr std::uint64_t sample_lanes = 8;
#else
constexpr std::uint64_t sample_lanes = 4;
#endif
// Pixels sampled per piece of a span, and columns per piece of a rectangle (whose columns'
// work is kept for all its rows); multiples of the lane count.
constexpr std::uint64_t span_piece = 64;
constexpr std::uint64_t rect_piece = 256;

using SampleFloats = float __attribute__((vector_size(sample_lanes * 4)));
using SampleInts = std::int32_t __attribute__((vector_size(sample_lanes * 4)));

QM_LANES SampleFloats splat(float value) {
    return SampleFloats{} + value;
}
QM_LANES SampleInts splat(std::int32_t value) {
    return SampleInts{} + value;
}
QM_LANES SampleFloats to_floats(SampleInts value) {
    return __builtin_convertvector(value, SampleFloats);
}

QM_LANES bool any_lane(SampleInts mask) {
    using Halves = std::uint64_t __attribute__((vector_size(sample_lanes * 4)));
    const auto halves = std::bit_cast<Halves>(mask);
    std::uint64_t any = 0;
    for (std::uint64_t k = 0; k < sample_lanes / 2; ++k) {
        any |= halves[k];
    }
    return any != 0;
}

// Whether every lane of a comparison's mask is set.
QM_LANES bool all_lanes(SampleInts mask) {
#if defined(__AVX__)
    return _mm256_movemask_ps(std::bit_cast<__m256>(mask)) == 0xFF;
#else
    return _mm_movemask_ps(std::bit_cast<__m128>(mask)) == 0xF;
#endif
}

// mask ? a : b in every lane, for a comparison's mask (every bit of a lane set or clear).
QM_LANES SampleInts choose(SampleInts mask, SampleInts a, SampleInts b) {
#if defined(__AVX__)
    return std::bit_cast<SampleInts>(
        _mm256_blendv_ps(std::bit_cast<__m256>(b), std::bit_cast<__m256>(a), std::bit_cast<__m256>(mask)));
#elif defined(__SSE4_1__)
    return std::bit_cast<SampleInts>(
        _mm_blendv_ps(std::bit_cast<__m128>(b), std::bit_cast<__m128>(a), std::bit_cast<__m128>(mask)));
#else
    return (mask & a) | (~mask & b);
#endif
}

// a > b ? a : b and a < b ? a : b in every lane: the maximum and minimum instructions do
// exactly this (a NaN in either operand gives b), which the compiler does not see by itself.
QM_LANES SampleFloats above_else(SampleFloats a, SampleFloats b) {
#if defined(__AVX__)
    return std::bit_cast<SampleFloats>(_mm256_max_ps(std::bit_cast<__m256>(a), std::bit_cast<__m256>(b)));
#else
    return std::bit_cast<SampleFloats>(_mm_max_ps(std::bit_cast<__m128>(a), std::bit_cast<__m128>(b)));
#endif
}
QM_LANES SampleFloats below_else(SampleFloats a, SampleFloats b) {
#if defined(__AVX__)
    return std::bit_cast<SampleFloats>(_mm256_min_ps(std::bit_cast<__m256>(a), std::bit_cast<__m256>(b)));
#else
    return std::bit_cast<SampleFloats>(_mm_min_ps(std::bit_cast<__m128>(a), std::bit_cast<__m128>(b)));
#endif
}

// floor_to_i32 in every lane: floor, saturated to signed 32-bit, NaN giving 0.
QM_LANES SampleInts floor_lanes(SampleFloats value) {
    constexpr float limit = 2147483648.0f; // 2^31
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    const SampleInts inside = value >= -limit && value < limit;
    SampleInts truncated = __builtin_convertvector(inside ? value : SampleFloats{}, SampleInts);
    truncated = value >= limit ? splat(std::numeric_limits<std::int32_t>::max()) : truncated;
    truncated = value < -limit ? splat(lowest) : truncated;
    // Adding the mask (−1 where true) steps down only where that cannot overflow.
    const SampleInts moved_up = to_floats(truncated) > value && truncated != lowest;
    return truncated + moved_up;
}

// std::trunc in every lane, the sign of a zero result included.
QM_LANES SampleFloats trunc_lanes(SampleFloats value) {
    constexpr float integral = 8388608.0f; // 2^23: every float from here on is an integer
    const auto bits = std::bit_cast<SampleInts>(value);
    const SampleInts sign = bits & std::numeric_limits<std::int32_t>::min();
    const auto magnitude = std::bit_cast<SampleFloats>(bits & std::numeric_limits<std::int32_t>::max());
    const SampleInts small = magnitude < integral;
    const SampleFloats cut = to_floats(__builtin_convertvector(small ? value : SampleFloats{}, SampleInts));
    return small ? std::bit_cast<SampleFloats>(std::bit_cast<SampleInts>(cut) | sign) : value;
}

// The wrap byte's rule on every lane: 0 leaves the coordinate (the indices clamp), 1 keeps
// its fraction toward zero, anything else mirrors.
QM_LANES SampleFloats wrap_lanes(SampleFloats coordinate, std::uint8_t wrap_mode) {
    if (wrap_mode == 0) {
        return coordinate;
    }
    if (wrap_mode == 1) {
        return coordinate - trunc_lanes(coordinate);
    }
    const SampleFloats g = coordinate * 0.5f + 0.5f;
    const SampleFloats folded = (g - trunc_lanes(g)) - 0.5f;
    return folded + folded;
}

// One axis of the bilinear footprint in every lane: the two texel indices, clamped to the
// edge, the fraction toward the second and 1 minus it, and whether the coordinate was 0.
// For the filter's shortcut: whether the fraction lies in [0, 1], the distance to the nearer
// texel centre, and whether that is the second.
struct AxisTaps {
    SampleInts first;
    SampleInts second;
    SampleFloats fraction;
    SampleFloats rest;
    SampleInts at_zero;
    SampleInts in_cell;
    SampleFloats distance;
    SampleInts second_nearer;
};

QM_LANES AxisTaps axis_taps(SampleFloats coordinate, float size, std::int32_t last, std::uint8_t wrap_mode) {
    AxisTaps taps;
    taps.at_zero = coordinate == 0.0f;
    const SampleFloats position = size * wrap_lanes(coordinate, wrap_mode) - 0.5f;
    const SampleInts index = floor_lanes(position);
    const SampleInts last_index = splat(last);
    taps.first = index < 0 ? SampleInts{} : index > last_index ? last_index : index;
    // Only below the last index is 1 added (subtracting the mask), where it cannot overflow.
    const SampleInts next = index - (index < last_index);
    taps.second = index >= last_index ? last_index : next < 0 ? SampleInts{} : next;
    taps.fraction = position - to_floats(index);
    taps.rest = 1.0f - taps.fraction;
    taps.in_cell = taps.fraction >= 0.0f && taps.fraction <= 1.0f;
    taps.second_nearer = taps.rest < taps.fraction;
    taps.distance = taps.second_nearer ? taps.rest : taps.fraction;
    return taps;
}

// byte / 255.0 in 32-bit floating point without a division: byte × high is exact (high has
// 12 significant bits) and adding byte × low rounds to the quotient's float, for every byte.
constexpr float unit_high = std::bit_cast<float>(std::bit_cast<std::uint32_t>(1.0f / 255.0f) & ~0xFFFu);
constexpr float unit_low = static_cast<float>(1.0 / 255.0 - static_cast<double>(unit_high));
constexpr bool unit_split_is_exact() {
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<float>(byte);
        if (b * unit_high + b * unit_low != b / 255.0f) {
            return false;
        }
    }
    return true;
}
static_assert(unit_split_is_exact(), "byte / 255 must come out exactly");

// Byte `shift / 8` of every lane's texel, as byte / 255.
QM_LANES SampleFloats unit_lanes(SampleInts texels, int shift) {
    const SampleFloats bytes = to_floats((texels >> shift) & 0xFF);
    return bytes * unit_high + bytes * unit_low;
}

// units_to_color's rule for one channel in every lane: clamp to [0, 1], × 255 + 0.5,
// clamp to [0, 255] and truncate; NaN gives 0. Taking NaN to 0 first gives the same byte
// (0 × 255 + 0.5 truncates to 0), and after the clamp the scaled value lies in [0.5, 255.5],
// where truncation alone stays within [0, 255].
QM_LANES SampleInts channel_lanes(SampleFloats value) {
    value = above_else(value, SampleFloats{});
    value = below_else(value, splat(1.0f));
    return __builtin_convertvector(value * 255.0f + 0.5f, SampleInts);
}

// The bilinear sum of the four texels of every lane, in sample_texture's order.
QM_LANES SampleInts bilinear_lanes(SampleInts t00, SampleInts t10, SampleInts t01, SampleInts t11,
                                   const AxisTaps& x, const AxisTaps& y) {
    const SampleFloats w00 = y.rest * x.rest;
    const SampleFloats w10 = x.fraction * y.rest;
    const SampleFloats w01 = x.rest * y.fraction;
    const SampleFloats w11 = y.fraction * x.fraction;
    const auto channel = [&](int shift) {
        const SampleFloats sum =
            ((unit_lanes(t00, shift) * w00 + unit_lanes(t01, shift) * w01) + unit_lanes(t10, shift) * w10) +
            unit_lanes(t11, shift) * w11;
        return channel_lanes(sum) << shift;
    };
    return (channel(0) | channel(8)) | (channel(16) | channel(24));
}

// The per-span constants of a texture.
struct SpanTexture {
    const std::uint32_t* texels = nullptr;
    std::uint64_t width = 0;
    float width_f = 0.0f;
    float height_f = 0.0f;
    std::int32_t last_x = 0;
    std::int32_t last_y = 0;
    std::uint32_t first_texel = 0;
    std::uint8_t wrap_mode = 0;
    bool bilinear = false;
};

inline SpanTexture span_texture(const RasterTexture& texture) {
    return SpanTexture{texture.texels.data(),
                       texture.width,
                       texture.width_f,
                       texture.height_f,
                       texture.last_x,
                       texture.last_y,
                       texture.first_texel,
                       texture.texture_options.wrap_mode,
                       texture.texture_options.magnification != 0};
}

QM_LANES SampleInts fetch_lanes(const std::uint32_t* row, SampleInts columns) {
    SampleInts texels;
    for (std::uint64_t k = 0; k < sample_lanes; ++k) {
        texels[k] = static_cast<std::int32_t>(row[static_cast<std::uint32_t>(columns[k])]);
    }
    return texels;
}
QM_LANES SampleInts fetch_lanes(const SpanTexture& texture, SampleInts rows, SampleInts columns) {
    SampleInts texels;
    for (std::uint64_t k = 0; k < sample_lanes; ++k) {
        const std::uint64_t index =
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(rows[k])) * texture.width +
            static_cast<std::uint32_t>(columns[k]);
        texels[k] = static_cast<std::int32_t>(texture.texels[index]);
    }
    return texels;
}

using SampleBytes = std::uint8_t __attribute__((vector_size(sample_lanes * 4)));

QM_LANES SampleBytes byte_max(SampleBytes a, SampleBytes b) {
    return a > b ? a : b;
}
QM_LANES SampleBytes byte_min(SampleBytes a, SampleBytes b) {
    return a < b ? a : b;
}

// In every lane, the largest difference between two of the four texels in any channel.
QM_LANES SampleInts texel_spread(SampleInts t00, SampleInts t10, SampleInts t01, SampleInts t11) {
    const auto a = std::bit_cast<SampleBytes>(t00);
    const auto b = std::bit_cast<SampleBytes>(t10);
    const auto c = std::bit_cast<SampleBytes>(t01);
    const auto d = std::bit_cast<SampleBytes>(t11);
    const auto spread = std::bit_cast<SampleInts>(byte_max(byte_max(a, b), byte_max(c, d)) -
                                                  byte_min(byte_min(a, b), byte_min(c, d)));
    // The largest of each lane's four bytes ends up in its lowest byte.
    const auto halves = std::bit_cast<SampleInts>(
        byte_max(std::bit_cast<SampleBytes>(spread), std::bit_cast<SampleBytes>(spread >> 16)));
    const auto bytes = std::bit_cast<SampleInts>(
        byte_max(std::bit_cast<SampleBytes>(halves), std::bit_cast<SampleBytes>(halves >> 8)));
    return bytes & 0xFF;
}

// The filter's choice for every lane, given its four texels. A lane on a texel centre takes
// t00; bilinear filtering there would give it back. So does any lane near enough to one of
// its texel centres, relative to how much its texels differ, and that texel is taken:
//
// with fractions fx and fy in [0, 1] the weights are non-negative and sum to 1, and those
// of the other three texels sum to at most d = (distance to the nearer centre in x) + (the
// same in y). The sum times 255 then lies within spread × d of the nearer texel's byte, and
// within another 0.0002 for the rounding of every step (byte / 255, the weights, the
// products and sums, × 255 and + 0.5, each within 2^-24 relative). With spread × d at most
// 0.48 the byte + 0.5 moves by less than 0.5, so truncation gives the nearer texel's byte
// back in every channel, bit for bit what the sum would give.
QM_LANES SampleInts filter_lanes(SampleInts t00, SampleInts t10, SampleInts t01, SampleInts t11,
                                 const AxisTaps& x, const AxisTaps& y) {
    const SampleFloats spread = to_floats(texel_spread(t00, t10, t01, t11));
    const SampleInts near = x.in_cell && y.in_cell && spread * (x.distance + y.distance) <= 0.48f;
    const SampleInts upper = x.second_nearer ? t10 : t00;
    const SampleInts lower = x.second_nearer ? t11 : t01;
    const SampleInts nearest = y.second_nearer ? lower : upper;
    if (!any_lane(!near)) {
        return nearest;
    }
    return near ? nearest : bilinear_lanes(t00, t10, t01, t11, x, y);
}

// One sample per lane at the lanes' coordinates, rows and columns both per lane.
QM_LANES SampleInts sample_point_lanes(const SpanTexture& texture, SampleFloats u, SampleFloats v) {
    const AxisTaps x = axis_taps(u, texture.width_f, texture.last_x, texture.wrap_mode);
    const AxisTaps y = axis_taps(v, texture.height_f, texture.last_y, texture.wrap_mode);
    SampleInts result = fetch_lanes(texture, y.first, x.first);
    if (texture.bilinear) {
        result = filter_lanes(result, fetch_lanes(texture, y.first, x.second),
                              fetch_lanes(texture, y.second, x.first),
                              fetch_lanes(texture, y.second, x.second), x, y);
    }
    return x.at_zero && y.at_zero ? splat(static_cast<std::int32_t>(texture.first_texel)) : result;
}

QM_LANES SampleFloats load_lanes(const float* values) {
    SampleFloats lanes;
    __builtin_memcpy(&lanes, values, sizeof lanes);
    return lanes;
}
QM_LANES void store_lanes(std::uint32_t* texels, SampleInts lanes) {
    __builtin_memcpy(texels, &lanes, sizeof lanes);
}

// Samples the n points (us[i], vs[i]) into texels[i]. The arrays have room for n rounded up
// to the lane count: the lanes past n sample a copy of the last point, and are not used.
QM_LANES void sample_points(const RasterTexture& texture, float* us, float* vs, std::uint32_t* texels,
                            std::uint64_t n) {
    if (texture.texels.empty()) {
        for (std::uint64_t i = 0; i < n; ++i) {
            texels[i] = sample_texture(texture, us[i], vs[i]);
        }
        return;
    }
    const SpanTexture span = span_texture(texture);
    for (std::uint64_t i = n; i % sample_lanes != 0; ++i) {
        us[i] = us[n - 1];
        vs[i] = vs[n - 1];
    }
    for (std::uint64_t i = 0; i < n; i += sample_lanes) {
        store_lanes(texels + i, sample_point_lanes(span, load_lanes(us + i), load_lanes(vs + i)));
    }
}

// Samples a span of `count` pixels that starts at (u, v) and steps (du, dv) per pixel, the
// coordinates summed one pixel after the other as the per-pixel loop sums them. Calls
// on_piece(offset, texels, n) for consecutive pieces of at most span_piece pixels, in order.
template <class OnPiece>
QM_LANES void sample_span(const RasterTexture& texture, float u, float v, float du, float dv,
                          std::uint64_t count, OnPiece&& on_piece) {
    alignas(32) float us[span_piece];
    alignas(32) float vs[span_piece];
    alignas(32) std::uint32_t texels[span_piece];
    for (std::uint64_t offset = 0; offset < count; offset += span_piece) {
        const std::uint64_t n = count - offset < span_piece ? count - offset : span_piece;
        for (std::uint64_t i = 0; i < n; ++i) {
            us[i] = u;
            vs[i] = v;
            u += du;
            v += dv;
        }
        sample_points(texture, us, vs, texels, n);
        on_piece(offset, static_cast<const std::uint32_t*>(texels), n);
    }
}

// The pixels of many spans, sampled together a lane's worth at a time: a triangle's spans
// are often a few pixels long (the sides of an outline), and sampling each alone would leave
// most lanes empty. Each run is the pixels of one span (or of its part that fitted), with their
// texels, and a colour per pixel where the caller gives one.
struct SampleBatch {
    static constexpr std::uint64_t capacity = 256;
    struct Run {
        std::uint32_t* pixels;
        std::uint64_t first;
        std::uint64_t count;
    };
    alignas(32) float us[capacity];
    alignas(32) float vs[capacity];
    alignas(32) std::uint32_t texels[capacity];
    std::uint32_t colors[capacity];
    Run runs[capacity];
    std::uint64_t size = 0;
    std::uint64_t run_count = 0;
};

// Samples the batch's pixels, hands every run to on_run(run) in the order the spans were
// added, and empties the batch.
template <class OnRun>
QM_LANES void flush_batch(SampleBatch& batch, const RasterTexture& texture, OnRun&& on_run) {
    if (batch.size == 0) {
        return;
    }
    sample_points(texture, batch.us, batch.vs, batch.texels, batch.size);
    for (std::uint64_t r = 0; r < batch.run_count; ++r) {
        on_run(static_cast<const SampleBatch::Run&>(batch.runs[r]));
    }
    batch.size = 0;
    batch.run_count = 0;
}

// Adds the span of `count` pixels from `pixels` on, at (u, v) stepping (du, dv) per pixel as
// the per-pixel loop sums them; on_pixel(color) fills each pixel's colour in pixel order.
// A full batch is flushed on the way.
template <class OnPixel, class OnRun>
QM_LANES void batch_span(SampleBatch& batch, const RasterTexture& texture, std::uint32_t* pixels, float u,
                         float v, float du, float dv, std::uint64_t count, OnPixel&& on_pixel,
                         OnRun&& on_run) {
    while (count > 0) {
        if (batch.size == SampleBatch::capacity) {
            flush_batch(batch, texture, on_run);
        }
        const std::uint64_t room = SampleBatch::capacity - batch.size;
        const std::uint64_t n = count < room ? count : room;
        batch.runs[batch.run_count++] = SampleBatch::Run{pixels, batch.size, n};
        for (std::uint64_t i = batch.size; i < batch.size + n; ++i) {
            batch.us[i] = u;
            batch.vs[i] = v;
            on_pixel(batch.colors[i]);
            u += du;
            v += dv;
        }
        batch.size += n;
        pixels += n;
        count -= n;
    }
}

// A lane's worth of columns of a rectangle: their half of the footprint, and where its texels
// lie in any texel row. At one texel per pixel the columns usually take neighbouring texels
// and their right-hand neighbours (`consecutive`): both are loaded as they lie. Else, when
// they all fall within 16 texels from `base` (at magnification and down to a shrink by
// half), a unit with AVX2 loads those 16 texels and moves each lane's into place, instead of
// loading the lanes' texels one by one.
struct ColumnGroup {
    AxisTaps taps;
    SampleInts first_offsets;
    SampleInts second_offsets;
    std::uint64_t base = 0;
    std::uint64_t first = 0;
    bool windowed = false;
    bool consecutive = false;
};

constexpr std::int32_t texel_window = 16;
#if defined(__AVX2__)
constexpr bool window_loads = true;
#else
constexpr bool window_loads = false;
#endif

inline ColumnGroup column_group(const AxisTaps& taps, std::uint64_t width) {
    ColumnGroup group{taps,  SampleInts{}, SampleInts{}, 0, static_cast<std::uint32_t>(taps.first[0]),
                      false, false};
    SampleInts steps{};
    for (std::uint64_t k = 0; k < sample_lanes; ++k) {
        steps[k] = static_cast<std::int32_t>(k);
    }
    group.consecutive = !any_lane(taps.first != taps.first[0] + steps || taps.second != taps.first + 1);
    if (!window_loads || width < static_cast<std::uint64_t>(texel_window)) {
        return group;
    }
    std::int32_t lowest = taps.first[0];
    std::int32_t highest = taps.second[0];
    for (std::uint64_t k = 1; k < sample_lanes; ++k) {
        lowest = taps.first[k] < lowest ? taps.first[k] : lowest;
        highest = taps.second[k] > highest ? taps.second[k] : highest;
    }
    // A window that would pass the row's end starts earlier: the indices are at most the
    // last column, so they still fit when they span less than the window.
    const auto latest = static_cast<std::int64_t>(width) - texel_window;
    const std::int64_t base = lowest < latest ? lowest : latest;
    if (highest - base >= texel_window) {
        return group;
    }
    group.base = static_cast<std::uint64_t>(base);
    group.first_offsets = taps.first - static_cast<std::int32_t>(base);
    group.second_offsets = taps.second - static_cast<std::int32_t>(base);
    group.windowed = true;
    return group;
}

// The texels of a row at the group's first (and, when asked, second) indices.
struct TexelPair {
    SampleInts first;
    SampleInts second;
};

QM_LANES TexelPair fetch_pair(const std::uint32_t* row, const ColumnGroup& group, bool both) {
    if (group.consecutive) {
        // Texels first[0] to first[0] + sample_lanes, all inside the row.
        const std::uint32_t* at = row + group.first;
        TexelPair pair;
        __builtin_memcpy(&pair.first, at, sizeof pair.first);
        __builtin_memcpy(&pair.second, at + 1, sizeof pair.second);
        return pair;
    }
#if defined(__AVX2__)
    if (group.windowed) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + group.base));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + group.base + 8));
        // The permutation reads the low three bits of each offset; bit 3 picks the half.
        const auto pick = [&](SampleInts offsets) {
            const __m256i at = std::bit_cast<__m256i>(offsets);
            const auto from_low = std::bit_cast<SampleInts>(_mm256_permutevar8x32_epi32(low, at));
            const auto from_high = std::bit_cast<SampleInts>(_mm256_permutevar8x32_epi32(high, at));
            return offsets < 8 ? from_low : from_high;
        };
        return TexelPair{pick(group.first_offsets), both ? pick(group.second_offsets) : SampleInts{}};
    }
#endif
    return TexelPair{fetch_lanes(row, group.taps.first),
                     both ? fetch_lanes(row, group.taps.second) : SampleInts{}};
}

// The texels of a row from a consecutive group's first column on, `shift` columns further.
QM_LANES SampleInts consecutive_lanes(const std::uint32_t* row, const ColumnGroup& group,
                                      std::uint64_t shift) {
    SampleInts lanes;
    __builtin_memcpy(&lanes, row + group.first + shift, sizeof lanes);
    return lanes;
}

// The first of two passes over a row of a bilinear rectangle, for a group of consecutive
// columns, when the row's half of the footprint is the same in every lane and its fraction
// lies in [0, 1]: the row with the nearer texel centre is then the same for all lanes
// (`nearer_row`). Stores the nearest texels and returns the lanes where filter_lanes takes
// them; the second pass filters the others.
QM_LANES SampleInts take_nearest(const std::uint32_t* row0, const std::uint32_t* row1,
                                 const std::uint32_t* nearer_row, const ColumnGroup& group,
                                 SampleFloats row_distance, bool may_be_close, std::uint32_t* texels) {
    const AxisTaps& x = group.taps;
    store_lanes(texels, choose(x.second_nearer, consecutive_lanes(nearer_row, group, 1),
                               consecutive_lanes(nearer_row, group, 0)));
    const SampleFloats distance = x.distance + row_distance;
    if (may_be_close) {
        // No spread exceeds 255, and the products grow with the spread: this close to the
        // centres every lane takes the nearest texel, whatever its texels.
        const SampleInts close = x.in_cell & (distance * 255.0f <= 0.48f);
        if (all_lanes(close)) {
            return close;
        }
    }
    const SampleFloats spread =
        to_floats(texel_spread(consecutive_lanes(row0, group, 0), consecutive_lanes(row0, group, 1),
                               consecutive_lanes(row1, group, 0), consecutive_lanes(row1, group, 1)));
    return x.in_cell & (spread * distance <= 0.48f);
}

// take_nearest over the groups of a row: returns how many groups the second pass has to
// filter, listed in `pending` with the lanes taken in `pending_near`; groups of columns that
// are not consecutive are all listed. Out of line, so that the compiler keeps this loop's
// values in registers: inlined into the mesh loop, it kept them in memory.
[[gnu::noinline]] std::uint64_t
QM_UNIT_NAME(take_nearest_row)(const std::uint32_t* row0, const std::uint32_t* row1,
                               const std::uint32_t* nearer_row, const ColumnGroup* column_groups,
                               std::uint64_t group_count, const SampleFloats& row_distance, bool may_be_close,
                               std::uint32_t* texels, std::uint32_t* pending, SampleInts* pending_near) {
    std::uint64_t pending_count = 0;
    for (std::uint64_t g = 0; g < group_count; ++g) {
        SampleInts near{};
        if (column_groups[g].consecutive) {
            near = take_nearest(row0, row1, nearer_row, column_groups[g], row_distance, may_be_close,
                                texels + g * sample_lanes);
            if (all_lanes(near)) {
                continue;
            }
        }
        pending[pending_count] = static_cast<std::uint32_t>(g);
        pending_near[pending_count] = near;
        ++pending_count;
    }
    return pending_count;
}

// The second pass: the bilinear sum for the lanes of consecutive groups that the first did
// not take. Pending groups often lack only a lane or two (a sharp edge in the picture), so
// those lanes are gathered, filtered a register's worth at a time and put back in place.
struct FilterQueue {
    alignas(32) std::uint32_t t00[rect_piece];
    alignas(32) std::uint32_t t10[rect_piece];
    alignas(32) std::uint32_t t01[rect_piece];
    alignas(32) std::uint32_t t11[rect_piece];
    alignas(32) float fraction[rect_piece];
    alignas(32) float rest[rect_piece];
    std::uint32_t at[rect_piece];
    std::uint64_t size = 0;
};

QM_LANES void queue_lanes(const std::uint32_t* row0, const std::uint32_t* row1, const ColumnGroup& group,
                          std::uint64_t first_lane, SampleInts near, FilterQueue& queue) {
    for (std::uint64_t k = 0; k < sample_lanes; ++k) {
        if (near[k] != 0) {
            continue;
        }
        const std::uint64_t column = group.first + k;
        const std::uint64_t q = queue.size++;
        queue.t00[q] = row0[column];
        queue.t10[q] = row0[column + 1];
        queue.t01[q] = row1[column];
        queue.t11[q] = row1[column + 1];
        queue.fraction[q] = group.taps.fraction[k];
        queue.rest[q] = group.taps.rest[k];
        queue.at[q] = static_cast<std::uint32_t>(first_lane + k);
    }
}

QM_LANES void filter_queue(FilterQueue& queue, const AxisTaps& y, std::uint32_t* texels) {
    // The lanes past the queue's end filter a copy of its last entry, and are not used.
    for (std::uint64_t q = queue.size; q % sample_lanes != 0; ++q) {
        queue.t00[q] = queue.t00[q - 1];
        queue.t10[q] = queue.t10[q - 1];
        queue.t01[q] = queue.t01[q - 1];
        queue.t11[q] = queue.t11[q - 1];
        queue.fraction[q] = queue.fraction[q - 1];
        queue.rest[q] = queue.rest[q - 1];
    }
    const auto texel_lanes = [](const std::uint32_t* values) {
        SampleInts lanes;
        __builtin_memcpy(&lanes, values, sizeof lanes);
        return lanes;
    };
    alignas(32) std::uint32_t sums[sample_lanes];
    for (std::uint64_t q = 0; q < queue.size; q += sample_lanes) {
        AxisTaps x{};
        x.fraction = load_lanes(queue.fraction + q);
        x.rest = load_lanes(queue.rest + q);
        store_lanes(sums, bilinear_lanes(texel_lanes(queue.t00 + q), texel_lanes(queue.t10 + q),
                                         texel_lanes(queue.t01 + q), texel_lanes(queue.t11 + q), x, y));
        const std::uint64_t n = queue.size - q < sample_lanes ? queue.size - q : sample_lanes;
        for (std::uint64_t k = 0; k < n; ++k) {
            texels[queue.at[q + k]] = sums[k];
        }
    }
    queue.size = 0;
}

// Whether rows that no lane can take without its spread go through the two passes too. They
// pay off with four lanes; with eight, more groups of such rows need the filter, and the one
// pass of the full filter measured faster.
constexpr bool every_row_in_two_passes = sample_lanes < 8;
// Rows this short (a glyph's) are sampled faster in the one pass.
constexpr std::uint64_t two_pass_groups = 4;

// Samples a rectangle of `columns` x `rows` pixels whose pixel (column j, row r) lies at u =
// u_start plus j steps of du and v = v_start plus r steps of dv, each summed one step after
// the other as the per-pixel loop sums them. Calls on_piece(row, offset, texels, n) for every
// row of consecutive pieces of at most rect_piece columns.
template <class OnPiece>
QM_LANES void sample_rect(const RasterTexture& texture, float u_start, float du, float v_start, float dv,
                          std::uint64_t columns, std::uint64_t rows, OnPiece&& on_piece) {
    if (texture.texels.empty()) {
        float v = v_start;
        for (std::uint64_t r = 0; r < rows; ++r, v += dv) {
            sample_span(texture, u_start, v, du, 0.0f, columns,
                        [&](std::uint64_t offset, const std::uint32_t* texels, std::uint64_t n) {
                            on_piece(r, offset, texels, n);
                        });
        }
        return;
    }
    const SpanTexture span = span_texture(texture);
    constexpr std::uint64_t groups = rect_piece / sample_lanes;
    ColumnGroup column_groups[groups];
    alignas(32) float us[rect_piece];
    alignas(32) std::uint32_t texels[rect_piece];
    FilterQueue queue;
    float u = u_start;
    for (std::uint64_t offset = 0; offset < columns; offset += rect_piece) {
        const std::uint64_t n = columns - offset < rect_piece ? columns - offset : rect_piece;
        for (std::uint64_t i = 0; i < n; ++i) {
            us[i] = u;
            u += du;
        }
        for (std::uint64_t i = n; i % sample_lanes != 0; ++i) {
            us[i] = us[n - 1];
        }
        const std::uint64_t used_groups = (n + sample_lanes - 1) / sample_lanes;
        for (std::uint64_t g = 0; g < used_groups; ++g) {
            column_groups[g] = column_group(
                axis_taps(load_lanes(us + g * sample_lanes), span.width_f, span.last_x, span.wrap_mode),
                span.width);
        }
        float v = v_start;
        for (std::uint64_t r = 0; r < rows; ++r, v += dv) {
            // The row's half of the footprint, the same in every lane.
            const AxisTaps y = axis_taps(splat(v), span.height_f, span.last_y, span.wrap_mode);
            const std::uint32_t* row0 = span.texels + static_cast<std::uint64_t>(y.first[0]) * span.width;
            const std::uint32_t* row1 = span.texels + static_cast<std::uint64_t>(y.second[0]) * span.width;
            const bool row_at_zero = y.at_zero[0] != 0;
            const auto sample_group = [&](std::uint64_t g) {
                const ColumnGroup& group = column_groups[g];
                const AxisTaps& x = group.taps;
                const TexelPair upper = fetch_pair(row0, group, span.bilinear);
                SampleInts result = upper.first;
                if (span.bilinear) {
                    const TexelPair lower = fetch_pair(row1, group, true);
                    result = filter_lanes(upper.first, upper.second, lower.first, lower.second, x, y);
                }
                if (row_at_zero) {
                    result = x.at_zero ? splat(static_cast<std::int32_t>(span.first_texel)) : result;
                }
                store_lanes(texels + g * sample_lanes, result);
            };
            // The distances add up to at least the row's, and the products grow with them.
            const bool may_be_close = y.distance[0] * 255.0f <= 0.48f;
            if (used_groups >= two_pass_groups && span.bilinear && !row_at_zero && y.in_cell[0] != 0 &&
                (every_row_in_two_passes || may_be_close)) {
                // Most groups of consecutive columns near texel centres end in the first pass;
                // the others, kept in `pending`, are filtered after it, and the groups of other
                // columns go through the full filter.
                const std::uint32_t* nearer_row = y.second_nearer[0] != 0 ? row1 : row0;
                std::uint32_t pending[groups];
                SampleInts pending_near[groups];
                const std::uint64_t pending_count =
                    QM_UNIT_NAME(take_nearest_row)(row0, row1, nearer_row, column_groups, used_groups,
                                                   y.distance, may_be_close, texels, pending, pending_near);
                for (std::uint64_t p = 0; p < pending_count; ++p) {
                    const ColumnGroup& group = column_groups[pending[p]];
                    if (group.consecutive) {
                        queue_lanes(row0, row1, group, pending[p] * sample_lanes, pending_near[p], queue);
                    } else {
                        sample_group(pending[p]);
                    }
                }
                filter_queue(queue, y, texels);
            } else {
                for (std::uint64_t g = 0; g < used_groups; ++g) {
                    sample_group(g);
                }
            }
            on_piece(r, offset, static_cast<const std::uint32_t*>(texels), n);
        }
    }
}

#undef QM_LANES
#undef QM_UNIT_NAME

} // namespace
} // namespace qm::renderer
