#include "renderer/cpu_features.h"

#include <cpuid.h>
#include <cstdint>

namespace qm::renderer {
namespace {

constexpr unsigned sse41_bit = 1u << 19;   // leaf 1, ECX
constexpr unsigned osxsave_bit = 1u << 27; // leaf 1, ECX
constexpr unsigned avx_bit = 1u << 28;     // leaf 1, ECX
constexpr unsigned avx2_bit = 1u << 5;     // leaf 7 sub-leaf 0, EBX
constexpr std::uint64_t xmm_and_ymm_state = 0x6;

// XCR0, read with the instruction's bytes so that this unit needs no XSAVE flag.
std::uint64_t read_xcr0() {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

} // namespace

SimdLevel detect_simd_level() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return SimdLevel::Scalar;
    }
    const bool sse41 = (ecx & sse41_bit) != 0;
    const bool os_saves_avx = (ecx & osxsave_bit) != 0 && (ecx & avx_bit) != 0 &&
                              (read_xcr0() & xmm_and_ymm_state) == xmm_and_ymm_state;
    unsigned leaf7_ebx = 0;
    if (__get_cpuid_count(7, 0, &eax, &leaf7_ebx, &ecx, &edx) == 0) {
        leaf7_ebx = 0;
    }
    return simd_level_for(sse41, (leaf7_ebx & avx2_bit) != 0, os_saves_avx);
}

SimdLevel simd_level_for(bool sse41, bool avx2, bool os_saves_avx) {
    // SSE4.1 is tested first: a processor that reports AVX2 without it runs the scalar kernels.
    if (!sse41) {
        return SimdLevel::Scalar;
    }
    return avx2 && os_saves_avx ? SimdLevel::Avx2 : SimdLevel::Sse41;
}

bool processor_supports(SimdLevel level) {
    return static_cast<std::uint8_t>(kernel_level(level)) <= static_cast<std::uint8_t>(detect_simd_level());
}

} // namespace qm::renderer
