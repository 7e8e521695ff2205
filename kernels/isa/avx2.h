// Eight floats with AVX2: compiled for it, to run once the dispatch chose it.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/isa/dispatch.h"
#include "kernels/isa/vectors.h"

#if QD_ISA_X86

namespace qd::simd {

QD_ISA_AVX2_BEGIN

// Eight floats with AVX2.
struct Isa_Avx2 {
    static constexpr Set set = Set::avx2;
    using V = __m256;
    static constexpr int W = 8;
    using VI = std::int32_t __attribute__((vector_size(32)));
    using VU = std::uint32_t __attribute__((vector_size(32)));
    // The sign bit of each lane is all that movemask reads, so a mask must hold lanes of all ones
    // or all zeros, as a vector comparison gives; a lane holding plain 1 would count as unset
    // here.
    static QD_SIMD_INLINE bool every(VI mask) {
        return _mm256_movemask_ps(_mm256_castsi256_ps((__m256i)mask)) == 0xff;
    }
    static QD_SIMD_INLINE bool any(VI mask) { return _mm256_movemask_ps(_mm256_castsi256_ps((__m256i)mask)) != 0; }
    static QD_SIMD_INLINE V root(V v) { return _mm256_sqrt_ps(v); }
    static QD_SIMD_INLINE V zero() { return _mm256_setzero_ps(); }
    static QD_SIMD_INLINE V splat(float x) { return _mm256_set1_ps(x); }
    // The unaligned form, as in the stores below: p needs no 32-byte alignment, but all eight
    // floats must lie within its buffer.
    static QD_SIMD_INLINE V load(const float* p) { return _mm256_loadu_ps(p); }
    static QD_SIMD_INLINE void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static QD_SIMD_INLINE void store_words(std::int32_t* p, VI v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), (__m256i)v);
    }
    // The operand order matters: where v is not a number, maxps returns its second operand, so
    // such a lane lands on low, as in limit().
    static QD_SIMD_INLINE V at_least(V v, V low) { return _mm256_max_ps(v, low); }
    // A lane that is not a number lands on high here, so apply at_least first when it should end
    // at the low bound.
    static QD_SIMD_INLINE V at_most(V v, V high) { return _mm256_min_ps(v, high); }
    // a + b, rounded once as + rounds it, on the units that multiply: a
    // fused a * 1 + b, which leaves the adders to the rest. For finite a
    // and b (the fused form may pass on another not-a-number).
    static QD_SIMD_INLINE V add_on_multipliers(V a, V b) { return _mm256_fmadd_ps(a, _mm256_set1_ps(1.0f), b); }
    // The comparison is strict and ordered: zeros of either sign and lanes that are not numbers
    // give an empty mask lane.
    static QD_SIMD_INLINE V positive(V v) { return _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ); }
    static QD_SIMD_INLINE bool none(V mask) { return _mm256_movemask_ps(mask) == 0; }
    // blendv takes its second operand where the mask's sign bit is set, hence no before yes.
    static QD_SIMD_INLINE V select(V mask, V yes, V no) { return _mm256_blendv_ps(no, yes, mask); }
    static QD_SIMD_INLINE V floor_small(V y) { return _mm256_floor_ps(y); }
    // Vector K holds pixels 2K and 2K + 1.
    template <int K>
    static QD_SIMD_INLINE V spread(V v) {
        // For K = 1 the lanes are 2, 2, 2, 2, 3, 3, 3, 3 of v. K runs 0 to 3; the permute uses
        // only three bits of an index, so K = 4 would wrap to lane 0.
        return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(2 * K, 2 * K, 2 * K, 2 * K, 2 * K + 1, 2 * K + 1,
                                                             2 * K + 1, 2 * K + 1));
    }

    // Reads exactly eight components (eight bytes for the byte form) and keeps their scale: 255
    // becomes 255.0f.
    template <class T>
    static QD_SIMD_INLINE V widen(const T* p) {
        if constexpr (std::is_same_v<T, float>)
            return _mm256_loadu_ps(p);
        else if constexpr (std::is_same_v<T, unsigned short>)
            return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        else
            return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    template <class T>
    static QD_SIMD_INLINE void widen16(const T* p, V* out) {
        if constexpr (std::is_same_v<T, unsigned char>) {
            // The sixteen bytes in both halves; a byte shuffle widens four
            // of them in each half.
            const __m256i x = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            // A shuffle index with its top bit set writes a zero byte, which fills the upper three
            // bytes of each 32-bit lane.
            const char z = -1;
            out[0] = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(
                x, _mm256_setr_epi8(0, z, z, z, 1, z, z, z, 2, z, z, z, 3, z, z, z, 4, z, z, z, 5, z, z, z, 6, z, z, z,
                                    7, z, z, z)));
            out[1] = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(
                x, _mm256_setr_epi8(8, z, z, z, 9, z, z, z, 10, z, z, z, 11, z, z, z, 12, z, z, z, 13, z, z, z, 14, z,
                                    z, z, 15, z, z, z)));
        } else {
            out[0] = widen(p);
            out[1] = widen(p + 8);
        }
    }
    template <class T>
    static QD_SIMD_INLINE void narrow(T* p, V v) {
        if constexpr (std::is_same_v<T, float>) {
            _mm256_storeu_ps(p, v);
        } else {
            // Truncates, so 254.9 gives 254; any rounding must be added beforehand. Hold v to T's
            // range first: 3e9 does not fit an int, converts to the most negative one and packs to
            // 0 rather than to the maximum.
            const __m256i i = _mm256_cvttps_epi32(v);
            const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
            // The byte pack reads w as signed words, so a word of 40000 would become 0, not 255.
            // Only its low eight bytes are stored.
            if constexpr (std::is_same_v<T, unsigned short>)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
            else
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(w, w));
        }
    }
    template <class T>
    static QD_SIMD_INLINE void narrow16(T* p, const V* in) {
        if constexpr (std::is_same_v<T, unsigned char>) {
            // Words of a and b interleave by 128-bit halves; put them back
            // in order before the bytes.
            const __m256i w = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(_mm256_cvttps_epi32(in[0]), _mm256_cvttps_epi32(in[1])), 0xd8);
            // The 32-bit pack left words 0-3 of in[0], 0-3 of in[1], 4-7 of in[0], 4-7 of in[1];
            // 0xd8 takes these quarters as 0, 2, 1, 3, so each half of w is now one input in
            // order.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                             _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
        } else {
            narrow(p, in[0]);
            narrow(p + 8, in[1]);
        }
    }
    // Transposes eight rows of eight in place: element i of v[j] goes to element j of v[i]. Every
    // row is read into t0 .. t7 before the first write to v.
    static QD_SIMD_INLINE void transpose(V* v) {
        const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
        const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
        const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
        const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
        // 0x44 joins the lower pairs of each 128-bit half and 0xee the upper ones: s0 holds column
        // 0 of rows 0 to 3 in its low half and column 4 in its high half.
        const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xee);
        const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xee);
        const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xee);
        const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xee);
        // 0x20 joins the low halves and 0x31 the high ones, so s0 and s4 give column 0 here and
        // column 4 in v[4].
        v[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
        v[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
        v[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
        v[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
        v[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
        v[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
        v[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
        v[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
    }
};

QD_ISA_END

} // namespace qd::simd

#endif
