// Four-float pixels taken apart into their components, Isa::W pixels at a
// time: the floats move as bits (shuffled as integers), so each lane is the
// pixel's own component on every set, not a number included.
#pragma once

#include <cstring>

#include "kernels/isa/isa.h"

namespace qd::simd {

// The four vectors of words from p, one copy each: GCC copies a larger
// block by 16-byte pieces within the wider sets' marks. (The vectors go by
// reference, so no wide vector crosses this baseline function.)
template <class VI>
QD_SIMD_INLINE void pixel_words(const float* p, VI& q0, VI& q1, VI& q2, VI& q3) {
    constexpr int w = static_cast<int>(sizeof(VI) / sizeof(float));
    std::memcpy(&q0, p, sizeof q0);
    std::memcpy(&q1, p + w, sizeof q1);
    std::memcpy(&q2, p + 2 * w, sizeof q2);
    std::memcpy(&q3, p + 3 * w, sizeof q3);
}

// Float_Pixels<Isa>::split(pixels, c): c[k] holds stored component k of
// each of W consecutive pixels (four floats each), in order. Here four
// lanes: the pixels' 4 x 4 transpose.
template <class Isa>
struct Float_Pixels {
    using VI = typename Isa::VI;
    static QD_SIMD_INLINE void split(const float* pixels, typename Isa::V (&c)[4]) {
        static_assert(Isa::W == 4);
        VI q0, q1, q2, q3;
        pixel_words(pixels, q0, q1, q2, q3);
        const VI t0 = QD_SIMD_SHUFFLE(q0, q1, 0, 4, 1, 5), t1 = QD_SIMD_SHUFFLE(q0, q1, 2, 6, 3, 7);
        const VI t2 = QD_SIMD_SHUFFLE(q2, q3, 0, 4, 1, 5), t3 = QD_SIMD_SHUFFLE(q2, q3, 2, 6, 3, 7);
        const VI out[4] = {QD_SIMD_SHUFFLE(t0, t2, 0, 1, 4, 5), QD_SIMD_SHUFFLE(t0, t2, 2, 3, 6, 7),
                           QD_SIMD_SHUFFLE(t1, t3, 0, 1, 4, 5), QD_SIMD_SHUFFLE(t1, t3, 2, 3, 6, 7)};
        for (int k = 0; k < 4; ++k) c[k] = __builtin_bit_cast(typename Isa::V, out[k]);
    }
};

#if QD_ISA_X86

QD_ISA_AVX2_BEGIN
// Pixels k and k + 4 side by side, then each 128-bit half transposed on its
// own.
template <>
struct Float_Pixels<Isa_Avx2> {
    using VI = Isa_Avx2::VI;
    static QD_SIMD_INLINE void split(const float* pixels, Isa_Avx2::V (&c)[4]) {
        VI q0, q1, q2, q3;
        pixel_words(pixels, q0, q1, q2, q3);
        const VI v0 = QD_SIMD_SHUFFLE(q0, q2, 0, 1, 2, 3, 8, 9, 10, 11);
        const VI v1 = QD_SIMD_SHUFFLE(q0, q2, 4, 5, 6, 7, 12, 13, 14, 15);
        const VI v2 = QD_SIMD_SHUFFLE(q1, q3, 0, 1, 2, 3, 8, 9, 10, 11);
        const VI v3 = QD_SIMD_SHUFFLE(q1, q3, 4, 5, 6, 7, 12, 13, 14, 15);
        const VI t0 = QD_SIMD_SHUFFLE(v0, v1, 0, 8, 1, 9, 4, 12, 5, 13);
        const VI t1 = QD_SIMD_SHUFFLE(v0, v1, 2, 10, 3, 11, 6, 14, 7, 15);
        const VI t2 = QD_SIMD_SHUFFLE(v2, v3, 0, 8, 1, 9, 4, 12, 5, 13);
        const VI t3 = QD_SIMD_SHUFFLE(v2, v3, 2, 10, 3, 11, 6, 14, 7, 15);
        const VI out[4] = {QD_SIMD_SHUFFLE(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13),
                           QD_SIMD_SHUFFLE(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15),
                           QD_SIMD_SHUFFLE(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13),
                           QD_SIMD_SHUFFLE(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15)};
        for (int k = 0; k < 4; ++k) c[k] = __builtin_bit_cast(Isa_Avx2::V, out[k]);
    }
};
QD_ISA_END

QD_ISA_AVX512_BEGIN
// Components 0 and 1, and 2 and 3, of pixels 0 .. 7 and of pixels 8 .. 15,
// then each component's two halves together.
template <>
struct Float_Pixels<Isa_Avx512> {
    using VI = Isa_Avx512::VI;
    static QD_SIMD_INLINE void split(const float* pixels, Isa_Avx512::V (&c)[4]) {
        VI q0, q1, q2, q3;
        pixel_words(pixels, q0, q1, q2, q3);
        const VI low01 = QD_SIMD_SHUFFLE(q0, q1, 0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
        const VI high01 = QD_SIMD_SHUFFLE(q0, q1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
        const VI low23 = QD_SIMD_SHUFFLE(q2, q3, 0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
        const VI high23 = QD_SIMD_SHUFFLE(q2, q3, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
        const VI out[4] = {
            QD_SIMD_SHUFFLE(low01, low23, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23),
            QD_SIMD_SHUFFLE(low01, low23, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31),
            QD_SIMD_SHUFFLE(high01, high23, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23),
            QD_SIMD_SHUFFLE(high01, high23, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31)};
        for (int k = 0; k < 4; ++k) c[k] = __builtin_bit_cast(Isa_Avx512::V, out[k]);
    }
};
QD_ISA_END

#endif

} // namespace qd::simd
