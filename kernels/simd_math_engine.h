// The runs of kernels/simd_math_runs.h, written once over an instruction set:
// kernels/simd_math_runs.h compiles them once per set through
// kernels/isa/copies.h. Whole vectors with the set's own, the lanes left
// (n is a multiple of 4) with the narrower sets'. No include guard, on
// purpose.

// acos_one of each of n floats.
inline void acos_run(const float* x, float* out, std::int64_t n) {
    std::int64_t i = 0;
    for (; i + Isa::W <= n; i += Isa::W) Isa::store(out + i, lanes::arc_cosine(Isa::load(x + i)));
    if constexpr (Isa::set != ::qd::simd::Set::baseline)
        if (i < n) narrower::acos_run(x + i, out + i, n - i);
}

// sincos_one of each of n floats.
inline void sincos_run(const float* x, float* sine, float* cosine, std::int64_t n) {
    std::int64_t i = 0;
    for (; i + Isa::W <= n; i += Isa::W) {
        typename Isa::V s, c;
        lanes::sine_cosine(Isa::load(x + i), s, c);
        Isa::store(sine + i, s);
        Isa::store(cosine + i, c);
    }
    if constexpr (Isa::set != ::qd::simd::Set::baseline)
        if (i < n) narrower::sincos_run(x + i, sine + i, cosine + i, n - i);
}
