// The histogram kernels: counts of every property and of red, green and blue
// in every host format against a plain per-pixel count, whatever the thread
// count; their bins at the ends of the range, the ranges and bin counts they
// refuse, their stop, and the translation that picks them.
#include "gui/common/histogram_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "tests/kernels/instruction_sets.h"
#include "tests/kernels/ran_sets.h"
#include "tests/kernels/render_context_fixture.h"
#include "util/log.h"

namespace {

using Counts = std::vector<std::uint32_t>;

template <class L>
using Component = typename qd::Pixel_Traits<typename L::core_type>::component_type;

template <class L>
constexpr float full = qd::Pixel_Traits<typename L::core_type>::max_value;

template <class L>
const qd::Pixel_Format& format_of() {
    if constexpr (std::is_same_v<L, qd::Layer_Argb_8u>) return qd::pixel_format_argb_8u;
    else if constexpr (std::is_same_v<L, qd::Layer_Bgra_8u>) return qd::pixel_format_bgra_8u;
    else if constexpr (std::is_same_v<L, qd::Layer_Argb_16u>) return qd::pixel_format_argb_16u;
    else if constexpr (std::is_same_v<L, qd::Layer_Bgra_16u>) return qd::pixel_format_bgra_16u;
    else if constexpr (std::is_same_v<L, qd::Layer_Argb_32f>) return qd::pixel_format_argb_32f;
    else return qd::pixel_format_bgra_32f;
}

template <class L>
const char* log_name() {
    if constexpr (std::is_same_v<L, qd::Layer_Argb_8u>) return "8 bit argb uc - cpu";
    else if constexpr (std::is_same_v<L, qd::Layer_Bgra_8u>) return "8 bit bgra uc - cpu";
    else if constexpr (std::is_same_v<L, qd::Layer_Argb_16u>) return "16 bit argb uc - cpu";
    else if constexpr (std::is_same_v<L, qd::Layer_Bgra_16u>) return "16 bit bgra us - cpu";
    else if constexpr (std::is_same_v<L, qd::Layer_Argb_32f>) return "32 bit argb float - cpu";
    else return "32 bit bgra float - cpu";
}

// A frame of random pixels that also holds greys, components at the ends of
// the format's range, 16-bit values above full intensity and, in float,
// values outside 0..1 and values that are not numbers.
template <class L>
qd_test::Image<L> random_frame(std::int64_t width, std::int64_t height, unsigned seed) {
    qd_test::Image<L> image(width, height);
    std::mt19937 random(seed);
    using T = Component<L>;
    auto component = [&]() -> T {
        const unsigned pick = random() % 16;
        if constexpr (std::is_same_v<T, float>) {
            if (pick == 0) return std::numeric_limits<float>::quiet_NaN();
            if (pick == 1) return (random() % 2) ? 1.0f : 0.0f;
            return static_cast<float>(random() % 6000) / 4000.0f - 0.25f;
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            if (pick == 0) return static_cast<T>(32768 + random() % 32768);
            if (pick == 1) return (random() % 2) ? 32768 : 0;
            return static_cast<T>(random() % 32769);
        } else {
            if (pick == 1) return (random() % 2) ? 255 : 0;
            return static_cast<T>(random() % 256);
        }
    };
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            auto& p = image(x, y);
            if (random() % 10 == 0) {
                const T grey = component();
                p = L::core_type::from_rgba(grey, grey, grey, component());
            } else {
                p = L::core_type::from_rgba(component(), component(), component(), component());
            }
        }
    return image;
}

// The value a pixel is counted by, written out per property.
template <class L>
float reference_value(std::int32_t channel, const typename L::core_type& p) {
    const float r = static_cast<float>(p.red()), g = static_cast<float>(p.green()), b = static_cast<float>(p.blue()),
                a = static_cast<float>(p.alpha());
    float v = 0.0f;
    switch (channel) {
    case 0:
    case 3: v = (r + g + b) / 3.0f; break;
    // Saturation and hue come back times full intensity.
    case 1:
    case 2: v = qd::channel_value(static_cast<std::uint32_t>(channel), r, g, b, a, full<L>); break;
    case 4: v = r; break;
    case 5: v = g; break;
    case 6: v = b; break;
    case 7: v = a; break;
    default: v = 0.0f;
    }
    return v / full<L>;
}

// The bin of a value, or -1: the quotient in single precision, in the order
// of its terms.
std::int64_t reference_bin(float v, float low, float high, std::int64_t count) {
    if (!(v >= low && v <= high)) return -1;
    const float q = ((v - low) * static_cast<float>(count - 1)) / (high - low);
    return static_cast<std::int64_t>(q);
}

template <class L>
Counts reference_counts(const qd_test::Image<L>& image, std::int32_t channel, std::int64_t count, float low,
                        float high) {
    Counts counts(static_cast<std::size_t>(count), 0);
    for (std::int64_t y = 0; y < image.view.height; ++y)
        for (std::int64_t x = 0; x < image.view.width; ++x) {
            const std::int64_t bin = reference_bin(reference_value<L>(channel, image(x, y)), low, high, count);
            if (bin >= 0) ++counts[static_cast<std::size_t>(bin)];
        }
    return counts;
}

template <class L>
std::vector<Counts> reference_rgb(const qd_test::Image<L>& image, std::int64_t count, float low, float high) {
    std::vector<Counts> counts;
    for (std::int32_t channel : {4, 5, 6}) counts.push_back(reference_counts(image, channel, count, low, high));
    return counts;
}

// Runs a kernel on a pool of the given number of workers (0: the hardware's).
template <class L>
Counts count(const qd_test::Image<L>& image, long threads, std::int32_t channel, std::int64_t bins, float low,
             float high) {
    qd_test::Cpu_Render render;
    render.threads = threads;
    Counts counts(static_cast<std::size_t>(bins), 0xdeadbeef);
    qd::run_curves_histogram<L>(image.view, render.context(), channel, bins, counts.data(), low, high);
    return counts;
}

template <class L>
std::vector<Counts> count_rgb(const qd_test::Image<L>& image, long threads, std::int64_t bins, float low, float high) {
    qd_test::Cpu_Render render;
    render.threads = threads;
    std::vector<Counts> counts(3, Counts(static_cast<std::size_t>(bins), 0xdeadbeef));
    qd::run_curves_histogram_rgb<L>(image.view, render.context(), bins, counts[0].data(), counts[1].data(),
                                    counts[2].data(), low, high);
    return counts;
}

struct Range {
    std::int64_t bins;
    float low, high;
};
// The panel's bins over the unit range and over zoomed views, a few bins, a
// range reaching past both ends, the one-bin histogram, and bins whose edges
// meet 8-bit levels and means, where the order of the arithmetic decides.
const Range ranges[] = {{2560, 0.0f, 1.0f}, {2560, 0.2f, 0.7f}, {7, -0.5f, 2.0f},   {300, 0.9f, 1.5f},
                        {1, 0.25f, 0.5f},   {2560, 0.009f, 0.016f}, {256, 0.0f, 1.0f}, {766, 0.0f, 1.0f}};

template <class L>
class Histogram_Kernels : public ::testing::Test {};
using Host_Layers = ::testing::Types<qd::Layer_Argb_8u, qd::Layer_Bgra_8u, qd::Layer_Argb_16u, qd::Layer_Bgra_16u,
                                     qd::Layer_Argb_32f, qd::Layer_Bgra_32f>;
TYPED_TEST_SUITE(Histogram_Kernels, Host_Layers);

TYPED_TEST(Histogram_Kernels, CountEveryPropertyAsAPlainCountDoesOnAnyNumberOfWorkers) {
    using L = TypeParam;
    // A width that is not a multiple of four, so rows end in single pixels.
    const auto image = random_frame<L>(67, 23, 11);
    for (const Range& range : ranges)
        for (std::int32_t channel = 0; channel <= 8; ++channel) {
            const Counts expected = reference_counts(image, channel, range.bins, range.low, range.high);
            for (long threads : {1L, 3L, 8L})
                ASSERT_EQ(count(image, threads, channel, range.bins, range.low, range.high), expected)
                    << "channel " << channel << ", " << range.bins << " bins over " << range.low << " .. "
                    << range.high << ", " << threads << " workers";
        }
}

TYPED_TEST(Histogram_Kernels, CountRedGreenAndBlueAsAPlainCountDoesOnAnyNumberOfWorkers) {
    using L = TypeParam;
    const auto image = random_frame<L>(61, 29, 12);
    for (const Range& range : ranges) {
        const std::vector<Counts> expected = reference_rgb(image, range.bins, range.low, range.high);
        for (long threads : {1L, 3L, 8L})
            ASSERT_EQ(count_rgb(image, threads, range.bins, range.low, range.high), expected)
                << range.bins << " bins over " << range.low << " .. " << range.high << ", " << threads << " workers";
    }
}

TYPED_TEST(Histogram_Kernels, TheEndsOfTheRangeFallIntoTheFirstAndLastBins) {
    using L = TypeParam;
    qd_test::Image<L> image(5, 1);
    const auto top = static_cast<Component<L>>(full<L>);
    for (std::int64_t x = 0; x < 5; ++x) image(x, 0) = L::core_type::from_rgba(top, 0, 0, top);
    const Counts red = count(image, 2, 4, 2560, 0.0f, 1.0f);
    EXPECT_EQ(red[2559], 5u);
    const Counts green = count(image, 2, 5, 2560, 0.0f, 1.0f);
    EXPECT_EQ(green[0], 5u);
    // The brightness of pure red is a third.
    const Counts brightness = count(image, 2, 0, 2560, 0.0f, 1.0f);
    EXPECT_EQ(brightness[853], 5u);
}

TYPED_TEST(Histogram_Kernels, EmptyFramesGiveEmptyHistograms) {
    using L = TypeParam;
    for (auto [width, height] : {std::pair<std::int64_t, std::int64_t>{0, 4}, {4, 0}}) {
        qd_test::Image<L> image(width, height);
        EXPECT_EQ(count(image, 3, 0, 16, 0.0f, 1.0f), Counts(16, 0));
        EXPECT_EQ(count_rgb(image, 3, 16, 0.0f, 1.0f), std::vector<Counts>(3, Counts(16, 0)));
    }
}

TYPED_TEST(Histogram_Kernels, TheTranslationRunsTheFormatsKernelAndLogsItOnce) {
    using L = TypeParam;
    const auto image = random_frame<L>(13, 9, 13);
    qd::Layer_Typeless frame;
    frame.width = image.view.width;
    frame.height = image.view.height;
    frame.data = image.view.data;
    frame.row_bytes = image.view.row_bytes;
    frame.pixel_format = format_of<L>();
    qd_test::Cpu_Render render;
    const std::string line = std::string("translating render call to ") + log_name<L>() + "\n";

    qd::Log::instance().reset();
    Counts single(2560, 7);
    qd::dispatch_curves_histogram(frame.pixel_format, qd::QD_Render_Pipeline::Cpu, frame, render.context(), 1, 2560,
                                  single.data(), 0.0f, 1.0f);
    EXPECT_EQ(single, reference_counts(image, 1, 2560, 0.0f, 1.0f));
    auto kept = qd::Log::instance().kept_lines();
    EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.end()), std::vector<std::string>{line});

    qd::Log::instance().reset();
    std::vector<Counts> rgb(3, Counts(300, 7));
    qd::dispatch_curves_histogram_rgb(frame.pixel_format, qd::QD_Render_Pipeline::Cpu, frame, render.context(), 300,
                                      rgb[0].data(), rgb[1].data(), rgb[2].data(), 0.1f, 0.8f);
    EXPECT_EQ(rgb, reference_rgb(image, 300, 0.1f, 0.8f));
    kept = qd::Log::instance().kept_lines();
    EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.end()), std::vector<std::string>{line});
}

// Ranges with no bins of any width count nothing, whatever the frame holds,
// instead of computing a bin from a quotient that is not a number.
TYPED_TEST(Histogram_Kernels, RangesWithEqualOrInfiniteEndsCountNothing) {
    using L = TypeParam;
    qd_test::Image<L> image(6, 2);
    const auto half = static_cast<Component<L>>(full<L> / 2);
    for (std::int64_t y = 0; y < 2; ++y)
        for (std::int64_t x = 0; x < 6; ++x) image(x, y) = L::core_type::from_rgba(half, half, half, half);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float v = static_cast<float>(half) / full<L>;
    const float big = std::numeric_limits<float>::max();
    const struct {
        float low, high;
    } cases[] = {{v, v}, {-inf, 1.0f}, {0.0f, inf}, {-inf, inf}, {nan, 1.0f}, {0.0f, nan}, {-big, big}, {0.7f, 0.2f}};
    for (const auto& c : cases) {
        for (std::int64_t bins : {std::int64_t{1}, std::int64_t{2560}}) {
            EXPECT_EQ(count(image, 2, 0, bins, c.low, c.high), Counts(static_cast<std::size_t>(bins), 0))
                << c.low << " .. " << c.high;
            EXPECT_EQ(count_rgb(image, 2, bins, c.low, c.high), std::vector<Counts>(3, Counts(static_cast<std::size_t>(bins), 0)))
                << c.low << " .. " << c.high;
        }
    }
}

using qd::simd::Set;

// The host formats by name, for the tests that run each format on each
// instruction set.
enum class Format { argb_8u, bgra_8u, argb_16u, bgra_16u, argb_32f, bgra_32f };
constexpr Format every_format[] = {Format::argb_8u,  Format::bgra_8u,  Format::argb_16u,
                                   Format::bgra_16u, Format::argb_32f, Format::bgra_32f};

const char* name_of(Format format) {
    constexpr const char* names[] = {"argb_8u", "bgra_8u", "argb_16u", "bgra_16u", "argb_32f", "bgra_32f"};
    return names[static_cast<int>(format)];
}

// body.template operator()<L>() with the layer type of the format.
template <class Body>
void with_layer(Format format, const Body& body) {
    switch (format) {
    case Format::argb_8u: return body.template operator()<qd::Layer_Argb_8u>();
    case Format::bgra_8u: return body.template operator()<qd::Layer_Bgra_8u>();
    case Format::argb_16u: return body.template operator()<qd::Layer_Argb_16u>();
    case Format::bgra_16u: return body.template operator()<qd::Layer_Bgra_16u>();
    case Format::argb_32f: return body.template operator()<qd::Layer_Argb_32f>();
    case Format::bgra_32f: return body.template operator()<qd::Layer_Bgra_32f>();
    }
}

// One case per instruction set and format, named for both: a set the
// processor lacks is a skipped case.
class Histogram_Kernels_On_Each_Set : public testing::TestWithParam<std::tuple<Set, Format>> {};

struct Set_And_Format_Name {
    std::string operator()(const testing::TestParamInfo<std::tuple<Set, Format>>& info) const {
        return std::string(qd::simd::name_of(std::get<0>(info.param))) + "_" + name_of(std::get<1>(info.param));
    }
};

// Greys and colours a level or two (in float, a few ulps) away from grey,
// among random colours: the saturation and hue of near-greys swing widely
// on the rounding of their small differences.
template <class L>
qd_test::Image<L> near_grey_frame(std::int64_t width, std::int64_t height, unsigned seed) {
    qd_test::Image<L> image = random_frame<L>(width, height, seed);
    std::mt19937 random(seed + 1);
    using T = Component<L>;
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            if (random() % 3 == 0) continue;
            T c[3];
            if constexpr (std::is_same_v<T, float>) {
                const float grey = static_cast<float>(random() % 1000) / 999.0f;
                for (T& v : c) {
                    v = grey;
                    for (unsigned k = random() % 4; k > 0; --k) v = std::nextafter(v, (random() % 2) ? 2.0f : -1.0f);
                }
            } else {
                const int top = static_cast<int>(full<L>);
                const int grey = static_cast<int>(random() % static_cast<unsigned>(top + 1));
                for (T& v : c) v = static_cast<T>(std::clamp(grey + static_cast<int>(random() % 5) - 2, 0, top));
            }
            image(x, y) = L::core_type::from_rgba(c[0], c[1], c[2], c[0]);
        }
    return image;
}

// The saturation rows compute the one-pixel value lane by lane; the hue rows
// approximate the arc cosine and count the exact way every pixel whose bin
// the approximation cannot settle. Both must count exactly as the plain
// per-pixel count, on every instruction set and any number of workers; the
// narrow hue ranges put a bin edge within the approximation's error of
// almost every pixel that lies in them.
TEST_P(Histogram_Kernels_On_Each_Set, SaturationAndHueCountExactlyOnNearGreysAndAtBinEdges) {
    const auto [set, format] = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    qd::simd::take_ran_record();
    with_layer(format, []<class L>() {
        const auto image = near_grey_frame<L>(203, 61, 21);
        const Range hue_ranges[] = {{2560, 0.0f, 1.0f}, {2560, 0.3f, 0.30001f}, {4096, 0.0832f, 0.0834f},
                                    {2560, 0.49999f, 0.50001f}, {2560, 0.9999f, 1.0f}};
        for (std::int32_t channel : {1, 2})
            for (const Range& range : channel == 1 ? std::span<const Range>(ranges) : std::span<const Range>(hue_ranges)) {
                const Counts expected = reference_counts(image, channel, range.bins, range.low, range.high);
                for (long threads : {1L, 3L})
                    ASSERT_EQ(count(image, threads, channel, range.bins, range.low, range.high), expected)
                        << "channel " << channel << ", " << range.bins << " bins over " << range.low << " .. "
                        << range.high << ", " << threads << " workers";
            }
    });
}

// Components that put the counts' arithmetic to the test: in 8 and 16 bits
// every level of every component (and so every 8-bit sum), 16-bit levels
// above full intensity; in float, values next to the bin edges of `edges`
// (where the order and kind of the rounding decide the bin), and values
// that are no number, infinite, huge, subnormal or negative zero. The width
// leaves single pixels at the end of every row.
template <class L>
qd_test::Image<L> edge_frame(const Range& edges) {
    using T = Component<L>;
    std::vector<T> values;
    if constexpr (std::is_same_v<T, float>) {
        const float span = edges.high - edges.low;
        for (std::int64_t i = 0; i < edges.bins; i += 1 + edges.bins / 300) {
            float v = edges.low + static_cast<float>(i) * span / static_cast<float>(edges.bins - 1);
            for (int k = 0; k < 3; ++k) v = std::nextafter(v, -1e30f);
            for (int k = 0; k < 7; ++k, v = std::nextafter(v, 1e30f)) values.push_back(v);
        }
        const float inf = std::numeric_limits<float>::infinity();
        for (float v : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, std::numeric_limits<float>::max(),
                        -std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), -0.0f, 0.0f,
                        1.0f, edges.low, edges.high, std::nextafter(edges.high, 2.0f * edges.high + 1.0f)})
            values.push_back(v);
    } else {
        const unsigned levels = std::is_same_v<T, unsigned char> ? 256u : 65536u;
        for (unsigned l = 0; l < levels; l += std::is_same_v<T, unsigned char> ? 1u : 7u) values.push_back(static_cast<T>(l));
        values.push_back(static_cast<T>(levels - 1));
    }
    const std::int64_t width = 259;
    const auto n = static_cast<std::int64_t>(values.size());
    // In 8 bits every pair of red and green levels.
    const std::int64_t height = std::is_same_v<T, unsigned char> ? n * n / width + 1 : 2 * n / width + 8;
    qd_test::Image<L> image(width, height);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t i = y * width + x;
            auto pick = [&](std::int64_t k) { return values[static_cast<std::size_t>(k % n)]; };
            image(x, y) = L::core_type::from_rgba(pick(i), pick(i / n + 3 * i), pick(7 * i + 1), pick(11 * i + i / n));
        }
    return image;
}

// Every property and the red-green-blue histogram, on frames of edge_frame,
// counted as the plain per-pixel count does: on every instruction set, on
// one and on three workers; over ranges whose span is a power of two (where
// the rows multiply by its reciprocal) and over others.
TEST_P(Histogram_Kernels_On_Each_Set, EveryPathCountsExactlyAtBinEdgesAndOnValuesThatAreNoNumbers) {
    const auto [set, format] = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    qd::simd::take_ran_record();
    with_layer(format, []<class L>() {
        const Range edge_ranges[] = {{2560, 0.0f, 1.0f}, {2560, 0.1f, 0.9f}, {300, -0.5f, 0.5f},
                                     {1000, 0.25f, 0.5f}, {766, 0.0f, 1.0f}, {2560, 0.0f, 2.0f}};
        for (const Range& edges : edge_ranges) {
            const auto image = edge_frame<L>(edges);
            for (long threads : {1L, 3L}) {
                for (std::int32_t channel : {0, 3, 4, 5, 6, 7})
                    ASSERT_EQ(count(image, threads, channel, edges.bins, edges.low, edges.high),
                              reference_counts(image, channel, edges.bins, edges.low, edges.high))
                        << "channel " << channel << ", " << edges.bins << " bins over " << edges.low << " .. "
                        << edges.high << ", " << threads << " workers";
                ASSERT_EQ(count_rgb(image, threads, edges.bins, edges.low, edges.high),
                          reference_rgb(image, edges.bins, edges.low, edges.high))
                    << edges.bins << " bins over " << edges.low << " .. " << edges.high << ", " << threads
                    << " workers";
            }
        }
    });
    // The 8-bit rows of these channels count by the levels' table, in no
    // copy of any set.
    if (format == Format::argb_8u || format == Format::bgra_8u)
        qd_test::expect_ran_nothing_wider_than(set, "the histogram's rows");
    else
        qd_test::expect_ran_no_wider_than(set, "the histogram's rows");
}

INSTANTIATE_TEST_SUITE_P(Sets, Histogram_Kernels_On_Each_Set,
                         testing::Combine(testing::ValuesIn(qd_test::every_set), testing::ValuesIn(every_format)),
                         Set_And_Format_Name());

// The rows' quotient by a power of two is the product with its reciprocal;
// by anything else, the division itself. Both against plain division on
// dividends of every size, subnormal quotients included.
TEST(HistogramKernels, TheRowsQuotientIsThePlainQuotientForEveryDivisor) {
    std::mt19937 random(41);
    const float divisors[] = {1.0f, 2.0f, 32768.0f, 0.25f, std::ldexp(1.0f, 126), std::ldexp(1.0f, -126),
                              std::ldexp(1.0f, 127), std::ldexp(1.0f, -149), 255.0f, 3.0f, 0.7f, 1e-40f};
    for (float d : divisors)
        for (int i = 0; i < 20000; ++i) {
            const float v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
            if (std::isnan(v)) continue;
            namespace lanes = qd::histogram_detail::lane_counts::baseline;
            const float got = lanes::over(lanes::Isa::splat(v), d)[0];
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(v / d)) << v << " / " << d;
        }
}

class Histogram_Kernels_On_Each_Set_Alone : public testing::TestWithParam<Set> {};

// Every 8-bit colour once, and float colours whose hues crowd around a few
// values, counted into bins narrow enough that thousands of pixels lie
// within the arc cosine's error of a bin edge.
TEST_P(Histogram_Kernels_On_Each_Set_Alone, HueCountsExactlyOnEveryEightBitColourAndOnCrowdedFloatHues) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    qd::simd::take_ran_record();
    qd_test::Image<qd::Layer_Bgra_8u> every(4096, 4096);
    for (std::int64_t y = 0; y < 4096; ++y)
        for (std::int64_t x = 0; x < 4096; ++x)
            every(x, y) = qd::Pixel_Bgra_8u::from_rgba(static_cast<unsigned char>(x & 255),
                                                       static_cast<unsigned char>(y & 255),
                                                       static_cast<unsigned char>((x >> 8) | ((y >> 8) << 4)), 255);
    qd_test::Image<qd::Layer_Argb_32f> crowded(512, 64);
    std::mt19937 random(23);
    const float centres[] = {0.3f, 0.0833f, 0.5f, 0.99995f};
    for (std::int64_t y = 0; y < 64; ++y)
        for (std::int64_t x = 0; x < 512; ++x) {
            // A colour of the hue's angle in the plane the hue is measured
            // in, around a grey: the angle moved by a few millionths.
            const double turn = centres[(x + y) % 4] + (static_cast<double>(random() % 2001) - 1000.0) * 1e-8;
            const double angle = 2.0 * 3.141592653589793 * turn;
            const double length = 0.05 + static_cast<double>(random() % 1000) / 2000.0;
            const double u = length * std::cos(angle), v = length * std::sin(angle), m = 0.4;
            crowded(x, y) = qd::Pixel_Argb_32f::from_rgba(static_cast<float>(m + u * 0.408248 + v * 0.707107),
                                                          static_cast<float>(m + u * 0.408248 - v * 0.707107),
                                                          static_cast<float>(m - u * 0.816496), 1.0f);
        }
    EXPECT_EQ(count(every, 3, 2, 65536, 0.0f, 1.0f), reference_counts(every, 2, 65536, 0.0f, 1.0f));
    // The 8-bit saturation rows bound their value too; most colours'
    // saturations are quotients of small integers, right on such bins'
    // edges.
    for (const Range& range : {Range{65536, 0.0f, 1.0f}, Range{766, 0.0f, 1.0f}, Range{2560, 0.4f, 0.401f}})
        EXPECT_EQ(count(every, 3, 1, range.bins, range.low, range.high),
                  reference_counts(every, 1, range.bins, range.low, range.high))
            << range.bins << " bins over " << range.low << " .. " << range.high;
    for (float centre : centres)
        EXPECT_EQ(count(crowded, 3, 2, 2560, centre - 2e-5f, centre + 2e-5f),
                  reference_counts(crowded, 2, 2560, centre - 2e-5f, centre + 2e-5f))
            << centre;
    qd_test::expect_ran_no_wider_than(set, "the histogram's hue and saturation rows");
}

INSTANTIATE_TEST_SUITE_P(Sets, Histogram_Kernels_On_Each_Set_Alone, testing::ValuesIn(qd_test::every_set),
                         qd_test::Set_Name());

// The 8-bit saturation and hue rows take a value's bin from an interval
// around it that must hold the exact path's value. On every 8-bit colour,
// with the bounds cut to a quarter, it still does, greys included.
TEST(HistogramKernels, TheEightBitRowsIntervalsHoldTheExactValueOfEveryColourWithAMarginOfFour) {
    namespace lanes = qd::histogram_detail::byte_lane_counts::baseline;
    std::int64_t missed[2] = {0, 0};
    for (std::uint32_t colour = 0; colour < (1u << 24); colour += 4) {
        lanes::V c[3];
        for (int lane = 0; lane < 4; ++lane)
            for (int k = 0; k < 3; ++k)
                c[k][lane] = static_cast<float>(((colour + static_cast<std::uint32_t>(lane)) >> (8 * k)) & 255);
        lanes::V least[2], most[2];
        lanes::saturation_interval(c[0], c[1], c[2], 0.25f, least[0], most[0]);
        lanes::hue_interval(c[0], c[1], c[2], 0.25f, least[1], most[1]);
        for (int lane = 0; lane < 4; ++lane)
            for (int property = 0; property < 2; ++property) {
                const float exact = qd::channel_value(static_cast<std::uint32_t>(property + 1), c[0][lane],
                                                      c[1][lane], c[2][lane], 255.0f, 255.0f) /
                                    255.0f;
                if (!(least[property][lane] <= exact && exact <= most[property][lane]) && missed[property]++ == 0)
                    ADD_FAILURE() << (property == 0 ? "saturation" : "hue") << " of " << c[0][lane] << ", "
                                  << c[1][lane] << ", " << c[2][lane] << ": " << exact << " outside "
                                  << least[property][lane] << " .. " << most[property][lane];
            }
    }
    EXPECT_EQ(missed[0], 0);
    EXPECT_EQ(missed[1], 0);
}

// The hue rows' bound on their arc cosine: the approximation against
// std::acos(float) on floats spread over [-1, 1] (every 251st bit pattern
// of each sign, and the ends), within acos_error.
TEST(HistogramKernels, TheHueRowsArcCosineLiesWithinItsBound) {
    float worst = 0.0f;
    auto check = [&](float x) {
        namespace lanes = qd::histogram_detail::lane_counts::baseline;
        const lanes::V a = lanes::approximate_acos(lanes::Isa::splat(x));
        worst = std::max(worst, std::fabs(a[0] - std::acos(x)));
    };
    const std::uint32_t one = std::bit_cast<std::uint32_t>(1.0f);
    for (std::uint32_t bits = 0; bits <= one; bits += 251) {
        check(std::bit_cast<float>(bits));
        check(-std::bit_cast<float>(bits));
    }
    for (float x : {1.0f, -1.0f, 0.5f, -0.5f, std::nextafter(0.5f, 1.0f), std::nextafter(-0.5f, -1.0f),
                    std::nextafter(1.0f, 0.0f), std::nextafter(-1.0f, 0.0f)})
        check(x);
    EXPECT_LE(worst, qd::histogram_detail::acos_error / 4) << "the bound keeps a margin of four";
}

TEST(HistogramKernels, AValueAtTheTopOfANarrowRangeMayRoundIntoTheBinBelowTheLast) {
    qd_test::Image<qd::Layer_Argb_32f> image(1, 1);
    image(0, 0) = qd::Pixel_Argb_32f::from_rgba(0.016f, 0.009f, 0.0125f, 1.0f);
    const Counts red = count(image, 1, 4, 2560, 0.009f, 0.016f);
    const std::int64_t top = reference_bin(0.016f, 0.009f, 0.016f, 2560);
    EXPECT_TRUE(top == 2558 || top == 2559);
    EXPECT_EQ(red[static_cast<std::size_t>(top)], 1u);
    EXPECT_EQ(count(image, 1, 5, 2560, 0.009f, 0.016f)[0], 1u);
}

TEST(HistogramKernels, SixteenBitValuesAboveFullIntensityCountOnlyWhereTheRangeReaches) {
    qd_test::Image<qd::Layer_Bgra_16u> image(3, 1);
    for (std::int64_t x = 0; x < 3; ++x) image(x, 0) = qd::Pixel_Bgra_16u::from_rgba(65535, 32768, 0, 32768);
    EXPECT_EQ(count(image, 1, 4, 2560, 0.0f, 1.0f), Counts(2560, 0));
    const Counts wide = count(image, 1, 4, 2560, 0.0f, 2.0f);
    EXPECT_EQ(wide[static_cast<std::size_t>(reference_bin(65535.0f / 32768.0f, 0.0f, 2.0f, 2560))], 3u);
}

// The 16-bit red, green and blue counts look each component's bin up in a
// table of every value. A frame holds each of the 65536 values once in every
// component (red the value itself, the others odd multiples of it, which
// visit every value), and so sums over their whole span; the ranges put
// a bin edge next to every level (32769 and 65536 bins) or reach past full
// intensity, where the values above it are counted too.
TEST(HistogramKernels, SixteenBitCountsTakeThePlainBinOfEveryComponentValue) {
    using L = qd::Layer_Argb_16u;
    qd_test::Image<L> image(256, 256);
    for (std::uint32_t i = 0; i < 65536; ++i)
        image(i % 256, i / 256) = qd::Pixel_Argb_16u::from_rgba(
            static_cast<unsigned short>(i), static_cast<unsigned short>((i * 40503u + 1u) & 0xffffu),
            static_cast<unsigned short>((i * 12345u + 7u) & 0xffffu), static_cast<unsigned short>(65535u - i));
    const Range value_ranges[] = {{32769, 0.0f, 1.0f}, {65536, 0.0f, 2.0f}, {2560, 0.3f, 1.7f}, {977, -0.1f, 3.0f}};
    for (const Range& range : value_ranges)
        for (long threads : {1L, 3L}) {
            for (std::int32_t channel : {0, 3, 4, 5, 6, 7})
                ASSERT_EQ(count(image, threads, channel, range.bins, range.low, range.high),
                          reference_counts(image, channel, range.bins, range.low, range.high))
                    << "channel " << channel << ", " << range.bins << " bins over " << range.low << " .. "
                    << range.high << ", " << threads << " workers";
            ASSERT_EQ(count_rgb(image, threads, range.bins, range.low, range.high),
                      reference_rgb(image, range.bins, range.low, range.high))
                << range.bins << " bins over " << range.low << " .. " << range.high << ", " << threads << " workers";
        }
}

TEST(HistogramKernels, GreyHasNoHueAndIsNeverCounted) {
    qd_test::Image<qd::Layer_Argb_8u> image(9, 2);
    for (std::int64_t y = 0; y < 2; ++y)
        for (std::int64_t x = 0; x < 9; ++x) image(x, y) = qd::Pixel_Argb_8u::from_rgba(100, 100, 100, 255);
    EXPECT_EQ(count(image, 2, 2, 64, -1.0f, 2.0f), Counts(64, 0));
}

TEST(HistogramKernels, TheSameColoursCountAlikeInTheirArgbAndBgraFrames) {
    const auto argb = random_frame<qd::Layer_Argb_16u>(21, 5, 14);
    qd_test::Image<qd::Layer_Bgra_16u> bgra(21, 5);
    for (std::int64_t y = 0; y < 5; ++y)
        for (std::int64_t x = 0; x < 21; ++x) {
            const auto& p = argb(x, y);
            bgra(x, y) = qd::Pixel_Bgra_16u::from_rgba(p.red(), p.green(), p.blue(), p.alpha());
        }
    for (std::int32_t channel = 0; channel < 8; ++channel)
        EXPECT_EQ(count(argb, 3, channel, 500, 0.0f, 1.0f), count(bgra, 3, channel, 500, 0.0f, 1.0f));
    EXPECT_EQ(count_rgb(argb, 3, 500, 0.0f, 1.0f), count_rgb(bgra, 3, 500, 0.0f, 1.0f));
}

TEST(HistogramKernels, AHistogramOfNoBinsIsRefusedAndItsOutputLeftAlone) {
    const auto image = random_frame<qd::Layer_Argb_8u>(8, 8, 15);
    qd_test::Cpu_Render render;
    for (std::int64_t bins : {std::int64_t{0}, std::int64_t{-3}}) {
        std::uint32_t guard[3] = {7, 7, 7};
        try {
            qd::run_curves_histogram(image.view, render.context(), 0, bins, guard, 0.0f, 1.0f);
            ADD_FAILURE() << "no assertion";
        } catch (const qd::Exception_Assert& e) {
            EXPECT_STREQ(e.what(), "ASSERT()");
        }
        EXPECT_THROW(qd::run_curves_histogram_rgb(image.view, render.context(), bins, guard, guard + 1, guard + 2,
                                                  0.0f, 1.0f),
                     qd::Exception_Assert);
        EXPECT_EQ(guard[0], 7u);
        EXPECT_EQ(guard[1], 7u);
        EXPECT_EQ(guard[2], 7u);
    }
}

TEST(HistogramKernels, AStopLeavesTheOutputAsItWasAndPassesOut) {
    const auto image = random_frame<qd::Layer_Bgra_32f>(16, 40, 16);
    qd_test::Cpu_Render render;
    render.threads = 1;
    // The run's own check and the first rows pass; a later row's check stops.
    render.stop_after = 5;
    Counts single(64, 9);
    EXPECT_THROW(qd::run_curves_histogram(image.view, render.context(), 0, 64, single.data(), 0.0f, 1.0f),
                 qd::Exception_Abort);
    EXPECT_EQ(single, Counts(64, 9));

    qd_test::Cpu_Render again;
    again.threads = 1;
    again.stop_after = 5;
    std::vector<Counts> rgb(3, Counts(64, 9));
    EXPECT_THROW(qd::run_curves_histogram_rgb(image.view, again.context(), 64, rgb[0].data(), rgb[1].data(),
                                              rgb[2].data(), 0.0f, 1.0f),
                 qd::Exception_Abort);
    EXPECT_EQ(rgb, std::vector<Counts>(3, Counts(64, 9)));
}

TEST(HistogramKernels, NameTheirTimingEntriesAndTheBytesTheyRead) {
    qd::Kernel_Curves_Histogram<qd::Layer_Argb_16u, qd::Implementation_Cpu> single;
    single.in.input.width = 10;
    single.in.input.height = 3;
    EXPECT_EQ(single.name(), "Curves Histogram");
    EXPECT_EQ(single.work_size(), 10 * 3 * 8);
    qd::Kernel_Curves_Histogram_Rgb<qd::Layer_Bgra_32f, qd::Implementation_Cpu> rgb;
    rgb.in.input.width = 10;
    rgb.in.input.height = 3;
    EXPECT_EQ(rgb.name(), "Curves Histogram Rgb");
    EXPECT_EQ(rgb.work_size(), 10 * 3 * 16);
}

TEST(HistogramKernels, TheTranslationRefusesOtherPipelinesBeforeLoggingOrCounting) {
    const auto image = random_frame<qd::Layer_Argb_8u>(4, 4, 17);
    qd::Layer_Typeless frame;
    frame.width = 4;
    frame.height = 4;
    frame.data = image.view.data;
    frame.row_bytes = image.view.row_bytes;
    frame.pixel_format = qd::pixel_format_argb_8u;
    qd_test::Cpu_Render render;
    qd::Log::instance().reset();
    Counts single(16, 3);
    EXPECT_THROW(qd::dispatch_curves_histogram(frame.pixel_format, static_cast<qd::QD_Render_Pipeline>(1), frame,
                                               render.context(), 0, 16, single.data(), 0.0f, 1.0f),
                 qd::Exception_Assert);
    qd::Pixel_Format one_channel = qd::pixel_format_argb_8u;
    one_channel.kind = qd::Pixel_Format::kind_one_channel;
    EXPECT_THROW(qd::dispatch_curves_histogram_rgb(one_channel, qd::QD_Render_Pipeline::Cpu, frame, render.context(),
                                                   16, single.data(), single.data(), single.data(), 0.0f, 1.0f),
                 qd::Exception_Assert);
    EXPECT_EQ(single, Counts(16, 3));
    for (const std::string& line : qd::Log::instance().kept_lines())
        EXPECT_EQ(line.find("translating render call to "), std::string::npos) << line;
}

} // namespace
