// Four-component pixels taken apart into their components and put back
// together, Isa::W pixels at a time, each set its fastest way: 16-bit pixels
// as words (Word_Pixels), and pixels of every component type as the floats
// of their components (Component_Pixels). The components move as bits and
// convert exactly, so every set gives the same components.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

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

// Component_Pixels<Isa>::split(pixels, c, reversed): c[k] holds component k
// of each of the W pixels of T at `pixels` (unsigned char, unsigned short or
// float), one pixel a lane, as floats: stored component k, or with
// `reversed` stored component 3 - k (a layer whose components lie in the
// reverse of the order its reader takes, argb read from bgra). join(c,
// pixels, reversed) the other way, from values already within T's range
// (an integer type's truncated toward zero). store_levels(plane, levels):
// W pixels of a plane of an integer type T (one component a pixel) from
// lanes already within T's range. The sets of four and eight lanes take
// four pixels at a time (kernels/isa/pixels_by_four.h); AVX-512 its own way,
// below.
template <class Isa>
struct Component_Pixels;

// The four-lane pieces of a vector: join(parts) the W lanes of W / 4 pieces
// (in registers: halves stored and read back whole could not be forwarded),
// part(v, g) lanes 4 g .. 4 g + 3. Four lanes: the vector itself.
template <class Isa>
struct Quarters {
    static_assert(Isa::W == 4, "the wider sets have their own");
    static QD_SIMD_INLINE typename Isa::V join(const F4* parts) { return parts[0]; }
    static QD_SIMD_INLINE F4 part(const typename Isa::V& v, int) { return v; }
};

#if QD_ISA_X86
QD_ISA_AVX2_BEGIN
template <>
struct Quarters<Isa_Avx2> {
    static QD_SIMD_INLINE __m256 join(const F4* parts) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(parts[0]), parts[1], 1);
    }
    static QD_SIMD_INLINE F4 part(const __m256& v, int g) {
        return g == 0 ? _mm256_castps256_ps128(v) : _mm256_extractf128_ps(v, 1);
    }
};
QD_ISA_END
#endif

namespace component_pixels {

// The components of W pixels in the reverse order: argb to bgra and back.
// The layers' order is a choice made at the loads and stores, so that one
// copy of the steps between them serves both.
template <class V>
QD_SIMD_INLINE void reverse(V (&c)[4]) {
    const V c0 = c[0], c1 = c[1];
    c[0] = c[3];
    c[1] = c[2];
    c[2] = c1;
    c[3] = c0;
}

// Four pixels of T at p: their stored components, one pixel a lane (the
// chunks of four floats that hold the pixels, transposed), and back.
template <class T>
QD_SIMD_INLINE void split_four(const T* p, F4 (&c)[4]) {
    constexpr int chunks = 16 / per_chunk<T>;
    constexpr int per = per_chunk<T> / 4;
    QD_SIMD_UNROLL
    for (int k = 0; k < chunks; ++k) widen(p + k * per_chunk<T>, c + k * per);
    Isa_Baseline::transpose(c);
}
template <class T>
QD_SIMD_INLINE void join_four(F4 (&c)[4], T* p) {
    constexpr int chunks = 16 / per_chunk<T>;
    constexpr int per = per_chunk<T> / 4;
    Isa_Baseline::transpose(c);
    QD_SIMD_UNROLL
    for (int k = 0; k < chunks; ++k) narrow(p + k * per_chunk<T>, c + k * per);
}

} // namespace component_pixels

} // namespace qd::simd

#define QD_ISA_EACH_SET_FILE "kernels/isa/pixels_by_four.h"
#include "kernels/isa/each_set.h"

namespace qd::simd {

#if QD_ISA_X86

QD_ISA_AVX512_BEGIN
// Sixteen pixels are one vector of 8-bit components and four of float ones;
// each component is taken out of them directly. The layers' order only
// changes the shift counts and permute indices, which stay the same over a
// row: both orders cost the same. (The vectors' own shifts: GCC 12 takes
// the intrinsics' undefined start for an uninitialised read.) 16-bit pixels
// go by their words.
template <>
struct Component_Pixels<Isa_Avx512> {
    using V = __m512;
    using VI = Isa_Avx512::VI;
    using VU = Isa_Avx512::VU;
    template <class T>
    static QD_SIMD_INLINE void split(const T* pixels, V (&c)[4], bool reversed = false) {
        if constexpr (std::is_same_v<T, unsigned char>) {
            VU p;
            std::memcpy(&p, pixels, sizeof p);
            QD_SIMD_UNROLL
            for (int k = 0; k < 4; ++k)
                c[k] = __builtin_convertvector((VI)((p >> shift(k, reversed)) & 0xffu), V);
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            component_pixels::split_words<Isa_Avx512>(pixels, c, reversed);
        } else {
            static_assert(std::is_same_v<T, float>);
            // Components 0 and 1 of a pixel in memory as one double, 2 and 3
            // as another; `pairs` takes components 0 and 1, `other` 2 and 3.
            __m512d z[4];
            QD_SIMD_UNROLL
            for (int q = 0; q < 4; ++q) z[q] = _mm512_castps_pd(_mm512_loadu_ps(pixels + 16 * q));
            const __m512i firsts = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
            const __m512i seconds = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
            const __m512i pairs = reversed ? seconds : firsts, other = reversed ? firsts : seconds;
            const __m512 p_low = _mm512_castpd_ps(_mm512_permutex2var_pd(z[0], pairs, z[1]));
            const __m512 p_high = _mm512_castpd_ps(_mm512_permutex2var_pd(z[2], pairs, z[3]));
            const __m512 q_low = _mm512_castpd_ps(_mm512_permutex2var_pd(z[0], other, z[1]));
            const __m512 q_high = _mm512_castpd_ps(_mm512_permutex2var_pd(z[2], other, z[3]));
            const __m512i one = reversed ? odd_words() : even_words(), two = reversed ? even_words() : odd_words();
            c[0] = _mm512_permutex2var_ps(p_low, one, p_high);
            c[1] = _mm512_permutex2var_ps(p_low, two, p_high);
            c[2] = _mm512_permutex2var_ps(q_low, one, q_high);
            c[3] = _mm512_permutex2var_ps(q_low, two, q_high);
        }
    }
    template <class T>
    static QD_SIMD_INLINE void join(const V (&c)[4], T* pixels, bool reversed = false) {
        if constexpr (std::is_same_v<T, unsigned char>) {
            VU p{};
            QD_SIMD_UNROLL
            for (int k = 0; k < 4; ++k) p |= (VU)__builtin_convertvector(c[k], VI) << shift(k, reversed);
            std::memcpy(pixels, &p, sizeof p);
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            component_pixels::join_words<Isa_Avx512>(c, pixels, reversed);
        } else {
            static_assert(std::is_same_v<T, float>);
            // Components 0 and 1 interleaved (p) and 2 and 3 (q): with the
            // reverse order each interleave takes its two sources the other
            // way round (index bit 4), and q's pairs come first in memory
            // (bit 3).
            const __m512i swap_components = _mm512_set1_epi32(reversed ? 16 : 0);
            const __m512i low = _mm512_xor_si512(low_pairs(), swap_components);
            const __m512i high = _mm512_xor_si512(high_pairs(), swap_components);
            const __m512d p_low = _mm512_castps_pd(_mm512_permutex2var_ps(c[0], low, c[1]));
            const __m512d p_high = _mm512_castps_pd(_mm512_permutex2var_ps(c[0], high, c[1]));
            const __m512d q_low = _mm512_castps_pd(_mm512_permutex2var_ps(c[2], low, c[3]));
            const __m512d q_high = _mm512_castps_pd(_mm512_permutex2var_ps(c[2], high, c[3]));
            const __m512i swap_pairs = _mm512_set1_epi64(reversed ? 8 : 0);
            const __m512i first = _mm512_xor_si512(_mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), swap_pairs);
            const __m512i second = _mm512_xor_si512(_mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), swap_pairs);
            _mm512_storeu_pd(pixels, _mm512_permutex2var_pd(p_low, first, q_low));
            _mm512_storeu_pd(pixels + 16, _mm512_permutex2var_pd(p_low, second, q_low));
            _mm512_storeu_pd(pixels + 32, _mm512_permutex2var_pd(p_high, first, q_high));
            _mm512_storeu_pd(pixels + 48, _mm512_permutex2var_pd(p_high, second, q_high));
        }
    }
    // The masked forms with every lane set: GCC 12 takes the plain ones'
    // undefined start for an uninitialised read.
    template <class T>
    static QD_SIMD_INLINE void store_levels(T* plane, const VI& levels) {
        if constexpr (std::is_same_v<T, unsigned short>) {
            _mm512_mask_cvtepi32_storeu_epi16(plane, 0xffff, (__m512i)levels);
        } else {
            static_assert(std::is_same_v<T, unsigned char>);
            _mm512_mask_cvtepi32_storeu_epi8(plane, 0xffff, (__m512i)levels);
        }
    }

private:
    // The bit offset of component k in a pixel's 32-bit word.
    static QD_SIMD_INLINE VU shift(int k, bool reversed) {
        return VU{} + static_cast<std::uint32_t>(8 * (reversed ? 3 - k : k));
    }
    static QD_SIMD_INLINE __m512i even_words() {
        return _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    }
    static QD_SIMD_INLINE __m512i odd_words() {
        return _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    }
    // Lanes 0 .. 7 of two vectors interleaved, and lanes 8 .. 15.
    static QD_SIMD_INLINE __m512i low_pairs() {
        return _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    }
    static QD_SIMD_INLINE __m512i high_pairs() {
        return _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    }
};
QD_ISA_END

#endif

} // namespace qd::simd
