// The tests' own kernel over Component_Pixels, compiled once per
// instruction set by kernels/isa/copies.h: pixels taken apart into the
// floats of their components and put back together, and the levels of a
// plane stored, with the set's vocabulary.
//
// No include guard: meant to be included more than once.

inline int pixels_width() { return Isa::W; }

// The components of n pixels of T (n a multiple of W) into components[k][i],
// the pixels joined again from them into `again`, and from them plus
// `fraction` (which an integer type's join truncates away) into `again_up`.
template <class T>
inline void split_and_join_pixels(const T* pixels, std::int64_t n, bool reversed, float* const components[4],
                                  T* again, T* again_up, float fraction) {
    using Pixels = qd::simd::Component_Pixels<Isa>;
    for (std::int64_t i = 0; i < n; i += Isa::W) {
        typename Isa::V c[4];
        Pixels::split(pixels + 4 * i, c, reversed);
        for (int k = 0; k < 4; ++k) Isa::store(components[k] + i, c[k]);
        Pixels::join(c, again + 4 * i, reversed);
        typename Isa::V up[4];
        for (int k = 0; k < 4; ++k) up[k] = c[k] + fraction;
        Pixels::join(up, again_up + 4 * i, reversed);
    }
}

// levels[i] into plane[i], n a multiple of W.
template <class T>
inline void store_plane_levels(const std::int32_t* levels, std::int64_t n, T* plane) {
    for (std::int64_t i = 0; i < n; i += Isa::W) {
        typename Isa::VI v;
        std::memcpy(&v, levels + i, sizeof v);
        qd::simd::Component_Pixels<Isa>::store_levels(plane + i, v);
    }
}
