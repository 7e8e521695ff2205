// The colour-wide steps of Kelvaro's runs (brightness, saturation, hue) on
// arrays of red, green and blue, Isa::W lanes at a time: those of the 8 and
// 16-bit runs on the curve tables, those of the float runs on the prepared
// evaluators. Included once per instruction set by kernels/isa/copies.h
// (Kelvaro/kelvaro_runs.h), after the runs they read their tables with
// (Kelvaro/kelvaro_runs_engine.h); each lane computes, operation for
// operation, what the kernel's one-pixel steps compute, so every instruction
// set gives the same bits. The arc cosines, sines and cosines run on the
// shared run functions in between.
//
// No include guard: meant to be included more than once.

#include "Kelvaro/kelvaro_runs_engine.h"

using M = decltype(V{} < V{});

QD_SIMD_INLINE V splat(float x) { return Isa::splat(x); }
QD_SIMD_INLINE V at(const float* run, std::int64_t i) { return Isa::load(run + i); }
QD_SIMD_INLINE void put(float* run, std::int64_t i, V v) { Isa::store(run + i, v); }
// std::min's rule: b when b < a, else a.
QD_SIMD_INLINE V smaller(V a, V b) { return b < a ? b : a; }

// The components at a new hue: length times sine and cosine turned back
// into red, green and blue around the grey of (gr, gg, gb), negatives held
// at 0.
QD_SIMD_INLINE void rotated_components(V len, V sine, V cosine, V gr, V gg, V gb, V& nr, V& ng, V& nb) {
    const V zero = splat(0.0f);
    const V s4 = len * sine, c4 = len * cosine;
    const V grey = ((gr + gg) + gb) * grey_axis * grey_axis;
    nr = hue_v * s4 + (hue_u_rg * c4 + grey);
    ng = (hue_u_rg * c4 + grey) - hue_v * s4;
    nb = -hue_u_b * c4 + grey;
    nr = nr < 0.0f ? zero : nr;
    ng = ng < 0.0f ? zero : ng;
    nb = nb < 0.0f ? zero : nb;
}

inline void brighten_vectors(float* R, float* G, float* B, std::int64_t n, const float* table,
                             std::int64_t entries, float max) {
    alignas(64) float f[colour_run_capacity];
    // Set in full, as rotate_hue_vectors' positions are.
    alignas(64) float mean[colour_run_capacity] = {};
    for (std::int64_t i = 0; i < n; i += W)
        put(mean, i, lanes::limit(((at(R, i) + at(G, i)) + at(B, i)) / 3.0f, 0.0f, max));
    lookup_run(table, mean, f, n, entries);
    for (std::int64_t i = 0; i < n; i += W) {
        const V mc = at(mean, i);
        V fv = at(f, i);
        fv = mc != 0.0f ? fv / mc : fv;
        put(R, i, at(R, i) * fv);
        put(G, i, at(G, i) * fv);
        put(B, i, at(B, i) * fv);
    }
}

inline void saturate_vectors(float* R, float* G, float* B, std::int64_t n, const float* table,
                             std::int64_t entries, float max) {
    alignas(64) float mean[colour_run_capacity], dr[colour_run_capacity], dg[colour_run_capacity],
        db[colour_run_capacity], least[colour_run_capacity], s[colour_run_capacity];
    // Set in full, as rotate_hue_vectors' are.
    alignas(64) float position[colour_run_capacity] = {};
    for (std::int64_t i = 0; i < n; i += W) {
        const V r = at(R, i), g = at(G, i), b = at(B, i);
        const V m = ((r + g) + b) / 3.0f;
        V dR = r - m;
        V dG = g - m;
        V dB = b - m;
        const V len = Isa::root(dB * dB + (dG * dG + dR * dR));
        const M some = len > 0.0f;
        dR = some ? dR / len : dR;
        dG = some ? dG / len : dG;
        dB = some ? dB / len : dB;
        const V mn = smaller(dB, smaller(dG, dR));
        const V t = len * (mn / (-m));
        put(mean, i, m);
        put(dr, i, dR);
        put(dg, i, dG);
        put(db, i, dB);
        put(least, i, mn);
        put(position, i, lanes::limit(t, 0.0f, 1.0f) * max);
    }
    lookup_run(table, position, s, n, entries);
    for (std::int64_t i = 0; i < n; i += W) {
        const V r = at(R, i), g = at(G, i), b = at(B, i);
        const V m = at(mean, i), mn = at(least, i);
        const V k = ((-m) / mn) * at(s, i);
        const M change = ((r != g) | (g != b)) & (m != 0.0f) & (mn < 0.0f);
        put(R, i, change ? at(dr, i) * k + m : r);
        put(G, i, change ? at(dg, i) * k + m : g);
        put(B, i, change ? at(db, i) * k + m : b);
    }
}

inline void rotate_hue_vectors(float* R, float* G, float* B, std::int64_t n, const float* table,
                               std::int64_t entries, float max) {
    alignas(64) float length[colour_run_capacity], cosine[colour_run_capacity], turn[colour_run_capacity],
        su[colour_run_capacity], cv[colour_run_capacity], to[colour_run_capacity];
    // Set in full: GCC 11 and 12 cannot always tell that the loop below
    // fills every position the lookup reads.
    alignas(64) float position[colour_run_capacity] = {};
    const V zero = splat(0.0f);
    for (std::int64_t i = 0; i < n; i += W) {
        const V r = at(R, i), g = at(G, i), b = at(B, i);
        const V u0 = (hue_u_rg * g + hue_u_rg * r) - hue_u_b * b;
        const V v0 = hue_v * r - hue_v * g;
        const V l2 = u0 * u0 + v0 * v0;
        const M some = l2 != 0.0f;
        const V len = some ? Isa::root(l2) : zero;
        put(length, i, len);
        put(cosine, i, lanes::limit(some ? u0 / len : u0, -1.0f, 1.0f));
        put(turn, i, some ? v0 / len : v0); // the sine, until the turn replaces it
    }
    simd::acos_run(cosine, cosine, n);
    for (std::int64_t i = 0; i < n; i += W) {
        V h = at(cosine, i) / qd::turn;
        h = at(turn, i) < 0.0f ? 1.0f - h : h;
        h = h < 0.0f ? h + 1.0f : h;
        h = Isa::at_most(h, splat(1.0f));
        put(turn, i, h);
        put(position, i, max * h);
    }
    lookup_run(table, position, to, n, entries);
    for (std::int64_t i = 0; i < n; i += W) {
        const V h = at(turn, i);
        put(to, i, ((at(to, i) - h) + h) * qd::turn); // the angle
    }
    simd::sincos_run(to, su, cv, n);
    for (std::int64_t i = 0; i < n; i += W) {
        const V r = at(R, i), g = at(G, i), b = at(B, i);
        V nr, ng, nb;
        rotated_components(at(length, i), at(su, i), at(cv, i), r, g, b, nr, ng, nb);
        const M change = (r != g) | (g != b);
        put(R, i, change ? nr : r);
        put(G, i, change ? ng : g);
        put(B, i, change ? nb : b);
    }
}

// The steps over runs of a multiple of eight lanes, at most
// colour_run_capacity: the whole vectors here, the lanes after them (eight
// of the sixteen-lane copy) on the narrower copy.
[[gnu::noinline]]
inline void brighten_run(float* R, float* G, float* B, std::int64_t n, const float* table, std::int64_t entries,
                         float max) {
    note_copy();
    const std::int64_t whole = n / W * W;
    if (whole > 0) brighten_vectors(R, G, B, whole, table, entries, max);
    if (whole < n) narrower::brighten_run(R + whole, G + whole, B + whole, n - whole, table, entries, max);
}
[[gnu::noinline]]
inline void saturate_run(float* R, float* G, float* B, std::int64_t n, const float* table, std::int64_t entries,
                         float max) {
    note_copy();
    const std::int64_t whole = n / W * W;
    if (whole > 0) saturate_vectors(R, G, B, whole, table, entries, max);
    if (whole < n) narrower::saturate_run(R + whole, G + whole, B + whole, n - whole, table, entries, max);
}
[[gnu::noinline]]
inline void rotate_hue_run(float* R, float* G, float* B, std::int64_t n, const float* table, std::int64_t entries,
                           float max) {
    note_copy();
    const std::int64_t whole = n / W * W;
    if (whole > 0) rotate_hue_vectors(R, G, B, whole, table, entries, max);
    if (whole < n) narrower::rotate_hue_run(R + whole, G + whole, B + whole, n - whole, table, entries, max);
}

// ---- the float runs' colour-wide steps: the one-pixel steps' operations on
// components held combinable, the curve evaluated over the run by the
// prepared evaluator in between. n is a multiple of sixteen (the widest
// vectors), at most float_run_capacity.

inline void float_hue_run(float* R, float* G, float* B, std::int64_t n, const Curve_Evaluator& curve) {
    note_copy();
    alignas(64) float length[float_run_capacity], cosine[float_run_capacity], sine[float_run_capacity],
        turn[float_run_capacity], to[float_run_capacity], su[float_run_capacity], cv[float_run_capacity];
    const V zero = splat(0.0f);
    for (std::int64_t i = 0; i < n; i += W) {
        const V hR = lanes::combinable(at(R, i)), hG = lanes::combinable(at(G, i));
        const V hB = lanes::combinable(at(B, i));
        V u = (hue_u_rg * hG + hue_u_rg * hR) - hue_u_b * hB;
        V v = hue_v * hR - hue_v * hG;
        const V l2 = u * u + v * v;
        const M some = l2 != 0.0f;
        V len = some ? Isa::root(l2) : zero;
        const M overflow = some & ~(len <= finite_float_max);
        for (int l = 0; l < W; ++l)
            if (overflow[l]) {
                const double wu = u[l], wv = v[l];
                len[l] = finite_float(std::sqrt(wu * wu + wv * wv));
            }
        u = some ? u / len : u;
        v = some ? v / len : v;
        put(length, i, len);
        put(cosine, i, lanes::limit(u, -1.0f, 1.0f));
        put(sine, i, v);
    }
    simd::acos_run(cosine, cosine, n);
    for (std::int64_t i = 0; i < n; i += W) {
        V h = at(cosine, i) / qd::turn;
        h = at(sine, i) < 0.0f ? 1.0f - h : h;
        h = h < 0.0f ? h + 1.0f : h;
        put(turn, i, h);
    }
    curve.evaluate(turn, to, n);
    const V limit = splat(hue_limit);
    for (std::int64_t i = 0; i < n; i += W) {
        V y = at(to, i);
        y = y == y ? y : zero; // bounded_hue
        y = y < -limit ? -limit : (y > limit ? limit : y);
        const V h = at(turn, i);
        put(to, i, ((y - h) + h) * qd::turn);
    }
    simd::sincos_run(to, su, cv, n);
    for (std::int64_t i = 0; i < n; i += W) {
        const V r = at(R, i), g = at(G, i), b = at(B, i);
        V nr, ng, nb;
        rotated_components(at(length, i), at(su, i), at(cv, i), lanes::combinable(r), lanes::combinable(g),
                           lanes::combinable(b), nr, ng, nb);
        // Grey keeps its level, held at 0 from below.
        const M is_grey = (r == g) & (g == b);
        put(R, i, is_grey ? (r < 0.0f ? zero : r) : nr);
        put(G, i, is_grey ? (g < 0.0f ? zero : g) : ng);
        put(B, i, is_grey ? (b < 0.0f ? zero : b) : nb);
    }
}

inline void float_saturate_run(float* R, float* G, float* B, std::int64_t n, const Curve_Evaluator& curve) {
    note_copy();
    alignas(64) float mean[float_run_capacity], dr[float_run_capacity], dg[float_run_capacity],
        db[float_run_capacity], smallest[float_run_capacity], sv[float_run_capacity];
    // Set in full: some compilers cannot tell that the loop below fills
    // every position the curve reads.
    alignas(64) float position[float_run_capacity] = {};
    const V zero = splat(0.0f);
    for (std::int64_t i = 0; i < n; i += W) {
        const V r = at(R, i), g = at(G, i), b = at(B, i);
        const V hR = lanes::combinable(r), hG = lanes::combinable(g), hB = lanes::combinable(b);
        const V m = ((hR + hG) + hB) / 3.0f;
        V dR = hR - m;
        V dG = hG - m;
        V dB = hB - m;
        V len = Isa::root(dB * dB + (dG * dG + dR * dR));
        const M overflow = ~(len <= finite_float_max);
        for (int l = 0; l < W; ++l)
            if (overflow[l]) len[l] = finite_length(dR[l], dG[l], dB[l]);
        const M some = len > 0.0f;
        dR = some ? dR / len : dR;
        dG = some ? dG / len : dG;
        dB = some ? dB / len : dB;
        const V mn = smaller(dB, smaller(dG, dR));
        const M change = ~((r == g) & (g == b)) & (m != 0.0f) & (mn < 0.0f);
        // Pixels left as they are give the curve a harmless 0.
        put(position, i, change ? len * (mn / (-m)) : zero);
        put(mean, i, m);
        put(dr, i, dR);
        put(dg, i, dG);
        put(db, i, dB);
        put(smallest, i, change ? mn : zero);
    }
    curve.evaluate(position, sv, n);
    for (std::int64_t i = 0; i < n; i += W) {
        const V m = at(mean, i), mn = at(smallest, i);
        const M change = mn < 0.0f; // set only where the pixel changes
        const V s4 = lanes::limit(at(sv, i), 0.0f, 1.0f);
        const V k = lanes::finite((-m) / mn) * s4;
        put(R, i, change ? lanes::finite(at(dr, i) * k + m) : at(R, i));
        put(G, i, change ? lanes::finite(at(dg, i) * k + m) : at(G, i));
        put(B, i, change ? lanes::finite(at(db, i) * k + m) : at(B, i));
    }
}

inline void float_brighten_run(float* R, float* G, float* B, std::int64_t n, const Curve_Evaluator& curve) {
    note_copy();
    alignas(64) float mean[float_run_capacity] = {}, f[float_run_capacity];
    for (std::int64_t i = 0; i < n; i += W)
        put(mean, i,
            ((lanes::combinable(at(R, i)) + lanes::combinable(at(G, i))) + lanes::combinable(at(B, i))) / 3.0f);
    curve.evaluate(mean, f, n);
    for (std::int64_t i = 0; i < n; i += W) {
        const V m = at(mean, i);
        V fv = at(f, i);
        fv = m != 0.0f ? lanes::finite(fv / m) : fv;
        put(R, i, lanes::finite(at(R, i) * fv));
        put(G, i, lanes::finite(at(G, i) * fv));
        put(B, i, lanes::finite(at(B, i) * fv));
    }
}
