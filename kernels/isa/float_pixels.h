// Four-component pixels of floats taken apart into their components and put
// back together, Isa::W pixels at a time, each set its fastest way: the
// components move as bits, so every set gives the same components.
#pragma once

#include "kernels/isa/isa.h"

namespace qd::simd {

// Float_Pixels<Isa>::split(pixels, c): c[k] holds stored component k of each
// of the W pixels at `pixels` (four floats a pixel). join(c, pixels) the
// other way.
//
// Four lanes (the baseline sets): one 4 x 4 transpose.
template <class Isa>
struct Float_Pixels {
    using V = typename Isa::V;
    static_assert(Isa::W == 4);
    static QD_SIMD_INLINE void split(const float* pixels, V (&c)[4]) {
        QD_SIMD_UNROLL
        for (int q = 0; q < 4; ++q) c[q] = Isa::load(pixels + 4 * q);
        Isa::transpose(c);
    }
    static QD_SIMD_INLINE void join(const V (&c)[4], float* pixels) {
        V p[4] = {c[0], c[1], c[2], c[3]};
        Isa::transpose(p);
        QD_SIMD_UNROLL
        for (int q = 0; q < 4; ++q) Isa::store(pixels + 4 * q, p[q]);
    }
};

#if QD_ISA_X86

QD_ISA_AVX2_BEGIN
// Eight pixels: pixels q and q + 4 side by side in the halves of one
// register, then a 4 x 4 transpose within each half.
template <>
struct Float_Pixels<Isa_Avx2> {
    static QD_SIMD_INLINE void split(const float* pixels, __m256 (&c)[4]) {
        const __m256 p01 = _mm256_loadu_ps(pixels), p23 = _mm256_loadu_ps(pixels + 8);
        const __m256 p45 = _mm256_loadu_ps(pixels + 16), p67 = _mm256_loadu_ps(pixels + 24);
        const __m256 p04 = _mm256_permute2f128_ps(p01, p45, 0x20), p15 = _mm256_permute2f128_ps(p01, p45, 0x31);
        const __m256 p26 = _mm256_permute2f128_ps(p23, p67, 0x20), p37 = _mm256_permute2f128_ps(p23, p67, 0x31);
        const __m256 t0 = _mm256_unpacklo_ps(p04, p15), t1 = _mm256_unpackhi_ps(p04, p15);
        const __m256 t2 = _mm256_unpacklo_ps(p26, p37), t3 = _mm256_unpackhi_ps(p26, p37);
        c[0] = _mm256_shuffle_ps(t0, t2, 0x44);
        c[1] = _mm256_shuffle_ps(t0, t2, 0xee);
        c[2] = _mm256_shuffle_ps(t1, t3, 0x44);
        c[3] = _mm256_shuffle_ps(t1, t3, 0xee);
    }
    static QD_SIMD_INLINE void join(const __m256 (&c)[4], float* pixels) {
        const __m256 t0 = _mm256_unpacklo_ps(c[0], c[1]), t1 = _mm256_unpackhi_ps(c[0], c[1]);
        const __m256 t2 = _mm256_unpacklo_ps(c[2], c[3]), t3 = _mm256_unpackhi_ps(c[2], c[3]);
        const __m256 p04 = _mm256_shuffle_ps(t0, t2, 0x44), p15 = _mm256_shuffle_ps(t0, t2, 0xee);
        const __m256 p26 = _mm256_shuffle_ps(t1, t3, 0x44), p37 = _mm256_shuffle_ps(t1, t3, 0xee);
        _mm256_storeu_ps(pixels, _mm256_permute2f128_ps(p04, p15, 0x20));
        _mm256_storeu_ps(pixels + 8, _mm256_permute2f128_ps(p26, p37, 0x20));
        _mm256_storeu_ps(pixels + 16, _mm256_permute2f128_ps(p04, p15, 0x31));
        _mm256_storeu_ps(pixels + 24, _mm256_permute2f128_ps(p26, p37, 0x31));
    }
};
QD_ISA_END

QD_ISA_AVX512_BEGIN
// Sixteen pixels: components 0 and 1, and 2 and 3, of eight pixels gathered
// into one register each by two-register permutes, then their halves
// paired. The masked forms with every lane set: GCC 12 takes the plain
// ones' undefined start for an uninitialised read.
template <>
struct Float_Pixels<Isa_Avx512> {
    static QD_SIMD_INLINE void split(const float* pixels, __m512 (&c)[4]) {
        const __m512i low = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
        const __m512i high = _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
        const __m512 a = _mm512_loadu_ps(pixels), b = _mm512_loadu_ps(pixels + 16);
        const __m512 d = _mm512_loadu_ps(pixels + 32), e = _mm512_loadu_ps(pixels + 48);
        const __m512 ab01 = _mm512_permutex2var_ps(a, low, b), ab23 = _mm512_permutex2var_ps(a, high, b);
        const __m512 de01 = _mm512_permutex2var_ps(d, low, e), de23 = _mm512_permutex2var_ps(d, high, e);
        c[0] = _mm512_maskz_shuffle_f32x4(0xffff, ab01, de01, 0x44);
        c[1] = _mm512_maskz_shuffle_f32x4(0xffff, ab01, de01, 0xee);
        c[2] = _mm512_maskz_shuffle_f32x4(0xffff, ab23, de23, 0x44);
        c[3] = _mm512_maskz_shuffle_f32x4(0xffff, ab23, de23, 0xee);
    }
    static QD_SIMD_INLINE void join(const __m512 (&c)[4], float* pixels) {
        // Pixel j's component k from the two registers of split's layout.
        const __m512i first = _mm512_setr_epi32(0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27);
        const __m512i second = _mm512_setr_epi32(4, 12, 20, 28, 5, 13, 21, 29, 6, 14, 22, 30, 7, 15, 23, 31);
        const __m512 ab01 = _mm512_maskz_shuffle_f32x4(0xffff, c[0], c[1], 0x44);
        const __m512 de01 = _mm512_maskz_shuffle_f32x4(0xffff, c[0], c[1], 0xee);
        const __m512 ab23 = _mm512_maskz_shuffle_f32x4(0xffff, c[2], c[3], 0x44);
        const __m512 de23 = _mm512_maskz_shuffle_f32x4(0xffff, c[2], c[3], 0xee);
        _mm512_storeu_ps(pixels, _mm512_permutex2var_ps(ab01, first, ab23));
        _mm512_storeu_ps(pixels + 16, _mm512_permutex2var_ps(ab01, second, ab23));
        _mm512_storeu_ps(pixels + 32, _mm512_permutex2var_ps(de01, first, de23));
        _mm512_storeu_ps(pixels + 48, _mm512_permutex2var_ps(de01, second, de23));
    }
};
QD_ISA_END

#endif

} // namespace qd::simd
