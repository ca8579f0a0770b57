// The renderer's numeric rules in one place: float-to-integer conversions, the float-to-byte
// rule of colours (on four channels at once), byte-to-float conversion and wrapping 64-bit integer
// arithmetic.
//
// A plain cast from float to integer is undefined for NaN and for values out of range, and
// GCC turns such casts into INT64_MIN, so every conversion of the rasteriser goes through
// these helpers. The fixed-point arithmetic of triangle set-up wraps instead of overflowing,
// so absurd coordinates give well-defined (if meaningless) values that the clip then bounds.
//
// Every function here has internal linkage: the SSE4.1 and AVX2 units include this header
// with their own instruction-set flags, and an inline function with external linkage could
// let the linker pick their copy for the scalar code.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qm::renderer {

// Truncates toward zero and saturates to the range of the signed type; NaN gives 0.
template <class Int>
static inline Int trunc_saturated(float value) {
    constexpr float limit = -static_cast<float>(std::numeric_limits<Int>::min()); // 2^(bits − 1), exact
    if (value != value) {
        return 0;
    }
    if (value >= limit) {
        return std::numeric_limits<Int>::max();
    }
    if (value < -limit) {
        return std::numeric_limits<Int>::min();
    }
    return static_cast<Int>(value);
}

static inline std::int64_t trunc_to_i64(float value) {
    return trunc_saturated<std::int64_t>(value);
}
static inline std::int32_t trunc_to_i32(float value) {
    return trunc_saturated<std::int32_t>(value);
}

// Truncates toward zero and saturates to the unsigned 64-bit range; negative values and NaN
// give 0.
static inline std::uint64_t trunc_to_u64(float value) {
    constexpr float limit = 18446744073709551616.0f; // 2^64
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= limit) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(value);
}

// floor, then the saturating conversion to signed 32-bit (NaN gives 0). Written without
// std::floor, a library call below SSE4.1: truncation moves negative fractions up, so those
// step down by one (never below the saturated minimum).
static inline std::int32_t floor_to_i32(float value) {
    const std::int32_t truncated = trunc_to_i32(value);
    const bool moved_up = static_cast<float>(truncated) > value;
    return moved_up && truncated != std::numeric_limits<std::int32_t>::min() ? truncated - 1 : truncated;
}

// Clamps to [0, 1]; NaN stays NaN (both comparisons are false).
static inline float clamp_unit(float value) {
    if (value < 0.0f) {
        return 0.0f;
    }
    if (value > 1.0f) {
        return 1.0f;
    }
    return value;
}

// The four channels of a colour side by side, for the colour rule on all of them at once.
// Lane arithmetic is IEEE single precision like the scalar operations, so the results are
// the same bit for bit.
using ColorLanes = float __attribute__((vector_size(16)));
using ColorIntLanes = std::int32_t __attribute__((vector_size(16)));

// The colour rule on each lane: clamp to [0, 1], multiply by 255, add 0.5, clamp to
// [0, 255] and truncate; NaN gives 0. Lane k becomes byte k of the colour word.
static inline std::uint32_t units_to_color(ColorLanes value) {
    const ColorLanes zero{};
    value = value < zero ? zero : value;
    value = value > zero + 1.0f ? zero + 1.0f : value; // NaN stays NaN, as in clamp_unit
    const ColorLanes scaled = value * 255.0f + 0.5f;
    // Only lanes strictly inside (0, 255) are converted; the others are 0 (NaN included) or 255.
    const ColorIntLanes inside = scaled > zero && scaled < zero + 255.0f;
    const ColorIntLanes truncated = __builtin_convertvector(inside ? scaled : zero, ColorIntLanes);
    const ColorIntLanes bytes = scaled >= zero + 255.0f ? ColorIntLanes{} + 255 : truncated;
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

namespace detail {
constexpr std::array<float, 256> make_unit_of_byte() {
    std::array<float, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = static_cast<float>(byte) / 255.0f;
    }
    return table;
}
// byte / 255.0 in 32-bit floating point, correctly rounded like the division itself.
constexpr std::array<float, 256> unit_of_byte = make_unit_of_byte();
} // namespace detail

// A colour byte as a float: byte / 255.0 in 32-bit floating point.
static inline float byte_to_unit(std::uint32_t byte) {
    return detail::unit_of_byte[byte & 0xFF];
}

// The 32-bit float nearest to an integer.
static inline float to_float(std::int64_t value) {
    return static_cast<float>(value);
}
static inline float to_float(std::uint64_t value) {
    return static_cast<float>(value);
}

// Minimum and maximum that ignore a NaN operand; they return NaN only when both are NaN.
static inline float nan_min(float a, float b) {
    return (b < a || a != a) ? b : a;
}
static inline float nan_max(float a, float b) {
    return (b > a || a != a) ? b : a;
}

// Two's-complement 64-bit arithmetic that wraps instead of overflowing.
static inline std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
static inline std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
static inline std::int64_t wrapping_mul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// |value| as unsigned, exact also for INT64_MIN.
static inline std::uint64_t unsigned_abs(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    return value < 0 ? 0 - bits : bits;
}

} // namespace qm::renderer
