// The running-sum reader: mirrored continuation, window sums and box averages
// against a plain reference summed in double precision.
#include "util/views/sum_table_helper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/pixel.h"
#include "util/log.h"

namespace {

using qd::Array_View;
using qd::Edge_Mode;

// Running sums of samples, as the blur keeps them.
std::vector<float> running_sums(const std::vector<float>& samples) {
    // The sums are accumulated in float from left to right, so entry k includes sample k: 1, 2, 4
    // becomes 1, 3, 7. Rounding of large or fractional samples is therefore part of the input the
    // reader gets.
    std::vector<float> sums;
    float s = 0.0f;
    for (float v : samples) sums.push_back(s += v);
    return sums;
}

// The view points into the vector without owning it, so the vector must outlive it and not grow
// meanwhile. The non-const reference keeps a temporary from being passed by mistake.
Array_View<float> view(std::vector<float>& sums) {
    return {static_cast<std::int64_t>(sums.size()), sums.data()};
}

// The continued line's sample at k, found by walking outward one mirrored
// copy at a time.
std::int64_t mirrored_index(std::int64_t k, std::int64_t n) {
    while (k < 0 || k >= n) k = k < 0 ? -k - 1 : 2 * n - 1 - k;
    // With n = 3, k = 7 goes to -2 and then to 1. Two reflections move k by a whole period of 2n
    // towards the line, so the walk ends for any k.
    return k;
}

// The plain box average of the continued line: whole samples weigh 1, the two
// next ones the radius's fraction.
double reference_average(const std::vector<float>& samples, std::int64_t x, double radius) {
    // The radius splits into whole samples and a rest: 2.5 gives whole = 2 and fraction = 0.5, so
    // five samples count fully and one more on each side counts half.
    const std::int64_t n = static_cast<std::int64_t>(samples.size());
    const std::int64_t whole = static_cast<std::int64_t>(std::floor(radius));
    const double fraction = radius - static_cast<double>(whole);
    double sum = 0.0;
    for (std::int64_t d = -whole; d <= whole; ++d) sum += samples[mirrored_index(x + d, n)];
    sum += fraction * (samples[mirrored_index(x - whole - 1, n)] + samples[mirrored_index(x + whole + 1, n)]);
    // The weights add up to (2 * whole + 1) + 2 * fraction, which is 2 * radius + 1. Dividing by
    // that keeps a flat line at its own value.
    return sum / (2.0 * radius + 1.0);
}

TEST(SumTableHelper, ContinuesTheLineAsItsMirrorImageWithPeriodTwoN) {
    // Samples 1, 2, 4: the step of the continued running sums names the sample.
    std::vector<float> samples{1.0f, 2.0f, 4.0f};
    std::vector<float> sums = running_sums(samples);
    const struct {
        std::int64_t k;
        std::int64_t sample;
    } cases[] = {
        {0, 0},   {1, 1},   {2, 2},                                  // the line
        {3, 2},   {4, 1},   {5, 0},                                  // first mirror copy
        {6, 0},   {7, 1},   {8, 2},   {9, 2},   {10, 1}, {11, 0},    // the periodic continuation
        {12, 0},  {17, 0},  {18, 0},  {20, 2},                       //
        {-1, 0},  {-2, 1},  {-3, 2},                                 // mirror copy to the left
        {-4, 2},  {-5, 1},  {-6, 0},  {-7, 0},  {-8, 1}, {-13, 0},   // and beyond
    };
    // The period is 2n = 6, so k = 20 falls on 20 - 18 = 2, and k = -4 reflects to 3 and then to
    // sample 2.
    for (const auto& c : cases) {
        // The upper reader includes sample k, so the difference of two neighbouring sums is that
        // sample alone. Small whole numbers are exact in float, which allows an equality check.
        const float step = qd::sum_table_upper(view(sums), c.k, Edge_Mode::mirror) -
                           qd::sum_table_upper(view(sums), c.k - 1, Edge_Mode::mirror);
        EXPECT_EQ(step, samples[c.sample]) << "k = " << c.k;
        // The lower reader at k + 1 is the upper reader at k.
        EXPECT_EQ(qd::sum_table_lower(view(sums), c.k + 1, Edge_Mode::mirror),
                  qd::sum_table_upper(view(sums), c.k, Edge_Mode::mirror))
            << "k = " << c.k;
    }
}

TEST(SumTableHelper, ReadsTheSumsAtTheEndsOfTheFirstMirrorCopies) {
    std::vector<float> samples{3.0f, 5.0f, 7.0f, 11.0f, 13.0f};
    std::vector<float> sums = running_sums(samples);
    // The sums are 3, 8, 15, 26, 39, so the total is 39 and each full mirror copy adds or removes
    // that much.
    const float total = sums.back();
    EXPECT_EQ(qd::sum_table_lower(view(sums), 0, Edge_Mode::mirror), 0.0f);
    EXPECT_EQ(qd::sum_table_lower(view(sums), 5, Edge_Mode::mirror), total);
    // Nine samples are summed here: the whole line and its mirror copy except for the last sample,
    // the 3. That gives 39 + 36 = 75, or 2 * 39 - 3.
    EXPECT_EQ(qd::sum_table_upper(view(sums), 8, Edge_Mode::mirror), 2 * total - sums[0]);
    // Left of the line the sums turn negative, since they count backwards from zero at index 0.
    // That way the upper sum less the lower sum is still the window's content when it crosses the
    // start.
    EXPECT_EQ(qd::sum_table_lower(view(sums), -5, Edge_Mode::mirror), -total);
    EXPECT_EQ(qd::sum_table_lower(view(sums), -1, Edge_Mode::mirror), -sums[0]);
    EXPECT_EQ(qd::sum_table_upper(view(sums), 9, Edge_Mode::mirror), 2 * total);
}

TEST(SumTableHelper, AveragesTheWorkedWindows) {
    std::vector<float> a{10.0f, 40.0f, 20.0f, 80.0f, 30.0f};
    std::vector<float> sums = running_sums(a);
    // At the ends the missing neighbour is the end sample itself, which is why it counts twice: x
    // = 0 with radius 1 gives (10 + 10 + 40) / 3 = 20. Radius 0.5 at x = 2 gives (20 + 20 + 40) /
    // 2 = 40.
    const struct {
        std::int64_t x;
        float radius;
        float expected;
    } cases[] = {
        {0, 0.0f, 10.0f},
        {3, 0.0f, 80.0f},
        {4, 0.0f, 30.0f},
        {0, 1.0f, (2 * 10.0f + 40.0f) / 3},
        {4, 1.0f, (80.0f + 2 * 30.0f) / 3},
        {2, 0.5f, (0.5f * 40.0f + 20.0f + 0.5f * 80.0f) / 2},
        {2, 2.0f, (10.0f + 40.0f + 20.0f + 80.0f + 30.0f) / 5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(qd::box_average(view(sums), c.x, Edge_Mode::mirror, c.radius), c.expected, 1e-4)
            << "x = " << c.x << ", radius = " << c.radius;
}

TEST(SumTableHelper, MatchesThePlainAverageForAnyRadiusAndLineLength) {
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 255.0f);
    for (std::int64_t n : {1, 2, 5, 17}) {
        std::vector<float> samples(n);
        // Whole samples up to 255 keep the running sums exact in float (at most 17 * 255 = 4335),
        // so a mismatch comes from the averaging and not from the table.
        for (float& v : samples) v = std::round(value(random));
        std::vector<float> sums = running_sums(samples);
        // The radii run from within the line to many mirror copies past it: 123 on a line of 5
        // crosses the period of 10 a dozen times on each side.
        for (float radius : {0.0f, 0.25f, 1.0f, 2.5f, 4.0f, 7.0f, 16.0f, 16.75f, 40.3f, 123.0f}) {
            for (std::int64_t x = 0; x < n; ++x) {
                const double expected = reference_average(samples, x, radius);
                // The tolerance grows with the radius because the sums being subtracted grow with
                // it, and so does their rounding error.
                EXPECT_NEAR(qd::box_average(view(sums), x, Edge_Mode::mirror, radius), expected,
                            1e-4 * (1.0 + radius))
                    << "n = " << n << ", x = " << x << ", radius = " << radius;
            }
        }
    }
}

TEST(SumTableHelper, KeepsAFlatLineFlatWhateverTheRadius) {
    for (std::int64_t n : {1, 5, 64}) {
        std::vector<float> sums = running_sums(std::vector<float>(n, 100.0f));
        // The reference would take far too long at the largest radii, but a flat line needs none,
        // as its average is its value. 1e30 is also beyond the range of std::int64_t, so the
        // window's ends cannot simply be converted to indices.
        for (float radius : {0.5f, 3.0f, 7.0f, 200.5f, 1e6f, 1e30f}) {
            for (std::int64_t x = 0; x < n; ++x)
                EXPECT_NEAR(qd::box_average(view(sums), x, Edge_Mode::mirror, radius), 100.0f, 1e-3)
                    << "n = " << n << ", x = " << x << ", radius = " << radius;
        }
    }
}

// Far beyond a line of huge samples the continued sums pass the float range
// (the radius times the line's mean): the average stays the finite mean,
// for one float and for each component of a float pixel. An infinite
// sample still gives no finite average.
TEST(SumTableHelper, KeepsAFlatLineOfHugeSamplesFiniteFarBeyondItsEnds) {
    using Pixel = qd::Pixel_Bgra_32f;
    for (std::int64_t n : {1, 3, 17}) {
        std::vector<float> sums = running_sums(std::vector<float>(n, 1e27f));
        std::vector<Pixel> pixels(static_cast<std::size_t>(n));
        // Component 2 holds the running sums of a flat line of 0.5 next to three components of
        // huge sums. It shows that whatever keeps the huge ones finite does not spoil a small one
        // in the same pixel.
        for (std::int64_t k = 0; k < n; ++k)
            for (int c = 0; c < 4; ++c) pixels[k][c] = c == 2 ? 0.5f * static_cast<float>(k + 1) : sums[k];
        const Array_View<Pixel> line{n, pixels.data()};
        // A radius of 1e12 times samples of 1e27 is about 1e39, past the largest float of about
        // 3.4e38, although the average itself fits easily.
        for (float radius : {1e12f, qd::sum_table::max_radius}) {
            for (std::int64_t x = 0; x < n; ++x) {
                EXPECT_NEAR(qd::box_average(view(sums), x, Edge_Mode::mirror, radius), 1e27, 1e24)
                    << "n = " << n << ", x = " << x << ", radius = " << radius;
                const Pixel average = qd::box_average(line, x, Edge_Mode::mirror, radius);
                for (int c : {0, 1, 3}) EXPECT_NEAR(average[c], 1e27, 1e24) << "component " << c << ", n = " << n;
                EXPECT_NEAR(average[2], 0.5, 1e-3) << "n = " << n;
            }
        }
    }
    // The sums become 1, infinity, infinity. The check accepts infinity as well as NaN, because
    // subtracting infinite sums may give either.
    std::vector<float> sums = running_sums({1.0f, std::numeric_limits<float>::infinity(), 1.0f});
    EXPECT_FALSE(std::isfinite(qd::box_average(view(sums), 0, Edge_Mode::mirror, 1e12f)));
}

TEST(SumTableHelper, AveragesEachComponentOfAFloatPixelOnItsOwn) {
    using Pixel = qd::Pixel_Bgra_32f;
    // The last two channels are the hard ones: a single spike, and alternating signs whose running
    // sums go up and down between -1 and 0 instead of rising steadily.
    const std::vector<std::vector<float>> channels{
        {1, 2, 3, 4, 5, 6}, {60, 50, 40, 30, 20, 10}, {0, 0, 9, 0, 0, 0}, {-1, 1, -1, 1, -1, 1}};
    std::vector<Pixel> sums(6);
    for (int c = 0; c < 4; ++c) {
        std::vector<float> s = running_sums(channels[c]);
        // Turns four separate lines into one line of pixels, where component c of pixel k is
        // channel c's running sum at k.
        for (int k = 0; k < 6; ++k) sums[k][c] = s[k];
    }
    const Array_View<Pixel> line{6, sums.data()};
    for (float radius : {0.0f, 1.5f, 4.0f, 13.25f}) {
        for (std::int64_t x = 0; x < 6; ++x) {
            const Pixel average = qd::box_average(line, x, Edge_Mode::mirror, radius);
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(average[c], reference_average(channels[c], x, radius), 1e-4)
                    << "component " << c << ", x = " << x << ", radius = " << radius;
        }
    }
}

TEST(SumTableHelper, RefusesAnIndexOutsideTheLine) {
    std::vector<float> sums = running_sums({1.0f, 2.0f, 3.0f});
    // These are the nearest indices outside a line of three, one on each side. Mirroring applies
    // to the window's reach only, not to the position being averaged.
    for (std::int64_t x : {std::int64_t{-1}, std::int64_t{3}}) {
        // Emptying the log for each index makes sure the last kept line comes from this round's
        // assertion.
        qd::Log::instance().reset();
        try {
            qd::box_average(view(sums), x, Edge_Mode::mirror, 1.0f);
            ADD_FAILURE() << "no assertion for x = " << x;
        } catch (const qd::Exception_Assert& e) {
            // The exception carries only a generic text. Which condition failed can be told from
            // the log alone, so the test reads that too.
            EXPECT_STREQ(e.what(), "ASSERT()");
            const auto lines = qd::Log::instance().kept_lines();
            ASSERT_FALSE(lines.empty());
            // The text holds the condition as written and the location reported for it, so a
            // change to either in the helper must be matched here.
            EXPECT_NE(lines.back().find("(array.is_inside(x)) in ./util/views/sum_table_helper line 159"),
                      std::string::npos);
        }
    }
}

TEST(SumTableHelper, RefusesARadiusThatIsNotFiniteOrNegative) {
    std::vector<float> sums = running_sums({1.0f, 2.0f, 3.0f});
    // NaN compares false with everything, so a plain test for a negative radius would let it
    // through. The index 1 is valid, which leaves the radius as the only reason to refuse.
    for (float radius : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), -0.5f})
        EXPECT_THROW(qd::box_average(view(sums), 1, Edge_Mode::mirror, radius), qd::Exception_Assert)
            << "radius " << radius;
}

} // namespace
