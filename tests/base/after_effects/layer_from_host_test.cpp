// Untyped layers, descriptions, rectangles and pixel formats read from the
// simulated host's worlds and input record.
#include "base/after_effects/layer_from_host.h"

#include <gtest/gtest.h>

#include "host/host.h"
#include "host/worlds.h"
#include "util/assert.h"
#include "util/log.h"

namespace {

// Checks the conversion of host records into the plug-in's own layer, format and rectangle types.
// Pixel formats are queried from a simulated After Effects or Premiere through suites, so those
// tests also look at which suite was acquired and whether it was given back. Layers, downsample
// factors, rectangles and layer descriptions are plain field conversions, tested mostly on
// hand-filled records. This helper searches the process-wide log, which a test has to reset first
// if an older line could match.
bool log_mentions(const std::string& text) {
    for (const auto& line : qd::Log::instance().kept_lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// One row: a world made in the given format by the given application has to be reported as the
// expected descriptor.
struct Format_Case {
    qdh::App app;
    qdh::World_Format world;
    qd::Pixel_Format expected;
};

TEST(PixelFormat, EachHostReportsItsWorldsAsTheMatchingFormat) {
    const qd::Pixel_Format bgra16{1, 16, {2, 1, 0, 3}};
    const qd::Pixel_Format argb16{1, 16, {1, 2, 3, 0}};
    const Format_Case cases[] = {
        {qdh::App::after_effects, qdh::World_Format::argb_8, qd::pixel_format_argb_8u},
        {qdh::App::after_effects, qdh::World_Format::argb_16, argb16},
        {qdh::App::after_effects, qdh::World_Format::argb_32f, qd::pixel_format_argb_32f},
        {qdh::App::after_effects, qdh::World_Format::bgra_32f, qd::pixel_format_bgra_32f},
        {qdh::App::premiere, qdh::World_Format::bgra_8, qd::Pixel_Format{1, 8, {2, 1, 0, 3}}},
        {qdh::App::premiere, qdh::World_Format::bgra_16, bgra16},
        {qdh::App::premiere, qdh::World_Format::bgra_32f, qd::Pixel_Format{1, 32, {2, 1, 0, 3}}},
        {qdh::App::premiere, qdh::World_Format::argb_8, qd::pixel_format_argb_8u},
    };
    for (const auto& c : cases) {
        // A new host for each row starts the acquire counts at zero, so the exact counts below
        // belong to this row alone.
        qdh::Host host(c.app);
        auto& worlds = host.service<qdh::Worlds>();
        PF_EffectWorld* world = worlds.blank_world(4, 2, c.world);
        const PF_InData in = host.in_data();
        EXPECT_EQ(qd::ae::pixel_format(world, &in), c.expected) << qdh::format_name(c.world);
        EXPECT_EQ(host.broker().outstanding(), 0);
        const bool premiere = c.app == qdh::App::premiere;
        // Premiere is asked through its pixel format suite and After Effects through the world
        // suite. Each is acquired once, and the other application's suite is not touched.
        EXPECT_EQ(host.broker().acquire_count("PF Pixel Format Suite", 1), premiere ? 1 : 0);
        EXPECT_EQ(host.broker().acquire_count("PF World Suite", 2), premiere ? 0 : 1);
    }
}

TEST(PixelFormat, AFormatNotRenderedFailsTheIncompleteAssertionAndReleasesTheSuite) {
    struct Case {
        qdh::App app;
        qdh::World_Format world;
        bool yuv;
        // The logged place tells the two branches apart: both Premiere rows end at one assertion
        // and the After Effects row at another.
        const char* where;
    } cases[] = {
        {qdh::App::premiere, qdh::World_Format::bgra_8, true, "ae_helper line 268"},
        {qdh::App::premiere, qdh::World_Format::argb_16, false, "ae_helper line 268"},
        {qdh::App::after_effects, qdh::World_Format::bgra_8, false, "ae_helper line 296"},
    };
    for (const auto& c : cases) {
        // Two rows expect the same place, so without this reset the second could pass on the line
        // logged by the first.
        qd::Log::instance().reset();
        qdh::Host host(c.app);
        auto& worlds = host.service<qdh::Worlds>();
        PF_EffectWorld* world = worlds.blank_world(4, 2, c.world);
        // The world is created as BGRA, but the host is made to report a YUV format for it. The
        // reported format decides, not the way the world was made.
        if (c.yuv) worlds.report_premiere_format(*world, PrPixelFormat_VUYA_4444_8u);
        const PF_InData in = host.in_data();
        EXPECT_THROW(qd::ae::pixel_format(world, &in), qd::Exception_Assert) << c.where;
        EXPECT_TRUE(log_mentions(std::string("(ASSERT_INCOMPLETE) in base/after_effects/helper/") + c.where));
        // The assertion throws while the suite is still held, so its release has to happen during
        // unwinding.
        EXPECT_EQ(host.broker().outstanding(), 0);
        EXPECT_TRUE(host.ledger_problems().empty());
    }
}

TEST(PixelFormat, AFailingWorldSuiteCallIsAnAfterEffectsErrorWithItsCode) {
    qd::Log::instance().reset();
    qdh::Host host(qdh::App::after_effects);
    auto& worlds = host.service<qdh::Worlds>();
    PF_EffectWorld* world = worlds.blank_world(4, 2, qdh::World_Format::argb_8);
    // The suite can still be acquired; it is the call made through it that fails. The missing
    // suite in the next test gives a different exception type.
    worlds.fail_world_suite(PF_Err_BAD_CALLBACK_PARAM);
    const PF_InData in = host.in_data();
    // The exception is caught by hand because its code and text are checked, not just its type.
    try {
        (void)qd::ae::pixel_format(world, &in);
        ADD_FAILURE() << "no exception";
    } catch (const qd::Exception_After_Effects& e) {
        EXPECT_EQ(e.code, PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_STREQ(e.what(), "After Effects api Error (PF_Err)");
    }
    EXPECT_TRUE(log_mentions("Thrown in file base/after_effects/helper/ae_helper line 275."));
    EXPECT_EQ(host.broker().outstanding(), 0);
}

TEST(PixelFormat, AMissingWorldSuiteIsASuiteError) {
    qdh::Host host(qdh::App::after_effects);
    PF_EffectWorld* world = host.service<qdh::Worlds>().blank_world(1, 1, qdh::World_Format::argb_8);
    // With the suite gone the acquisition itself fails, and there is no host error code to pass
    // on.
    host.broker().remove("PF World Suite", 2);
    const PF_InData in = host.in_data();
    EXPECT_THROW(qd::ae::pixel_format(world, &in), qd::Exception_Ae_Suite);
}

TEST(LayerFromWorld, CopiesTheWorldsGeometryAndKeepsFormatAndDownsample) {
    PF_EffectWorld world{};
    unsigned char pixels[64] = {};
    world.data = pixels;
    world.width = 3;
    world.height = 2;
    // Three pixels of four 16-bit channels fill 24 bytes, so these 32 include padding. The layer
    // has to take the stride from the world and not compute it from the width.
    world.rowbytes = 32;
    world.origin_x = -7;
    world.origin_y = 11;
    world.pix_aspect_ratio = {3, 2};
    const qd::Layer_Typeless layer =
        qd::ae::layer_from_world(&world, qd::pixel_format_argb_16u, {0.5f, 0.25f});
    EXPECT_EQ(layer.width, 3);
    EXPECT_EQ(layer.height, 2);
    EXPECT_EQ(layer.origin_x, -7);
    EXPECT_EQ(layer.origin_y, 11);
    EXPECT_EQ(layer.downsample_x, 0.5f);
    EXPECT_EQ(layer.downsample_y, 0.25f);
    EXPECT_EQ(layer.pixel_aspect, 1.5f);
    EXPECT_FALSE(layer.flag);
    // The layer points at the world's own pixels and copies none, so it is valid only as long as
    // they are.
    EXPECT_EQ(layer.data, pixels);
    EXPECT_EQ(layer.row_bytes, 32);
    EXPECT_EQ(layer.pixel_format, qd::pixel_format_argb_16u);
    // A zero denominator gives an aspect of 1 in place of a division by zero.
    world.pix_aspect_ratio = {5, 0};
    EXPECT_EQ(qd::ae::layer_from_world(&world, qd::pixel_format_argb_8u, {1, 1}).pixel_aspect, 1.0f);
}

TEST(LayerFromWorld, AHostWorldKeepsItsPaddedRows) {
    qdh::Host host(qdh::App::premiere);
    PF_EffectWorld* world = host.service<qdh::Worlds>().blank_world(5, 3, qdh::World_Format::bgra_16);
    const qd::Layer_Typeless layer = qd::ae::layer_from_world(world, qd::pixel_format_bgra_16u, {1, 1});
    // Five pixels of 8 bytes need 40 bytes, and the host's rows are longer than that.
    EXPECT_GT(layer.row_bytes, layer.width * 8);
    EXPECT_EQ(layer.row_bytes, world->rowbytes);
}

TEST(Downsample, IsNumeratorOverDenominatorPerAxis) {
    PF_InData in{};
    in.downsample_x = {1, 2};
    in.downsample_y = {1, 4};
    // The host gives integer fractions. 1/2 and 1/4 have to be divided as floating point, since
    // integer division would make both 0.
    const auto factors = qd::ae::downsample(&in);
    EXPECT_EQ(factors.first, 0.5f);
    EXPECT_EQ(factors.second, 0.25f);
}

TEST(Rectangles, TheHostsLeftTopRightBottomBecomeLeftRightTopBottom) {
    const PF_LRect host{-10, 20, 300, 400};
    const qd::Rectangle<long> rect = qd::ae::rectangle_from_host(host);
    // The two types order their edges differently, so the middle values change places: top 20
    // moves behind right 300.
    EXPECT_EQ(rect, (qd::Rectangle<long>{-10, 300, 20, 400}));
    const PF_LRect back = qd::ae::rectangle_to_host(rect);
    EXPECT_EQ(back.left, -10);
    EXPECT_EQ(back.top, 20);
    EXPECT_EQ(back.right, 300);
    EXPECT_EQ(back.bottom, 400);
    // Only the low 32 bits go back to the host.
    const PF_LRect cut = qd::ae::rectangle_to_host(qd::Rectangle<long>{(1L << 32) + 5, 0, 0, -1});
    EXPECT_EQ(cut.left, 5);
    EXPECT_EQ(cut.bottom, -1);
}

TEST(LayerDescription, FromACheckoutCarriesItsLargestResultRectangle) {
    PF_CheckoutResult result{};
    result.result_rect = PF_LRect{1, 2, 3, 4};
    // No edge equals its counterpart in result_rect, so reading the wrong rectangle would show in
    // every edge below.
    result.max_result_rect = PF_LRect{-5, -6, 100, 200};
    result.par = {2, 1};
    PF_InData in{};
    in.downsample_x = {1, 2};
    in.downsample_y = {1, 1};
    const qd::Layer_Description d = qd::ae::layer_description_from_checkout(&result, &in);
    EXPECT_EQ(d.width, -5);     // left
    EXPECT_EQ(d.height, 100);   // right
    EXPECT_EQ(d.origin_x, -6);  // top
    EXPECT_EQ(d.origin_y, 200); // bottom
    EXPECT_EQ(d.downsample_x, 0.5f);
    EXPECT_EQ(d.downsample_y, 1.0f);
    EXPECT_EQ(d.pixel_aspect, 2.0f);
}

} // namespace
