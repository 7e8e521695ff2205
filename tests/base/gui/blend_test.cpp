// The blend rule and the blit of RGBA images onto the page.
#include "base/gui/blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "page_support.h"

namespace {

using gui_test::argb;
using gui_test::Page;
using qd::Pixel_Argb_8u;
using qd::Pixel_Rgba_8u;

// Checks how a colour is laid over an ARGB pixel by an alpha from 0 to 255, first with literal
// bytes, then over a spread of inputs against a second calculation in double precision. The blit
// tests build on that rule: they put small RGBA images on a Page and compare pixels with a direct
// blend, with the opaque image colour or with the untouched fill. Pages are made afresh for each
// blit, so no result carries over into the next case.
TEST(BlendRule, GivesTheDocumentedBytesAtTheEdgesOfItsRange) {
    struct Case {
        Pixel_Argb_8u before;
        int r, g, b, alpha;
        Pixel_Argb_8u after;
    };
    // Colour bytes come out as trunc(a x source + (1 - a) x old + 0.5) with a = alpha / 255. In
    // the row with alpha 76, red is 59.61 + 7.02 + 0.5 = 67.13, so 67, while the page alpha is
    // 21.06 + 76 + 0.5 = 97.56, so 97.
    const Case cases[] = {
        {argb(37, 10, 200, 99), 255, 255, 255, 0, argb(37, 10, 200, 99)},  // alpha 0 changes nothing
        {argb(0, 10, 200, 99), 1, 2, 3, 255, argb(255, 1, 2, 3)},          // alpha 255 replaces, opaque
        {argb(255, 0, 0, 0), 255, 255, 255, 128, argb(255, 128, 128, 128)}, // 255.5 clamped
        {argb(30, 10, 20, 0), 200, 100, 50, 76, argb(97, 67, 44, 15)},
        {argb(0, 0, 0, 0), 193, 175, 132, 127, argb(127, 96, 87, 66)},
        {argb(255, 255, 255, 255), 193, 175, 132, 127, argb(255, 224, 215, 194)},
    };
    for (const Case& c : cases) {
        Pixel_Argb_8u p = c.before;
        qd::gui::blend(p, static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                       static_cast<std::uint8_t>(c.b), static_cast<std::uint8_t>(c.alpha));
        EXPECT_EQ(p, c.after) << "alpha " << c.alpha;
    }
}

// Every alpha over a spread of source and page values, against the rule in
// double precision wherever that lies clear of a rounding boundary.
TEST(BlendRule, MatchesTheRuleInDoublePrecisionAwayFromRoundingBoundaries) {
    std::int64_t checked = 0;
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int s = 0; s < 256; s += 17)
            for (int x = 0; x < 256; x += 15) {
                Pixel_Argb_8u p = argb(x, x, 255 - x, x / 2);
                qd::gui::blend(p, static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(255 - s),
                               static_cast<std::uint8_t>(s / 3), static_cast<std::uint8_t>(alpha));
                const double expected[4] = {std::min(255.5, (1.0 - alpha / 255.0) * x + alpha + 0.5),
                                            gui_test::blended(s, x, alpha), gui_test::blended(255 - s, 255 - x, alpha),
                                            gui_test::blended(s / 3, x / 2, alpha)};
                const int got[4] = {p.alpha(), p.red(), p.green(), p.blue()};
                for (int k = 0; k < 4; ++k) {
                    const double frac = expected[k] - std::floor(expected[k]);
                    if (frac < 1e-4 || frac > 1.0 - 1e-4) continue;
                    EXPECT_EQ(got[k], static_cast<int>(expected[k])) << alpha << " " << s << " " << x << " " << k;
                    ++checked;
                }
            }
    // 256 alphas x 16 sources x 18 page values x 4 channels make at most 294912 comparisons; this
    // floor keeps the skip above from hollowing out the test unnoticed.
    EXPECT_GT(checked, 250000);
}

TEST(Blit, BlendsWithTheImageAlphaTimesTheFactorTruncated) {
    std::vector<Pixel_Rgba_8u> pixels(4, Pixel_Rgba_8u::from_rgba(250, 0, 100, 255));
    qd::gui::Rgba_Image image;
    image.width = 2;
    image.height = 2;
    image.data = pixels.data();
    image.row_bytes = 8;
    image.origin_x = 3;
    image.origin_y = 1;
    Page page(8, 4, argb(255, 0, 200, 0));
    qd::gui::blit(page.layer, image, 0.3f);
    Pixel_Argb_8u expected = argb(255, 0, 200, 0);
    // 255 x 0.3 is 76.5, which truncates to an alpha of 76.
    qd::gui::blend(expected, 250, 0, 100, 76);
    EXPECT_EQ(page(3, 1), expected);
    EXPECT_EQ(page(4, 2), expected);
    EXPECT_EQ(page(2, 1), argb(255, 0, 200, 0));
    EXPECT_EQ(page(5, 1), argb(255, 0, 200, 0));
    EXPECT_EQ(page(3, 3), argb(255, 0, 200, 0));
}

TEST(Blit, VisitsOnlyWhereImageAndPageOverlap) {
    std::vector<Pixel_Rgba_8u> pixels(16, Pixel_Rgba_8u::from_rgba(9, 9, 9, 255));
    qd::gui::Rgba_Image image;
    image.width = 4;
    image.height = 4;
    image.data = pixels.data();
    image.row_bytes = 16;
    // (-2, -3) leaves only columns 0 and 1 of row 0 on the page, and (5, 2) only column 5 of rows
    // 2 and 3; the last two origins miss the page and must write nothing.
    for (auto [ox, oy] : {std::pair{-2, -3}, {5, 2}, {-10, 0}, {0, 10}}) {
        Page page(6, 4, argb(0, 1, 1, 1));
        image.origin_x = ox;
        image.origin_y = oy;
        qd::gui::blit(page.layer, image, 1.0f);
        for (std::int64_t y = 0; y < 4; ++y)
            for (std::int64_t x = 0; x < 6; ++x) {
                const bool covered = x >= ox && x < ox + 4 && y >= oy && y < oy + 4;
                EXPECT_EQ(page(x, y), covered ? argb(255, 9, 9, 9) : argb(0, 1, 1, 1)) << x << "," << y;
            }
    }
}

} // namespace
