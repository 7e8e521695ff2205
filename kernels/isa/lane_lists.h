// The lanes a comparison's mask sets, as bits and as lists: a kernel that
// sets a few lanes of a vector aside (to treat them another way later)
// writes down which, each set its fastest way. AVX-512 packs the lanes into
// a register and stores the whole vector; the others go through the set
// bits one by one.
#pragma once

#include <bit>
#include <cstdint>

#include "kernels/isa/isa.h"

namespace qd::simd {

// Lane_Lists<Isa>::bits(mask): bit k set where lane k of a mask of a
// comparison (lanes of 0 or all ones) is set. indices(out, set, first):
// first + k for each lane k whose bit `set` holds, in order from out on;
// values(out, set, v): those lanes of v. Both return how many they listed
// and write at most W entries (out needs room for W).
template <class Isa>
struct Lane_Lists;

// The set bits one by one, lowest first.
inline int listed_indices(std::int32_t* out, unsigned set, std::int32_t first) {
    int n = 0;
    for (; set != 0; set &= set - 1) out[n++] = first + std::countr_zero(set);
    return n;
}
inline int listed_values(float* out, unsigned set, const float* lanes) {
    int n = 0;
    for (; set != 0; set &= set - 1) out[n++] = lanes[std::countr_zero(set)];
    return n;
}

#if QD_ISA_X86

template <>
struct Lane_Lists<Isa_Sse2> {
    static QD_SIMD_INLINE unsigned bits(Isa_Sse2::VI mask) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps((__m128i)mask)));
    }
    static QD_SIMD_INLINE int indices(std::int32_t* out, unsigned set, std::int32_t first) {
        return listed_indices(out, set, first);
    }
    static QD_SIMD_INLINE int values(float* out, unsigned set, Isa_Sse2::V v) {
        float lanes[4];
        _mm_storeu_ps(lanes, v);
        return listed_values(out, set, lanes);
    }
};

QD_ISA_AVX2_BEGIN
template <>
struct Lane_Lists<Isa_Avx2> {
    static QD_SIMD_INLINE unsigned bits(Isa_Avx2::VI mask) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps((__m256i)mask)));
    }
    static QD_SIMD_INLINE int indices(std::int32_t* out, unsigned set, std::int32_t first) {
        return listed_indices(out, set, first);
    }
    static QD_SIMD_INLINE int values(float* out, unsigned set, Isa_Avx2::V v) {
        float lanes[8];
        _mm256_storeu_ps(lanes, v);
        return listed_values(out, set, lanes);
    }
};
QD_ISA_END

QD_ISA_AVX512_BEGIN
// Without a branch: the listed lanes packed in a register and all sixteen
// stored (packing straight to memory is slow on some processors).
template <>
struct Lane_Lists<Isa_Avx512> {
    static QD_SIMD_INLINE unsigned bits(Isa_Avx512::VI mask) {
        return static_cast<unsigned>(_mm512_test_epi32_mask((__m512i)mask, (__m512i)mask));
    }
    static QD_SIMD_INLINE int indices(std::int32_t* out, unsigned set, std::int32_t first) {
        const __m512i lanes = _mm512_add_epi32(_mm512_set1_epi32(first),
                                               _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(static_cast<__mmask16>(set), lanes));
        return std::popcount(set);
    }
    static QD_SIMD_INLINE int values(float* out, unsigned set, Isa_Avx512::V v) {
        _mm512_storeu_ps(out, _mm512_maskz_compress_ps(static_cast<__mmask16>(set), v));
        return std::popcount(set);
    }
};
QD_ISA_END

#else

template <>
struct Lane_Lists<Isa_Generic> {
    static QD_SIMD_INLINE unsigned bits(Isa_Generic::VI mask) {
        unsigned set = 0;
        for (int l = 0; l < 4; ++l) set |= mask[l] != 0 ? 1u << l : 0u;
        return set;
    }
    static QD_SIMD_INLINE int indices(std::int32_t* out, unsigned set, std::int32_t first) {
        return listed_indices(out, set, first);
    }
    static QD_SIMD_INLINE int values(float* out, unsigned set, Isa_Generic::V v) {
        float lanes[4];
        store_from(lanes, v);
        return listed_values(out, set, lanes);
    }
};

#endif

} // namespace qd::simd
