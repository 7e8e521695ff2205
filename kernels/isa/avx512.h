// Sixteen floats with AVX-512: compiled for it, to run once the dispatch
// chose it.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/isa/dispatch.h"
#include "kernels/isa/vectors.h"

#if QD_ISA_X86

namespace qd::simd {

QD_ISA_AVX512_BEGIN

// Sixteen floats with AVX-512. The bounds are the masked
// forms with every lane set: GCC 12 takes the plain ones' undefined start
// for an uninitialised read.
struct Isa_Avx512 {
    static constexpr Set set = Set::avx512;
    using V = __m512;
    static constexpr int W = 16;
    static QD_SIMD_INLINE V splat(float x) { return _mm512_set1_ps(x); }
    static QD_SIMD_INLINE V load(const float* p) { return _mm512_loadu_ps(p); }
    static QD_SIMD_INLINE void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static QD_SIMD_INLINE V at_least(V v, V low) { return _mm512_mask_max_ps(v, 0xffff, v, low); }
    static QD_SIMD_INLINE V at_most(V v, V high) { return _mm512_mask_min_ps(v, 0xffff, v, high); }
};

QD_ISA_END

} // namespace qd::simd

#endif
