// Texture sampling over runs of pixels, for the row loops of every kernel family: the
// arithmetic of sample_texture (texture_sampling.h), done for eight pixels side by side in
// vector lanes, with the same 32-bit float operations in the same order, so that each texel
// it returns is the one sample_texture returns for the same coordinates.
//
// What a span shares is worked out once: the wrap and filter modes per span, the row's
// texel rows and weights once per row when v is the same along it (the per-pixel path of a
// textured rectangle), and there also the columns' texels and weights once per rectangle,
// since every row of a rectangle walks the same u values. The texture coordinates are still
// the running sums of the per-pixel loops, formed one addition per pixel in pixel order.
//
// The lanes are GCC vector types: the scalar unit gets SSE2 code for them, the kernel units
// code for their own instruction sets, and the results are the same bit for bit. Everything
// here has internal linkage, so that no unit lends its copy to another.
#pragma once

#include "renderer/raster_arithmetic.h"
#include "renderer/texture_sampling.h"
#include "renderer/texture_store.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace qm::renderer {
namespace {

// Every lane helper is inlined into its caller: a 32-byte vector passed by value would be
// passed through memory in the units built without AVX.
#define QM_LANES [[gnu::always_inline]] inline

constexpr std::uint64_t sample_lanes = 8;
// Pixels sampled per piece of a span; a multiple of the lane count.
constexpr std::uint64_t span_piece = 64;

using SampleFloats = float __attribute__((vector_size(32)));
using SampleInts = std::int32_t __attribute__((vector_size(32)));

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
    std::int32_t any = 0;
    for (std::uint64_t k = 0; k < sample_lanes; ++k) {
        any |= mask[k];
    }
    return any != 0;
}

// floor_to_i32 in every lane: floor, saturated to signed 32-bit, NaN giving 0.
QM_LANES SampleInts floor_lanes(SampleFloats value) {
    constexpr float limit = 2147483648.0f; // 2^31
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    const SampleInts inside = value >= -limit && value < limit;
    SampleInts truncated = __builtin_convertvector(inside ? value : SampleFloats{}, SampleInts);
    truncated = value >= limit ? splat(std::numeric_limits<std::int32_t>::max()) : truncated;
    truncated = value < -limit ? splat(lowest) : truncated;
    const SampleInts moved_up = to_floats(truncated) > value && truncated != lowest;
    return moved_up ? truncated - 1 : truncated;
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
struct AxisTaps {
    SampleInts first;
    SampleInts second;
    SampleFloats fraction;
    SampleFloats rest;
    SampleInts at_zero;
};

QM_LANES AxisTaps axis_taps(SampleFloats coordinate, float size, std::int32_t last, std::uint8_t wrap_mode) {
    AxisTaps taps;
    taps.at_zero = coordinate == 0.0f;
    const SampleFloats position = size * wrap_lanes(coordinate, wrap_mode) - 0.5f;
    const SampleInts index = floor_lanes(position);
    const SampleInts last_index = splat(last);
    taps.first = index < 0 ? SampleInts{} : index > last_index ? last_index : index;
    // Below the last index, index + 1 cannot overflow.
    taps.second = index >= last_index ? last_index : index + 1 < 0 ? SampleInts{} : index + 1;
    taps.fraction = position - to_floats(index);
    taps.rest = 1.0f - taps.fraction;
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
// clamp to [0, 255] and truncate; NaN gives 0.
QM_LANES SampleInts channel_lanes(SampleFloats value) {
    value = value < 0.0f ? SampleFloats{} : value;
    value = value > 1.0f ? splat(1.0f) : value; // NaN stays NaN
    const SampleFloats scaled = value * 255.0f + 0.5f;
    const SampleInts inside = scaled > 0.0f && scaled < 255.0f;
    const SampleInts truncated = __builtin_convertvector(inside ? scaled : SampleFloats{}, SampleInts);
    return scaled >= 255.0f ? splat(255) : truncated;
}

// The bilinear sum of the four texels of every lane, in sample_texture's order.
QM_LANES SampleInts bilinear_lanes(SampleInts t00, SampleInts t10, SampleInts t01, SampleInts t11,
                                   const AxisTaps& x, const AxisTaps& y) {
    const SampleFloats w00 = y.rest * x.rest;
    const SampleFloats w10 = x.fraction * y.rest;
    const SampleFloats w01 = x.rest * y.fraction;
    const SampleFloats w11 = y.fraction * x.fraction;
    SampleInts result{};
    for (int shift = 0; shift < 32; shift += 8) {
        const SampleFloats sum =
            ((unit_lanes(t00, shift) * w00 + unit_lanes(t01, shift) * w01) + unit_lanes(t10, shift) * w10) +
            unit_lanes(t11, shift) * w11;
        result |= channel_lanes(sum) << shift;
    }
    return result;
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

// The filter's choice for every lane, given its four texels. A lane that lies on a texel
// centre takes t00. So does a lane whose four texels are equal and whose fractions lie in
// [0, 1]: its weights are non-negative and sum to 1 within a few units of rounding, which
// moves byte / 255 × 255 + 0.5 by far less than the 0.5 that truncation would need, so the
// bilinear sum gives that texel back exactly.
QM_LANES SampleInts filter_lanes(SampleInts t00, SampleInts t10, SampleInts t01, SampleInts t11,
                                 const AxisTaps& x, const AxisTaps& y) {
    const SampleInts on_centre = x.fraction == 0.0f && y.fraction == 0.0f;
    const SampleInts in_cell =
        x.fraction >= 0.0f && x.fraction <= 1.0f && y.fraction >= 0.0f && y.fraction <= 1.0f;
    const SampleInts flat = t00 == t10 && t00 == t01 && t00 == t11 && in_cell;
    const SampleInts mixed = !(on_centre || flat);
    if (!any_lane(mixed)) {
        return t00;
    }
    return mixed ? bilinear_lanes(t00, t10, t01, t11, x, y) : t00;
}

// Eight samples at the lanes' coordinates, rows and columns both per lane.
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

// Samples a span of `count` pixels that starts at (u, v) and steps (du, dv) per pixel, the
// coordinates summed one pixel after the other as the per-pixel loop sums them. Calls
// on_piece(offset, texels, n) for consecutive pieces of at most span_piece pixels, in order.
template <class OnPiece>
QM_LANES void sample_span(const RasterTexture& texture, float u, float v, float du, float dv,
                          std::uint64_t count, OnPiece&& on_piece) {
    const SpanTexture span = span_texture(texture);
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
        if (texture.texels.empty()) {
            for (std::uint64_t i = 0; i < n; ++i) {
                texels[i] = sample_texture(texture, us[i], vs[i]);
            }
        } else {
            // The lanes past n sample a copy of the last pixel; their texels are not used.
            for (std::uint64_t i = n; i % sample_lanes != 0; ++i) {
                us[i] = us[n - 1];
                vs[i] = vs[n - 1];
            }
            for (std::uint64_t i = 0; i < n; i += sample_lanes) {
                store_lanes(texels + i, sample_point_lanes(span, load_lanes(us + i), load_lanes(vs + i)));
            }
        }
        on_piece(offset, static_cast<const std::uint32_t*>(texels), n);
    }
}

// Samples a rectangle of `columns` x `rows` pixels whose pixel (column j, row r) lies at u =
// u_start plus j steps of du and v = v_start plus r steps of dv, each summed one step after
// the other as the per-pixel loop sums them. Calls on_piece(row, offset, texels, n) for every
// row of consecutive pieces of at most span_piece columns.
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
    constexpr std::uint64_t groups = span_piece / sample_lanes;
    AxisTaps column_taps[groups];
    alignas(32) float us[span_piece];
    alignas(32) std::uint32_t texels[span_piece];
    float u = u_start;
    for (std::uint64_t offset = 0; offset < columns; offset += span_piece) {
        const std::uint64_t n = columns - offset < span_piece ? columns - offset : span_piece;
        for (std::uint64_t i = 0; i < n; ++i) {
            us[i] = u;
            u += du;
        }
        for (std::uint64_t i = n; i % sample_lanes != 0; ++i) {
            us[i] = us[n - 1];
        }
        const std::uint64_t used_groups = (n + sample_lanes - 1) / sample_lanes;
        for (std::uint64_t g = 0; g < used_groups; ++g) {
            column_taps[g] =
                axis_taps(load_lanes(us + g * sample_lanes), span.width_f, span.last_x, span.wrap_mode);
        }
        float v = v_start;
        for (std::uint64_t r = 0; r < rows; ++r, v += dv) {
            // The row's half of the footprint, the same in every lane.
            const AxisTaps y = axis_taps(splat(v), span.height_f, span.last_y, span.wrap_mode);
            const std::uint32_t* row0 = span.texels + static_cast<std::uint64_t>(y.first[0]) * span.width;
            const std::uint32_t* row1 = span.texels + static_cast<std::uint64_t>(y.second[0]) * span.width;
            const bool row_at_zero = y.at_zero[0] != 0;
            for (std::uint64_t g = 0; g < used_groups; ++g) {
                const AxisTaps& x = column_taps[g];
                SampleInts result = fetch_lanes(row0, x.first);
                if (span.bilinear) {
                    result = filter_lanes(result, fetch_lanes(row0, x.second), fetch_lanes(row1, x.first),
                                          fetch_lanes(row1, x.second), x, y);
                }
                if (row_at_zero) {
                    result = x.at_zero ? splat(static_cast<std::int32_t>(span.first_texel)) : result;
                }
                store_lanes(texels + g * sample_lanes, result);
            }
            on_piece(r, offset, static_cast<const std::uint32_t*>(texels), n);
        }
    }
}

#undef QM_LANES

} // namespace
} // namespace qm::renderer
