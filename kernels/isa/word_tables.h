// Reads of tables of 16-bit words at whole positions, a vector of positions
// at a time: lane by lane on the baseline set and in the sanitizer builds
// (which then check every load), with gathers of the double word at each
// entry on AVX2 and AVX-512. The words move as bits, so every set reads the
// same entries.
#pragma once

#include <cstdint>

#include "kernels/isa/isa.h"

namespace qd::simd {

// Word_Table_Reader<Isa>(table)(index): the entries of a table of 16-bit
// words at the lanes of `index`, which lie inside the table, each in the low
// word of its lane. The high word is the word after the entry or zero, so a
// table read this way is followed by at least one more readable word.
template <class Isa>
struct Word_Table_Reader {
    explicit Word_Table_Reader(const std::uint16_t* t) : table(t) {}
    QD_SIMD_INLINE typename Isa::VI operator()(const typename Isa::VI& index) const {
        typename Isa::VI out;
        QD_SIMD_UNROLL
        for (int l = 0; l < Isa::W; ++l) out[l] = table[index[l]];
        return out;
    }
    const std::uint16_t* table;
};

#if QD_ISA_X86

#define QD_ISA_WORD_LANES(Isa, index, table)                       \
    typename Isa::VI out;                                           \
    QD_SIMD_UNROLL                                                  \
    for (int l = 0; l < Isa::W; ++l) out[l] = table[index[l]];      \
    return out

QD_ISA_AVX2_BEGIN
template <>
struct Word_Table_Reader<Isa_Avx2> {
    explicit Word_Table_Reader(const std::uint16_t* t) : table(t) {}
    QD_SIMD_INLINE Isa_Avx2::VI operator()(const Isa_Avx2::VI& index) const {
#if QD_ISA_CHECKED_MEMORY
        QD_ISA_WORD_LANES(Isa_Avx2, index, table);
#else
        return (Isa_Avx2::VI)_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), (__m256i)index, 2);
#endif
    }
    const std::uint16_t* table;
};
QD_ISA_END

QD_ISA_AVX512_BEGIN
template <>
struct Word_Table_Reader<Isa_Avx512> {
    explicit Word_Table_Reader(const std::uint16_t* t) : table(t) {}
    // The masked form with every lane set: GCC 12 takes the plain one's
    // undefined start for an uninitialised read.
    QD_SIMD_INLINE Isa_Avx512::VI operator()(const Isa_Avx512::VI& index) const {
#if QD_ISA_CHECKED_MEMORY
        QD_ISA_WORD_LANES(Isa_Avx512, index, table);
#else
        return (Isa_Avx512::VI)_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xffff, (__m512i)index, table, 2);
#endif
    }
    const std::uint16_t* table;
};
QD_ISA_END

#undef QD_ISA_WORD_LANES

#endif

} // namespace qd::simd
