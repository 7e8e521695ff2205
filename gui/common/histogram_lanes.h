// The counts of a row that compute each pixel's value, Isa::W pixels at a
// time, written once over an instruction set: gui/common/histogram_kernels.h
// includes this file through kernels/isa/copies.h (in two sets of copies,
// see there), once per set, inside a namespace that declares `Isa` first.
// No include guard: each inclusion is its own copy.

using V = typename Isa::V;
using VI = typename Isa::VI;
inline constexpr int W = Isa::W;

// x in every lane.
QD_SIMD_INLINE VI splat_words(std::int32_t x) { return VI{} + x; }

// The four components of W consecutive pixels as floats in their own units,
// in memory order: c[Core::layout::red] is red. Integers convert exactly and
// floats are moved bit for bit, so each lane is the pixel's own component.
template <class Core>
QD_SIMD_INLINE void load_components(const Core* p, V (&c)[4]) {
    using T = typename Core::component_type;
    // Bytes in memory order are a word's bytes from the lowest up.
    static_assert(std::endian::native == std::endian::little);
    if constexpr (std::is_same_v<T, unsigned char>) {
        // Each pixel is one 32-bit word; a component is one byte of it.
        // (A copy, not a load through an under-aligned vector type: clang
        // keeps the vector's own alignment for such a type declared here.)
        VI words;
        std::memcpy(&words, p, sizeof words);
        for (int k = 0; k < 4; ++k) c[k] = __builtin_convertvector((words >> (8 * k)) & 0xff, V);
    } else if constexpr (std::is_same_v<T, unsigned short>) {
        VI words[4];
        simd::Word_Pixels<Isa>::split(reinterpret_cast<const std::uint16_t*>(p), words);
        for (int k = 0; k < 4; ++k) c[k] = __builtin_convertvector(words[k], V);
    } else {
        static_assert(std::is_same_v<T, float> && sizeof(Core) == 16);
        simd::Component_Pixels<Isa>::split(reinterpret_cast<const float*>(p), c);
    }
}

// std::min(a, b) lane by lane: b < a ? b : a.
QD_SIMD_INLINE V lesser(V a, V b) { return Isa::at_most(b, a); }

// No less than 1 / v in every lane (positive v), and within a thousandth of
// it: the set's estimate raised by 2^-10.
QD_SIMD_INLINE V reciprocal_above(V v) { return simd::Estimates<Isa>::reciprocal(v) * 1.0009765625f; }

// The division of every lane by d, its kind chosen once for a row. By a
// power of two whose reciprocal is a normal float, the quotient is the
// product with that reciprocal exactly: both are the same exact value,
// rounded once.
class Lane_Divisor {
public:
    explicit Lane_Divisor(float d) {
        const std::uint32_t b = std::bit_cast<std::uint32_t>(d);
        const std::uint32_t exponent = (b >> 23) & 0xff;
        multiplies = (b & 0x807fffffu) == 0 && exponent >= 1 && exponent <= 253;
        factor = Isa::splat(multiplies ? 1.0f / d : d);
    }

    QD_SIMD_INLINE V operator()(V v) const { return multiplies ? v * factor : v / factor; }

private:
    V factor;
    bool multiplies;
};

// v / d.
QD_SIMD_INLINE V over(V v, float d) { return Lane_Divisor(d)(v); }

// A Bin_Map's quantities in every lane, made once for a row.
struct Lane_Bins {
    explicit Lane_Bins(const Bin_Map& bins)
        : low(Isa::splat(bins.low_end())), high(Isa::splat(bins.high_end())), top(Isa::splat(bins.top_bin())),
          span(bins.span_width()) {}

    V low, high, top;
    Lane_Divisor span;
};

// Bin_Map's bins lane by lane, the same operations in the same order (the
// quotient through Lane_Divisor, which gives the same value; the clamps
// select as Bin_Map's do, a quotient that is not a number landing on 0).
QD_SIMD_INLINE VI bin_lanes(const Lane_Bins& bins, V v) {
    // -1 (all bits) where counted, 0 elsewhere.
    const VI inside = (v >= bins.low) & (v <= bins.high);
    const V q = Isa::at_most(Isa::at_least(bins.span((v - bins.low) * bins.top), Isa::zero()), bins.top);
    return __builtin_convertvector(q, VI) | ~inside;
}

// Adds one to the counter of every lane's bin; a lane without one (-1)
// counts into counts[spare], past the bins (which are fewer than spare), and
// which no one reads. The bins go through memory: taking them out of the
// vector one by one costs more.
QD_SIMD_INLINE void count_bins(std::uint32_t* counts, VI bins, std::int32_t spare) {
    using VU = typename Isa::VU;
    // As an unsigned word -1 is the largest, so the lesser is spare.
    const VU words = __builtin_bit_cast(VU, bins), spares = __builtin_bit_cast(VU, splat_words(spare));
    alignas(sizeof(VI)) std::int32_t slots[W];
    Isa::store_words(slots, __builtin_bit_cast(VI, words < spares ? words : spares));
    // Keeps the compilers from taking the lanes out of the vector after all.
    asm("" : "+m"(slots));
    QD_SIMD_UNROLL
    for (int lane = 0; lane < W; ++lane) ++counts[slots[lane]];
}

// What channel_value(1, ...) gives, in the same single precision operations
// in the same order, so every lane is the one-pixel value bit for bit.
QD_SIMD_INLINE V saturation(V red, V green, V blue, float scale) {
    const V zero = Isa::zero();
    const V m = ((red + green) + blue) / 3.0f;
    V dr = red - m;
    V dg = green - m;
    V db = blue - m;
    const V len = Isa::root((dr * dr + dg * dg) + db * db);
    const VI divided = len > zero;
    dr = divided ? dr / len : dr;
    dg = divided ? dg / len : dg;
    db = divided ? db / len : db;
    const V mn = lesser(dr, lesser(dg, db));
    const V s = ((m == zero) | (mn >= zero)) ? len : len * (mn / -m);
    return lesser(s, Isa::splat(1.0f)) * scale;
}

// acos of values in [-1, 1] from the single precision arcsine series (on
// sqrt((1 - |x|) / 2) above one half): within acos_error of std::acos(float)
// there; not a number for a lane that is not one. Quicker than the kernels'
// vector arc cosine, which keeps within a unit of the correctly rounded
// float and which the bins need not: where the bound leaves a bin in doubt
// the pixel is counted exactly.
QD_SIMD_INLINE V approximate_acos(V x) {
    const V half = Isa::splat(0.5f);
    const V ax = x < 0.0f ? -x : x;
    const VI far = ax > half;
    const V z = far ? half * (Isa::splat(1.0f) - ax) : ax * ax;
    const V w = far ? Isa::root(z) : ax;
    V poly = Isa::splat(4.2163199048e-2f);
    poly = poly * z + 2.4181311049e-2f;
    poly = poly * z + 4.5470025998e-2f;
    poly = poly * z + 7.4953002686e-2f;
    poly = poly * z + 1.6666752422e-1f;
    const V arcsine = w + w * z * poly;
    const VI negative = x < 0.0f;
    const V outer = negative ? Isa::splat(3.14159265f) - (arcsine + arcsine) : arcsine + arcsine;
    const V inner = Isa::splat(1.57079633f) - (negative ? -arcsine : arcsine);
    return far ? outer : inner;
}

// The hue of channel_value(2, ...) divided by max from an angle a in place
// of its arc cosine, for the lanes' sign of v / len: the steps after the arc
// cosine, each a rounding that keeps the order of its inputs.
QD_SIMD_INLINE V hue_from_angle(V a, VI below, float scale, float max) {
    V h = a / turn;
    h = below ? Isa::splat(1.0f) - h : h;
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
QD_SIMD_INLINE VI hue_bins(V red, V green, V blue, float scale, float max, const Lane_Bins& bins,
                           std::int32_t grey_bin, VI& unsure) {
    const V u = (hue_u_rg * red + hue_u_rg * green) - hue_u_b * blue;
    const V v = (hue_v * red - hue_v * green) + 0.0f * blue;
    const V len = Isa::root(u * u + v * v);
    const V c = u / len;
    const V clamped = c < -1.0f ? Isa::splat(-1.0f) : (1.0f < c ? Isa::splat(1.0f) : c);
    const V a = approximate_acos(clamped);
    // The arc cosine of a float lies in [0, acos(-1)].
    V a_low = a - acos_error;
    a_low = a_low > 0.0f ? a_low : Isa::zero();
    V a_high = a + acos_error;
    a_high = a_high < 3.14159274f ? a_high : Isa::splat(3.14159274f);
    const VI below = (v / len) < 0.0f;
    const V one = hue_from_angle(a_low, below, scale, max);
    const V other = hue_from_angle(a_high, below, scale, max);
    const V least = below ? other : one;
    const V most = below ? one : other;
    const VI bin = bin_lanes(bins, least);
    const VI same = (bin == bin_lanes(bins, most)) & ((bin >= 0) | (most < bins.low) | (least > bins.high));
    const VI grey = len == 0.0f;
    unsure = ~grey & (~same | (a != a));
    return grey ? splat_words(grey_bin) : bin;
}

// The bins of values known only to lie between least and most, lane by lane:
// where both ends fall into one bin, or both lie outside the range on one
// side, every value between does too (Bin_Map keeps the order of its
// values) and the lane has that bin; elsewhere `unsure` is set.
QD_SIMD_INLINE VI interval_bins(const Lane_Bins& bins, V least, V most, VI& unsure) {
    const VI bin = bin_lanes(bins, least);
    const VI same = (bin == bin_lanes(bins, most)) & ((bin >= 0) | (most < bins.low) | (least > bins.high));
    unsure = ~same;
    return bin;
}

QD_SIMD_INLINE V magnitude(V x) { return x < 0.0f ? -x : x; }

// Where the saturation of W 8-bit pixels (components 0 .. 255 as floats)
// lies. Mathematically the saturation channel_value computes is
// 1 - min / mean, (sum - 3 min) / sum, which integers give in one rounding;
// the value the exact path counts (its single precision steps, times and
// then divided by 255) lies within saturation_error of it, and within
// [0, 1]: between least and most with the error times `margin` (1 in the
// rows; the tests shrink it to show the bound's margin). A grey's is
// exactly 0.
QD_SIMD_INLINE void saturation_interval(V red, V green, V blue, float margin, V& least, V& most) {
    const V zero = Isa::zero(), one = Isa::splat(1.0f);
    const V sum = (red + green) + blue;
    const V spread = sum - 3.0f * lesser(red, lesser(green, blue));
    const VI grey = spread == 0.0f;
    const V s = spread / (grey ? one : sum);
    const float error = saturation_error * margin;
    least = s - error;
    least = grey ? zero : (least > 0.0f ? least : zero);
    most = s + error;
    most = grey ? zero : (most < 1.0f ? most : one);
}

QD_SIMD_INLINE VI saturation_level_bins(V red, V green, V blue, const Lane_Bins& bins, VI& unsure) {
    V least, most;
    saturation_interval(red, green, blue, 1.0f, least, most);
    return interval_bins(bins, least, most, unsure);
}

// atan(t) for t in [0, 1]: Hastings' odd polynomial, within 1.3e-7 of it in
// single precision.
QD_SIMD_INLINE V arc_tangent(V t) {
    const V z = t * t;
    V p = Isa::splat(-0.0040540580f);
    p = p * z + 0.0218612288f;
    p = p * z - 0.0559098861f;
    p = p * z + 0.0964200441f;
    p = p * z - 0.1390853351f;
    p = p * z + 0.1994653599f;
    p = p * z - 0.3332985605f;
    p = p * z + 0.9999993329f;
    return p * t;
}

// Where the hue of W 8-bit pixels (components 0 .. 255 as floats) lies, as
// saturation_interval gives the saturation. u and v are the exact path's
// own, the same operations in the same order (less its addition of
// 0 x blue, which changes no value: v is never -0); the hue is the angle of
// (u, v) as a fraction of a turn, here from the arc tangent of the lesser of
// |u| and |v| over the greater. Its distance from the value the exact path
// counts is at most hue_error_base (the roundings of values up to a whole
// turn) plus hue_error_spread (|u| + |v|) / |v|: the exact path's arc cosine
// of u / len loses digits as the angle nears 0 or a half turn (as |v|
// becomes small). Red equal to green gives v = 0, where the exact path's hue
// is exactly 0 or a half; a grey has no hue (minus infinity, below every
// bin). The lanes of both are set apart last, so what they compute before
// (not numbers, infinities) is never used.
QD_SIMD_INLINE void hue_interval(V red, V green, V blue, float margin, V& least, V& most) {
    const V zero = Isa::zero(), one = Isa::splat(1.0f), half = Isa::splat(0.5f);
    const V u = (hue_u_rg * red + hue_u_rg * green) - hue_u_b * blue;
    const V v = hue_v * red - hue_v * green;
    const V au = magnitude(u), av = magnitude(v);
    const VI steep = av > au;
    const V t = lesser(au, av) / (steep ? av : au);
    const V phi = arc_tangent(t);
    const VI forward = u > 0.0f;
    // The angle of (u, |v|), in [0, pi].
    const V alpha = steep ? (forward ? 1.57079633f - phi : 1.57079633f + phi)
                          : (forward ? phi : Isa::splat(3.14159265f) - phi);
    V h = alpha * 0.159154943f;
    h = v < 0.0f ? one - h : h;
    const V error = (hue_error_base + hue_error_spread * (au + av) * reciprocal_above(av)) * margin;
    least = Isa::at_least(h - error, zero);
    most = Isa::at_most(h + error, one);
    const VI flat = v == 0.0f;
    const V axis = forward ? zero : half;
    const VI grey = flat & (u == 0.0f);
    const V none = Isa::splat(-std::numeric_limits<float>::infinity());
    least = grey ? none : (flat ? axis : least);
    most = grey ? none : (flat ? axis : most);
}

QD_SIMD_INLINE VI hue_level_bins(V red, V green, V blue, const Lane_Bins& bins, VI& unsure) {
    V least, most;
    hue_interval(red, green, blue, 1.0f, least, most);
    return interval_bins(bins, least, most, unsure);
}

// The pixels of a row whose bins the lanes leave in doubt, counted the
// exact way a batch at a time: among the vectors, with their varying number
// of such lanes, they would upset the loop's branches. exact(pixel) is the
// bin, a bin of -1 counting into counts[spare].
template <class Core, class Exact>
class Doubtful_Pixels {
public:
    Doubtful_Pixels(const Core* row, std::uint32_t* counts, std::int32_t spare, const Exact& exact)
        : row(row), counts(counts), spare(spare), exact(exact) {}

    // Notes the lanes `unsure` sets among the W pixels from x on (a row's
    // pixels are fewer than 2^31).
    QD_SIMD_INLINE void note(VI unsure, std::int64_t x) {
        using Lanes = simd::Lane_Lists<Isa>;
        pending += Lanes::indices(at + pending, Lanes::bits(unsure), static_cast<std::int32_t>(x));
        if (pending > batch) count();
    }

    // Counts the pixels noted so far.
    void count() {
        for (int i = 0; i < pending; ++i) {
            const std::int32_t bin = exact(row[at[i]]);
            ++counts[bin >= 0 ? bin : spare];
        }
        pending = 0;
    }

private:
    static constexpr int batch = 256;
    const Core* row;
    std::uint32_t* counts;
    std::int32_t spare;
    const Exact& exact;
    int pending = 0;
    // A note writes up to W words past those pending.
    std::int32_t at[batch + W];
};

// Counts W pixels: each lane's bin, or where the lane is unsure the bin the
// exact way gives (through `doubtful`). The unsure lanes first count into the
// spare counter with the others, which keeps the common case free of
// branches.
template <class Core, class Exact>
QD_SIMD_INLINE void count_checked(std::uint32_t* counts, VI bins, VI unsure, std::int64_t x, std::int32_t spare,
                                  Doubtful_Pixels<Core, Exact>& doubtful) {
    count_bins(counts, bins | unsure, spare);
    doubtful.note(unsure, x);
}

// Counts one property of the row's first pixels (a selector of
// channel_value: 0 .. 7), divided by max, W at a time into counts, whose
// counter `spare` takes the values outside the range; returns how many
// pixels it counted. The means and the components are the one-pixel
// operations lane by lane; exact(p) is the bin of pixel p counted on its
// own (of the same property), which the hue, and the 8-bit saturation, take
// where their approximation leaves the bin in doubt.
template <class Core, class Exact>
std::int64_t count_row(const Core* row, std::int64_t width, std::uint32_t channel, const Lane_Bins& bins, float max,
                       const Lane_Divisor& by_max, std::int32_t spare, std::uint32_t* counts, const Exact& exact) {
    std::int64_t x = 0;
    V c[4];
    if (channel == 0 || channel == 3) {
        for (; x + W <= width; x += W) {
            load_components(row + x, c);
            const V mean = ((c[Core::layout::red] + c[Core::layout::green]) + c[Core::layout::blue]) / 3.0f;
            count_bins(counts, bin_lanes(bins, by_max(mean)), spare);
        }
    } else if (channel >= 4 && channel <= 7) {
        const int k = channel == 4   ? Core::layout::red
                      : channel == 5 ? Core::layout::green
                      : channel == 6 ? Core::layout::blue
                                     : Core::layout::alpha;
        for (; x + W <= width; x += W) {
            load_components(row + x, c);
            count_bins(counts, bin_lanes(bins, by_max(c[k])), spare);
        }
    } else if (channel == 1 && std::is_same_v<typename Core::component_type, unsigned char>) {
        Doubtful_Pixels doubtful(row, counts, spare, exact);
        for (; x + W <= width; x += W) {
            load_components(row + x, c);
            VI unsure;
            const VI s = saturation_level_bins(c[Core::layout::red], c[Core::layout::green], c[Core::layout::blue],
                                               bins, unsure);
            count_checked(counts, s, unsure, x, spare, doubtful);
        }
        doubtful.count();
    } else if (channel == 2 && std::is_same_v<typename Core::component_type, unsigned char>) {
        Doubtful_Pixels doubtful(row, counts, spare, exact);
        for (; x + W <= width; x += W) {
            load_components(row + x, c);
            VI unsure;
            const VI hue = hue_level_bins(c[Core::layout::red], c[Core::layout::green], c[Core::layout::blue], bins,
                                          unsure);
            count_checked(counts, hue, unsure, x, spare, doubtful);
        }
        doubtful.count();
    } else if (channel == 1) {
        for (; x + W <= width; x += W) {
            load_components(row + x, c);
            const V s = saturation(c[Core::layout::red], c[Core::layout::green], c[Core::layout::blue], max);
            count_bins(counts, bin_lanes(bins, by_max(s)), spare);
        }
    } else if (channel == 2) {
        const std::int32_t grey_bin = exact(Core::from_rgba(0, 0, 0, 0));
        for (; x + W <= width; x += W) {
            load_components(row + x, c);
            VI unsure;
            const VI hue = hue_bins(c[Core::layout::red], c[Core::layout::green], c[Core::layout::blue], max, max,
                                    bins, grey_bin, unsure);
            for (int lane = 0; lane < W; ++lane) {
                const std::int32_t bin = unsure[lane] != 0 ? exact(row[x + lane]) : hue[lane];
                ++counts[bin >= 0 ? bin : spare];
            }
        }
    }
    return x;
}

// Red, green and blue of the row's first pixels, each divided by max, W at a
// time into their counters (each with its spare, as count_row's); returns
// how many pixels it counted.
template <class Core>
std::int64_t count_rgb_row(const Core* row, std::int64_t width, const Lane_Bins& bins, const Lane_Divisor& by_max,
                           std::int32_t spare, std::uint32_t* red, std::uint32_t* green, std::uint32_t* blue) {
    std::int64_t x = 0;
    for (; x + W <= width; x += W) {
        V c[4];
        load_components(row + x, c);
        count_bins(red, bin_lanes(bins, by_max(c[Core::layout::red])), spare);
        count_bins(green, bin_lanes(bins, by_max(c[Core::layout::green])), spare);
        count_bins(blue, bin_lanes(bins, by_max(c[Core::layout::blue])), spare);
    }
    return x;
}

// count_row, or count_rgb_row for the selector rgb_channels, into counts[0]
// or counts[0 .. 2].
template <class Core, class Exact>
std::int64_t count_lanes(const Core* row, std::int64_t width, std::uint32_t channel, const Bin_Map& bins, float max,
                         std::int32_t spare, std::uint32_t* const* counts, const Exact& exact) {
    const Lane_Bins lane_bins(bins);
    const Lane_Divisor by_max(max);
    if (channel == rgb_channels)
        return count_rgb_row(row, width, lane_bins, by_max, spare, counts[0], counts[1], counts[2]);
    return count_row(row, width, channel, lane_bins, max, by_max, spare, counts[0], exact);
}
