// The graph grid: the line step, the columns, rows and opacities of its
// lines, its labels read back from the page through the glyph strip, and
// views that must neither hang the drawing nor reach an integer conversion.
#include "base/gui/graph_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "page_support.h"

namespace {

using gui_test::argb;
using gui_test::Page;
using qd::Rectangle;

// Reads the numbers written in a strip of rows of the page (through the
// page alpha, so they must be drawn on a transparent page): columns with
// coverage form glyphs, each matched against the strip's glyphs by its
// covered columns; glyphs more than 3 columns apart start a new number.
struct Read_Glyph {
    char glyph;
    long left;
};
std::vector<Read_Glyph> read_glyphs(const Page& page, long top, long left = 0, long right = -1) {
    const qd::Fixed_Size_Numbers& d = qd::graph_digits;
    if (right < 0) right = static_cast<long>(page.width());
    auto page_cov = [&](long x, long j) -> int {
        const long y = top + j;
        if (y < 0 || y >= page.height() || x < 0 || x >= page.width()) return 0;
        return page(x, y).alpha();
    };
    auto column_empty = [&](long x) {
        for (long j = 0; j < d.height; ++j)
            if (page_cov(x, j) != 0) return false;
        return true;
    };
    std::vector<Read_Glyph> glyphs;
    for (long x = left; x < right;) {
        if (column_empty(x)) {
            ++x;
            continue;
        }
        long end = x;
        while (end < right && !column_empty(end)) ++end;
        char found = '?';
        for (long g = 0; g < 12; ++g) {
            long c0 = -1, c1 = -1;
            for (long c = 0; c < d.glyph_width; ++c)
                for (long j = 0; j < d.height; ++j)
                    if (d.data[j * d.row_bytes + g * d.glyph_width + c] != 0) {
                        if (c0 < 0) c0 = c;
                        c1 = c;
                    }
            if (c1 - c0 + 1 != end - x) continue;
            bool same = true;
            for (long c = c0; c <= c1 && same; ++c)
                for (long j = 0; j < d.height && same; ++j)
                    same = d.data[j * d.row_bytes + g * d.glyph_width + c] == page_cov(x + c - c0, j);
            if (same) found = g < 10 ? static_cast<char>('0' + g) : (g == 10 ? '.' : '-');
        }
        glyphs.push_back({found, x});
        x = end;
    }
    return glyphs;
}

std::vector<std::string> read_numbers(const Page& page, long top, long left = 0, long right = -1) {
    std::vector<std::string> numbers;
    long last = -100;
    for (const Read_Glyph& g : read_glyphs(page, top, left, right)) {
        if (g.left - last > 10 || numbers.empty()) numbers.emplace_back();
        numbers.back() += g.glyph;
        last = g.left;
    }
    return numbers;
}

const gui_test::Pixel_Argb_8u clear = argb(0, 0, 0, 0);

std::string number_drawn(double value, std::int64_t decimals) {
    Page page(120, 14, clear);
    qd::draw_fixed_size_number(page.layer, qd::graph_digits, 20, 2, 255, decimals, value);
    const std::vector<std::string> numbers = read_numbers(page, 2);
    if (numbers.size() == 1) return numbers[0];
    std::string several = std::to_string(numbers.size());
    several.append(" numbers");
    return several;
}

TEST(GraphDigits, TheStripHoldsTwelveDistinctGlyphsInSevenColumnCells) {
    const qd::Fixed_Size_Numbers& d = qd::graph_digits;
    EXPECT_EQ(d.width, 100);
    EXPECT_EQ(d.height, 10);
    EXPECT_EQ(d.row_bytes, 100);
    EXPECT_EQ(d.glyph_width, 7);
    for (long x = 84; x < 100; ++x)
        for (long y = 0; y < 10; ++y) EXPECT_EQ(d.data[y * 100 + x], 0);
    for (long x = 73; x < 77; ++x) // the point keeps to the first three columns of its cell
        for (long y = 0; y < 10; ++y) EXPECT_EQ(d.data[y * 100 + x], 0);
    // Each glyph reads back as itself.
    for (int g = 0; g < 10; ++g) EXPECT_EQ(number_drawn(g, 0), std::to_string(g));
}

TEST(FixedSizeNumbers, WritesDigitsPointAndDecimalsAsTheLabelsNeedThem) {
    struct Case {
        double value;
        std::int64_t decimals;
        const char* text;
    };
    const Case cases[] = {
        {0.5, 2, "0.50"},     {1234, 0, "1234"},    {0.29999999, 1, "0.3"}, {0.0, 0, "0"},
        {12.345, 2, "12.34"}, {-2.5, 1, "-2.5"},    {-0.05, 2, "-0.05"},    {32768, 0, "32768"},
        {0.00005, 5, "0.00005"}, {999.9999999, 0, "1000"},
    };
    for (const Case& c : cases) EXPECT_EQ(number_drawn(c.value, c.decimals), c.text) << c.value;
}

TEST(FixedSizeNumbers, PlacesTheDigitsAfterThePointThreeColumnsCloser) {
    Page page(120, 14, clear);
    qd::draw_fixed_size_number(page.layer, qd::graph_digits, 20, 2, 255, 2, 0.5);
    const std::vector<Read_Glyph> glyphs = read_glyphs(page, 2);
    ASSERT_EQ(glyphs.size(), 4u);
    // Each glyph's first covered column within its cell, from the strip.
    auto first_column = [](int g) {
        for (long c = 0; c < 7; ++c)
            for (long j = 0; j < 10; ++j)
                if (qd::graph_digits.data[j * 100 + g * 7 + c] != 0) return c;
        return -1L;
    };
    EXPECT_EQ(glyphs[0].left, 20 + first_column(0));
    EXPECT_EQ(glyphs[1].left, 27 + first_column(10));
    EXPECT_EQ(glyphs[2].left, 34 - 3 + first_column(5));
    EXPECT_EQ(glyphs[3].left, 41 - 3 + first_column(0));
    // Every glyph's top is the given row: nothing above it.
    for (long x = 0; x < 120; ++x) EXPECT_EQ(page(x, 1).alpha(), 0);
}

TEST(FixedSizeNumbers, AValueThatIsNotFiniteOrTooLargeDrawsNothing) {
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN(), 1e300, -1e20}) {
        Page page(60, 14, clear);
        qd::draw_fixed_size_number(page.layer, qd::graph_digits, 20, 2, 255, 3, v);
        const bool minus_only = v < 0 && std::isfinite(v);
        EXPECT_EQ(read_numbers(page, 2).size(), minus_only ? 1u : 0u) << v;
    }
}

TEST(GraphGrid, TheLineStepIsATwentiethOfThePowerOfTenThatFitsTheSpan) {
    struct Case {
        double lo, hi, step;
    };
    const Case cases[] = {{0, 1, 0.05},  {0, 4.99, 0.05}, {0, 5, 0.5},    {0, 0.5, 0.005}, {0.25, 0.25, 0.00005},
                          {1, 0, 0.05},  {-1, 1, 0.05},   {0, 100, 5.0},  {0, 0.51, 0.05}, {3, 3.02, 0.0005}, {3, 3.002, 0.00005}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(qd::graph_grid_step(c.lo, c.hi), c.step) << c.lo << " " << c.hi;
}

// Lines only, over a 200 x 100 area whose y view (0 to 5) puts horizontal
// lines only on the rows 99 - 10 k, so row 95 shows the vertical lines alone.
TEST(GraphGrid, DrawsVerticalLinesAtTheirColumnsWithTheirWeightsOpacity) {
    struct Line {
        long k;
        int alpha;
    };
    struct Case {
        double span;
        long pixels_per_line;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {1.0, 10, {{0, 255}, {1, 34}, {2, 64}, {3, 34}, {4, 64}, {10, 153}, {20, 255}}},
        {5.0, 20, {{0, 255}, {1, 64}, {2, 255}, {3, 64}, {4, 123}, {10, 153}}},
        {0.5, 2, {{0, 255}, {1, 11}, {2, 16}, {10, 64}, {20, 123}, {40, 123}, {50, 64}, {100, 123}}},
    };
    const Rectangle<long> area{10, 210, 5, 105};
    const int page_grey = 200;
    for (const Case& c : cases) {
        Page page(240, 130, argb(255, page_grey, page_grey, page_grey));
        qd::draw_graph_grid_pass(page.layer, area, {0.0, c.span, 0.0, 5.0}, 1.0, 1.0, 0.2, true, qd::graph_digits,
                                 false);
        const long row = 5 + 95;
        for (const Line& line : c.lines) {
            const double expected = gui_test::blended(51, page_grey, line.alpha);
            EXPECT_EQ(page(10 + line.k * c.pixels_per_line, row).red(), static_cast<int>(expected))
                << "span " << c.span << " line " << line.k;
        }
        // Between the lines nothing is drawn; nothing right of x1 either.
        if (c.pixels_per_line > 2) {
            EXPECT_EQ(page(10 + c.pixels_per_line / 2, row).red(), page_grey);
        }
        EXPECT_EQ(page(211, row).red(), page_grey);
        EXPECT_EQ(page(9, row).red(), page_grey);
    }
}

TEST(GraphGrid, TheAxesAndTheValuesOneAreOpaqueAndMinusOneOnlyOnTheYAxis) {
    const Rectangle<long> area{10, 210, 5, 105};
    Page page(240, 130, argb(255, 200, 200, 200));
    // Both axes from -1 to 1: 0.05 a line, 5 pixels on x, 2.5 on y.
    qd::draw_graph_grid_pass(page.layer, area, {-1.0, 1.0, -1.0, 1.0}, 1.0, 1.0, 0.2, true, qd::graph_digits, false);
    const long clear_row = 5 + 1; // off 1 carries no horizontal line: lines at 99 - trunc(2.5 j)
    EXPECT_EQ(page(10 + 100, clear_row).red(), 51);                               // x = 0
    EXPECT_EQ(page(10 + 200, clear_row).red(), 51);                               // x = 1
    EXPECT_EQ(page(10, clear_row).red(), static_cast<int>(gui_test::blended(51, 200, 153))); // x = -1
    const long clear_column = 10 + 2;
    EXPECT_EQ(page(clear_column, 5 + 99).red(), 51); // y = -1
    EXPECT_EQ(page(clear_column, 5 + 49).red(), 51); // y = 0
    EXPECT_EQ(page(clear_column, 5 + 74).red(), static_cast<int>(gui_test::blended(51, 200, 153))); // y = -0.5
}

// Without all quadrants: no line of a negative value, vertical lines end on
// the row of y = 0, horizontal ones start at the column of x = 0.
TEST(GraphGrid, WithoutAllQuadrantsOnlyTheFirstQuadrantIsRuled) {
    const Rectangle<long> area{10, 210, 5, 105};
    Page page(240, 130, argb(255, 200, 200, 200));
    qd::draw_graph_grid_pass(page.layer, area, {-0.5, 0.5, -1.0, 1.0}, 1.0, 1.0, 0.2, false, qd::graph_digits,
                             false);
    // x = 0 lies at column 100, x = 0.05 at 110; y = 0 at row 49 (off), and
    // the vertical lines run down to row vy0 x sy + H = 50.
    const long x_zero = 10 + 100, x_next = 10 + 110;
    EXPECT_EQ(page(x_next, 5 + 50).red(), static_cast<int>(gui_test::blended(51, 200, 34)));
    EXPECT_EQ(page(x_next, 5 + 51).red(), 200);
    EXPECT_EQ(page(x_zero - 10, 5 + 1).red(), 200); // x = -0.05: not drawn
    // y = 0.5: off 24, from the column of x = 0 through x1.
    const long row = 5 + 24;
    EXPECT_EQ(page(x_zero - 1, row).red(), 200);
    EXPECT_EQ(page(x_zero + 5, row).red(), static_cast<int>(gui_test::blended(51, 200, 153)));
    EXPECT_EQ(page(209, row).red(), static_cast<int>(gui_test::blended(51, 200, 153)));
    EXPECT_EQ(page(211, row).red(), 200); // column x1 is ruled too, by the vertical line of x = 0.5 as well
    EXPECT_EQ(page(x_zero + 5, 5 + 74).red(), 200); // y = -0.5: not drawn
}

// Labels only, on a transparent page: x labels in black along the bottom,
// y labels in white along the left, where lines of their weight lie far
// enough apart for their text.
TEST(GraphGrid, LabelsTheLinesWithTheirValuesTimesTheLabelScale) {
    const Rectangle<long> area{20, 320, 5, 205}; // 300 x 200
    Page page(340, 230, gui_test::argb(0, 0, 0, 0));
    qd::draw_graph_grid_pass(page.layer, area, {0.0, 1.0, 0.0, 1.0}, 255.0, 255.0, 0.2, false, qd::graph_digits,
                             true);
    // Even lines are 30 pixels apart, more than 7 x 3: every even line.
    EXPECT_EQ(read_numbers(page, 205 - 12, 20 + 15),
              (std::vector<std::string>{"25", "51", "76", "102", "127", "153", "178", "204", "229", "255"}));
    EXPECT_EQ(page(20 + 30 - 8 + 1, 205 - 12 + 3).red(), 0); // black
    // Lines of weight 10 are 100 pixels apart, more than 10 x 2 x 2 of 20.
    EXPECT_EQ(read_numbers(page, 5 + 99 - 11, 27, 100), (std::vector<std::string>{"127"}));
    EXPECT_EQ(read_numbers(page, 5 + 199 - 11, 27, 40), (std::vector<std::string>{"0"}));
    EXPECT_EQ(read_numbers(page, 5 + 89 - 11, 27, 100), (std::vector<std::string>{}));
    const std::vector<Read_Glyph> glyphs = read_glyphs(page, 5 + 99 - 11, 27, 100);
    ASSERT_FALSE(glyphs.empty());
    EXPECT_EQ(page(glyphs[0].left, 5 + 99 - 11 + 8).red(), 255); // white
}

TEST(GraphGrid, LabelDecimalsFollowTheStepAndTheSpaceForThem) {
    const Rectangle<long> area{20, 320, 5, 205};
    Page page(340, 230, gui_test::argb(0, 0, 0, 0));
    // Step 0.05 at label scale 1 asks for two decimals, but ten even lines
    // of 7 x 5 columns would not fit 300: one decimal, on every even line
    // (7 x 4 columns for 30 pixels). The y labels keep two.
    qd::draw_graph_grid_pass(page.layer, area, {0.0, 1.0, 0.0, 1.0}, 1.0, 1.0, 0.2, false, qd::graph_digits, true);
    EXPECT_EQ(read_numbers(page, 205 - 12, 20 + 40),
              (std::vector<std::string>{"0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0"}));
    EXPECT_EQ(read_numbers(page, 5 + 99 - 11, 27, 100), (std::vector<std::string>{"0.50"}));
}

TEST(GraphGrid, AYLabelThatWouldPrintOverAnXLabelInTheCornerIsLeftOut) {
    const Rectangle<long> area{20, 320, 5, 205};
    Page page(340, 230, clear);
    // y from -1 to 1: the line at -1 is the bottom row, whose label would
    // lie on the row of the x labels, over "0.0" and "0.1".
    qd::draw_graph_grid_pass(page.layer, area, {0.0, 1.0, -1.0, 1.0}, 1.0, 1.0, 0.2, true, qd::graph_digits, true);
    EXPECT_EQ(read_numbers(page, 205 - 12, 0, 70), (std::vector<std::string>{"0.0", "0.1"}));
    // The labels above it stay.
    EXPECT_EQ(read_numbers(page, 5 + 99 - 11, 20, 80), (std::vector<std::string>{"0.00"}));
    EXPECT_EQ(read_numbers(page, 5 + 49 - 11, 0, 80), (std::vector<std::string>{"0.50"}));
}

// Views that stored text or endless zooming could leave: the drawing ends,
// and draws nothing where there is no sane view.
TEST(GraphGrid, ViewsThatAreNotFiniteOrEmptyDrawNothingAndHugeOnesEnd) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Rectangle<double> nothing[] = {{0, inf, 0, 1}, {nan, 1, 0, 1}, {0, 1, -inf, 1}, {0, 1, 0, nan},
                                         {1, 0, 0, 1},   {0, 1, 1, 1}};
    for (const Rectangle<double>& view : nothing) {
        Page page(100, 60);
        gui_test::draw(page, [&](qd::gui::Event& e) {
            qd::graph_grid(e, {10, 90, 5, 55}, 2, true, qd::graph_digits, view.left, view.right, view.top,
                           view.bottom, 1.0, 1.0, 0.2);
        });
        EXPECT_EQ(page, Page(100, 60)) << view.left << " " << view.right << " " << view.top << " " << view.bottom;
    }
    for (const Rectangle<double>& view : {Rectangle<double>{1e20, 1e20 + 1, 0, 1}, {0, 1, -1e30, -1e30 + 5},
                                          {-1e300, 1e300, 0, 1}, {0, 1e308, 0, 1}}) {
        Page page(100, 60);
        gui_test::draw(page, [&](qd::gui::Event& e) {
            qd::graph_grid(e, {10, 90, 5, 55}, 2, true, qd::graph_digits, view.left, view.right, view.top,
                           view.bottom, 1.0, 1.0, 0.2);
        });
    }
    for (double scale : {0.0, -1.0, inf, nan, 1e300}) {
        Page page(100, 60);
        qd::draw_graph_grid_pass(page.layer, {10, 90, 5, 55}, {0, 1, 0, 1}, scale, scale, 0.2, true,
                                 qd::graph_digits, true);
    }
    // An area of no width or height draws nothing.
    Page page(100, 60);
    qd::draw_graph_grid_pass(page.layer, {10, 10, 5, 55}, {0, 1, 0, 1}, 1, 1, 0.2, true, qd::graph_digits, false);
    qd::draw_graph_grid_pass(page.layer, {10, 90, 5, 5}, {0, 1, 0, 1}, 1, 1, 0.2, true, qd::graph_digits, false);
    EXPECT_EQ(page, Page(100, 60));
}

} // namespace
