// Component_Pixels (kernels/isa/pixels.h) of the sets of four and eight
// lanes, and the 16-bit pixels' components as floats of every set, for the
// set QD_ISA_THIS_SET: included once per set by kernels/isa/each_set.h.
// Four pixels at a time: the chunks of four floats that hold them,
// transposed, joined into W lanes by Quarters<Isa>; 16-bit pixels by their
// words (Word_Pixels).
//
// No include guard: each inclusion is its set's own.

namespace qd::simd {

namespace component_pixels {

// W 16-bit pixels' components as floats, and back from values within the
// type's range (truncated toward zero).
template <class Isa>
    requires(Isa::set == QD_ISA_THIS_SET)
QD_SIMD_INLINE void split_words(const std::uint16_t* pixels, typename Isa::V (&c)[4], bool reversed) {
    typename Isa::VI w[4];
    Word_Pixels<Isa>::split(pixels, w);
    QD_SIMD_UNROLL
    for (int k = 0; k < 4; ++k) c[k] = __builtin_convertvector(w[k], typename Isa::V);
    if (reversed) reverse(c);
}
template <class Isa>
    requires(Isa::set == QD_ISA_THIS_SET)
QD_SIMD_INLINE void join_words(const typename Isa::V (&c)[4], std::uint16_t* pixels, bool reversed) {
    using VI = typename Isa::VI;
    using VU = typename Isa::VU;
    typename Isa::V s[4] = {c[0], c[1], c[2], c[3]};
    if (reversed) reverse(s);
    VU w[4];
    QD_SIMD_UNROLL
    for (int k = 0; k < 4; ++k) w[k] = (VU)__builtin_convertvector(s[k], VI);
    Word_Pixels<Isa>::join((VI)(w[0] | w[1] << 16), (VI)(w[2] | w[3] << 16), pixels);
}

} // namespace component_pixels

template <class Isa>
    requires(Isa::set == QD_ISA_THIS_SET && Isa::W <= 8)
struct Component_Pixels<Isa> {
    using V = typename Isa::V;
    using VI = typename Isa::VI;
    static constexpr int groups = Isa::W / 4;

    template <class T>
    static QD_SIMD_INLINE void split(const T* pixels, V (&c)[4], bool reversed = false) {
        if constexpr (std::is_same_v<T, unsigned short>) {
            component_pixels::split_words<Isa>(pixels, c, reversed);
        } else {
            F4 four[groups][4];
            QD_SIMD_UNROLL
            for (int g = 0; g < groups; ++g) component_pixels::split_four(pixels + 16 * g, four[g]);
            QD_SIMD_UNROLL
            for (int k = 0; k < 4; ++k) {
                F4 parts[groups];
                QD_SIMD_UNROLL
                for (int g = 0; g < groups; ++g) parts[g] = four[g][k];
                c[k] = Quarters<Isa>::join(parts);
            }
            if (reversed) component_pixels::reverse(c);
        }
    }
    template <class T>
    static QD_SIMD_INLINE void join(const V (&c)[4], T* pixels, bool reversed = false) {
        if constexpr (std::is_same_v<T, unsigned short>) {
            component_pixels::join_words<Isa>(c, pixels, reversed);
        } else {
            V s[4] = {c[0], c[1], c[2], c[3]};
            if (reversed) component_pixels::reverse(s);
            QD_SIMD_UNROLL
            for (int g = 0; g < groups; ++g) {
                F4 four[4] = {Quarters<Isa>::part(s[0], g), Quarters<Isa>::part(s[1], g),
                              Quarters<Isa>::part(s[2], g), Quarters<Isa>::part(s[3], g)};
                component_pixels::join_four(four, pixels + 16 * g);
            }
        }
    }
    template <class T>
    static QD_SIMD_INLINE void store_levels(T* plane, const VI& levels) {
        QD_SIMD_UNROLL
        for (int l = 0; l < Isa::W; ++l) plane[l] = static_cast<T>(levels[l]);
    }
};

} // namespace qd::simd
