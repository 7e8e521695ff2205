// The post-blur mixer's row loop, written once over an instruction set:
// kernels/post_blur_mixin.h compiles it once per set through
// kernels/isa/copies.h. No include guard, on purpose.
//
// A group is W pixels: their blurred masks and masks fill one vector each,
// their components four. Every lane does the mixer's steps on one component
// in the order of the one-pixel code: g = mask / w, m = mask / max,
// d = g * b - m * i, then d + i, or for integers i plus d limited to
// -(max + 1) .. max + 1 and rounded half up, clamped to 0 .. max. Pixels whose
// blurred mask is not above 0 take their own value back.

// Vector K of a group's components (its pixels K * W / 4 on), mixed in
// place.
template <int K, class T>
QD_SIMD_INLINE void mix_vector(T* pixels, const T* blurred_pixels, typename Isa::V on, typename Isa::V g,
                               typename Isa::V m, typename Isa::V top) {
    using V = typename Isa::V;
    constexpr int W = Isa::W;
    const V i = Isa::widen(pixels + K * W);
    const V b = Isa::widen(blurred_pixels + K * W);
    const V d = Isa::template spread<K>(g) * b - Isa::template spread<K>(m) * i;
    V mixed;
    if constexpr (std::is_same_v<T, float>) {
        mixed = d + i;
    } else {
        const V one = Isa::splat(1.0f);
        const V bound = top + one;
        const V y = Isa::at_most(Isa::at_least(d, Isa::zero() - bound), bound) + Isa::splat(0.5f);
        mixed = Isa::at_most(Isa::at_least(i + Isa::floor_small(y), Isa::zero()), top);
    }
    Isa::narrow(pixels + K * W, Isa::select(Isa::template spread<K>(on), mixed, i));
}

// Mixes the pixels of a row in groups of W; returns the pixels done.
template <class T>
std::int64_t mix_row(T* image, const T* blurred, const T* mask, const T* blurred_mask, std::int64_t width,
                     float max) {
    using V = typename Isa::V;
    constexpr int W = Isa::W;
    const V top = Isa::splat(max);
    const std::int64_t end = width / W * W;
    for (std::int64_t x = 0; x < end; x += W) {
        const V w = Isa::widen(blurred_mask + x);
        const V on = Isa::positive(w);
        // Nothing blurred into any pixel of the group: all keep their values.
        if (Isa::none(on)) continue;
        const V amount = Isa::widen(mask + x);
        const V g = amount / w;
        const V m = amount / top;
        T* pixels = image + 4 * x;
        const T* blurred_pixels = blurred + 4 * x;
        mix_vector<0>(pixels, blurred_pixels, on, g, m, top);
        mix_vector<1>(pixels, blurred_pixels, on, g, m, top);
        mix_vector<2>(pixels, blurred_pixels, on, g, m, top);
        mix_vector<3>(pixels, blurred_pixels, on, g, m, top);
    }
    return end;
}
