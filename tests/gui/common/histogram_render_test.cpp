// The histogram bars: their heights against the plain formula, the bytes
// they blend, where they may write, what draws nothing, and the drawing step
// of a panel's draw with its colours.
#include "gui/common/histogram_render.h"
#include "gui/common/histogram_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/kernels/render_context_fixture.h"

namespace {

using Counts = std::vector<std::uint32_t>;
using Pixel = qd::Pixel_Argb_8u;

qd::Array_View<const std::uint32_t> view_of(const Counts& c) {
    return {static_cast<std::int64_t>(c.size()), c.data()};
}
const qd::Array_View<const std::uint32_t> none;

// A page inside a larger image whose margin shows any write off the page.
class Page {
public:
    static constexpr std::int64_t margin = 8;
    Page(std::int64_t width, std::int64_t height, Pixel fill)
        : image(width + 2 * margin, height + 2 * margin, 0), fill(fill) {
        for (std::int64_t y = 0; y < image.view.height; ++y)
            for (std::int64_t x = 0; x < image.view.width; ++x) image(x, y) = fill;
        page = image.view;
        page.width = width;
        page.height = height;
        page.data = &image(margin, margin);
    }
    Pixel& operator()(std::int64_t x, std::int64_t y) { return image(x + margin, y + margin); }
    // Whether the pixel at page coordinates (which may lie in the margin) has
    // kept its fill.
    bool untouched(std::int64_t x, std::int64_t y) { return (*this)(x, y) == fill; }

    qd_test::Image<qd::Layer_Argb_8u> image;
    Pixel fill;
    qd::gui::Gui_Layer page;
};

// The height of a column's bar written out: the Gaussian-weighted mean of
// the bins around the column's centre over the taps that fall on bins, over
// (4 x pixel count / bins) and times the area's height.
long reference_height(const Counts& bins, std::uint64_t pixels, long x0, long x1, long h, long c) {
    const auto n = static_cast<std::int64_t>(bins.size());
    const std::int64_t half = n / 64;
    auto p = [&](long e) { return static_cast<double>(n - 1) * static_cast<double>(e - x0) / static_cast<double>(x1 - x0 - 1); };
    const double centre = (p(c) + p(c + 1)) * 0.5;
    double sum = 0.0, weights = 0.0;
    for (std::int64_t k = -half; k < half; ++k) {
        const double u = static_cast<double>(k) * 4.0 / static_cast<double>(half);
        const double w = std::exp(-u * u / 2.0) / std::sqrt(2.0 * 3.141592653589793);
        const auto index = static_cast<std::int64_t>(centre + static_cast<double>(k));
        if (index < 0 || index >= n) continue;
        sum += w * bins[static_cast<std::size_t>(index)];
        weights += w;
    }
    const double bar = sum / weights / static_cast<double>(4 * pixels / static_cast<std::uint64_t>(n)) * static_cast<double>(h);
    return bar >= static_cast<double>(h) ? h : static_cast<long>(bar);
}

// How many rows of column c, from row bottom - 1 up, differ from the fill.
long drawn_rows(Page& page, long c, long top, long bottom) {
    long rows = 0;
    for (long y = bottom - 1; y >= top && !page.untouched(c, y); --y) ++rows;
    return rows;
}

// The blend of a source colour with an 8-bit alpha over a pixel, in single
// precision.
Pixel blended(Pixel p, int r, int g, int b, int alpha) {
    const float a = static_cast<float>(alpha) / 255.0f;
    auto mix = [&](int s, int x) {
        const float v = a * static_cast<float>(s) + (1.0f - a) * static_cast<float>(x) + 0.5f;
        return static_cast<unsigned char>(v > 255.0f ? 255.0f : v);
    };
    const float alpha_out = (1.0f - a) * static_cast<float>(p.alpha()) + static_cast<float>(alpha) + 0.5f;
    return Pixel::from_rgba(mix(r, p.red()), mix(g, p.green()), mix(b, p.blue()),
                            static_cast<unsigned char>(alpha_out > 255.0f ? 255.0f : alpha_out));
}

const Pixel black = Pixel::from_rgba(0, 0, 0, 0);
const Pixel grey = Pixel::from_rgba(116, 116, 116, 255);

TEST(RenderHistogram, AFlatDistributionDrawsBarsAQuarterOfTheAreaHighInEveryColumn) {
    Page page(120, 230, grey);
    // 800 pixels in each bin; the height is not a multiple of four, so the
    // quarter does not hang on the last bit of the mean.
    const Counts bins(2560, 800);
    const qd::Rectangle<long> area{10, 110, 12, 214};
    qd::render_histogram(page.page, area, 2560 * 800, view_of(bins), none, none, 0.76f, 0.688f, 0.52f, 0.5f);
    for (long c = 11; c < 110; ++c) EXPECT_EQ(drawn_rows(page, c, 12, 214), 50) << c;
    // The rows above and the columns beside the bars are untouched, and so
    // is the row below the area.
    for (long y = 0; y < 230; ++y) {
        EXPECT_TRUE(page.untouched(10, y)) << y;
        EXPECT_TRUE(page.untouched(110, y)) << y;
    }
    for (long c = 0; c < 120; ++c) {
        EXPECT_TRUE(page.untouched(c, 214)) << c;
        EXPECT_TRUE(page.untouched(c, 213 - 50)) << c;
    }
}

TEST(RenderHistogram, BarHeightsFollowTheWeightedMeanOfTheBinsAroundEachColumn) {
    Page page(200, 100, black);
    Counts bins(2560);
    // Rising, with a peak and a gap, and heavy bins at both ends, where the
    // taps that fall off the bins carry no weight.
    for (std::size_t i = 0; i < bins.size(); ++i) bins[i] = static_cast<std::uint32_t>(i / 4);
    for (std::size_t i = 1200; i < 1260; ++i) bins[i] = 5000;
    for (std::size_t i = 1800; i < 2000; ++i) bins[i] = 0;
    for (std::size_t i = 0; i < 30; ++i) bins[i] = bins[2559 - i] = 3000;
    const std::uint64_t pixels = 2560ull * 400;
    const qd::Rectangle<long> area{5, 190, 0, 90};
    qd::render_histogram(page.page, area, pixels, view_of(bins), none, none, 1.0f, 1.0f, 1.0f, 1.0f);
    bool full = false;
    for (long c = 6; c < 190; ++c) {
        const long expected = reference_height(bins, pixels, 5, 190, 90, c);
        full = full || expected == 90;
        EXPECT_EQ(drawn_rows(page, c, 0, 90), expected) << c;
    }
    // The peak is cut off at the area's height.
    EXPECT_TRUE(full);
}

TEST(RenderHistogram, OneChannelBlendsItsColourAtHalfAlpha) {
    const Pixel white = Pixel::from_rgba(255, 255, 255, 255);
    for (const auto& [under, expected] : {std::pair{black, Pixel::from_rgba(96, 87, 66, 127)},
                                          std::pair{white, Pixel::from_rgba(224, 215, 194, 255)}}) {
        Page page(20, 20, under);
        const Counts bins(2560, 10000);
        const qd::Color_Rgb_32f colour = qd::ostrova_histogram_colour(0);
        qd::render_histogram(page.page, {0, 20, 0, 20}, 2560, view_of(bins), none, none, colour.red(),
                             colour.green(), colour.blue(), 0.5f);
        EXPECT_EQ(page(5, 19), expected);
        EXPECT_EQ(page(5, 0), expected);
    }
}

TEST(RenderHistogram, RgbBarsTurnAComponentToZeroAboveItsOwnBar) {
    Page page(64, 82, grey);
    const Counts red(2560, 1000), green(2560, 500), blue(2560, 250);
    const std::uint64_t pixels = 2560ull * 1000;
    // Heights a quarter, an eighth and a sixteenth of 82 rows: 20, 10 and 5.
    qd::render_histogram(page.page, {0, 64, 0, 82}, pixels, view_of(red), view_of(green), view_of(blue), 0.36f, 0.6f,
                         1.0f, 0.7f);
    for (long c = 1; c < 64; ++c) {
        EXPECT_EQ(page(c, 81), blended(grey, 91, 153, 255, 178)) << c;
        EXPECT_EQ(page(c, 77), blended(grey, 91, 153, 255, 178)) << c;
        EXPECT_EQ(page(c, 76), blended(grey, 91, 153, 0, 178)) << c;
        EXPECT_EQ(page(c, 72), blended(grey, 91, 153, 0, 178)) << c;
        EXPECT_EQ(page(c, 71), blended(grey, 91, 0, 0, 178)) << c;
        EXPECT_EQ(page(c, 62), blended(grey, 91, 0, 0, 178)) << c;
        EXPECT_TRUE(page.untouched(c, 61)) << c;
    }
    EXPECT_TRUE(page.untouched(0, 81));
}

TEST(RenderHistogram, WritesOnlyInsideItsAreaAndThePage) {
    // Areas reaching past every edge of the page, and full-height bars.
    const Counts bins(2560, 1000000);
    const qd::Rectangle<long> areas[] = {{-30, 70, -25, 60}, {-1000, 1000, 3, 7}, {20, 40, -100, 1000}, {49, 200, 0, 40}};
    for (const auto& area : areas) {
        Page page(50, 40, grey);
        qd::render_histogram(page.page, area, 2560, view_of(bins), none, none, 1.0f, 0.0f, 0.0f, 1.0f);
        long drawn = 0;
        for (long y = -Page::margin; y < 40 + Page::margin; ++y)
            for (long x = -Page::margin; x < 50 + Page::margin; ++x) {
                const bool inside_page = x >= 0 && x < 50 && y >= 0 && y < 40;
                const bool inside_bars = x > area.left && x < area.right && y >= area.top && y < area.bottom;
                if (!page.untouched(x, y)) {
                    ++drawn;
                    EXPECT_TRUE(inside_page && inside_bars) << x << ", " << y;
                }
            }
        if (area.left + 1 < 50) {
            EXPECT_GT(drawn, 0);
        }
    }
}

TEST(RenderHistogram, DrawsNothingWithoutAScaleBinsOrRoom) {
    const Counts bins(2560, 50), few(63, 50);
    const struct {
        qd::Rectangle<long> area;
        std::uint64_t pixels;
        const Counts* bins;
    } cases[] = {
        {{0, 30, 0, 30}, 639, &bins},   // 4 x 639 pixels over 2560 bins: no scale
        {{0, 30, 0, 30}, 0, &bins},     // an empty store
        {{0, 30, 0, 30}, 100000, &few}, // fewer bins than taps
        {{5, 6, 0, 30}, 100000, &bins}, // no column between the area's edges
        {{5, 3, 0, 30}, 100000, &bins},
        {{0, 30, 10, 10}, 100000, &bins}, // no rows
        {{0, 30, 10, 4}, 100000, &bins},
    };
    for (const auto& c : cases) {
        Page page(30, 30, grey);
        qd::render_histogram(page.page, c.area, c.pixels, view_of(*c.bins), none, none, 1.0f, 1.0f, 1.0f, 1.0f);
        for (long y = -Page::margin; y < 30 + Page::margin; ++y)
            for (long x = -Page::margin; x < 30 + Page::margin; ++x) ASSERT_TRUE(page.untouched(x, y)) << x << ", " << y;
    }
    // No bins at all.
    Page page(30, 30, grey);
    qd::render_histogram(page.page, {0, 30, 0, 30}, 100000, none, none, none, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(page.untouched(10, 29));
    // From 640 pixels on, the bins have a scale.
    qd::render_histogram(page.page, {0, 30, 0, 30}, 640, view_of(Counts(2560, 1)), none, none, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_FALSE(page.untouched(10, 29));
}

TEST(HistogramColours, EachChannelsRowGivesItsBytesAndOnlyChannelsAreChosen) {
    const unsigned char bytes[7][3] = {{193, 175, 132}, {193, 175, 30}, {91, 175, 132}, {193, 73, 30},
                                       {91, 175, 30},   {91, 73, 132},  {91, 73, 30}};
    for (std::int32_t base = 0; base < 7; ++base) {
        const qd::Color_Rgb_32f c = qd::ostrova_histogram_colour(base);
        EXPECT_EQ(static_cast<int>(c.red() * 255.0f), bytes[base][0]) << base;
        EXPECT_EQ(static_cast<int>(c.green() * 255.0f), bytes[base][1]) << base;
        EXPECT_EQ(static_cast<int>(c.blue() * 255.0f), bytes[base][2]) << base;
    }
    for (std::int32_t base : {-1, 7, 15}) EXPECT_THROW(qd::ostrova_histogram_colour(base), qd::Exception_Assert) << base;
}

TEST(DrawStoredHistogram, DrawsTheStoreByItsStateAndNothingWhenItIsEmpty) {
    auto store = std::make_unique<qd::Histogram_Data>();
    const Counts red(2560, 1000), green(2560, 500), blue(2560, 250);
    const qd::Color_Rgb_32f hue = qd::ostrova_histogram_colour(2);
    const qd::Rectangle<long> area{0, 40, 0, 82};
    // Empty: nothing.
    for (auto state : {qd::HistogramState_Channel, qd::HistogramState_Rgb}) {
        Page page(40, 82, grey);
        qd::draw_stored_histogram(page.page, area, state, hue, store.get());
        EXPECT_TRUE(page.untouched(3, 81));
    }
    store->set(2560 * 1000, red.data(), green.data(), blue.data());
    {
        // One channel draws the first array in the channel's colour.
        Page page(40, 82, grey);
        qd::draw_stored_histogram(page.page, area, qd::HistogramState_Channel, hue, store.get());
        EXPECT_EQ(page(3, 81), blended(grey, 91, 175, 132, 127));
        EXPECT_EQ(page(3, 62), blended(grey, 91, 175, 132, 127));
        EXPECT_TRUE(page.untouched(3, 61));
    }
    {
        Page page(40, 82, grey);
        qd::draw_stored_histogram(page.page, area, qd::HistogramState_Rgb, hue, store.get());
        EXPECT_EQ(page(3, 81), blended(grey, 91, 153, 255, 178));
        EXPECT_EQ(page(3, 62), blended(grey, 91, 0, 0, 178));
    }
    for (auto state : {qd::HistogramState_Off, static_cast<qd::HistogramState>(3)}) {
        Page page(40, 82, grey);
        qd::draw_stored_histogram(page.page, area, state, hue, store.get());
        EXPECT_TRUE(page.untouched(3, 81));
    }
}

} // namespace
