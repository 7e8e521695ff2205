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
    // a + b on the units that multiply (see Isa_Avx2).
    static QD_SIMD_INLINE V add_on_multipliers(V a, V b) {
        return _mm512_mask_fmadd_ps(a, 0xffff, _mm512_set1_ps(1.0f), b);
    }
    // Masks of these are vectors of all-ones lanes, as in the narrower sets.
    static QD_SIMD_INLINE V positive(V v) {
        return _mm512_castsi512_ps(_mm512_maskz_set1_epi32(_mm512_cmp_ps_mask(v, zero(), _CMP_GT_OQ), -1));
    }
    static QD_SIMD_INLINE bool none(V mask) { return lanes_set(mask) == 0; }
    static QD_SIMD_INLINE V select(V mask, V yes, V no) { return _mm512_mask_blend_ps(lanes_set(mask), no, yes); }
    // Vector K holds pixels 4K .. 4K + 3.
    template <int K>
    static QD_SIMD_INLINE V spread(V v) {
        const __m512i index = _mm512_setr_epi32(4 * K, 4 * K, 4 * K, 4 * K, 4 * K + 1, 4 * K + 1, 4 * K + 1,
                                                4 * K + 1, 4 * K + 2, 4 * K + 2, 4 * K + 2, 4 * K + 2, 4 * K + 3,
                                                4 * K + 3, 4 * K + 3, 4 * K + 3);
        return _mm512_maskz_permutexvar_ps(0xffff, index, v);
    }
    static QD_SIMD_INLINE V floor_small(V y) {
        return _mm512_maskz_roundscale_ps(0xffff, y, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }

    // Sixteen components from p, and back from values already within T's
    // range (the truncating conversions then give what the narrower sets'
    // saturating packs give).
    template <class T>
    static QD_SIMD_INLINE V widen(const T* p) {
        if constexpr (std::is_same_v<T, unsigned char>)
            return _mm512_maskz_cvtepi32_ps(
                0xffff, _mm512_maskz_cvtepu8_epi32(0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        else if constexpr (std::is_same_v<T, unsigned short>)
            return _mm512_maskz_cvtepi32_ps(
                0xffff,
                _mm512_maskz_cvtepu16_epi32(0xffff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
        else
            return _mm512_loadu_ps(p);
    }
    template <class T>
    static QD_SIMD_INLINE void widen16(const T* p, V* out) { out[0] = widen(p); }
    template <class T>
    static QD_SIMD_INLINE void narrow(T* p, V v) {
        if constexpr (std::is_same_v<T, unsigned char>)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                             _mm512_maskz_cvtepi32_epi8(0xffff, _mm512_maskz_cvttps_epi32(0xffff, v)));
        else if constexpr (std::is_same_v<T, unsigned short>)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                                _mm512_maskz_cvtepi32_epi16(0xffff, _mm512_maskz_cvttps_epi32(0xffff, v)));
        else
            _mm512_storeu_ps(p, v);
    }
    template <class T>
    static QD_SIMD_INLINE void narrow16(T* p, const V* in) { narrow(p, in[0]); }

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

private:
    static QD_SIMD_INLINE __mmask16 lanes_set(V mask) {
        return _mm512_test_epi32_mask(_mm512_castps_si512(mask), _mm512_castps_si512(mask));
    }
};

QD_ISA_END

} // namespace qd::simd

#endif
