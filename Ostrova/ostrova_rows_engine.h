// The pixels of Ostrova's normal view, Isa::W at a time: compiled once per
// instruction set by kernels/isa/copies.h (Ostrova/ostrova_engine.h includes
// it in namespace ostrova::rows), where `Isa` is the set's vocabulary,
// `lanes` its bounds and trigonometry, and `narrower` the next narrower
// set's copy, which takes the pixels of a row that do not fill a whole
// vector. No include guard: each inclusion is its own copy.
//
// E is the engine of one component type. Every lane computes what
// E::pixel<true> (or, with the post blur, pixel<false>) computes for its
// pixel, operation for operation: vector operations are the IEEE operations
// of their lanes, selections pick what the one-pixel code's comparisons
// pick, and what has no vector form runs per lane, so the results are bit
// for bit those of the one-pixel code on every set. The rows go a run of
// pixels at a time (E::run_length): the control values of the run, each
// curve's values over them, then the pixels' steps in passes.

using V = Isa::V;
using VI = Isa::VI;
inline constexpr int W = Isa::W;
// The pixels' loads and stores: px[c] the argb component c of W pixels, one
// pixel per lane, whichever order the layers hold.
using Pixels = simd::Component_Pixels<Isa>;
// Whether a narrower set's copy takes what does not fill a vector of this
// one (the baseline's four lanes fill every group of four).
inline constexpr bool has_narrower = Isa::set != simd::Set::baseline;

QD_SIMD_INLINE V pick(const VI& mask, const V& a, const V& b) { return mask ? a : b; }
QD_SIMD_INLINE VI pick_i(const VI& mask, const VI& a, const VI& b) { return mask ? a : b; }
QD_SIMD_INLINE V splat(float x) { return Isa::splat(x); }
// std::min(a, b) of every lane: b where b < a, else a (signed zeros and
// NaNs included).
QD_SIMD_INLINE V lesser(const V& a, const V& b) { return pick(b < a, b, a); }

template <class E>
QD_SIMD_INLINE V blurrable(const V& v) {
    return lanes::limit(v, -E::blur_limit, E::blur_limit);
}
// The post blur's W mask values: the floats' weight, or the integers'
// stored levels.
template <class T>
QD_SIMD_INLINE void store_weights(T* to, const V& weight, const VI& stored) {
    if constexpr (std::is_same_v<T, float>) Isa::store(to, weight);
    else Pixels::store_levels(to, stored);
}
template <class E>
QD_SIMD_INLINE V change(const V& component, const V& v, bool add) {
    return add ? component + v * E::max : component * (1.0f + v);
}

// The saturation control value of W control pixels: channel_value(1, ...)
// (the saturation as a fraction) times max, held to 0 .. max.
template <class E>
QD_SIMD_INLINE V saturation_value(const V& r, const V& g, const V& b) {
    const V m = (r + g + b) / 3.0f;
    V dr = r - m, dg = g - m, db = b - m;
    const V len = Isa::root(dr * dr + dg * dg + db * db);
    const VI long_enough = len > 0.0f;
    const V ur = dr / len, ug = dg / len, ub = db / len;
    dr = pick(long_enough, ur, dr);
    dg = pick(long_enough, ug, dg);
    db = pick(long_enough, ub, db);
    const V mn = lesser(dr, lesser(dg, db));
    const V scaled = len * (mn / -m);
    const V s = pick((m == 0.0f) | (mn >= 0.0f), len, scaled);
    const V held = pick(1.0f < s, splat(1.0f), s);
    return lanes::limit(held * E::max, 0.0f, E::max);
}

// The hue control value of W control pixels: E::hue_fraction times max,
// held to 0 .. max (grey: 0).
template <class E>
QD_SIMD_INLINE V hue_value(const V& r, const V& g, const V& b) {
    const V u = hue_u_rg * r + hue_u_rg * g - hue_u_b * b;
    const V w = hue_v * r - hue_v * g + 0.0f * b;
    const V len = Isa::root(u * u + w * w);
    // Grey's lanes (no length) are given 0 at the end; an argument of 0
    // keeps them off the arc cosine's per-lane road meanwhile.
    const V q = pick(len == 0.0f, splat(0.0f), u / len);
    // std::clamp(q, -1, 1).
    const V held = pick(q < -1.0f, splat(-1.0f), pick(1.0f < q, splat(1.0f), q));
    V h = lanes::arc_cosine(held) / turn;
    const V turned = 1.0f - h;
    h = pick(w / len < 0.0f, turned, h);
    const V wrapped = h + 1.0f;
    h = pick(h < 0.0f, wrapped, h);
    const V value = lanes::limit(h * E::max, 0.0f, E::max);
    return pick((len == 0.0f) | ((r == g) & (g == b)), splat(0.0f), value);
}

// The control values (brightness, saturation and hue where needed, then the
// components) of W control pixels; with `derived` false (the curves' values
// come from elsewhere) brightness, saturation and hue are left at 0.
template <class E>
QD_SIMD_INLINE void control_values(const typename E::Setup& s, const V& r, const V& g, const V& b, const V& a,
                                   V (&cv)[7], bool derived = true) {
    using lanes::combinable;
    cv[0] = derived && s.needed[0] ? (combinable(r) + combinable(g) + combinable(b)) / 3.0f : splat(0.0f);
    cv[1] = derived && s.needed[1] ? saturation_value<E>(r, g, b) : splat(0.0f);
    cv[2] = derived && s.needed[2] ? hue_value<E>(r, g, b) : splat(0.0f);
    cv[3] = r;
    cv[4] = g;
    cv[5] = b;
    cv[6] = a;
}

// A curve's value at W control values (E::curve_at lane by lane) in the
// integer instances: the table read between two entries, through `read`, a
// Table_Reader of it.
template <class E, class Reader>
QD_SIMD_INLINE V curve_at(const typename E::Curve_Use& c, const Reader& read, const V& position) {
    static_assert(!E::is_float, "float curves are evaluated a run at a time by their evaluators");
    constexpr std::int64_t n = E::table_entries;
    constexpr float top = static_cast<float>(n - 1);
    const V held = lanes::limit(position, 0.0f, top);
    const VI i = __builtin_convertvector(held, VI);
    const V low = read(i);
    // A stored component is a whole position.
    if (c.whole) return low;
    const V fraction = held - __builtin_convertvector(i, V);
    const VI j = pick_i(i < static_cast<std::int32_t>(n - 1), i + 1, i);
    const V high = read(j);
    const V between = low + (high - low) * fraction;
    return pick(fraction == 0.0f, low, between);
}

// Curve c's values y[i] at the control values x[i], i in 0 .. n - 1 (n a
// multiple of 4): the integer instances' tables, W lanes at a time.
template <class E>
void curve_run(const typename E::Curve_Use& c, const float* x, float* y, std::int64_t n) {
    // Copies, which the stores to y cannot change: the table's reader is
    // set up once for the run.
    const typename E::Curve_Use curve = c;
    const simd::Table_Reader<Isa, E::table_entries> read(curve.table);
    std::int64_t i = 0;
    auto run = [&](bool whole) __attribute__((always_inline)) {
        typename E::Curve_Use use = curve;
        use.whole = whole;
        for (; i + W <= n; i += W) {
            const V v = curve_at<E>(use, read, Isa::load(x + i));
            Isa::store(y + i, v);
        }
    };
    if (curve.whole) run(true);
    else run(false);
    if constexpr (has_narrower)
        if (i < n) narrower::curve_run<E>(c, x + i, y + i, n - i);
}

// The control values of the pixels from .. end - 1 of the row (W at a
// time, end - from a multiple of 4) that the curves read, into
// inputs[source][x - begin] for the wanted sources. Where the control pixels
// of W pixels do not all lie inside the control image, the narrower sets'
// groups of them that do are read, and groups of four that do not are
// given zeros, as the four-lane rows would read them.
template <class E>
void run_inputs(const typename E::Setup& s, const typename E::ParametersIn& in, std::int64_t row, std::int64_t begin,
                std::int64_t from, std::int64_t end, float (*inputs)[E::run_length], const bool (&wanted)[7]) {
    using Layout = typename E::Core::layout;
    const auto* here = in.input.row(row);
    const auto* next = row + 1 < in.input.height ? in.input.row(row + 1) : nullptr;
    const std::int64_t width = in.input.width;
    // A copy the stores cannot change, so that the order's choices are made
    // once, outside the loop.
    const bool reversed = in.reversed;
    std::int64_t x = from;
    for (; x + W <= end; x += W) {
        // A run of float pixels is a page, and the hardware's prefetcher
        // stops at a page's end: the run two ahead (in the next row past
        // this one's end) is fetched, a cache line at a time, while this
        // one is computed.
        constexpr int per_line = 64 / static_cast<int>(sizeof(typename E::Core));
        for (int k = 0; k < W; k += per_line) {
            const std::int64_t at = x + k + 2 * E::run_length;
            if (at < width) __builtin_prefetch(here + at);
            else if (next != nullptr && at - width < width) __builtin_prefetch(next + (at - width));
        }
        V px[4];
        if (!s.simple && s.control_image) {
            const std::int64_t cx = in.input.origin_x + x - in.base_layer.origin_x;
            const std::int64_t cy = in.input.origin_y + row - in.base_layer.origin_y;
            if (cx < 0 || cx + W > in.base_layer.width || cy < 0 || cy >= in.base_layer.height) {
                if constexpr (has_narrower) {
                    narrower::run_inputs<E>(s, in, row, begin, x, x + W, inputs, wanted);
                } else {
                    for (int source = 0; source < 7; ++source)
                        if (wanted[source]) Isa::store(inputs[source] + (x - begin), Isa::zero());
                }
                continue;
            }
            Pixels::split(&in.base_layer.pixel(cx, cy)[0], px, reversed);
        } else {
            Pixels::split(&here[x][0], px, reversed);
        }
        V cv[7];
        control_values<E>(s, px[Layout::red], px[Layout::green], px[Layout::blue], px[Layout::alpha], cv);
        for (int source = 0; source < 7; ++source)
            if (wanted[source]) Isa::store(inputs[source] + (x - begin), cv[source]);
    }
    if constexpr (has_narrower)
        if (x < end) narrower::run_inputs<E>(s, in, row, begin, x, end, inputs, wanted);
}

// Run_Values for the pixels begin .. end - 1 of the row (whole groups of
// four): the control values gathered, then each curve evaluated over them
// (its evaluator sorts many inputs by segment at once) or read from its
// table. Pixels whose control pixels the rows cannot read get values that
// are never used.
template <class E>
void fill_run_values(const typename E::Setup& s, const typename E::ParametersIn& in, std::int64_t begin,
                     std::int64_t end, std::int64_t row, typename E::Run_Values& values) {
    bool wanted[7] = {};
    for (int k = 0; k < 8; ++k)
        if (E::evaluated_in_runs(s, k)) wanted[s.curves[k].source] = true;
    float inputs[7][E::run_length];
    run_inputs<E>(s, in, row, begin, begin, end, inputs, wanted);
    values.begin = begin;
    for (int k = 0; k < 8; ++k) {
        if (!E::evaluated_in_runs(s, k)) continue;
        const typename E::Curve_Use& c = s.curves[k];
        if constexpr (E::is_float) {
            if (c.evaluator != nullptr) {
                c.evaluator->evaluate(inputs[c.source], values.value[k], end - begin);
            } else {
                // A record without prepared evaluators: each value on its own.
                for (std::int64_t i = 0; i < end - begin; ++i)
                    values.value[k][i] = E::curve_at(c, inputs[c.source][i]);
            }
        } else {
            curve_run<E>(c, inputs[c.source], values.value[k], end - begin);
        }
    }
}

// The post blur's colour and weight of W pixels, as pixel() writes them; y
// is the post-blur curve's value at their control values.
template <class E>
QD_SIMD_INLINE void post_blur(const typename E::Setup& s, const typename E::ParametersIn& in, std::int64_t x,
                              std::int64_t row, bool reversed, const V& y, const VI& no_hue, const V& A,
                              const V& R, const V& G, const V& B) {
    using Layout = typename E::Core::layout;
    constexpr float max = E::max;
    const typename E::Curve_Use& c = s.curves[7];
    // std::fabs of every lane: the sign bit cleared.
    const V magnitude = reinterpret_cast<V>(reinterpret_cast<VI>(y) & 0x7fffffff);
    V weight = lanes::limit(magnitude, 0.0f, 1.0f);
    if (c.source == 2) weight = pick(no_hue, splat(0.0f), weight);
    V px[4];
    VI stored{};
    if constexpr (E::is_float) {
        weight = pick(weight < E::least_weight, splat(0.0f), weight);
        px[Layout::alpha] = blurrable<E>(A * weight);
        px[Layout::red] = blurrable<E>(R * weight);
        px[Layout::green] = blurrable<E>(G * weight);
        px[Layout::blue] = blurrable<E>(B * weight);
    } else {
        stored = __builtin_convertvector(weight * max, VI);
        const V w = __builtin_convertvector(stored, V) / max;
        // E::weighted() of every lane.
        auto weighted = [&w](const V& v) {
            const V level =
                __builtin_convertvector(__builtin_convertvector(lanes::limit(v + 0.5f, 0.0f, max), VI), V);
            const V z = level * w - 0.5f;
            const V t = __builtin_convertvector(__builtin_convertvector(z, VI), V);
            const V up = t + 1.0f;
            return pick(t < z, up, t);
        };
        px[Layout::alpha] = weighted(A);
        px[Layout::red] = weighted(R);
        px[Layout::green] = weighted(G);
        px[Layout::blue] = weighted(B);
    }
    store_weights(&in.blur_mask.pixel(x, row), weight, stored);
    Pixels::join(px, &in.blur_colour.pixel(x, row)[0], reversed);
}

// The control pixels of pixels x .. x + W - 1 of the row (their own, or
// the control image's); false when they do not all lie inside the control
// image. Simple: no control image.
template <class E, bool Simple>
QD_SIMD_INLINE bool control_pixels(const typename E::Setup& s, const typename E::ParametersIn& in, std::int64_t x,
                                   std::int64_t row, bool reversed, V (&cp)[4]) {
    if (!Simple && s.control_image) {
        const std::int64_t cx = in.input.origin_x + x - in.base_layer.origin_x;
        const std::int64_t cy = in.input.origin_y + row - in.base_layer.origin_y;
        if (cx < 0 || cx + W > in.base_layer.width || cy < 0 || cy >= in.base_layer.height) return false;
        Pixels::split(&in.base_layer.pixel(cx, cy)[0], cp, reversed);
    } else {
        Pixels::split(&in.input.row(row)[x][0], cp, reversed);
    }
    return true;
}

// What the passes over the pixels of a run keep for the next: the
// components so far and the lanes whose control pixels are grey, at
// x - values->begin.
template <class E>
struct Run_State {
    float a[E::run_length], r[E::run_length], g[E::run_length], b[E::run_length];
    std::int32_t no_hue[E::run_length];
};

// Curve k's value at the control values of the pixels at `at` .. at + W - 1
// of the run: read from the run's values.
template <class E>
QD_SIMD_INLINE V curve_value(const typename E::Run_Values& values, std::int64_t at, int k) {
    return Isa::load(values.value[k] + at);
}

// The lanes of a run's state at `at`.
QD_SIMD_INLINE V state_lanes(const float* state, std::int64_t at) { return Isa::load(state + at); }
QD_SIMD_INLINE VI state_mask(const std::int32_t* state, std::int64_t at) {
    VI v;
    std::memcpy(&v, state + at, sizeof v);
    return v;
}

// The pixels x .. x + W - 1 of the row in the normal view, in three passes
// over a run: first the component curves and the hue, then the saturation,
// then the brightness, the post blur, the mix and the output. Short passes
// of independent vectors keep the processor busy where one long chain of
// dependent steps per vector would wait on its divisions and square roots.
// The first pass returns false (nothing kept) when the control pixels do
// not all lie inside the control image. Simple: no control image and no
// post blur, known for the whole row, so that its checks fall away.
template <class E, bool Simple>
QD_SIMD_INLINE bool colour_pass(const typename E::Setup& s, const typename E::ParametersIn& in, std::int64_t x,
                                std::int64_t row, bool reversed, const typename E::Run_Values& values,
                                Run_State<E>& state, std::int64_t at) {
    using Layout = typename E::Core::layout;
    using lanes::combinable;
    using lanes::finite;
    using lanes::limit;
    constexpr float max = E::max;
    V cp[4];
    if (!control_pixels<E, Simple>(s, in, x, row, reversed, cp)) return false;
    V px[4];
    if (!Simple && s.control_image) Pixels::split(&in.input.row(row)[x][0], px, reversed);
    else for (int c = 0; c < 4; ++c) px[c] = cp[c];
    V A = px[Layout::alpha], R = px[Layout::red], G = px[Layout::green], B = px[Layout::blue];
    VI no_hue = {};
    if (s.needed[2]) no_hue = (cp[Layout::red] == cp[Layout::green]) & (cp[Layout::green] == cp[Layout::blue]);
    std::memcpy(state.no_hue + at, &no_hue, sizeof no_hue);

    // The lanes curve k changes and its value there.
    auto value = [&](int k, V& v, VI& applies) __attribute__((always_inline)) {
        const typename E::Curve_Use& c = s.curves[k];
        if (!c.active) return false;
        applies = c.source == 2 ? ~no_hue : VI{} - 1;
        v = finite(curve_value<E>(values, at, k) * c.factor);
        return true;
    };
    V v;
    VI on;
    if (value(6, v, on)) A = pick(on, limit(change<E>(A, v, s.curves[6].add), 0.0f, max), A);
    if (value(5, v, on)) B = pick(on, finite(change<E>(B, v, s.curves[5].add)), B);
    if (value(4, v, on)) G = pick(on, finite(change<E>(G, v, s.curves[4].add)), G);
    if (value(3, v, on)) R = pick(on, finite(change<E>(R, v, s.curves[3].add)), R);

    if (value(2, v, on)) {
        const V Rh = combinable(R), Gh = combinable(G), Bh = combinable(B);
        const V u = hue_u_rg * Rh + hue_u_rg * Gh - hue_u_b * Bh;
        const V w = hue_v * Rh - hue_v * Gh;
        const V angle = v * turn;
        V c, sn;
        lanes::sine_cosine(angle, sn, c);
        const V P = u * c - w * sn;
        const V Q = w * c + u * sn;
        const V grey = (Rh + Gh + Bh) * grey_axis * grey_axis;
        const V R2 = limit(grey + hue_u_rg * P + hue_v * Q, 0.0f, finite_float_max);
        const V G2 = limit(grey + hue_u_rg * P - hue_v * Q, 0.0f, finite_float_max);
        const V B2 = limit(grey - hue_u_b * P, 0.0f, finite_float_max);
        R = pick(on, R2, R);
        G = pick(on, G2, G);
        B = pick(on, B2, B);
    }
    Isa::store(state.a + at, A);
    Isa::store(state.r + at, R);
    Isa::store(state.g + at, G);
    Isa::store(state.b + at, B);
    return true;
}

template <class E>
QD_SIMD_INLINE void saturation_pass(const typename E::Setup& s, const typename E::Run_Values& values,
                                    Run_State<E>& state, std::int64_t at) {
    using lanes::combinable;
    using lanes::finite;
    const typename E::Curve_Use& saturation = s.curves[1];
    V R = state_lanes(state.r, at), G = state_lanes(state.g, at), B = state_lanes(state.b, at);
    const VI coloured = ~((R == G) & (G == B));
    const V Rs = combinable(R), Gs = combinable(G), Bs = combinable(B);
    const V luma = 0.2126f * Rs + 0.7152f * Gs + 0.0722f * Bs;
    V dr = Rs - luma, dg = Gs - luma, db = Bs - luma;
    const V len = Isa::root(dr * dr + dg * dg + db * db); // correctly rounded, as std::sqrt
    const VI long_enough = len > 0.0f;
    dr = pick(long_enough, dr / len, dr);
    dg = pick(long_enough, dg / len, dg);
    db = pick(long_enough, db / len, db);
    const V mn = Isa::at_most(Isa::at_most(dr, dg), db);
    const VI cond = coloured & (luma != 0.0f) & (mn < 0.0f);
    if (!Isa::any(cond)) return;
    VI on = VI{} - 1;
    if (saturation.source == 2) on = ~state_mask(state.no_hue, at);
    const V v = finite(curve_value<E>(values, at, 1) * saturation.factor);
    const V sat = len * (mn / -luma);
    const V changed = lanes::limit(saturation.add ? sat + v : sat * (1.0f + v), 0.0f, 1.0f);
    const V f = finite(-luma / mn) * changed;
    const VI take = cond & on;
    R = pick(take, finite(luma + dr * f), R);
    G = pick(take, finite(luma + dg * f), G);
    B = pick(take, finite(luma + db * f), B);
    Isa::store(state.r + at, R);
    Isa::store(state.g + at, G);
    Isa::store(state.b + at, B);
}

template <class E, bool Simple>
QD_SIMD_INLINE void output_pass(const typename E::Setup& s, const typename E::ParametersIn& in, std::int64_t x,
                                std::int64_t row, bool reversed, const typename E::Run_Values& values,
                                const Run_State<E>& state, std::int64_t at) {
    using Layout = typename E::Core::layout;
    using lanes::combinable;
    using lanes::finite;
    using lanes::limit;
    constexpr float max = E::max;
    V A = state_lanes(state.a, at), R = state_lanes(state.r, at), G = state_lanes(state.g, at),
      B = state_lanes(state.b, at);
    const VI no_hue = state_mask(state.no_hue, at);

    const typename E::Curve_Use& brightness = s.curves[0];
    if (brightness.active) {
        const VI on = brightness.source == 2 ? ~no_hue : VI{} - 1;
        const V v = finite(curve_value<E>(values, at, 0) * brightness.factor);
        const V m = (combinable(R) + combinable(G) + combinable(B)) / 3.0f;
        const V changed = finite(change<E>(m, v, brightness.add));
        const V f = finite(pick(m != 0.0f, changed / m, changed));
        R = pick(on, finite(R * f), R);
        G = pick(on, finite(G * f), G);
        B = pick(on, finite(B * f), B);
    }

    if (!Simple && s.post_blur) {
        if constexpr (E::is_float) {
            A = combinable(A);
            R = combinable(R);
            G = combinable(G);
            B = combinable(B);
        }
        post_blur<E>(s, in, x, row, reversed, curve_value<E>(values, at, 7), no_hue, A, R, G, B);
    }

    V px[4];
    if (s.mix) {
        Pixels::split(&in.input.row(row)[x][0], px, reversed);
        const V src_a = px[Layout::alpha], src_r = px[Layout::red], src_g = px[Layout::green],
                src_b = px[Layout::blue];
        const float t = s.master;
        A = src_a + finite(A - src_a) * t;
        R = src_r + finite(R - src_r) * t;
        G = src_g + finite(G - src_g) * t;
        B = src_b + finite(B - src_b) * t;
    }
    if (E::is_float && s.mix) {
        A = limit(A, 0.0f, max);
        R = limit(R, 0.0f, max);
        G = limit(G, 0.0f, max);
        B = limit(B, 0.0f, max);
    }
    if constexpr (!E::is_float) {
        // The clamp to 0..max before packing changes nothing that packing's
        // own clamp does not (a value below 0 or no number packs to 0, one
        // above max to max), so it is left out.
        A = limit(A + 0.5f, 0.0f, max);
        R = limit(R + 0.5f, 0.0f, max);
        G = limit(G + 0.5f, 0.0f, max);
        B = limit(B + 0.5f, 0.0f, max);
    }
    px[Layout::alpha] = A;
    px[Layout::red] = R;
    px[Layout::green] = G;
    px[Layout::blue] = B;
    Pixels::join(px, &in.output.row(row)[x][0], reversed);
}

// The pixels begin .. end - 1 of the row (a multiple of W, inside one run)
// in the normal view, pass by pass. Groups whose control pixels are not all
// inside the control image go pixel by pixel.
template <class E, bool Simple>
QD_SIMD_INLINE void pixel_passes(const typename E::Setup& s, const typename E::ParametersIn& in, std::int64_t row,
                                 std::int64_t begin, std::int64_t end, const typename E::Run_Values& values,
                                 Run_State<E>& state) {
    const std::int64_t base = values.begin;
    const bool reversed = in.reversed; // see run_inputs
    bool kept[E::run_length / W];
    for (std::int64_t x = begin; x < end; x += W)
        kept[(x - begin) / W] = colour_pass<E, Simple>(s, in, x, row, reversed, values, state, x - base);
    if (s.curves[1].active)
        for (std::int64_t x = begin; x < end; x += W)
            if (Simple || kept[(x - begin) / W]) saturation_pass<E>(s, values, state, x - base);
    for (std::int64_t x = begin; x < end; x += W) {
        if (Simple || kept[(x - begin) / W]) output_pass<E, Simple>(s, in, x, row, reversed, values, state, x - base);
        else E::pixels(s, in, x, x + W, row);
    }
}

// The pixels from .. whole - 1 of the row in the normal view (whole - from
// a multiple of 4): whole vectors of W here, then the narrower sets'. The
// run's values are filled where a run begins, to `whole`.
template <class E>
void pixel_groups(const typename E::Setup& setup, const typename E::ParametersIn& in, std::int64_t row,
                  std::int64_t from, std::int64_t whole, typename E::Run_Values& values) {
    const std::int64_t end = from + (whole - from) / W * W;
    {
        Run_State<E> state;
        for (std::int64_t x = from; x < end;) {
            const std::int64_t run = x - x % E::run_length;
            if (x == run) fill_run_values<E>(setup, in, x, std::min(whole, x + E::run_length), row, values);
            const std::int64_t stop = std::min(end, run + E::run_length);
            if (setup.simple) pixel_passes<E, true>(setup, in, row, x, stop, values, state);
            else pixel_passes<E, false>(setup, in, row, x, stop, values, state);
            x = stop;
        }
    }
    if constexpr (has_narrower)
        if (end < whole) narrower::pixel_groups<E>(setup, in, row, end, whole, values);
}
