// Reads of the two neighbouring entries of float tables, for reads between
// entries: the entry at each lane's whole position and the one after it,
// held inside the table. Each set reads them its fastest way (on AVX-512 a
// table larger than 256 entries gives each lane's pair in one 64-bit element
// of a gather, half the elements of gathering them apart); the entries move
// as bits, so every set reads the same values.
#pragma once

#include <cstdint>

#include "kernels/isa/isa.h"
#include "kernels/isa/tables.h"

namespace qd::simd {

// Whether Table_Reader<Isa, N> (and Table_Neighbours<Isa, N>) of a table of
// N entries reads it from registers, unlike those of any size: a kernel then
// has a copy of its reads for such tables, and none where the reads are the
// same.
template <class Isa, std::int64_t N>
inline constexpr bool table_in_registers = false;
#if QD_ISA_X86
template <>
inline constexpr bool table_in_registers<Isa_Avx512, 256> = true;
#endif

// Table_Neighbours<Isa, N>(table)(low, last, a, b): a = the entries of a
// table of N entries (0: of any size, at least two) at the lanes of `low`
// (0 .. last, last = the table's last entry), b = those at low + 1, held at
// most at last. Elsewhere than below: two reads of Table_Reader<Isa, N>.
#define QD_ISA_NEIGHBOURS_OF_READER(Isa, N)                                                        \
    explicit Table_Neighbours(const float* t) : read(t) {}                                        \
    QD_SIMD_INLINE void operator()(const typename Isa::VI& low, const typename Isa::VI& last,     \
                                   typename Isa::V& a, typename Isa::V& b) const {                \
        const typename Isa::VI next = low + 1;                                                     \
        a = read(low);                                                                             \
        b = read(next < last ? next : last);                                                       \
    }                                                                                              \
    const Table_Reader<Isa, N> read

template <class Isa, std::int64_t N>
struct Table_Neighbours {
    QD_ISA_NEIGHBOURS_OF_READER(Isa, N);
};

#if QD_ISA_X86

QD_ISA_AVX2_BEGIN
template <std::int64_t N>
struct Table_Neighbours<Isa_Avx2, N> {
    QD_ISA_NEIGHBOURS_OF_READER(Isa_Avx2, N);
};
QD_ISA_END

QD_ISA_AVX512_BEGIN
template <>
struct Table_Neighbours<Isa_Avx512, 256> {
    QD_ISA_NEIGHBOURS_OF_READER(Isa_Avx512, 256);
};

template <>
struct Table_Neighbours<Isa_Avx512, 0> {
    explicit Table_Neighbours(const float* t) : table(t) {}
    // The masked forms with every lane set: GCC 12 takes the plain ones'
    // undefined start for an uninitialised read.
    QD_SIMD_INLINE void operator()(const Isa_Avx512::VI& low, const Isa_Avx512::VI& last, __m512& a,
                                   __m512& b) const {
#if QD_ISA_CHECKED_MEMORY
        const Isa_Avx512::VI next = low + 1;
        for (int l = 0; l < 16; ++l) {
            a[l] = table[low[l]];
            b[l] = table[next[l] < last[l] ? next[l] : last[l]];
        }
#else
        const __m512i none = _mm512_setzero_si512();
        // The pair read for the last entry starts one before it, so that it
        // stays inside the table.
        const __m512i start = _mm512_mask_min_epi32(none, 0xffff, (__m512i)low, (__m512i)(last - 1));
        const __m256i start_high = _mm512_mask_extracti64x4_epi64(_mm256_setzero_si256(), 0xf, start, 1);
        const __m256i start_low = _mm512_mask_extracti64x4_epi64(_mm256_setzero_si256(), 0xf, start, 0);
        const auto* pairs = reinterpret_cast<const long long*>(table);
        const __m512i lower = _mm512_mask_i32gather_epi64(none, 0xff, start_low, pairs, 4);
        const __m512i upper = _mm512_mask_i32gather_epi64(none, 0xff, start_high, pairs, 4);
        // Lanes 0 .. 7 of the pairs in the first register, 8 .. 15 in the
        // second: first and second entries of every pair.
        const __m512i firsts = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i seconds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        const __m512 first = _mm512_castsi512_ps(_mm512_permutex2var_epi32(lower, firsts, upper));
        b = _mm512_castsi512_ps(_mm512_permutex2var_epi32(lower, seconds, upper));
        // At the last entry the pair starts one early: both neighbours are
        // its second entry.
        a = _mm512_mask_blend_ps(_mm512_cmpeq_epi32_mask((__m512i)low, (__m512i)last), first, b);
#endif
    }
    const float* table;
};
QD_ISA_END

#endif

#undef QD_ISA_NEIGHBOURS_OF_READER

} // namespace qd::simd
