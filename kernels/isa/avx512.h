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
    using VI = std::int32_t __attribute__((vector_size(64)));
    using VU = std::uint32_t __attribute__((vector_size(64)));
    static QD_SIMD_INLINE bool every(VI mask) {
        return _mm512_test_epi32_mask((__m512i)mask, (__m512i)mask) == 0xffff;
    }
    static QD_SIMD_INLINE bool any(VI mask) { return _mm512_test_epi32_mask((__m512i)mask, (__m512i)mask) != 0; }
    static QD_SIMD_INLINE V root(V v) { return _mm512_mask_sqrt_ps(_mm512_setzero_ps(), 0xffff, v); }
    static QD_SIMD_INLINE V zero() { return _mm512_setzero_ps(); }
    static QD_SIMD_INLINE V splat(float x) { return _mm512_set1_ps(x); }
    static QD_SIMD_INLINE V load(const float* p) { return _mm512_loadu_ps(p); }
    static QD_SIMD_INLINE void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static QD_SIMD_INLINE void store_words(std::int32_t* p, VI v) { _mm512_storeu_si512(p, (__m512i)v); }
    static QD_SIMD_INLINE V at_least(V v, V low) { return _mm512_mask_max_ps(v, 0xffff, v, low); }
    static QD_SIMD_INLINE V at_most(V v, V high) { return _mm512_mask_min_ps(v, 0xffff, v, high); }

    // Sixteen vectors of sixteen lanes: element i of vector j goes to
    // element j of vector i.
    static QD_SIMD_INLINE void transpose(V* v) {
        __m512 t[16], u[16];
        QD_SIMD_UNROLL
        for (int i = 0; i < 16; i += 2) {
            t[i] = _mm512_maskz_unpacklo_ps(0xffff, v[i], v[i + 1]);
            t[i + 1] = _mm512_maskz_unpackhi_ps(0xffff, v[i], v[i + 1]);
        }
        // Within each 128-bit quarter: rows 4m .. 4m + 3 of one column each.
        QD_SIMD_UNROLL
        for (int i = 0; i < 16; i += 4) {
            u[i] = _mm512_maskz_shuffle_ps(0xffff, t[i], t[i + 2], 0x44);
            u[i + 1] = _mm512_maskz_shuffle_ps(0xffff, t[i], t[i + 2], 0xee);
            u[i + 2] = _mm512_maskz_shuffle_ps(0xffff, t[i + 1], t[i + 3], 0x44);
            u[i + 3] = _mm512_maskz_shuffle_ps(0xffff, t[i + 1], t[i + 3], 0xee);
        }
        // Then the quarters: first pairs of row blocks, then their pairs.
        QD_SIMD_UNROLL
        for (int i = 0; i < 4; ++i) {
            t[i] = _mm512_maskz_shuffle_f32x4(0xffff, u[i], u[i + 4], 0x88);
            t[i + 4] = _mm512_maskz_shuffle_f32x4(0xffff, u[i], u[i + 4], 0xdd);
            t[i + 8] = _mm512_maskz_shuffle_f32x4(0xffff, u[i + 8], u[i + 12], 0x88);
            t[i + 12] = _mm512_maskz_shuffle_f32x4(0xffff, u[i + 8], u[i + 12], 0xdd);
        }
        QD_SIMD_UNROLL
        for (int i = 0; i < 4; ++i) {
            v[i] = _mm512_maskz_shuffle_f32x4(0xffff, t[i], t[i + 8], 0x88);
            v[i + 8] = _mm512_maskz_shuffle_f32x4(0xffff, t[i], t[i + 8], 0xdd);
            v[i + 4] = _mm512_maskz_shuffle_f32x4(0xffff, t[i + 4], t[i + 12], 0x88);
            v[i + 12] = _mm512_maskz_shuffle_f32x4(0xffff, t[i + 4], t[i + 12], 0xdd);
        }
    }
};

QD_ISA_END

} // namespace qd::simd

#endif
