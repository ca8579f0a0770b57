// The processor test that picks the renderer's kernel family, made once at start-up.
#pragma once

#include "renderer/renderer_options.h"

namespace qm::renderer {

// Scalar when the processor lacks SSE4.1 (CPUID leaf 1, ECX bit 19); otherwise Avx2 when it
// has AVX2 (leaf 7, EBX bit 5) and the operating system saves the AVX register state
// (OSXSAVE, then XCR0 bits 1 and 2); otherwise Sse41.
SimdLevel detect_simd_level();
// The same decision from the three answers.
SimdLevel simd_level_for(bool sse41, bool avx2, bool os_saves_avx);

// Whether this processor can run the kernels of `level` (read as every dispatch reads it).
bool processor_supports(SimdLevel level);

} // namespace qm::renderer
