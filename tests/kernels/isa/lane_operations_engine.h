// A kernel of the tests' own, compiled once per instruction set by
// kernels/isa/copies.h: small table reads, the lists of a mask's lanes, the
// split of four-float pixels and the reciprocal estimate of its set.
//
// No include guard: meant to be included more than once.

inline int copy_width() { return Isa::W; }

// out[i] = entry index[i] of a table of T in Registers registers (0: of
// any size), n a multiple of W.
template <int Registers, class T>
inline void read_small_table(const T* table, const std::int32_t* index, T* out, std::int64_t n) {
    const qd::simd::Small_Table_Reader<Isa, Registers, T> read(table);
    for (std::int64_t i = 0; i < n; i += Isa::W) {
        typename Isa::VI lanes;
        std::memcpy(&lanes, index + i, sizeof lanes);
        const auto entries = read(lanes);
        std::memcpy(out + i, &entries, sizeof entries);
    }
}

// For the W words of mask (each 0 or -1) and the floats of v: the mask's
// bits, and the lists of its set lanes' numbers from `first` on and of
// those lanes of v, with their lengths.
inline unsigned list_lanes(const std::int32_t* mask, const float* v, std::int32_t first, std::int32_t* indices,
                           int& index_count, float* values, int& value_count) {
    using Lists = qd::simd::Lane_Lists<Isa>;
    typename Isa::VI m;
    std::memcpy(&m, mask, sizeof m);
    const unsigned set = Lists::bits(m);
    index_count = Lists::indices(indices, set, first);
    value_count = Lists::values(values, set, Isa::load(v));
    return set;
}

// The components of n four-float pixels (n a multiple of W) into
// components[k][i].
inline void split_float_pixels(const float* pixels, std::int64_t n, float* const components[4]) {
    for (std::int64_t i = 0; i < n; i += Isa::W) {
        typename Isa::V c[4];
        qd::simd::Component_Pixels<Isa>::split(pixels + 4 * i, c);
        for (int k = 0; k < 4; ++k) Isa::store(components[k] + i, c[k]);
    }
}

// out[i] = the estimate of 1 / v[i], n a multiple of W.
inline void estimate_reciprocals(const float* v, float* out, std::int64_t n) {
    for (std::int64_t i = 0; i < n; i += Isa::W)
        Isa::store(out + i, qd::simd::Estimates<Isa>::reciprocal(Isa::load(v + i)));
}

// out[i] = a[i] + b[i], added on the units that multiply, n a multiple of W.
inline void add_on_multipliers(const float* a, const float* b, float* out, std::int64_t n) {
    for (std::int64_t i = 0; i < n; i += Isa::W)
        Isa::store(out + i, Isa::add_on_multipliers(Isa::load(a + i), Isa::load(b + i)));
}
