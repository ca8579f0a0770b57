// The processor test that picks the renderer's kernel family, made once at start-up.
#pragma once

#include "renderer/renderer_options.h"

namespace qm::renderer {

// Avx2 when the processor has AVX2 (CPUID leaf 7, EBX bit 5) and the operating system saves
// the AVX register state (OSXSAVE, then XCR0 bits 1 and 2); else Sse41 when it has SSE4.1
// (leaf 1, ECX bit 19); else Scalar.
SimdLevel detect_simd_level();

// Whether this processor can run the kernels of `level` (read as every dispatch reads it).
bool processor_supports(SimdLevel level);

} // namespace qm::renderer
