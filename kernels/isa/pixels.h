// Four-component pixels of 16-bit words taken apart into their components
// and put back together, Isa::W pixels at a time, each set its fastest way:
// the words move as bits, so every set gives the same components.
#pragma once

#include <cstdint>

#include "kernels/isa/isa.h"

namespace qd::simd {

// Word_Pixels<Isa>::split(pixels, c): c[k] holds stored component k of each
// of W pixels (a pixel is two double words: components 0 and 1, then 2 and
// 3). join(first, second, pixels) the other way, from double words that
// already hold the pairs, `first` components 0 and 1 of each pixel (low
// word, high word), `second` components 2 and 3; stream() the same with
// streaming stores (`pixels` then on a whole vector's boundary), which the
// sanitizer builds leave plain.
template <class Isa>
struct Word_Pixels;

#if QD_ISA_X86

template <>
struct Word_Pixels<Isa_Sse2> {
    using VI = Isa_Sse2::VI;
    static QD_SIMD_INLINE void split(const std::uint16_t* pixels, VI (&c)[4]) {
        const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
        const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 8)));
        const __m128i first = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i second = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i word = _mm_set1_epi32(0xffff);
        c[0] = (VI)_mm_and_si128(first, word);
        c[1] = (VI)_mm_srli_epi32(first, 16);
        c[2] = (VI)_mm_and_si128(second, word);
        c[3] = (VI)_mm_srli_epi32(second, 16);
    }
    static QD_SIMD_INLINE void join(VI first, VI second, std::uint16_t* pixels) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_unpacklo_epi32((__m128i)first, (__m128i)second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 8),
                         _mm_unpackhi_epi32((__m128i)first, (__m128i)second));
    }
    static QD_SIMD_INLINE void stream(VI first, VI second, std::uint16_t* pixels) {
#if QD_ISA_CHECKED_MEMORY
        join(first, second, pixels);
#else
        _mm_stream_si128(reinterpret_cast<__m128i*>(pixels), _mm_unpacklo_epi32((__m128i)first, (__m128i)second));
        _mm_stream_si128(reinterpret_cast<__m128i*>(pixels + 8),
                         _mm_unpackhi_epi32((__m128i)first, (__m128i)second));
#endif
    }
};

QD_ISA_AVX2_BEGIN
template <>
struct Word_Pixels<Isa_Avx2> {
    using VI = Isa_Avx2::VI;
    static QD_SIMD_INLINE void split(const std::uint16_t* pixels, VI (&c)[4]) {
        const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const __m256i low =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels)), order);
        const __m256i high =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 16)), order);
        const __m256i first = _mm256_permute2x128_si256(low, high, 0x20);
        const __m256i second = _mm256_permute2x128_si256(low, high, 0x31);
        const __m256i word = _mm256_set1_epi32(0xffff);
        c[0] = (VI)_mm256_and_si256(first, word);
        c[1] = (VI)_mm256_srli_epi32(first, 16);
        c[2] = (VI)_mm256_and_si256(second, word);
        c[3] = (VI)_mm256_srli_epi32(second, 16);
    }
    static QD_SIMD_INLINE void join(VI first, VI second, std::uint16_t* pixels) {
        __m256i low, high;
        interleave(first, second, low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 16), high);
    }
    static QD_SIMD_INLINE void stream(VI first, VI second, std::uint16_t* pixels) {
#if QD_ISA_CHECKED_MEMORY
        join(first, second, pixels);
#else
        __m256i low, high;
        interleave(first, second, low, high);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(pixels), low);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(pixels + 16), high);
#endif
    }

private:
    static QD_SIMD_INLINE void interleave(VI first, VI second, __m256i& low, __m256i& high) {
        const __m256i a = _mm256_unpacklo_epi32((__m256i)first, (__m256i)second);
        const __m256i b = _mm256_unpackhi_epi32((__m256i)first, (__m256i)second);
        low = _mm256_permute2x128_si256(a, b, 0x20);
        high = _mm256_permute2x128_si256(a, b, 0x31);
    }
};
QD_ISA_END

QD_ISA_AVX512_BEGIN
template <>
struct Word_Pixels<Isa_Avx512> {
    using VI = Isa_Avx512::VI;
    // The masked forms with every lane set: GCC 12 takes the plain ones'
    // undefined start for an uninitialised read.
    static QD_SIMD_INLINE void split(const std::uint16_t* pixels, VI (&c)[4]) {
        const __m512i a = _mm512_loadu_si512(pixels);
        const __m512i b = _mm512_loadu_si512(pixels + 32);
        const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        const __m512i first = _mm512_permutex2var_epi32(a, even, b);
        const __m512i second = _mm512_permutex2var_epi32(a, odd, b);
        const __m512i word = _mm512_set1_epi32(0xffff);
        const __m512i none = _mm512_setzero_si512();
        c[0] = (VI)_mm512_and_si512(first, word);
        c[1] = (VI)_mm512_mask_srli_epi32(none, 0xffff, first, 16);
        c[2] = (VI)_mm512_and_si512(second, word);
        c[3] = (VI)_mm512_mask_srli_epi32(none, 0xffff, second, 16);
    }
    static QD_SIMD_INLINE void join(VI first, VI second, std::uint16_t* pixels) {
        __m512i low, high;
        interleave(first, second, low, high);
        _mm512_storeu_si512(pixels, low);
        _mm512_storeu_si512(pixels + 32, high);
    }
    static QD_SIMD_INLINE void stream(VI first, VI second, std::uint16_t* pixels) {
#if QD_ISA_CHECKED_MEMORY
        join(first, second, pixels);
#else
        __m512i low, high;
        interleave(first, second, low, high);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(pixels), low);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(pixels + 32), high);
#endif
    }

private:
    static QD_SIMD_INLINE void interleave(VI first, VI second, __m512i& low, __m512i& high) {
        const __m512i low_order = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const __m512i high_order = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        low = _mm512_permutex2var_epi32((__m512i)first, low_order, (__m512i)second);
        high = _mm512_permutex2var_epi32((__m512i)first, high_order, (__m512i)second);
    }
};
QD_ISA_END

#else

template <>
struct Word_Pixels<Isa_Generic> {
    using VI = Isa_Generic::VI;
    static QD_SIMD_INLINE void split(const std::uint16_t* pixels, VI (&c)[4]) {
        for (int l = 0; l < 4; ++l)
            for (int k = 0; k < 4; ++k) c[k][l] = pixels[4 * l + k];
    }
    static QD_SIMD_INLINE void join(VI first, VI second, std::uint16_t* pixels) {
        for (int l = 0; l < 4; ++l) {
            pixels[4 * l] = static_cast<std::uint16_t>(first[l]);
            pixels[4 * l + 1] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(first[l]) >> 16);
            pixels[4 * l + 2] = static_cast<std::uint16_t>(second[l]);
            pixels[4 * l + 3] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(second[l]) >> 16);
        }
    }
    static QD_SIMD_INLINE void stream(VI first, VI second, std::uint16_t* pixels) { join(first, second, pixels); }
};

#endif

} // namespace qd::simd
