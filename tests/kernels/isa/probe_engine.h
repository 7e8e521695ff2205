// A kernel of the tests' own, compiled once per instruction set by
// kernels/isa/copies.h: each copy tells which set it is, and reads tables and
// takes 16-bit pixels apart with its set's vocabulary.
//
// No include guard: meant to be included more than once.

inline qd::simd::Set copy_set() { return Isa::set; }
inline int copy_width() { return Isa::W; }

// out[i] = the entry of a table of N entries at index[i], n a multiple of W.
template <std::int64_t N>
inline void read_table(const float* table, const std::int32_t* index, float* out, std::int64_t n) {
    const qd::simd::Table_Reader<Isa, N> read(table);
    for (std::int64_t i = 0; i < n; i += Isa::W) {
        typename Isa::VI lanes;
        std::memcpy(&lanes, index + i, sizeof lanes);
        Isa::store(out + i, read(lanes));
    }
}

// The stored components of n 16-bit pixels (n a multiple of W) into
// components[k][i], and the pixels joined again from them into again.
inline void split_and_join(const std::uint16_t* pixels, std::int64_t n, std::int32_t* const components[4],
                           std::uint16_t* again, bool stream) {
    using Words = qd::simd::Word_Pixels<Isa>;
    for (std::int64_t i = 0; i < n; i += Isa::W) {
        typename Isa::VI c[4];
        Words::split(pixels + 4 * i, c);
        for (int k = 0; k < 4; ++k) std::memcpy(components[k] + i, &c[k], sizeof c[k]);
        const typename Isa::VI first = c[0] | c[1] << 16, second = c[2] | c[3] << 16;
        if (stream)
            Words::stream(first, second, again + 4 * i);
        else
            Words::join(first, second, again + 4 * i);
    }
}

// The copy's lane steps over n floats (n a multiple of W): arc cosines,
// sines and cosines, and the values held combinable.
inline void lane_steps(const float* x, float* arc, float* sine, float* cosine, float* held, std::int64_t n) {
    for (std::int64_t i = 0; i < n; i += Isa::W) {
        const typename Isa::V v = Isa::load(x + i);
        typename Isa::V s, c;
        lanes::sine_cosine(v, s, c);
        Isa::store(arc + i, lanes::arc_cosine(v));
        Isa::store(sine + i, s);
        Isa::store(cosine + i, c);
        Isa::store(held + i, lanes::combinable(v));
    }
}
