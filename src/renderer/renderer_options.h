// The option bytes that switch the renderer's behaviour, and the processor level that picks
// the scalar, SSE4.1 or AVX2 kernels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::renderer {

// Only 0, 1 and 2 are named, but the byte may hold any value: every dispatch reads 0 as
// scalar, 1 as SSE4.1 and anything else as AVX2 (see kernel_level).
enum class SimdLevel : std::uint8_t {
    Scalar = 0,
    Sse41 = 1,
    Avx2 = 2,
};

// Six bytes, in this order. The initial values are the ones the program runs with; the
// entry point sets simd_level from the processor test.
struct RendererOptions {
    std::uint8_t swap_red_blue = 1;
    std::uint8_t composite_resized = 0;
    std::uint8_t merge_quads = 1;
    std::uint8_t detect_flat_texel = 1;
    std::uint8_t tile_cache = 1;
    SimdLevel simd_level = SimdLevel::Scalar;
};
static_assert(sizeof(RendererOptions) == 6);
static_assert(offsetof(RendererOptions, merge_quads) == 2 && offsetof(RendererOptions, simd_level) == 5);

// The kernel family that a level byte selects.
constexpr SimdLevel kernel_level(SimdLevel level) {
    switch (level) {
    case SimdLevel::Scalar:
    case SimdLevel::Sse41:
        return level;
    default:
        return SimdLevel::Avx2;
    }
}

} // namespace qm::renderer
