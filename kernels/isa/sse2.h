// The baseline set of every x86-64 processor: four floats with SSE2.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/isa/dispatch.h"
#include "kernels/isa/vectors.h"

#if QD_ISA_X86

namespace qd::simd {

// Four floats with SSE2, which every x86-64 processor runs.
struct Isa_Sse2 {
    static constexpr Set set = Set::baseline;
    using V = __m128;
    static constexpr int W = 4;
    // Lanes as 32-bit integers; a comparison of two V gives a VI mask.
    using VI = std::int32_t __attribute__((vector_size(16)));
    using VU = std::uint32_t __attribute__((vector_size(16)));
    // Whether every lane, or any lane, of a mask of a comparison is set.
    static QD_SIMD_INLINE bool every(VI mask) { return _mm_movemask_ps(_mm_castsi128_ps((__m128i)mask)) == 0xf; }
    static QD_SIMD_INLINE bool any(VI mask) { return _mm_movemask_ps(_mm_castsi128_ps((__m128i)mask)) != 0; }
    // The correctly rounded square root of each lane.
    static QD_SIMD_INLINE V root(V v) { return _mm_sqrt_ps(v); }
    static QD_SIMD_INLINE V zero() { return _mm_setzero_ps(); }
    static QD_SIMD_INLINE V splat(float x) { return _mm_set1_ps(x); }
    static QD_SIMD_INLINE V load(const float* p) { return _mm_loadu_ps(p); }
    static QD_SIMD_INLINE void store(float* p, V v) { _mm_storeu_ps(p, v); }
    // The W 32-bit integers of v to p.
    static QD_SIMD_INLINE void store_words(std::int32_t* p, VI v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), (__m128i)v);
    }
    // v > low ? v : low, and v < high ? v : high (a NaN lands on the bound).
    static QD_SIMD_INLINE V at_least(V v, V low) { return _mm_max_ps(v, low); }
    static QD_SIMD_INLINE V at_most(V v, V high) { return _mm_min_ps(v, high); }
    // a + b (the wider sets add on the units that multiply).
    static QD_SIMD_INLINE V add_on_multipliers(V a, V b) { return _mm_add_ps(a, b); }
    // All ones in the lanes where v > 0 (not where v is not a number).
    static QD_SIMD_INLINE V positive(V v) { return _mm_cmpgt_ps(v, _mm_setzero_ps()); }
    // Whether no lane of a mask of positive() is set.
    static QD_SIMD_INLINE bool none(V mask) { return _mm_movemask_ps(mask) == 0; }
    // The lanes of yes where mask is set and of no elsewhere, bit for bit.
    static QD_SIMD_INLINE V select(V mask, V yes, V no) {
        return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
    }
    // The largest whole number not above y, for y well inside 2^22: the
    // nearest, by adding and taking off 1.5 * 2^23, less 1 where that lies
    // above y.
    static QD_SIMD_INLINE V floor_small(V y) {
        const V magic = splat(12582912.0f);
        const V r = _mm_sub_ps(_mm_add_ps(y, magic), magic);
        return select(positive(_mm_sub_ps(r, y)), _mm_sub_ps(r, splat(1.0f)), r);
    }
    // For vector K of four-component pixels (W / 4 pixels), the value of
    // each of its pixels from v (one value per pixel) in that pixel's four
    // lanes; here pixel K.
    template <int K>
    static QD_SIMD_INLINE V spread(V v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(K, K, K, K)); }

    // W components from p.
    template <class T>
    static QD_SIMD_INLINE V widen(const T* p) {
        if constexpr (std::is_same_v<T, float>) {
            return _mm_loadu_ps(p);
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            const __m128i z = _mm_setzero_si128();
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), z));
        } else {
            static_assert(std::is_same_v<T, unsigned char>);
            std::int32_t word;
            std::memcpy(&word, p, 4);
            const __m128i z = _mm_setzero_si128();
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), z), z));
        }
    }
    // 16 components from p into 16 / W vectors.
    template <class T>
    static QD_SIMD_INLINE void widen16(const T* p, V* out) {
        if constexpr (std::is_same_v<T, unsigned char>) {
            const __m128i z = _mm_setzero_si128();
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i lo = _mm_unpacklo_epi8(x, z), hi = _mm_unpackhi_epi8(x, z);
            out[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, z));
            out[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, z));
            out[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, z));
            out[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, z));
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            const __m128i z = _mm_setzero_si128();
            QD_SIMD_UNROLL
            for (int h = 0; h < 2; ++h) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * h));
                out[2 * h] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(x, z));
                out[2 * h + 1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(x, z));
            }
        } else {
            QD_SIMD_UNROLL
            for (int v = 0; v < 4; ++v) out[v] = _mm_loadu_ps(p + 4 * v);
        }
    }
    // Integer components from values already within T's range (whole
    // numbers are not required: they truncate toward zero).
    template <class T>
    static QD_SIMD_INLINE void narrow(T* p, V v) {
        if constexpr (std::is_same_v<T, float>) {
            _mm_storeu_ps(p, v);
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), words(_mm_cvttps_epi32(v), _mm_setzero_si128()));
        } else {
            const __m128i w = _mm_packs_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128());
            const std::int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
            std::memcpy(p, &word, 4);
        }
    }
    template <class T>
    static QD_SIMD_INLINE void narrow16(T* p, const V* in) {
        if constexpr (std::is_same_v<T, unsigned char>) {
            const __m128i a = _mm_packs_epi32(_mm_cvttps_epi32(in[0]), _mm_cvttps_epi32(in[1]));
            const __m128i b = _mm_packs_epi32(_mm_cvttps_epi32(in[2]), _mm_cvttps_epi32(in[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, b));
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            QD_SIMD_UNROLL
            for (int h = 0; h < 2; ++h)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8 * h),
                                 words(_mm_cvttps_epi32(in[2 * h]), _mm_cvttps_epi32(in[2 * h + 1])));
        } else {
            QD_SIMD_UNROLL
            for (int v = 0; v < 4; ++v) _mm_storeu_ps(p + 4 * v, in[v]);
        }
    }
    // W vectors of W lanes: element i of vector j goes to element j of
    // vector i.
    static QD_SIMD_INLINE void transpose(V* v) { _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]); }

private:
    // 0 .. 32768 as unsigned 16-bit words: SSE2 packs only with signed
    // saturation, so the values go down by 32768 and their top bit back up.
    static QD_SIMD_INLINE __m128i words(__m128i a, __m128i b) {
        const __m128i bias = _mm_set1_epi32(32768);
        const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias));
        return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
    }
};

using Isa_Baseline = Isa_Sse2;

} // namespace qd::simd

#endif
