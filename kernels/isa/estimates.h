// Quick estimates of a few functions, for the bounds of a value rather than
// the value itself: each set's estimate instruction, which differs between
// the sets (so an estimate is not the same bits on every set), where the
// set has one.
#pragma once

#include "kernels/isa/isa.h"

namespace qd::simd {

// Estimates<Isa>::reciprocal(v): 1 / v in every lane within 1.5 x 2^-12 of
// it, relative (AVX-512's within 2^-14; exactly 1 / v where the set has no
// estimate).
template <class Isa>
struct Estimates;

#if QD_ISA_X86

template <>
struct Estimates<Isa_Sse2> {
    static QD_SIMD_INLINE Isa_Sse2::V reciprocal(Isa_Sse2::V v) { return _mm_rcp_ps(v); }
};

QD_ISA_AVX2_BEGIN
template <>
struct Estimates<Isa_Avx2> {
    static QD_SIMD_INLINE Isa_Avx2::V reciprocal(Isa_Avx2::V v) { return _mm256_rcp_ps(v); }
};
QD_ISA_END

QD_ISA_AVX512_BEGIN
// The masked form with every lane set: GCC 12 takes the plain one's
// undefined start for an uninitialised read.
template <>
struct Estimates<Isa_Avx512> {
    static QD_SIMD_INLINE Isa_Avx512::V reciprocal(Isa_Avx512::V v) { return _mm512_mask_rcp14_ps(v, 0xffff, v); }
};
QD_ISA_END

#else

template <>
struct Estimates<Isa_Generic> {
    static QD_SIMD_INLINE Isa_Generic::V reciprocal(Isa_Generic::V v) { return 1.0f / v; }
};

#endif

} // namespace qd::simd
