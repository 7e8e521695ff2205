// Reads of float tables at whole positions, a vector of positions at a
// time, each set its fastest way: lane by lane on the baseline set, with
// gathers on AVX2 and AVX-512, and with permutes from sixteen registers on
// AVX-512 where the table has 256 entries (eight two-register permutes and
// seven blends answer sixteen lanes far sooner than a gather does). The
// entries move as bits, so every set reads the same values. The sanitizer
// builds read lane by lane on every set, so that they check every load.
#pragma once

#include <cstdint>

#include "kernels/isa/isa.h"

namespace qd::simd {

// Table_Reader<Isa, N>(table)(index): the entries of a table of N entries
// (0: of any size) at the lanes of `index`, which lie inside the table.
template <class Isa, std::int64_t N>
struct Table_Reader {
    explicit Table_Reader(const float* t) : table(t) {}
    QD_SIMD_INLINE typename Isa::V operator()(const typename Isa::VI& index) const {
        typename Isa::V out;
        QD_SIMD_UNROLL
        for (int l = 0; l < Isa::W; ++l) out[l] = table[index[l]];
        return out;
    }
    const float* table;
};

#if QD_ISA_X86

// Lane by lane where the build checks every load; within each set's marks,
// so that its wide vectors never cross a baseline function.
#define QD_ISA_TABLE_LANES(Isa, index, table)  \
    typename Isa::V out;                        \
    QD_SIMD_UNROLL                              \
    for (int l = 0; l < Isa::W; ++l) out[l] = table[index[l]]; \
    return out

QD_ISA_AVX2_BEGIN
template <std::int64_t N>
struct Table_Reader<Isa_Avx2, N> {
    explicit Table_Reader(const float* t) : table(t) {}
    QD_SIMD_INLINE __m256 operator()(const Isa_Avx2::VI& index) const {
#if QD_ISA_CHECKED_MEMORY
        QD_ISA_TABLE_LANES(Isa_Avx2, index, table);
#else
        return _mm256_i32gather_ps(table, (__m256i)index, 4);
#endif
    }
    const float* table;
};
QD_ISA_END

QD_ISA_AVX512_BEGIN
template <std::int64_t N>
struct Table_Reader<Isa_Avx512, N> {
    explicit Table_Reader(const float* t) : table(t) {}
    // The masked form with every lane set: GCC 12 takes the plain one's
    // undefined start for an uninitialised read.
    QD_SIMD_INLINE __m512 operator()(const Isa_Avx512::VI& index) const {
#if QD_ISA_CHECKED_MEMORY
        QD_ISA_TABLE_LANES(Isa_Avx512, index, table);
#else
        return _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xffff, (__m512i)index, table, 4);
#endif
    }
    const float* table;
};

template <>
struct Table_Reader<Isa_Avx512, 256> {
    explicit Table_Reader(const float* t) {
        QD_SIMD_UNROLL
        for (int k = 0; k < 16; ++k) part[k] = _mm512_loadu_ps(t + 16 * k);
    }
    QD_SIMD_INLINE __m512 operator()(const Isa_Avx512::VI& index) const {
        const __m512i i = (__m512i)index;
        const __mmask16 bit5 = _mm512_test_epi32_mask(i, _mm512_set1_epi32(32));
        const __mmask16 bit6 = _mm512_test_epi32_mask(i, _mm512_set1_epi32(64));
        const __mmask16 bit7 = _mm512_test_epi32_mask(i, _mm512_set1_epi32(128));
        // Written out, so that the table stays in registers. q_k: entries
        // 64k .. 64k + 63.
        const __m512 q0 = _mm512_mask_blend_ps(bit5, _mm512_permutex2var_ps(part[0], i, part[1]),
                                               _mm512_permutex2var_ps(part[2], i, part[3]));
        const __m512 q1 = _mm512_mask_blend_ps(bit5, _mm512_permutex2var_ps(part[4], i, part[5]),
                                               _mm512_permutex2var_ps(part[6], i, part[7]));
        const __m512 q2 = _mm512_mask_blend_ps(bit5, _mm512_permutex2var_ps(part[8], i, part[9]),
                                               _mm512_permutex2var_ps(part[10], i, part[11]));
        const __m512 q3 = _mm512_mask_blend_ps(bit5, _mm512_permutex2var_ps(part[12], i, part[13]),
                                               _mm512_permutex2var_ps(part[14], i, part[15]));
        return _mm512_mask_blend_ps(bit7, _mm512_mask_blend_ps(bit6, q0, q1), _mm512_mask_blend_ps(bit6, q2, q3));
    }
    __m512 part[16];
};
QD_ISA_END

#undef QD_ISA_TABLE_LANES

#endif

} // namespace qd::simd
