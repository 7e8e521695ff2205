// The saturation and hue counts of a row, W pixels at a time: included once
// per instruction set by gui/common/histogram_kernels.h, inside a namespace
// that defines V and VI (W floats and W 32-bit integers), W and root(V) (the
// lanes' square roots). No include guard: each inclusion is its own copy.

// Red, green and blue of W consecutive pixels as floats in their own units.
template <class Core>
QD_SIMD_INLINE void load_rgb(const Core* p, V& red, V& green, V& blue) {
    if constexpr (std::is_same_v<typename Core::component_type, unsigned char>) {
        // Each pixel is one 32-bit word; a component is one byte of it, the
        // bytes in memory order from the lowest up.
        static_assert(std::endian::native == std::endian::little);
        VI words;
        std::memcpy(&words, p, sizeof words);
        red = __builtin_convertvector((words >> (8 * Core::layout::red)) & 0xff, V);
        green = __builtin_convertvector((words >> (8 * Core::layout::green)) & 0xff, V);
        blue = __builtin_convertvector((words >> (8 * Core::layout::blue)) & 0xff, V);
    } else {
        red = green = blue = V{};
        for (int lane = 0; lane < W; ++lane) {
            red[lane] = static_cast<float>(p[lane].red());
            green[lane] = static_cast<float>(p[lane].green());
            blue[lane] = static_cast<float>(p[lane].blue());
        }
    }
}

QD_SIMD_INLINE V splat_lanes(float x) {
    V v;
    for (int lane = 0; lane < W; ++lane) v[lane] = x;
    return v;
}

// std::min(a, b) lane by lane: b < a ? b : a.
QD_SIMD_INLINE V lesser(V a, V b) { return b < a ? b : a; }

// Bin_Map's bins lane by lane, the same operations in the same order.
QD_SIMD_INLINE VI bin_lanes(const Bin_Map& bins, V v) {
    const VI inside = (v >= bins.low_end()) & (v <= bins.high_end());
    V q = ((v - bins.low_end()) * bins.top_bin()) / bins.span_width();
    q = q > 0.0f ? q : splat_lanes(0.0f);
    q = q < bins.top_bin() ? q : splat_lanes(bins.top_bin());
    const VI bin = __builtin_convertvector(q, VI);
    // inside is -1 (all bits) where counted, 0 elsewhere.
    return (bin & inside) | ~inside;
}

QD_SIMD_INLINE void count_bins(std::uint32_t* counts, VI bins) {
    for (int lane = 0; lane < W; ++lane)
        if (bins[lane] >= 0) ++counts[bins[lane]];
}

// What channel_value(1, ...) gives, in the same single precision operations
// in the same order, so every lane is the one-pixel value bit for bit.
QD_SIMD_INLINE V saturation(V red, V green, V blue, float scale) {
    const V zero = splat_lanes(0.0f);
    const V m = ((red + green) + blue) / 3.0f;
    V dr = red - m;
    V dg = green - m;
    V db = blue - m;
    const V len = root((dr * dr + dg * dg) + db * db);
    const VI divided = len > zero;
    dr = divided ? dr / len : dr;
    dg = divided ? dg / len : dg;
    db = divided ? db / len : db;
    const V mn = lesser(dr, lesser(dg, db));
    const V s = ((m == zero) | (mn >= zero)) ? len : len * (mn / -m);
    return lesser(s, splat_lanes(1.0f)) * scale;
}

// acos of values in [-1, 1] from the single precision arcsine series (on
// sqrt((1 - |x|) / 2) above one half): within acos_error of std::acos(float)
// there; not a number for a lane that is not one.
QD_SIMD_INLINE V approximate_acos(V x) {
    const V half = splat_lanes(0.5f);
    const V ax = x < 0.0f ? -x : x;
    const VI far = ax > half;
    const V z = far ? half * (splat_lanes(1.0f) - ax) : ax * ax;
    const V w = far ? root(z) : ax;
    V poly = splat_lanes(4.2163199048e-2f);
    poly = poly * z + 2.4181311049e-2f;
    poly = poly * z + 4.5470025998e-2f;
    poly = poly * z + 7.4953002686e-2f;
    poly = poly * z + 1.6666752422e-1f;
    const V arcsine = w + w * z * poly;
    const VI negative = x < 0.0f;
    const V outer = negative ? splat_lanes(3.14159265f) - (arcsine + arcsine) : arcsine + arcsine;
    const V inner = splat_lanes(1.57079633f) - (negative ? -arcsine : arcsine);
    return far ? outer : inner;
}

// The hue of channel_value(2, ...) divided by max from an angle a in place
// of its arc cosine, for the lanes' sign of v / len: the steps after the arc
// cosine, each a rounding that keeps the order of its inputs.
QD_SIMD_INLINE V hue_from_angle(V a, VI below, float scale, float max) {
    V h = a / 6.2831855f;
    h = below ? splat_lanes(1.0f) - h : h;
    h = h < 0.0f ? h + 1.0f : h;
    return (h * scale) / max;
}

// The hue bins of W pixels, as channel_value(2, ...) and the division by
// max give them. The arc cosine is approximated, and its error bounds the
// exact angle; the order-keeping steps after it carry the bounds to two
// values between which the exact one lies. Where both fall in one bin, so
// does the exact value; elsewhere (a bin edge within the bound, and values
// that are not numbers) `unsure` is set and the caller counts the pixel the
// exact way. Greys (a length of 0) have grey_bin.
QD_SIMD_INLINE VI hue_bins(V red, V green, V blue, float scale, float max, const Bin_Map& bins,
                           std::int32_t grey_bin, VI& unsure) {
    const V u = (0.408248f * red + 0.408248f * green) - 0.816496f * blue;
    const V v = (0.707107f * red - 0.707107f * green) + 0.0f * blue;
    const V len = root(u * u + v * v);
    const V c = u / len;
    const V clamped = c < -1.0f ? splat_lanes(-1.0f) : (1.0f < c ? splat_lanes(1.0f) : c);
    const V a = approximate_acos(clamped);
    // The arc cosine of a float lies in [0, acos(-1)].
    V a_low = a - acos_error;
    a_low = a_low > 0.0f ? a_low : splat_lanes(0.0f);
    V a_high = a + acos_error;
    a_high = a_high < 3.14159274f ? a_high : splat_lanes(3.14159274f);
    const VI below = (v / len) < 0.0f;
    const V one = hue_from_angle(a_low, below, scale, max);
    const V other = hue_from_angle(a_high, below, scale, max);
    const V least = below ? other : one;
    const V most = below ? one : other;
    const VI bin = bin_lanes(bins, least);
    const VI same = (bin == bin_lanes(bins, most)) & ((bin >= 0) | (most < bins.low_end()) | (least > bins.high_end()));
    const VI grey = len == 0.0f;
    unsure = ~grey & (~same | (a != a));
    VI greys;
    for (int lane = 0; lane < W; ++lane) greys[lane] = grey_bin;
    return grey ? greys : bin;
}

// Counts the saturation of the row's first pixels, W at a time, into counts;
// returns how many pixels it counted.
template <class Core>
std::int64_t count_saturation(const Core* row, std::int64_t width, const Bin_Map& bins, float max,
                              std::uint32_t* counts) {
    std::int64_t x = 0;
    for (; x + W <= width; x += W) {
        V red, green, blue;
        load_rgb(row + x, red, green, blue);
        count_bins(counts, bin_lanes(bins, saturation(red, green, blue, max) / max));
    }
    return x;
}

// The same for the hue; exact(p) is the bin of pixel p counted on its own.
template <class Core, class Exact>
std::int64_t count_hue(const Core* row, std::int64_t width, const Bin_Map& bins, float max, std::int32_t grey_bin,
                       std::uint32_t* counts, const Exact& exact) {
    std::int64_t x = 0;
    for (; x + W <= width; x += W) {
        V red, green, blue;
        load_rgb(row + x, red, green, blue);
        VI unsure;
        const VI hue = hue_bins(red, green, blue, max, max, bins, grey_bin, unsure);
        for (int lane = 0; lane < W; ++lane) {
            const std::int32_t bin = unsure[lane] != 0 ? exact(row[x + lane]) : hue[lane];
            if (bin >= 0) ++counts[bin];
        }
    }
    return x;
}
