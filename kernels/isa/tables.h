// Reads of float tables at whole positions, a vector of positions at a
// time, each set its fastest way: lane by lane on the baseline set, with
// gathers on AVX2 and AVX-512, and with permutes from sixteen registers on
// AVX-512 where the table has 256 entries (eight two-register permutes and
// seven blends answer sixteen lanes far sooner than a gather does). The
// entries move as bits, so every set reads the same values. The sanitizer
// builds read lane by lane on every set, so that they check every load.
//
// Small tables of floats or 32-bit integers, a few registers' worth of
// entries, are read the same ways, and from registers by permutes where the
// set has them (Small_Table_Reader).
#pragma once

#include <cstdint>
#include <type_traits>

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

// Small_Table_Reader<Isa, Registers, T>(table)(index): the entries of a
// table of T (float or std::int32_t) at the lanes of `index`, which lie
// inside it, for a table that fills `Registers` of the set's vectors
// (Registers x Isa::W entries, each of them readable, however many the
// caller uses), or with Registers 0 one of any size. Up to
// small_table_registers<Isa> registers the reader loads the table into
// registers once and answers by permutes; beyond, it reads the table in
// memory (which must then outlive the reader): by gathers, and on the
// baseline set and in the sanitizer builds lane by lane. A caller picks
// Registers among the powers of two up to small_table_registers<Isa>, so
// that a set that learns to permute more registers serves it unchanged.
template <class Isa, int Registers, class T = float>
struct Small_Table_Reader;

// The lanes of a set's vector that entries of T read into.
template <class Isa, class T>
struct Table_Lanes {
    using type = typename Isa::V;
};
template <class Isa>
struct Table_Lanes<Isa, std::int32_t> {
    using type = typename Isa::VI;
};

// (Lane by lane: within each set's marks, so that its wide vectors never
// cross a baseline function.)
#define QD_ISA_SMALL_TABLE_LANES(Lanes, W, index, table)          \
    Lanes out;                                                     \
    QD_SIMD_UNROLL                                                 \
    for (int l = 0; l < (W); ++l) out[l] = (table)[(index)[l]]; \
    return out

template <class Isa, int Registers, class T>
struct Small_Table_Reader {
    using Lanes = typename Table_Lanes<Isa, T>::type;
    explicit Small_Table_Reader(const T* t) : table(t) {}
    QD_SIMD_INLINE Lanes operator()(const typename Isa::VI& index) const {
        QD_ISA_SMALL_TABLE_LANES(Lanes, Isa::W, index, table);
    }
    const T* table;
};

// The most registers a set's Small_Table_Reader permutes from (0: it reads
// every table from memory).
template <class Isa>
inline constexpr int small_table_registers = 0;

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

QD_ISA_AVX2_BEGIN
// AVX2 reads a table of up to eight registers of eight entries from
// registers: each register permuted by the index's low three bits, then the
// registers' answers blended pairwise by its next bits. Eight registers
// take eight permutes and seven blends, which still answer sooner than a
// gather on the processors whose gathers are slow (AMD's before Zen 4,
// Intel's since the gather microcode fix); it gathers beyond.
template <int Registers, class T>
struct Avx2_Permuted_Table {
    static_assert(Registers == 1 || Registers == 2 || Registers == 4 || Registers == 8);
    using Lanes = typename Table_Lanes<Isa_Avx2, T>::type;
    explicit Avx2_Permuted_Table(const T* t) {
        QD_SIMD_UNROLL
        for (int k = 0; k < Registers; ++k) part[k] = _mm256_loadu_ps(reinterpret_cast<const float*>(t) + 8 * k);
    }
    QD_SIMD_INLINE Lanes operator()(const Isa_Avx2::VI& index) const {
        const __m256i i = (__m256i)index;
        __m256 v[Registers];
        QD_SIMD_UNROLL
        for (int k = 0; k < Registers; ++k) v[k] = _mm256_permutevar8x32_ps(part[k], i);
        // Bit 3 of the index picks the odd register of each pair, bit 4 the
        // odd pair, bit 5 the odd four: blendv takes a lane's sign.
        int count = Registers;
        QD_SIMD_UNROLL
        for (int bit = 3; count > 1; ++bit, count /= 2) {
            const __m256 odd = _mm256_castsi256_ps((__m256i)(index << (31 - bit)));
            QD_SIMD_UNROLL
            for (int k = 0; k < count / 2; ++k) v[k] = _mm256_blendv_ps(v[2 * k], v[2 * k + 1], odd);
        }
        if constexpr (std::is_same_v<T, float>)
            return v[0];
        else
            return (Lanes)_mm256_castps_si256(v[0]);
    }
    __m256 part[Registers];
};

// All lanes on and the lanes' start zero.
template <class T>
struct Avx2_Gathered_Table {
    using Lanes = typename Table_Lanes<Isa_Avx2, T>::type;
    explicit Avx2_Gathered_Table(const T* t) : table(t) {}
    QD_SIMD_INLINE Lanes operator()(const Isa_Avx2::VI& index) const {
#if QD_ISA_CHECKED_MEMORY
        QD_ISA_SMALL_TABLE_LANES(Lanes, Isa_Avx2::W, index, table);
#else
        const __m256i every = _mm256_set1_epi32(-1);
        if constexpr (std::is_same_v<T, float>)
            return _mm256_mask_i32gather_ps(_mm256_setzero_ps(), table, (__m256i)index, _mm256_castsi256_ps(every), 4);
        else
            return (Lanes)_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), table, (__m256i)index, every, 4);
#endif
    }
    const T* table;
};

template <int Registers, class T>
struct Small_Table_Reader<Isa_Avx2, Registers, T>
    : std::conditional_t<(Registers >= 1 && Registers <= 8), Avx2_Permuted_Table<Registers, T>, Avx2_Gathered_Table<T>> {
    using Reader =
        std::conditional_t<(Registers >= 1 && Registers <= 8), Avx2_Permuted_Table<Registers, T>, Avx2_Gathered_Table<T>>;
    explicit Small_Table_Reader(const T* t) : Reader(t) {}
};

template <>
inline constexpr int small_table_registers<Isa_Avx2> = 8;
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

// AVX-512 permutes one, two or four registers of sixteen entries and
// gathers beyond.
template <int Registers, class T>
struct Small_Table_Reader<Isa_Avx512, Registers, T> {
    using Lanes = typename Table_Lanes<Isa_Avx512, T>::type;
    explicit Small_Table_Reader(const T* t) : table(t) {}
    QD_SIMD_INLINE Lanes operator()(const Isa_Avx512::VI& index) const {
#if QD_ISA_CHECKED_MEMORY
        QD_ISA_SMALL_TABLE_LANES(Lanes, Isa_Avx512::W, index, table);
#else
        if constexpr (std::is_same_v<T, float>)
            return _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xffff, (__m512i)index, table, 4);
        else
            return (Lanes)_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xffff, (__m512i)index, table, 4);
#endif
    }
    const T* table;
};

// The registers of a small table of T, and the permutes that read them:
// entry `index` (its low four bits) of a, and (its low five bits) of a
// then b.
template <class T>
struct Avx512_Table_Part;
template <>
struct Avx512_Table_Part<float> {
    using Register = __m512;
    static QD_SIMD_INLINE Register load(const float* t) { return _mm512_loadu_ps(t); }
    static QD_SIMD_INLINE Isa_Avx512::V one(Register a, const Isa_Avx512::VI& index) {
        return _mm512_maskz_permutexvar_ps(0xffff, (__m512i)index, a);
    }
    static QD_SIMD_INLINE Isa_Avx512::V two(Register a, Register b, const Isa_Avx512::VI& index) {
        return _mm512_permutex2var_ps(a, (__m512i)index, b);
    }
};
template <>
struct Avx512_Table_Part<std::int32_t> {
    using Register = __m512i;
    static QD_SIMD_INLINE Register load(const std::int32_t* t) { return _mm512_loadu_si512(t); }
    static QD_SIMD_INLINE Isa_Avx512::VI one(Register a, const Isa_Avx512::VI& index) {
        return (Isa_Avx512::VI)_mm512_maskz_permutexvar_epi32(0xffff, (__m512i)index, a);
    }
    static QD_SIMD_INLINE Isa_Avx512::VI two(Register a, Register b, const Isa_Avx512::VI& index) {
        return (Isa_Avx512::VI)_mm512_permutex2var_epi32(a, (__m512i)index, b);
    }
};

template <class T>
struct Small_Table_Reader<Isa_Avx512, 1, T> {
    using Part = Avx512_Table_Part<T>;
    using Lanes = typename Table_Lanes<Isa_Avx512, T>::type;
    explicit Small_Table_Reader(const T* t) : part(Part::load(t)) {}
    QD_SIMD_INLINE Lanes operator()(const Isa_Avx512::VI& index) const { return Part::one(part, index); }
    typename Part::Register part;
};

template <class T>
struct Small_Table_Reader<Isa_Avx512, 2, T> {
    using Part = Avx512_Table_Part<T>;
    using Lanes = typename Table_Lanes<Isa_Avx512, T>::type;
    explicit Small_Table_Reader(const T* t) : part{Part::load(t), Part::load(t + 16)} {}
    QD_SIMD_INLINE Lanes operator()(const Isa_Avx512::VI& index) const {
        return Part::two(part[0], part[1], index);
    }
    typename Part::Register part[2];
};

// Four registers: a pair for each value of the index's sixth bit.
template <class T>
struct Small_Table_Reader<Isa_Avx512, 4, T> {
    using Part = Avx512_Table_Part<T>;
    using Lanes = typename Table_Lanes<Isa_Avx512, T>::type;
    explicit Small_Table_Reader(const T* t)
        : part{Part::load(t), Part::load(t + 16), Part::load(t + 32), Part::load(t + 48)} {}
    QD_SIMD_INLINE Lanes operator()(const Isa_Avx512::VI& index) const {
        const Lanes low = Part::two(part[0], part[1], index);
        const Lanes high = Part::two(part[2], part[3], index);
        return (index & 32) != 0 ? high : low;
    }
    typename Part::Register part[4];
};

template <>
inline constexpr int small_table_registers<Isa_Avx512> = 4;
QD_ISA_END

#undef QD_ISA_TABLE_LANES

#endif

} // namespace qd::simd

#undef QD_ISA_SMALL_TABLE_LANES
