// The running-sum reader of the box blur: box averages of any radius, whole or
// fractional, read at constant cost from one line of inclusive running sums,
// with the line continued beyond its ends as its mirror image.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "kernels/pixel.h"
#include "util/assert.h"
#include "util/views/array_view.h"

namespace qd {

// How a line continues beyond its ends. Mirror repeats the end sample:
// ... a[1], a[0] | a[0], a[1], ..., a[n-1] | a[n-1], a[n-2], ...
// and, farther out, the mirrored line repeats with period 2n.
enum class Edge_Mode : std::int32_t { mirror = 1 };

namespace sum_table {

// Beyond this radius every window covers the line's mean to float precision,
// while window positions would leave the range of exact integer indices; the
// blur's radii are capped here.
inline constexpr float max_radius = 1099511627776.0f; // 2^40

// floor(v) as an integer; exact for |v| < 2^62 (callers cap the radius).
// Written out because the library floor is a function call on baseline x86.
inline std::int64_t floor_to_int(float v) {
    std::int64_t t = static_cast<std::int64_t>(v);
    if (static_cast<float>(t) > v) --t;
    return t;
}

// The two window ends of sample x: the upper end reads the sums at i and
// i + 1 with weight f on the step, the lower end those before j and j + 1
// with weight g.
struct Window {
    std::int64_t i;
    float f;
    std::int64_t j;
    float g;
};

inline Window window_at(std::int64_t x, float radius) {
    const float xf = static_cast<float>(x);
    const float p = xf + radius;
    const std::int64_t i = floor_to_int(p);
    const float q = xf - radius;
    const std::int64_t j = floor_to_int(q);
    return {i, p - static_cast<float>(i), j, q - static_cast<float>(j)};
}

// A line of running sums, Lanes floats per sample. Sample k lies at
// s + (k & mask) * Lanes: a mask of all ones is the plain line, a smaller one
// a ring that holds only the latest samples of a sweep.
template <int Lanes>
struct Sum_Line {
    const float* s;
    std::int64_t mask = -1;
    const float* at(std::int64_t k) const { return s + (k & mask) * Lanes; }
};

// F(m): the sum of the first m samples of the continued line (a[0] + ... +
// a[m - 1]; for m < 0 the negative of a[m] + ... + a[-1]), for a line of n
// samples whose running sums are sums. The mirrored line is symmetric about
// -1/2, so F(-m) = -F(m), and periodic with period 2n holding 2T, so
// F(q 2n + r) = q 2T + F(r). The line's total T is read only where needed.
template <int Lanes>
inline void prefix(const Sum_Line<Lanes>& sums, std::int64_t n, std::int64_t m, float* out) {
    const bool negative = m < 0;
    if (negative) m = -m;
    const std::int64_t period = n + n;
    const std::int64_t q = m / period;
    const std::int64_t r = m % period;
    if (r == 0) {
        for (int l = 0; l < Lanes; ++l) out[l] = 0.0f;
    } else if (r <= n) {
        const float* sr = sums.at(r - 1);
        for (int l = 0; l < Lanes; ++l) out[l] = sr[l];
    } else {
        // The whole line, then the first r - n samples of its mirror image.
        const float* total = sums.at(n - 1);
        const float* sr = sums.at(period - r - 1);
        for (int l = 0; l < Lanes; ++l) out[l] = (total[l] + total[l]) - sr[l];
    }
    if (q != 0) {
        const float* total = sums.at(n - 1);
        const float qf = static_cast<float>(q);
        for (int l = 0; l < Lanes; ++l) out[l] = qf * (total[l] + total[l]) + out[l];
    }
    if (negative)
        for (int l = 0; l < Lanes; ++l) out[l] = -out[l];
}

template <int Lanes>
inline void prefix(const float* s, std::int64_t n, std::int64_t m, float* out) {
    prefix<Lanes>(Sum_Line<Lanes>{s}, n, m, out);
}

// prefix() of lane l in double precision. Far beyond the line q 2T grows
// with the radius, and for a line of huge samples it passes the float range
// where the double's does not.
template <int Lanes>
inline double wide_prefix(const Sum_Line<Lanes>& sums, std::int64_t n, std::int64_t m, int l) {
    const bool negative = m < 0;
    if (negative) m = -m;
    const std::int64_t period = n + n;
    const std::int64_t q = m / period;
    const std::int64_t r = m % period;
    const double total = sums.at(n - 1)[l];
    double v = 0.0;
    if (r > n)
        v = (total + total) - static_cast<double>(sums.at(period - r - 1)[l]);
    else if (r > 0)
        v = sums.at(r - 1)[l];
    v = static_cast<double>(q) * (total + total) + v;
    return negative ? -v : v;
}

// The divisor of a window of radius r: 2r + 1, and its reciprocal.
struct Divisor {
    explicit Divisor(float radius)
        : denominator((radius + radius) + 1.0f), reciprocal(1.0f / denominator) {}
    float denominator;
    float reciprocal;
};

// The box average of sample x into out. With Reciprocal the difference of the
// window ends is multiplied by 1 / (2r + 1) (four-channel pixels), otherwise
// divided by 2r + 1 (planes). Both the reader and the blur's line functions
// come here, so a blur's samples are exactly the reader's.
template <int Lanes, bool Reciprocal>
inline void average(const Sum_Line<Lanes>& sums, std::int64_t n, std::int64_t x, float radius,
                    const Divisor& divisor, float* out) {
    const Window w = window_at(x, radius);
    const float *u0, *u1, *l0, *l1;
    float fu0[Lanes], fu1[Lanes], fl0[Lanes], fl1[Lanes];
    static constexpr float zero[Lanes] = {};
    const bool inside = w.j >= 0 && w.i + 2 <= n;
    if (inside) {
        // Inside the line the sums are read as they stand.
        u0 = sums.at(w.i);
        u1 = sums.at(w.i + 1);
        l0 = w.j == 0 ? zero : sums.at(w.j - 1);
        l1 = sums.at(w.j);
    } else {
        prefix<Lanes>(sums, n, w.i + 1, fu0);
        prefix<Lanes>(sums, n, w.i + 2, fu1);
        prefix<Lanes>(sums, n, w.j, fl0);
        prefix<Lanes>(sums, n, w.j + 1, fl1);
        u0 = fu0;
        u1 = fu1;
        l0 = fl0;
        l1 = fl1;
    }
    for (int l = 0; l < Lanes; ++l) {
        const float hi = u0[l] + w.f * (u1[l] - u0[l]);
        const float lo = l0[l] + w.g * (l1[l] - l0[l]);
        if constexpr (Reciprocal)
            out[l] = divisor.reciprocal * (hi - lo);
        else
            out[l] = (hi - lo) / divisor.denominator;
    }
    if (inside) return;
    // A window reaching far beyond the line reads continued sums that may
    // have passed the float range, and then the difference of two
    // infinities is no number though the average of finite samples is
    // finite: such a window is read again in double precision. A result
    // that stays no number there (an infinite sample) is kept as it was.
    for (int l = 0; l < Lanes; ++l) {
        if (std::isfinite(out[l])) continue;
        const double a = wide_prefix<Lanes>(sums, n, w.i + 1, l), b = wide_prefix<Lanes>(sums, n, w.i + 2, l);
        const double c = wide_prefix<Lanes>(sums, n, w.j, l), d = wide_prefix<Lanes>(sums, n, w.j + 1, l);
        const double hi = a + w.f * (b - a);
        const double lo = c + w.g * (d - c);
        const double v = (hi - lo) / static_cast<double>(divisor.denominator);
        if (std::isfinite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()))
            out[l] = static_cast<float>(v);
    }
}

template <int Lanes, bool Reciprocal>
inline void average(const float* s, std::int64_t n, std::int64_t x, float radius,
                    const Divisor& divisor, float* out) {
    average<Lanes, Reciprocal>(Sum_Line<Lanes>{s}, n, x, radius, divisor, out);
}

// Lanes of a line element: one float, or the four floats of a float pixel.
template <class E>
struct Element {
    static_assert(std::is_same_v<E, float> ||
                      (Is_Rgb_Core<E>::value && Pixel_Traits<E>::components == 4 &&
                       std::is_same_v<typename Pixel_Traits<E>::component_type, float>),
                  "running sums are floats or four-float pixels");
    static constexpr int lanes = sizeof(E) / sizeof(float);
    static const float* floats(const E* e) { return reinterpret_cast<const float*>(e); }
    static float* floats(E* e) { return reinterpret_cast<float*>(e); }
};

inline void check_mode(Edge_Mode mode) {
    if (mode != Edge_Mode::mirror) QD_ASSERT_INCOMPLETE();
}

} // namespace sum_table

// The running sum up to and including index i of the continued line.
template <class E>
E sum_table_upper(const Array_View<E>& array, std::int64_t i, Edge_Mode mode) {
    sum_table::check_mode(mode);
    E result;
    sum_table::prefix<sum_table::Element<E>::lanes>(sum_table::Element<E>::floats(array.data),
                                                     array.size, i + 1,
                                                     sum_table::Element<E>::floats(&result));
    return result;
}

// The sum of the elements before index j; 0 at j = 0, and for j < 0 the
// negative of a[j] + ... + a[-1].
template <class E>
E sum_table_lower(const Array_View<E>& array, std::int64_t j, Edge_Mode mode) {
    sum_table::check_mode(mode);
    E result;
    sum_table::prefix<sum_table::Element<E>::lanes>(sum_table::Element<E>::floats(array.data),
                                                     array.size, j,
                                                     sum_table::Element<E>::floats(&result));
    return result;
}

// The average of the continued line over x - radius .. x + radius: samples
// within the whole part of the radius weigh 1, the two next ones its
// fraction. x must lie inside the array and the radius be finite and not
// negative; radii beyond sum_table::max_radius read as that radius.
template <class E>
E box_average(const Array_View<E>& array, std::int64_t x, Edge_Mode mode, float radius) {
    if (!array.is_inside(x))
        throw_assert("array.is_inside(x)", "ASSERT()", "./util/views/sum_table_helper", 159);
    QD_ASSERT(std::isfinite(radius) && radius >= 0.0f);
    sum_table::check_mode(mode);
    if (radius > sum_table::max_radius) radius = sum_table::max_radius;
    E result;
    constexpr int lanes = sum_table::Element<E>::lanes;
    sum_table::average<lanes, (lanes == 4)>(sum_table::Element<E>::floats(array.data), array.size,
                                            x, radius, sum_table::Divisor(radius),
                                            sum_table::Element<E>::floats(&result));
    return result;
}

} // namespace qd
