// Four-component pixels of several rows side by side, Isa::W / 4 rows in a
// vector, widened to floats and narrowed back, each set its fastest way: a
// vector holds one pixel of each of its rows, row i's components in lanes
// 4i .. 4i + 3. The baseline sets hold one row a vector, AVX2 two and
// AVX-512 four. The components convert exactly, so every set gives the
// same floats, and the same components back.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/isa/isa.h"

namespace qd::simd {

// Pixel_Rows<Isa>, for components T (unsigned char, unsigned short or
// float) and `rows` the Isa::W / 4 rows of one vector:
//   widen4(rows, at, out): out[q] holds pixel q of each row, counting from
//     the pixel whose first component is `at` in each row, q = 0 .. 3;
//   widen1(rows, at): that pixel alone;
//   narrow4(rows, at, in) and narrow1(rows, at, v): the reverse, from
//     values already within T's range (whole numbers are not required:
//     they truncate toward zero).
//
// One row a vector (the baseline sets): the set's own conversions of
// sixteen and of four components.
template <class Isa>
struct Pixel_Rows {
    using V = typename Isa::V;
    static_assert(Isa::W == 4);
    template <class T>
    static QD_SIMD_INLINE void widen4(const T* const* rows, std::int64_t at, V* out) {
        Isa::widen16(rows[0] + at, out);
    }
    template <class T>
    static QD_SIMD_INLINE V widen1(const T* const* rows, std::int64_t at) {
        return Isa::widen(rows[0] + at);
    }
    template <class T>
    static QD_SIMD_INLINE void narrow4(T* const* rows, std::int64_t at, const V* in) {
        Isa::narrow16(rows[0] + at, in);
    }
    template <class T>
    static QD_SIMD_INLINE void narrow1(T* const* rows, std::int64_t at, V v) {
        Isa::narrow(rows[0] + at, v);
    }
};

#if QD_ISA_X86

QD_ISA_AVX2_BEGIN
// Two rows a and b: a's pixel in the low half of a vector, b's in the high
// half.
template <>
struct Pixel_Rows<Isa_Avx2> {
    using V = __m256;
    template <class T>
    static QD_SIMD_INLINE void widen4(const T* const* rows, std::int64_t at, V* out) {
        const T* a = rows[0] + at;
        const T* b = rows[1] + at;
        if constexpr (std::is_same_v<T, unsigned char>) {
            // a's sixteen bytes in the low half, b's in the high half; each
            // byte shuffle takes pixel q of both and widens its bytes.
            const __m256i x = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
            QD_SIMD_UNROLL
            for (int q = 0; q < 4; ++q) {
                const char z = -1, c = static_cast<char>(4 * q);
                const __m256i pick = _mm256_setr_epi8(c, z, z, z, c + 1, z, z, z, c + 2, z, z, z, c + 3, z, z, z, c, z,
                                                      z, z, c + 1, z, z, z, c + 2, z, z, z, c + 3, z, z, z);
                out[q] = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(x, pick));
            }
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            QD_SIMD_UNROLL
            for (int h = 0; h < 2; ++h) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * h));
                const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * h));
                out[2 * h] = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_unpacklo_epi64(x, y)));
                out[2 * h + 1] = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_unpackhi_epi64(x, y)));
            }
        } else {
            QD_SIMD_UNROLL
            for (int q = 0; q < 4; ++q) out[q] = pair(a + 4 * q, b + 4 * q);
        }
    }
    template <class T>
    static QD_SIMD_INLINE V widen1(const T* const* rows, std::int64_t at) {
        return pair(rows[0] + at, rows[1] + at);
    }
    // The packing instructions work within 128-bit halves, which keeps a and
    // b apart.
    template <class T>
    static QD_SIMD_INLINE void narrow4(T* const* rows, std::int64_t at, const V* in) {
        T* a = rows[0] + at;
        T* b = rows[1] + at;
        if constexpr (std::is_same_v<T, float>) {
            QD_SIMD_UNROLL
            for (int q = 0; q < 4; ++q) unpair(a + 4 * q, b + 4 * q, in[q]);
        } else {
            const __m256i w01 = _mm256_packus_epi32(_mm256_cvttps_epi32(in[0]), _mm256_cvttps_epi32(in[1]));
            const __m256i w23 = _mm256_packus_epi32(_mm256_cvttps_epi32(in[2]), _mm256_cvttps_epi32(in[3]));
            if constexpr (std::is_same_v<T, unsigned short>) {
                store_halves(a, b, w01);
                store_halves(a + 8, b + 8, w23);
            } else {
                store_halves(a, b, _mm256_packus_epi16(w01, w23));
            }
        }
    }
    template <class T>
    static QD_SIMD_INLINE void narrow1(T* const* rows, std::int64_t at, V v) {
        unpair(rows[0] + at, rows[1] + at, v);
    }

private:
    // Pixel 0 of a and of b, and back.
    template <class T>
    static QD_SIMD_INLINE V pair(const T* a, const T* b) {
        if constexpr (std::is_same_v<T, unsigned char>) {
            std::int32_t x, y;
            std::memcpy(&x, a, 4);
            std::memcpy(&y, b, 4);
            return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpacklo_epi32(_mm_cvtsi32_si128(x), _mm_cvtsi32_si128(y))));
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)))));
        } else {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a)), _mm_loadu_ps(b), 1);
        }
    }
    template <class T>
    static QD_SIMD_INLINE void unpair(T* a, T* b, V v) {
        if constexpr (std::is_same_v<T, float>) {
            _mm_storeu_ps(a, _mm256_castps256_ps128(v));
            _mm_storeu_ps(b, _mm256_extractf128_ps(v, 1));
        } else {
            const __m256i i = _mm256_cvttps_epi32(v);
            __m256i w = _mm256_packus_epi32(i, i);
            if constexpr (std::is_same_v<T, unsigned short>) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(a), _mm256_castsi256_si128(w));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(b), _mm256_extracti128_si256(w, 1));
            } else {
                w = _mm256_packus_epi16(w, w);
                const std::int32_t x = _mm_cvtsi128_si32(_mm256_castsi256_si128(w));
                const std::int32_t y = _mm_cvtsi128_si32(_mm256_extracti128_si256(w, 1));
                std::memcpy(a, &x, 4);
                std::memcpy(b, &y, 4);
            }
        }
    }
    template <class T>
    static QD_SIMD_INLINE void store_halves(T* a, T* b, __m256i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm256_extracti128_si256(v, 1));
    }
};
QD_ISA_END

QD_ISA_AVX512_BEGIN
// Four rows a, b, c and d: a's pixel in the lowest quarter of a vector. The
// components of four rows turn around as 32-bit (bytes), 64-bit (words) or
// 128-bit (floats) elements. Masked forms throughout, with every lane set:
// see Isa_Avx512.
template <>
struct Pixel_Rows<Isa_Avx512> {
    using V = __m512;
    template <class T>
    static QD_SIMD_INLINE void widen4(const T* const* rows, std::int64_t at, V* out) {
        const T *a = rows[0] + at, *b = rows[1] + at, *c = rows[2] + at, *d = rows[3] + at;
        if constexpr (std::is_same_v<T, unsigned char>) {
            __m128i x[4] = {load128(a), load128(b), load128(c), load128(d)};
            transpose32(x);
            QD_SIMD_UNROLL
            for (int q = 0; q < 4; ++q) out[q] = of_bytes(x[q]);
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            __m256i x[4] = {load256(a), load256(b), load256(c), load256(d)};
            transpose64(x);
            QD_SIMD_UNROLL
            for (int q = 0; q < 4; ++q) out[q] = of_words(x[q]);
        } else {
            V x[4] = {_mm512_loadu_ps(a), _mm512_loadu_ps(b), _mm512_loadu_ps(c), _mm512_loadu_ps(d)};
            transpose128(x, out);
        }
    }
    template <class T>
    static QD_SIMD_INLINE V widen1(const T* const* rows, std::int64_t at) {
        const T *a = rows[0] + at, *b = rows[1] + at, *c = rows[2] + at, *d = rows[3] + at;
        if constexpr (std::is_same_v<T, unsigned char>) {
            std::int32_t w[4];
            std::memcpy(&w[0], a, 4);
            std::memcpy(&w[1], b, 4);
            std::memcpy(&w[2], c, 4);
            std::memcpy(&w[3], d, 4);
            return of_bytes(_mm_setr_epi32(w[0], w[1], w[2], w[3]));
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            const __m128i ab = _mm_unpacklo_epi64(load64(a), load64(b));
            const __m128i cd = _mm_unpacklo_epi64(load64(c), load64(d));
            return of_words(_mm256_set_m128i(cd, ab));
        } else {
            V v = _mm512_maskz_broadcast_f32x4(0xffff, _mm_loadu_ps(a));
            v = _mm512_insertf32x4(v, _mm_loadu_ps(b), 1);
            v = _mm512_insertf32x4(v, _mm_loadu_ps(c), 2);
            return _mm512_insertf32x4(v, _mm_loadu_ps(d), 3);
        }
    }
    template <class T>
    static QD_SIMD_INLINE void narrow4(T* const* rows, std::int64_t at, const V* in) {
        T *a = rows[0] + at, *b = rows[1] + at, *c = rows[2] + at, *d = rows[3] + at;
        if constexpr (std::is_same_v<T, unsigned char>) {
            __m128i x[4] = {bytes(in[0]), bytes(in[1]), bytes(in[2]), bytes(in[3])};
            transpose32(x);
            store128(a, x[0]);
            store128(b, x[1]);
            store128(c, x[2]);
            store128(d, x[3]);
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            __m256i x[4] = {words(in[0]), words(in[1]), words(in[2]), words(in[3])};
            transpose64(x);
            store256(a, x[0]);
            store256(b, x[1]);
            store256(c, x[2]);
            store256(d, x[3]);
        } else {
            V x[4];
            transpose128(in, x);
            _mm512_storeu_ps(a, x[0]);
            _mm512_storeu_ps(b, x[1]);
            _mm512_storeu_ps(c, x[2]);
            _mm512_storeu_ps(d, x[3]);
        }
    }
    template <class T>
    static QD_SIMD_INLINE void narrow1(T* const* rows, std::int64_t at, V v) {
        T *a = rows[0] + at, *b = rows[1] + at, *c = rows[2] + at, *d = rows[3] + at;
        if constexpr (std::is_same_v<T, unsigned char>) {
            const __m128i x = bytes(v);
            const std::int32_t w[4] = {_mm_cvtsi128_si32(x), _mm_extract_epi32(x, 1), _mm_extract_epi32(x, 2),
                                       _mm_extract_epi32(x, 3)};
            std::memcpy(a, &w[0], 4);
            std::memcpy(b, &w[1], 4);
            std::memcpy(c, &w[2], 4);
            std::memcpy(d, &w[3], 4);
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            const __m256i x = words(v);
            const __m128i ab = _mm256_castsi256_si128(x), cd = _mm256_extracti128_si256(x, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(a), ab);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(b), _mm_unpackhi_epi64(ab, ab));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(c), cd);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_unpackhi_epi64(cd, cd));
        } else {
            _mm_storeu_ps(a, _mm512_maskz_extractf32x4_ps(0xf, v, 0));
            _mm_storeu_ps(b, _mm512_maskz_extractf32x4_ps(0xf, v, 1));
            _mm_storeu_ps(c, _mm512_maskz_extractf32x4_ps(0xf, v, 2));
            _mm_storeu_ps(d, _mm512_maskz_extractf32x4_ps(0xf, v, 3));
        }
    }

private:
    static QD_SIMD_INLINE V floats(__m512i v) { return _mm512_maskz_cvtepi32_ps(0xffff, v); }
    static QD_SIMD_INLINE __m512i whole(V v) { return _mm512_maskz_cvttps_epi32(0xffff, v); }
    static QD_SIMD_INLINE V of_bytes(__m128i v) { return floats(_mm512_maskz_cvtepu8_epi32(0xffff, v)); }
    static QD_SIMD_INLINE V of_words(__m256i v) { return floats(_mm512_maskz_cvtepu16_epi32(0xffff, v)); }
    static QD_SIMD_INLINE __m128i bytes(V v) { return _mm512_maskz_cvtepi32_epi8(0xffff, whole(v)); }
    static QD_SIMD_INLINE __m256i words(V v) { return _mm512_maskz_cvtepi32_epi16(0xffff, whole(v)); }
    template <class T>
    static QD_SIMD_INLINE __m128i load64(const T* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
    template <class T>
    static QD_SIMD_INLINE __m128i load128(const T* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    template <class T>
    static QD_SIMD_INLINE __m256i load256(const T* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    template <class T>
    static QD_SIMD_INLINE void store128(T* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    template <class T>
    static QD_SIMD_INLINE void store256(T* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // Four vectors of four 32-bit, 64-bit or 128-bit elements turned
    // around: element i of vector j to element j of vector i.
    static QD_SIMD_INLINE void transpose32(__m128i* x) {
        const __m128i t0 = _mm_unpacklo_epi32(x[0], x[1]), t1 = _mm_unpackhi_epi32(x[0], x[1]);
        const __m128i t2 = _mm_unpacklo_epi32(x[2], x[3]), t3 = _mm_unpackhi_epi32(x[2], x[3]);
        x[0] = _mm_unpacklo_epi64(t0, t2);
        x[1] = _mm_unpackhi_epi64(t0, t2);
        x[2] = _mm_unpacklo_epi64(t1, t3);
        x[3] = _mm_unpackhi_epi64(t1, t3);
    }
    static QD_SIMD_INLINE void transpose64(__m256i* x) {
        const __m256i t0 = _mm256_unpacklo_epi64(x[0], x[1]), t1 = _mm256_unpackhi_epi64(x[0], x[1]);
        const __m256i t2 = _mm256_unpacklo_epi64(x[2], x[3]), t3 = _mm256_unpackhi_epi64(x[2], x[3]);
        x[0] = _mm256_permute2x128_si256(t0, t2, 0x20);
        x[1] = _mm256_permute2x128_si256(t1, t3, 0x20);
        x[2] = _mm256_permute2x128_si256(t0, t2, 0x31);
        x[3] = _mm256_permute2x128_si256(t1, t3, 0x31);
    }
    static QD_SIMD_INLINE void transpose128(const V* x, V* out) {
        const V t0 = _mm512_maskz_shuffle_f32x4(0xffff, x[0], x[1], 0x44), t1 = _mm512_maskz_shuffle_f32x4(0xffff, x[0], x[1], 0xee);
        const V t2 = _mm512_maskz_shuffle_f32x4(0xffff, x[2], x[3], 0x44), t3 = _mm512_maskz_shuffle_f32x4(0xffff, x[2], x[3], 0xee);
        out[0] = _mm512_maskz_shuffle_f32x4(0xffff, t0, t2, 0x88);
        out[1] = _mm512_maskz_shuffle_f32x4(0xffff, t0, t2, 0xdd);
        out[2] = _mm512_maskz_shuffle_f32x4(0xffff, t1, t3, 0x88);
        out[3] = _mm512_maskz_shuffle_f32x4(0xffff, t1, t3, 0xdd);
    }
};
QD_ISA_END

#endif

} // namespace qd::simd
