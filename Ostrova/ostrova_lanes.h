// The pixels of Ostrova's normal view, W at a time: included once per
// instruction set by Ostrova/ostrova_kernel.h, inside a namespace that
// defines V and VI (W floats and W 32-bit integers), W (4 or 8), root(V) (the
// lanes' square roots), sine_cosine(x, sine, cosine) (simd::sincos4's
// operations on W lanes), any_lane(VI), join(parts) (W lanes from W / 4
// groups of four), part(v, g) (the four lanes from 4 g on), splat(x), and
// at_least(v, low) and at_most(v, high) (v > low ? v : low and
// v < high ? v : high, as the max and min instructions compute them). No
// include guard: each inclusion is its own copy.
//
// E is the engine of one component type. Every lane computes what
// E::pixel<true> (or, with the post blur, pixel<false>) computes for its
// pixel, operation for operation: vector operations are the IEEE operations
// of their lanes, and what has no vector form runs per lane, so the results
// are bit for bit those of the one-pixel code on every width. The pixels are
// read and written four at a time by the engine's own four-lane loads and
// stores, and joined into vectors of W lanes in between.

inline constexpr int groups = W / 4;

QD_SIMD_INLINE V pick(const VI& mask, const V& a, const V& b) { return mask ? a : b; }
QD_SIMD_INLINE VI pick_i(const VI& mask, const VI& a, const VI& b) { return mask ? a : b; }
// The engine's limit() of every lane (a NaN lands on low).
QD_SIMD_INLINE V limit(const V& v, const V& low, const V& high) { return at_most(at_least(v, low), high); }

template <class E>
QD_SIMD_INLINE V finite(const V& v) {
    return limit(v, splat(-finite_float_max), splat(finite_float_max));
}
template <class E>
QD_SIMD_INLINE V combinable(const V& v) {
    return limit(v, splat(-E::combine_limit), splat(E::combine_limit));
}
template <class E>
QD_SIMD_INLINE V blurrable(const V& v) {
    return limit(v, splat(-E::blur_limit), splat(E::blur_limit));
}
template <class E>
QD_SIMD_INLINE V change(const V& component, const V& v, bool add) {
    return add ? component + v * E::max : component * (1.0f + v);
}

// The control values (brightness, saturation and hue where needed, then the
// components) of W control pixels.
template <class E>
QD_SIMD_INLINE void control_values(const typename E::Setup& s, const V& r, const V& g, const V& b, const V& a,
                                   V (&cv)[7]) {
    if (s.needed[0]) cv[0] = (combinable<E>(r) + combinable<E>(g) + combinable<E>(b)) / 3.0f;
    if (s.needed[1] || s.needed[2]) {
        // Lane by lane through copies: a lane of a vector itself would keep
        // the vectors in memory for the whole caller.
        float red[W], green[W], blue[W], alpha[W];
        std::memcpy(red, &r, sizeof red);
        std::memcpy(green, &g, sizeof green);
        std::memcpy(blue, &b, sizeof blue);
        std::memcpy(alpha, &a, sizeof alpha);
        float values[W];
        V v;
        const auto control = [&](std::uint32_t channel) {
            for (int l = 0; l < W; ++l)
                values[l] =
                    E::limit(channel_value(channel, red[l], green[l], blue[l], alpha[l], 1.0f) * E::max, 0.0f, E::max);
        };
        if (s.needed[1]) {
            control(1);
            std::memcpy(&v, values, sizeof v);
            cv[1] = v;
        }
        if (s.needed[2]) {
            control(2);
            std::memcpy(&v, values, sizeof v);
            cv[2] = pick((r == g) & (g == b), splat(0.0f), v);
        }
    }
    cv[3] = r;
    cv[4] = g;
    cv[5] = b;
    cv[6] = a;
}

// A curve's value at W control values (E::curve_at lane by lane): the
// integer instances' table read between two entries, or for floats the
// prepared evaluator or the curve itself.
template <class E>
QD_SIMD_INLINE V curve_at(const typename E::Curve_Use& c, const V& position) {
    V out;
    if constexpr (E::is_float) {
        if (c.evaluator != nullptr) {
            float x[W], y[W];
            std::memcpy(x, &position, sizeof x);
            c.evaluator->evaluate(x, y, W);
            std::memcpy(&out, y, sizeof y);
        } else {
            for (int l = 0; l < W; ++l) out[l] = evaluate_curve(c.nodes, c.count, position[l], 0.0f);
        }
    } else {
        constexpr float top = static_cast<float>(E::table_entries - 1);
        const V held = limit(position, splat(0.0f), splat(top));
        const VI i = __builtin_convertvector(held, VI);
        const float* t = c.table;
        V low;
        for (int l = 0; l < W; ++l) low[l] = t[i[l]];
        // A stored component is a whole position.
        if (c.whole) return low;
        const V fraction = held - __builtin_convertvector(i, V);
        const VI j = pick_i(i < static_cast<std::int32_t>(E::table_entries - 1), i + 1, i);
        V high;
        for (int l = 0; l < W; ++l) high[l] = t[j[l]];
        out = pick(fraction == 0.0f, low, low + (high - low) * fraction);
    }
    return out;
}

// The post blur's colour and weight of W pixels, as pixel() writes them; y
// is the post-blur curve's value at their control values.
template <class E, bool Reversed>
QD_SIMD_INLINE void post_blur(const typename E::Setup& s, const typename E::ParametersIn& in, std::int64_t x,
                              std::int64_t row, const V& y, const VI& no_hue, const V& A, const V& R, const V& G,
                              const V& B) {
    using T = typename Pixel_Traits<typename E::Core>::component_type;
    using Layout = typename E::Core::layout;
    constexpr float max = E::max;
    constexpr int chunks = 16 / simd::per_chunk<T>;
    constexpr int per = simd::per_chunk<T> / 4;
    const typename E::Curve_Use& c = s.curves[7];
    // std::fabs of every lane: the sign bit cleared.
    const V magnitude = reinterpret_cast<V>(reinterpret_cast<VI>(y) & 0x7fffffff);
    V weight = limit(magnitude, splat(0.0f), splat(1.0f));
    if (c.source == 2) weight = pick(no_hue, splat(0.0f), weight);
    V px[4];
    T* mask = &in.blur_mask.pixel(x, row);
    if constexpr (E::is_float) {
        weight = pick(weight < E::least_weight, splat(0.0f), weight);
        px[Layout::alpha] = blurrable<E>(A * weight);
        px[Layout::red] = blurrable<E>(R * weight);
        px[Layout::green] = blurrable<E>(G * weight);
        px[Layout::blue] = blurrable<E>(B * weight);
        for (int l = 0; l < W; ++l) mask[l] = weight[l];
    } else {
        const VI stored = __builtin_convertvector(weight * max, VI);
        const V w = __builtin_convertvector(stored, V) / max;
        // E::weighted() of every lane.
        auto weighted = [&w](const V& v) {
            const V level =
                __builtin_convertvector(__builtin_convertvector(limit(v + 0.5f, splat(0.0f), splat(max)), VI), V);
            const V z = level * w - 0.5f;
            const V t = __builtin_convertvector(__builtin_convertvector(z, VI), V);
            return pick(t < z, t + 1.0f, t);
        };
        px[Layout::alpha] = weighted(A);
        px[Layout::red] = weighted(R);
        px[Layout::green] = weighted(G);
        px[Layout::blue] = weighted(B);
        for (int l = 0; l < W; ++l) mask[l] = static_cast<T>(stored[l]);
    }
    T* colour = &in.blur_colour.pixel(x, row)[0];
    for (int g = 0; g < groups; ++g) {
        simd::F4 four[4] = {part(px[0], g), part(px[1], g), part(px[2], g), part(px[3], g)};
        if constexpr (Reversed) E::reverse(four);
        E::transpose(four);
        for (int k = 0; k < chunks; ++k) simd::narrow(colour + 16 * g + k * simd::per_chunk<T>, four + k * per);
    }
}

// Pixels x .. x + W - 1 of the row in the normal view; false (nothing
// written) when their control pixels do not all lie inside the control
// image. Simple: no control image and no post blur. With `values` (floats)
// the curves' values come from there.
template <class E, bool Simple, bool Reversed>
QD_SIMD_INLINE bool pixels(const typename E::Setup& s, const typename E::ParametersIn& in, std::int64_t x,
                           std::int64_t row, const typename E::Run_Values* values) {
    using T = typename Pixel_Traits<typename E::Core>::component_type;
    using Layout = typename E::Core::layout;
    constexpr float max = E::max;
    constexpr int chunks = 16 / simd::per_chunk<T>;
    constexpr int per = simd::per_chunk<T> / 4;
    T* to = &in.output.row(row)[x][0];
    V px[4];
    V r, g, b, a;
    if constexpr (groups == 1) {
        if (!E::template load_four<Simple, Reversed>(s, in, x, row, px, r, g, b, a)) return false;
    } else {
        // Set here for the compilers, which cannot see the loads fill them.
        simd::F4 four[groups][4] = {}, r4[groups], g4[groups], b4[groups], a4[groups];
        for (int k = 0; k < groups; ++k)
            if (!E::template load_four<Simple, Reversed>(s, in, x + 4 * k, row, four[k], r4[k], g4[k], b4[k], a4[k]))
                return false;
        for (int c = 0; c < 4; ++c) {
            simd::F4 lanes[groups];
            for (int k = 0; k < groups; ++k) lanes[k] = four[k][c];
            px[c] = join(lanes);
        }
        r = join(r4);
        g = join(g4);
        b = join(b4);
        a = join(a4);
    }
    const V src_a = px[Layout::alpha], src_r = px[Layout::red], src_g = px[Layout::green], src_b = px[Layout::blue];
    V A = src_a, R = src_r, G = src_g, B = src_b;

    V cv[7] = {};
    VI no_hue = {};
    if (s.needed[2]) no_hue = (r == g) & (g == b);
    if (values == nullptr) control_values<E>(s, r, g, b, a, cv);

    // Curve k's value at the pixels' control values.
    auto curve_value = [&](int k) __attribute__((always_inline)) {
        const typename E::Curve_Use& c = s.curves[k];
        if (values != nullptr) {
            V v;
            simd::load_to(v, values->value[k] + (x - values->begin));
            return v;
        }
        return curve_at<E>(c, cv[c.source]);
    };
    // The lanes curve k changes (all ones or none unless based on hue) and
    // its value there.
    auto value = [&](int k, V& v, VI& applies) __attribute__((always_inline)) {
        const typename E::Curve_Use& c = s.curves[k];
        if (!c.active) return false;
        applies = c.source == 2 ? ~no_hue : VI{} - 1;
        v = finite<E>(curve_value(k) * c.factor);
        return true;
    };

    V v;
    VI on;
    if (value(6, v, on)) A = pick(on, limit(change<E>(A, v, s.curves[6].add), splat(0.0f), splat(max)), A);
    if (value(5, v, on)) B = pick(on, finite<E>(change<E>(B, v, s.curves[5].add)), B);
    if (value(4, v, on)) G = pick(on, finite<E>(change<E>(G, v, s.curves[4].add)), G);
    if (value(3, v, on)) R = pick(on, finite<E>(change<E>(R, v, s.curves[3].add)), R);

    if (value(2, v, on)) {
        const V Rh = combinable<E>(R), Gh = combinable<E>(G), Bh = combinable<E>(B);
        const V u = 0.408248f * Rh + 0.408248f * Gh - 0.816496f * Bh;
        const V w = 0.707107f * Rh - 0.707107f * Gh;
        const V angle = v * 6.2831855f;
        V c, sn;
        sine_cosine(angle, sn, c);
        const V P = u * c - w * sn;
        const V Q = w * c + u * sn;
        const V grey = (Rh + Gh + Bh) * 0.57735026f * 0.57735026f;
        const V zero = splat(0.0f), top = splat(finite_float_max);
        const V R2 = limit(grey + 0.408248f * P + 0.707107f * Q, zero, top);
        const V G2 = limit(grey + 0.408248f * P - 0.707107f * Q, zero, top);
        const V B2 = limit(grey - 0.816496f * P, zero, top);
        R = pick(on, R2, R);
        G = pick(on, G2, G);
        B = pick(on, B2, B);
    }

    const typename E::Curve_Use& saturation = s.curves[1];
    if (saturation.active) {
        const VI coloured = ~((R == G) & (G == B));
        const V Rs = combinable<E>(R), Gs = combinable<E>(G), Bs = combinable<E>(B);
        const V luma = 0.2126f * Rs + 0.7152f * Gs + 0.0722f * Bs;
        V dr = Rs - luma, dg = Gs - luma, db = Bs - luma;
        const V len = root(dr * dr + dg * dg + db * db); // correctly rounded, as std::sqrt
        const VI long_enough = len > 0.0f;
        dr = pick(long_enough, dr / len, dr);
        dg = pick(long_enough, dg / len, dg);
        db = pick(long_enough, db / len, db);
        const V mn = at_most(at_most(dr, dg), db);
        const VI cond = coloured & (luma != 0.0f) & (mn < 0.0f);
        if (any_lane(cond)) {
            value(1, v, on);
            const V sat = len * (mn / -luma);
            const V changed = limit(saturation.add ? sat + v : sat * (1.0f + v), splat(0.0f), splat(1.0f));
            const V f = finite<E>(-luma / mn) * changed;
            const VI take = cond & on;
            R = pick(take, finite<E>(luma + dr * f), R);
            G = pick(take, finite<E>(luma + dg * f), G);
            B = pick(take, finite<E>(luma + db * f), B);
        }
    }

    if (value(0, v, on)) {
        const V m = (combinable<E>(R) + combinable<E>(G) + combinable<E>(B)) / 3.0f;
        const V changed = finite<E>(change<E>(m, v, s.curves[0].add));
        const V f = finite<E>(pick(m != 0.0f, changed / m, changed));
        R = pick(on, finite<E>(R * f), R);
        G = pick(on, finite<E>(G * f), G);
        B = pick(on, finite<E>(B * f), B);
    }

    if (!Simple && s.post_blur) {
        if constexpr (E::is_float) {
            A = combinable<E>(A);
            R = combinable<E>(R);
            G = combinable<E>(G);
            B = combinable<E>(B);
        }
        post_blur<E, Reversed>(s, in, x, row, curve_value(7), no_hue, A, R, G, B);
    }

    if (s.mix) {
        const float t = s.master;
        A = src_a + finite<E>(A - src_a) * t;
        R = src_r + finite<E>(R - src_r) * t;
        G = src_g + finite<E>(G - src_g) * t;
        B = src_b + finite<E>(B - src_b) * t;
    }
    if (E::is_float && s.mix) {
        A = limit(A, splat(0.0f), splat(max));
        R = limit(R, splat(0.0f), splat(max));
        G = limit(G, splat(0.0f), splat(max));
        B = limit(B, splat(0.0f), splat(max));
    }
    if constexpr (!E::is_float) {
        // The clamp to 0..max before packing changes nothing that packing's
        // own clamp does not (a value below 0 or no number packs to 0, one
        // above max to max), so it is left out.
        A = limit(A + 0.5f, splat(0.0f), splat(max));
        R = limit(R + 0.5f, splat(0.0f), splat(max));
        G = limit(G + 0.5f, splat(0.0f), splat(max));
        B = limit(B + 0.5f, splat(0.0f), splat(max));
    }
    px[Layout::alpha] = A;
    px[Layout::red] = R;
    px[Layout::green] = G;
    px[Layout::blue] = B;
    if constexpr (groups == 1) {
        if constexpr (Reversed) E::reverse(px);
        E::transpose(px);
        for (int c = 0; c < chunks; ++c) simd::narrow(to + c * simd::per_chunk<T>, px + c * per);
    } else {
        for (int k = 0; k < groups; ++k) {
            simd::F4 four[4] = {part(px[0], k), part(px[1], k), part(px[2], k), part(px[3], k)};
            if constexpr (Reversed) E::reverse(four);
            E::transpose(four);
            for (int c = 0; c < chunks; ++c) simd::narrow(to + 16 * k + c * simd::per_chunk<T>, four + c * per);
        }
    }
    return true;
}
