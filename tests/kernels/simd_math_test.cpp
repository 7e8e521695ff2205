// The kernels' arc cosine, sine and cosine against the C library's
// single-precision functions over dense sweeps of their arguments: within
// 2 units in the last place everywhere, within one of the correctly rounded
// value, the library's own result where the reduction hands a lane over,
// and the same bits one at a time, four at a time and in runs on every
// instruction set.
#include "kernels/simd_math_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "tests/kernels/instruction_sets.h"
#include "tests/kernels/ran_sets.h"

namespace {

using qd::simd::Set;

std::uint32_t bits_of(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

float float_of(std::uint32_t u) {
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Floats in order as integers: neighbours differ by one, +0 and -0 meet.
std::int64_t ordered(float v) {
    const std::uint32_t u = bits_of(v);
    return (u & 0x80000000u) ? -static_cast<std::int64_t>(u & 0x7fffffffu) : static_cast<std::int64_t>(u);
}

std::int64_t ulps(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : std::numeric_limits<std::int64_t>::max();
    const std::int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

// Every float from `from` to `to` (bit patterns of one sign, from <= to) at
// the given stride, and the `around` floats either side of each of `marks`.
std::vector<float> sweep(float from, float to, std::uint32_t stride, const std::vector<float>& marks, int around) {
    std::vector<float> out;
    for (std::uint64_t u = bits_of(from); u <= bits_of(to); u += stride) out.push_back(float_of(static_cast<std::uint32_t>(u)));
    for (float m : marks)
        for (int k = -around; k <= around; ++k) {
            const std::int64_t u = static_cast<std::int64_t>(bits_of(m)) + k;
            if (u >= 0 && u <= 0x7f7fffff) out.push_back(float_of(static_cast<std::uint32_t>(u)));
        }
    while (out.size() % 4 != 0) out.push_back(from);
    return out;
}

std::vector<float> both_signs(std::vector<float> v) {
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) v.push_back(-v[i]);
    return v;
}

struct Tally {
    std::int64_t worst = 0, differing = 0, count = 0, not_rounded = 0, worst_from_rounded = 0;
    float worst_at = 0.0f, worst_from_rounded_at = 0.0f;
    void add(float x, float got, float want, float rounded) {
        const std::int64_t r = ulps(got, rounded);
        not_rounded += r != 0 ? 1 : 0;
        if (r > worst_from_rounded) {
            worst_from_rounded = r;
            worst_from_rounded_at = x;
        }
        const std::int64_t d = ulps(got, want);
        if (d > worst) {
            worst = d;
            worst_at = x;
        }
        differing += d != 0 ? 1 : 0;
        ++count;
    }
};

// Within one unit of the correctly rounded float (the double-precision
// function rounded once) everywhere, and that float itself nearly always.
void expect_rounded(const Tally& t, const char* what) {
    EXPECT_LE(t.worst_from_rounded, 1) << what << " at " << t.worst_from_rounded_at;
    EXPECT_LE(static_cast<double>(t.not_rounded) / static_cast<double>(t.count), 0.03)
        << what << ": " << t.not_rounded << " of " << t.count << " not correctly rounded, " << t.differing
        << " differ from the library";
    std::printf("%s: %lld of %lld differ from the library by at most %lld ulp, %lld not correctly rounded\n", what,
                static_cast<long long>(t.differing), static_cast<long long>(t.count), static_cast<long long>(t.worst),
                static_cast<long long>(t.not_rounded));
}

// Each case holds the runs to its set.
class Simd_Math_On_Each_Set : public ::testing::TestWithParam<Set> {};
INSTANTIATE_TEST_SUITE_P(Sets, Simd_Math_On_Each_Set, ::testing::ValuesIn(qd_test::every_set), qd_test::Set_Name());

#define QD_ON_THE_SET()                         \
    const Set set = GetParam();                 \
    QD_SKIP_WITHOUT(set);                       \
    const qd_test::Set_Scope scope(set);        \
    qd::simd::take_ran_record()

TEST_P(Simd_Math_On_Each_Set, ArcCosineIsWithinTwoUlpOfTheLibraryOverADenseSweep) {
    QD_ON_THE_SET();
    // Every 997th float of 0 .. 1, and all floats near the branch at a half,
    // near 1 and near 0.
    const std::vector<float> x = both_signs(sweep(0.0f, 1.0f, 997, {0.5f, 1.0f, 0.0f, 0.25f, 0.75f}, 20000));
    std::vector<float> run(x.size());
    qd::simd::acos_run(x.data(), run.data(), static_cast<std::int64_t>(x.size()));
    Tally t;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float want = std::acos(x[i]);
        t.add(x[i], run[i], want, static_cast<float>(std::acos(static_cast<double>(x[i]))));
        ASSERT_EQ(bits_of(run[i]), bits_of(qd::simd::acos_one(x[i]))) << x[i];
    }
    EXPECT_LE(t.worst, 2) << "at " << t.worst_at;
    expect_rounded(t, "arc cosine");
    EXPECT_EQ(qd::simd::acos_one(1.0f), 0.0f);
    EXPECT_EQ(qd::simd::acos_one(-1.0f), std::acos(-1.0f));
    qd_test::expect_ran_no_wider_than(set, "the runs");
}

TEST_P(Simd_Math_On_Each_Set, SineAndCosineAreWithinTwoUlpOfTheLibraryOverADenseSweep) {
    QD_ON_THE_SET();
    // Every 1499th float up to the reduction limit, and all floats near the
    // first multiples of a quarter turn, where the values pass through 0.
    std::vector<float> marks;
    for (int k = 1; k <= 90; ++k) marks.push_back(static_cast<float>(k * 1.5707963267948966));
    marks.push_back(qd::simd::math::fast_sine_limit);
    for (double k = 1000; k < 2.6e6; k *= 1.37) marks.push_back(static_cast<float>(std::round(k) * 1.5707963267948966));
    const auto limit = static_cast<float>(qd::simd::math::reduction_limit);
    const std::vector<float> x = both_signs(sweep(0.0f, limit, 1499, marks, 300));
    std::vector<float> s(x.size()), c(x.size());
    qd::simd::sincos_run(x.data(), s.data(), c.data(), static_cast<std::int64_t>(x.size()));
    Tally ts, tc;
    for (std::size_t i = 0; i < x.size(); ++i) {
        ts.add(x[i], s[i], std::sin(x[i]), static_cast<float>(std::sin(static_cast<double>(x[i]))));
        tc.add(x[i], c[i], std::cos(x[i]), static_cast<float>(std::cos(static_cast<double>(x[i]))));
        float so, co;
        qd::simd::sincos_one(x[i], so, co);
        ASSERT_EQ(bits_of(s[i]), bits_of(so)) << x[i];
        ASSERT_EQ(bits_of(c[i]), bits_of(co)) << x[i];
    }
    EXPECT_LE(ts.worst, 2) << "sine at " << ts.worst_at;
    EXPECT_LE(tc.worst, 2) << "cosine at " << tc.worst_at;
    expect_rounded(ts, "sine");
    expect_rounded(tc, "cosine");
    float so, co;
    qd::simd::sincos_one(0.0f, so, co);
    EXPECT_EQ(so, 0.0f);
    EXPECT_EQ(co, 1.0f);
    qd_test::expect_ran_no_wider_than(set, "the runs");
}

TEST_P(Simd_Math_On_Each_Set, LanesBeyondTheReductionTakeTheLibraryResult) {
    QD_ON_THE_SET();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const auto limit = static_cast<float>(qd::simd::math::reduction_limit);
    // Mixed with ordinary lanes, which keep their own results.
    const std::vector<float> x = {std::nextafter(limit, inf), 0.5f, -1e8f, 3e38f, inf, 1.0f, -inf, nan};
    std::vector<float> s(x.size()), c(x.size());
    qd::simd::sincos_run(x.data(), s.data(), c.data(), 8);
    for (std::size_t i = 0; i < x.size(); ++i) {
        float so, co;
        qd::simd::sincos_one(x[i], so, co);
        EXPECT_EQ(bits_of(s[i]), bits_of(so)) << x[i];
        EXPECT_EQ(bits_of(c[i]), bits_of(co)) << x[i];
        if (std::fabs(x[i]) > limit || std::isnan(x[i])) {
            EXPECT_EQ(bits_of(s[i]), bits_of(std::sin(x[i]))) << x[i];
            EXPECT_EQ(bits_of(c[i]), bits_of(std::cos(x[i]))) << x[i];
        }
    }
    const std::vector<float> a = {1.5f, 0.25f, -2.0f, nan};
    std::vector<float> r(4);
    qd::simd::acos_run(a.data(), r.data(), 4);
    EXPECT_TRUE(std::isnan(r[0]) && std::isnan(r[2]) && std::isnan(r[3]));
    EXPECT_EQ(bits_of(r[1]), bits_of(qd::simd::acos_one(0.25f)));
    qd_test::expect_ran_no_wider_than(set, "the runs");
}

// Each wider set against the baseline, over arguments of every size the
// colour steps meet and the cosines' arc cosines.
class Simd_Math_On_Each_Wider_Set : public ::testing::TestWithParam<Set> {};
INSTANTIATE_TEST_SUITE_P(Sets, Simd_Math_On_Each_Wider_Set, ::testing::ValuesIn(qd_test::wider_sets),
                         qd_test::Set_Name());

TEST_P(Simd_Math_On_Each_Wider_Set, GivesTheBaselinesBits) {
    QD_ON_THE_SET();
    const std::vector<float> x = both_signs(sweep(1e-6f, 40.0f, 9973, {}, 0));
    std::vector<float> s1(x.size()), c1(x.size()), s2(x.size()), c2(x.size()), a1(x.size()), a2(x.size());
    std::vector<float> cosines(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) cosines[i] = std::cos(x[i]);
    const auto n = static_cast<std::int64_t>(x.size());
    {
        const qd::simd::Baseline_Scope baseline;
        qd::simd::sincos_run(x.data(), s1.data(), c1.data(), n);
        qd::simd::acos_run(cosines.data(), a1.data(), n);
    }
    qd::simd::take_ran_record();
    qd::simd::sincos_run(x.data(), s2.data(), c2.data(), n);
    qd::simd::acos_run(cosines.data(), a2.data(), n);
    EXPECT_EQ(std::memcmp(s1.data(), s2.data(), s1.size() * 4), 0);
    EXPECT_EQ(std::memcmp(c1.data(), c2.data(), c1.size() * 4), 0);
    EXPECT_EQ(std::memcmp(a1.data(), a2.data(), a1.size() * 4), 0);
    qd_test::expect_ran_no_wider_than(set, "the runs");
}

TEST_P(Simd_Math_On_Each_Set, RunsTakeArraysAtAnyFloatBoundary) {
    // One float past an allocation's alignment; 60 floats, so that the
    // wider sets leave lanes to the narrower ones.
    QD_ON_THE_SET();
    for (const int n : {64, 60}) {
        std::vector<float> x(1 + 64), s(1 + 64), c(1 + 64), a(1 + 64);
        for (int i = 0; i < 64; ++i) x[1 + i] = -1.0f + static_cast<float>(i) / 32.0f;
        qd::simd::sincos_run(x.data() + 1, s.data() + 1, c.data() + 1, n);
        qd::simd::acos_run(x.data() + 1, a.data() + 1, n);
        for (int i = 1; i <= n; ++i) {
            float so, co;
            qd::simd::sincos_one(x[i], so, co);
            ASSERT_EQ(bits_of(s[i]), bits_of(so)) << n << " " << x[i];
            ASSERT_EQ(bits_of(c[i]), bits_of(co)) << n << " " << x[i];
            ASSERT_EQ(bits_of(a[i]), bits_of(qd::simd::acos_one(x[i]))) << n << " " << x[i];
        }
        // Nothing past the run is written.
        for (int i = n + 1; i <= 64; ++i) {
            ASSERT_EQ(s[i], 0.0f) << n;
            ASSERT_EQ(c[i], 0.0f) << n;
            ASSERT_EQ(a[i], 0.0f) << n;
        }
    }
    qd_test::expect_ran_no_wider_than(set, "the runs");
}

} // namespace
