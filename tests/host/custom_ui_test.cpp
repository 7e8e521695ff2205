// The simulated host's custom UI: canvases and the drawing suites, frame
// access through the AEGP suites, contexts, event records and the ledger of
// memory kept with a context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/custom_ui.h"
#include "host/drawing.h"
#include "host/effect.h"
#include "host/frame_access.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/worlds.h"
#include "tests/build_paths.h"

namespace {

// A suite acquired the way a plug-in does, released at the end of the scope.
template <typename Table>
class Acquired {
public:
    // The error is kept rather than asserted, so a test can also use this class to show that a
    // suite is refused. Going through operator-> is valid only while err is kSPNoError.
    Acquired(qdh::Host& host_, const char* name_, int version_) : host(host_), name(name_), version(version_) {
        const void* pointer = nullptr;
        err = host.broker().basic()->AcquireSuite(name, version, &pointer);
        table = static_cast<const Table*>(pointer);
    }
    ~Acquired() {
        // Only a granted suite is given back; a release after a refused acquire would have nothing
        // to balance.
        if (err == kSPNoError) host.broker().basic()->ReleaseSuite(name, version);
    }
    const Table* operator->() const { return table; }

    SPErr err = kSPNoError;
    const Table* table = nullptr;

private:
    // Host and name are borrowed, not copied, so both must outlive this object. In the fixtures
    // that holds because the host is declared before the suites and is destroyed after them.
    qdh::Host& host;
    const char* name;
    int version;
};

// Matches a part of a text, so a test need not spell out the whole ledger line; an empty list
// gives false.
bool contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& text : texts)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

// The fixtures hold their suites for the whole test, so they read the
// service's own ledger rather than the host's.
class DrawingTest : public ::testing::Test {
protected:
    // Declaration order matters here: the service reference and the suites are all initialised
    // from host, and the suites are released through it when the fixture is torn down in reverse
    // order.
    qdh::Host host;
    qdh::Drawing& drawing = host.service<qdh::Drawing>();
    Acquired<DRAWBOT_DrawbotSuite1> draw{host, kDRAWBOT_DrawSuite, 1};
    Acquired<DRAWBOT_SupplierSuite1> supplier_suite{host, kDRAWBOT_SupplierSuite, 1};
    Acquired<DRAWBOT_SurfaceSuite1> surface_suite{host, kDRAWBOT_SurfaceSuite, 1};

    struct Parts {
        DRAWBOT_SupplierRef supplier = nullptr;
        DRAWBOT_SurfaceRef surface = nullptr;
    };
    // Reaches the supplier and the surface through the drawing reference, as a plug-in does. It
    // uses EXPECT because the ASSERT macros need a function returning void, so after a failure a
    // member may still be null.
    Parts parts(qdh::Canvas& canvas) {
        Parts p;
        DRAWBOT_DrawRef ref = drawing.draw_ref(canvas);
        EXPECT_EQ(draw->GetSupplier(ref, &p.supplier), kSPNoError);
        EXPECT_EQ(draw->GetSurface(ref, &p.surface), kSPNoError);
        return p;
    }
};

TEST_F(DrawingTest, DrawsAnXrgbImageOneToOneAtItsOriginIgnoringTheFirstByte) {
    qdh::Canvas& canvas = drawing.new_canvas(20, 10, qdh::Rgb8{1, 2, 3});
    const Parts p = parts(canvas);
    // 3 x 2 pixels, first byte 0 everywhere (it must not make them transparent),
    // with two bytes of padding per row.
    std::vector<std::uint8_t> pixels(2 * 14, 0xEE);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Rows are 14 bytes apart, so pixel 2 of row 1 starts at 14 + 8 = 22. Bytes 12 and 13
            // of each row stay 0xEE; a reader that took rows as 12 bytes long would begin row 1 in
            // that padding and draw the wrong colours.
            std::uint8_t* px = &pixels[static_cast<std::size_t>(y * 14 + x * 4)];
            px[0] = 0;
            px[1] = static_cast<std::uint8_t>(10 + x);
            px[2] = static_cast<std::uint8_t>(20 + y);
            px[3] = 30;
        }
    DRAWBOT_ImageRef image = nullptr;
    ASSERT_EQ(supplier_suite->NewImageFromBuffer(p.supplier, 3, 2, 14, kDRAWBOT_PixelLayout_32RGB, pixels.data(),
                                                 &image),
              kSPNoError);
    const DRAWBOT_PointF32 origin{5.0f, 4.0f};
    ASSERT_EQ(surface_suite->DrawImage(p.surface, image, &origin, 1.0f), kSPNoError);
    // The image is released before the canvas is read, so the pixels checked below must have been
    // drawn by now and may not depend on the image.
    EXPECT_EQ(supplier_suite->ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(image)), kSPNoError);

    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 5 && x < 8 && y >= 4 && y < 6;
            // Canvas pixel (6, 5) is image pixel (1, 1) and must be 11, 21, 30. Checking all 200
            // pixels also shows that nothing outside columns 5 to 7 and rows 4 to 5 was touched.
            const qdh::Rgb8 expected =
                inside ? qdh::Rgb8{static_cast<std::uint8_t>(10 + x - 5), static_cast<std::uint8_t>(20 + y - 4), 30}
                       : qdh::Rgb8{1, 2, 3};
            EXPECT_EQ(canvas.pixel(x, y), expected) << x << "," << y;
        }
    ASSERT_EQ(canvas.drawn.size(), 1u);
    EXPECT_EQ(canvas.drawn[0].row_bytes, 14);
    EXPECT_FLOAT_EQ(canvas.drawn[0].x, 5.0f);
    EXPECT_TRUE(drawing.problems().empty());
}

TEST_F(DrawingTest, BlendsStraightAlphaScaledByOpacityAndClipsAtTheCanvasEdge) {
    qdh::Canvas& canvas = drawing.new_canvas(4, 4, qdh::Rgb8{100, 100, 100});
    const Parts p = parts(canvas);
    // Two by two pixels of ARGB 128, 200, 0, 255 drawn one pixel above and left of the canvas.
    const std::uint8_t px[4] = {128, 200, 0, 255};
    std::vector<std::uint8_t> pixels(16);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = px[i % 4];
    DRAWBOT_ImageRef image = nullptr;
    ASSERT_EQ(supplier_suite->NewImageFromBuffer(p.supplier, 2, 2, 8, kDRAWBOT_PixelLayout_32ARGB_Straight,
                                                 pixels.data(), &image),
              kSPNoError);
    // With this origin only image pixel (1, 1) lands on the canvas, at (0, 0). The other three
    // fall off the left or top edge, so the neighbours (1, 0) and (0, 1) must keep the background.
    const DRAWBOT_PointF32 origin{-1.0f, -1.0f};
    ASSERT_EQ(surface_suite->DrawImage(p.surface, image, &origin, 0.5f), kSPNoError);
    supplier_suite->ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(image));

    // Alpha and opacity multiply: 128 / 255 * 0.5 is about 0.251. Over a background of 100, red
    // 200 gives 50.2 + 74.9 and rounds to 125, green 0 gives 75 and blue 255 gives 139. The colour
    // is straight, so it is weighted by alpha here and not before.
    const double coverage = 128.0 / 255.0 * 0.5;
    auto mix = [&](double source) {
        return static_cast<std::uint8_t>(std::lround(source * coverage + 100.0 * (1.0 - coverage)));
    };
    EXPECT_EQ(canvas.pixel(0, 0), (qdh::Rgb8{mix(200), mix(0), mix(255)}));
    EXPECT_EQ(canvas.pixel(1, 0), (qdh::Rgb8{100, 100, 100}));
    EXPECT_EQ(canvas.pixel(0, 1), (qdh::Rgb8{100, 100, 100}));
}

TEST_F(DrawingTest, ReportsImagesNotReleasedAndObjectsItDidNotMake) {
    qdh::Canvas& canvas = drawing.new_canvas(4, 4, qdh::Rgb8{});
    const Parts p = parts(canvas);
    const std::uint32_t pixel = 0;
    DRAWBOT_ImageRef image = nullptr;
    ASSERT_EQ(supplier_suite->NewImageFromBuffer(p.supplier, 1, 1, 4, kDRAWBOT_PixelLayout_32RGB, &pixel, &image),
              kSPNoError);
    // An image that is still alive counts as a problem as soon as the ledger is read, and the
    // entry goes away once the image is released. A plug-in's ledger is therefore worth reading
    // only after its draw has ended.
    EXPECT_TRUE(contains(drawing.problems(), "drawing image 1x1 not released"));
    EXPECT_EQ(supplier_suite->ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(image)), kSPNoError);
    EXPECT_TRUE(drawing.problems().empty());
    // The same reference is released a second time. The supplier no longer knows it, so the call
    // fails and also leaves an entry in the ledger.
    EXPECT_NE(supplier_suite->ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(image)), kSPNoError);
    EXPECT_TRUE(contains(drawing.problems(), "ReleaseObject of an object the supplier did not make"));
}

TEST_F(DrawingTest, RefusesBuffersWhoseRowsAreShorterThanTheirPixels) {
    qdh::Canvas& canvas = drawing.new_canvas(4, 4, qdh::Rgb8{});
    const Parts p = parts(canvas);
    std::vector<std::uint8_t> pixels(64);
    DRAWBOT_ImageRef image = nullptr;
    // Four pixels of 4 bytes need rows of 16 bytes, and 12 are given. The 64-byte buffer would be
    // large enough, so it is the row length alone that gets the call refused, with no image handed
    // out or counted as live.
    EXPECT_EQ(supplier_suite->NewImageFromBuffer(p.supplier, 4, 2, 12, kDRAWBOT_PixelLayout_32RGB, pixels.data(),
                                                 &image),
              kSPBadParameterError);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(drawing.live_images(), 0);
}

// Frame access, as a panel in After Effects reaches it.
class FrameAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A ramp that makes position visible: red is x / 4 and green is y / 4, so pixel (2, 1)
        // holds 0.5, 0.25, 0.25, 1. Quarters are exact in float, which leaves the conversion to
        // the host's depth as the source of rounding.
        qdh::Picture input(4, 3);
        for (std::int64_t y = 0; y < 3; ++y)
            for (std::int64_t x = 0; x < 4; ++x) {
                float* c = input.at(x, y);
                c[0] = static_cast<float>(x) / 4.0f;
                c[1] = static_cast<float>(y) / 4.0f;
                c[2] = 0.25f;
                c[3] = 1.0f;
            }
        access.set_input(input);
        access.set_render([](const qdh::Picture& in) {
            qdh::Picture out = in;
            for (float& v : out.rgba) v = 1.0f - v;
            return out;
        });
    }

    // Asks for one frame with every call a plug-in makes; the receipt is
    // left to the test.
    AEGP_FrameReceiptH request(bool upstream, AEGP_EffectRefH* effect_out = nullptr,
                               AEGP_LayerRenderOptionsH* options_out = nullptr) {
        AEGP_EffectRefH effect = nullptr;
        // These tests pass 7 as the AEGP plug-in id throughout, and the address of the host as the
        // effect reference.
        EXPECT_EQ(interface->AEGP_GetNewEffectForEffect(7, &host, &effect), A_Err_NONE);
        AEGP_LayerRenderOptionsH options = nullptr;
        if (upstream)
            EXPECT_EQ(options_suite->AEGP_NewFromUpstreamOfEffect(7, effect, &options), A_Err_NONE);
        else
            EXPECT_EQ(options_suite->AEGP_NewFromDownstreamOfEffect(7, effect, &options), A_Err_NONE);
        AEGP_FrameReceiptH receipt = nullptr;
        // The purpose id is 1 for an upstream request and 2 for a downstream one, so a test can
        // read back from access.requests() which frames were asked for and in what order.
        EXPECT_EQ(manager_suite->AEGP_CheckoutOrRender_LayerFrame_AsyncManager(access.manager_for(this),
                                                                              upstream ? 1 : 2, options, &receipt),
                  A_Err_NONE);
        // Without an out pointer the handle is disposed of here, while the receipt is still out;
        // the receipt has to stay usable without it. With an out pointer the duty to dispose
        // passes to the caller. The options below follow the same rule.
        if (effect_out != nullptr)
            *effect_out = effect;
        else
            effects->AEGP_DisposeEffect(effect);
        if (options_out != nullptr)
            *options_out = options;
        else
            options_suite->AEGP_Dispose(options);
        return receipt;
    }

    // Goes from the receipt to its world, from there to an effect world and then to a picture in
    // floats. Call it before the receipt is checked in, because the world belongs to the receipt.
    qdh::Picture frame_of(AEGP_FrameReceiptH receipt, PF_EffectWorld* world_out = nullptr) {
        AEGP_WorldH world = nullptr;
        EXPECT_EQ(render->AEGP_GetReceiptWorld(receipt, &world), A_Err_NONE);
        PF_EffectWorld effect_world{};
        EXPECT_EQ(world_suite->AEGP_FillOutPFEffectWorld(world, &effect_world), A_Err_NONE);
        if (world_out != nullptr) *world_out = effect_world;
        return host.service<qdh::Worlds>().read_world(effect_world);
    }

    qdh::Host host;
    qdh::Frame_Access& access = host.service<qdh::Frame_Access>();
    Acquired<AEGP_EffectSuite3> effects{host, kAEGPEffectSuite, 3};
    Acquired<AEGP_LayerRenderOptionsSuite2> options_suite{host, kAEGPLayerRenderOptionsSuite, 2};
    Acquired<AEGP_PFInterfaceSuite1> interface{host, kAEGPPFInterfaceSuite, 1};
    Acquired<AEGP_RenderAsyncManagerSuite1> manager_suite{host, kAEGPRenderAsyncManagerSuite, 1};
    Acquired<AEGP_WorldSuite3> world_suite{host, kAEGPWorldSuite, 3};
    Acquired<AEGP_RenderSuite5> render{host, kAEGPRenderSuite, 5};
};

TEST_F(FrameAccessTest, HandsOutTheInputUpstreamAndTheRenderedFrameDownstreamAtTheHostsDepth) {
    access.set_depth(16);
    struct Case {
        bool upstream;
        bool inverted;
    };
    // The order of the cases is part of the test: upstream runs first, so the request log at the
    // end must read 1, 2.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        AEGP_FrameReceiptH receipt = request(c.upstream);
        ASSERT_NE(receipt, nullptr);
        PF_EffectWorld world{};
        const qdh::Picture frame = frame_of(receipt, &world);
        EXPECT_EQ(host.service<qdh::Worlds>().format_of(world), qdh::World_Format::argb_16);
        ASSERT_EQ(frame.width, 4);
        ASSERT_EQ(frame.height, 3);
        for (std::int64_t y = 0; y < 3; ++y)
            for (std::int64_t x = 0; x < 4; ++x) {
                const double r = static_cast<double>(x) / 4.0, g = static_cast<double>(y) / 4.0;
                // Full scale at this depth is 32768, so the tolerance is one step. At x = 3 red is
                // 0.75 upstream and 0.25 downstream.
                EXPECT_NEAR(frame.at(x, y)[0], c.inverted ? 1.0 - r : r, 1.0 / 32768.0);
                EXPECT_NEAR(frame.at(x, y)[1], c.inverted ? 1.0 - g : g, 1.0 / 32768.0);
            }
        // request() has already disposed of the effect and the options, so the receipt is all that
        // is outstanding, and checking it in must empty the ledger.
        EXPECT_TRUE(contains(access.problems(), "frame receipt not checked in"));
        EXPECT_EQ(render->AEGP_CheckinFrame(receipt), A_Err_NONE);
        EXPECT_TRUE(access.problems().empty());
    }
    EXPECT_EQ(access.requests(), (std::vector<AEGP_AsyncFrameRequestPurposeID>{1, 2}));
    EXPECT_EQ(access.checkins(), 2);
}

TEST_F(FrameAccessTest, LedgerNamesEveryHandleOptionsAndReceiptNotGivenBack) {
    AEGP_EffectRefH effect = nullptr;
    AEGP_LayerRenderOptionsH options = nullptr;
    AEGP_FrameReceiptH receipt = request(false, &effect, &options);
    // This is a copy of the ledger taken while all three objects are out, so the checks that
    // follow describe that moment and not the state after the returns.
    const auto problems = access.problems();
    EXPECT_TRUE(contains(problems, "AEGP effect handle not disposed"));
    EXPECT_TRUE(contains(problems, "downstream render options not disposed"));
    EXPECT_TRUE(contains(problems, "frame receipt not checked in"));
    EXPECT_EQ(effects->AEGP_DisposeEffect(effect), A_Err_NONE);
    EXPECT_EQ(options_suite->AEGP_Dispose(options), A_Err_NONE);
    EXPECT_EQ(render->AEGP_CheckinFrame(receipt), A_Err_NONE);
    EXPECT_TRUE(access.problems().empty());
    // A second check-in is the plug-in's mistake, and the host says so.
    EXPECT_NE(render->AEGP_CheckinFrame(receipt), A_Err_NONE);
    EXPECT_TRUE(contains(access.problems(), "AEGP_CheckinFrame of an unknown or returned receipt"));
}

TEST_F(FrameAccessTest, InjectedFaultsAnswerTheirCodeAndHandOutNothing) {
    // A fault is set by the name of the call and stays until it is set back to A_Err_NONE. The
    // reset below is needed because request() makes this same call and expects it to succeed.
    access.fail("AEGP_GetNewEffectForEffect", 77);
    AEGP_EffectRefH effect = nullptr;
    EXPECT_EQ(interface->AEGP_GetNewEffectForEffect(7, &host, &effect), 77);
    EXPECT_EQ(effect, nullptr);
    access.fail("AEGP_GetNewEffectForEffect", A_Err_NONE);

    access.give_receipts_without_world(true);
    AEGP_FrameReceiptH receipt = request(true);
    ASSERT_NE(receipt, nullptr);
    // Starts as a non-null value that is never dereferenced, so finding null afterwards proves
    // that the call wrote its answer. A plug-in has to test the world as well as the error code,
    // since the code is A_Err_NONE here.
    AEGP_WorldH world = reinterpret_cast<AEGP_WorldH>(&effect);
    EXPECT_EQ(render->AEGP_GetReceiptWorld(receipt, &world), A_Err_NONE);
    EXPECT_EQ(world, nullptr);
    EXPECT_EQ(render->AEGP_CheckinFrame(receipt), A_Err_NONE);

    access.give_receipts_without_world(false);
    access.give_no_receipt(true);
    // request() still expects A_Err_NONE from the checkout, so a missing receipt shows only in the
    // null pointer. Nothing was handed out, and the ledger must be empty without a check-in.
    EXPECT_EQ(request(true), nullptr);
    EXPECT_TRUE(access.problems().empty());
}

TEST_F(FrameAccessTest, FillsOutTheWorldWithTheAspectRatioItIsTold) {
    // A ratio of 0 / 0 must reach the effect world as it was set, not replaced by 1 / 1, so that
    // tests can confront a plug-in with it.
    access.set_world_pixel_aspect(PF_RationalScale{0, 0});
    AEGP_FrameReceiptH receipt = request(true);
    PF_EffectWorld world{};
    frame_of(receipt, &world);
    EXPECT_EQ(world.pix_aspect_ratio.num, 0);
    EXPECT_EQ(world.pix_aspect_ratio.den, 0u);
    render->AEGP_CheckinFrame(receipt);
}

TEST(FrameAccessPremiere, OffersNoAegpSuitesInPremiere) {
    qdh::Host host(qdh::App::premiere);
    // The service is fetched first, so the refusal below comes from the kind of application and
    // not from a service nobody asked for.
    host.service<qdh::Frame_Access>();
    Acquired<AEGP_RenderAsyncManagerSuite1> manager(host, kAEGPRenderAsyncManagerSuite, 1);
    // The acquire failed, so the destructor of manager releases nothing.
    EXPECT_EQ(manager.err, kSPSuiteNotFoundError);
}

// Contexts and their events.
class CustomUiTest : public ::testing::Test {
protected:
    qdh::Host host;
    qdh::Custom_Ui& ui = host.service<qdh::Custom_Ui>();
};

TEST_F(CustomUiTest, EventRecordsCarryFrameRelativePositionsAsCanvasCoordinates) {
    PF_ContextH context = ui.open_context(PF_Rect{12, 40, 312, 240});
    // With no size given, the canvas reaches 8 pixels beyond the frame's right and bottom edges:
    // 312 + 8 and 240 + 8.
    EXPECT_EQ(ui.canvas(context).width(), 320);
    EXPECT_EQ(ui.canvas(context).height(), 248);

    // Positions go in relative to the frame and come out on the canvas: 5 + 12 = 17 across and 7 +
    // 40 = 47 down.
    PF_EventExtra click = ui.click(context, 3, 5, 7, 2, 0x100);
    EXPECT_EQ(click.contextH, context);
    EXPECT_EQ(click.e_type, PF_Event_DO_CLICK);
    EXPECT_EQ(click.effect_win.index, 3);
    EXPECT_EQ(click.effect_win.area, PF_EA_CONTROL);
    EXPECT_EQ(click.effect_win.current_frame.left, 12);
    EXPECT_EQ(click.u.do_click.screen_point.h, 17);
    EXPECT_EQ(click.u.do_click.screen_point.v, 47);
    EXPECT_EQ(click.u.do_click.num_clicks, 2);
    EXPECT_EQ(click.u.do_click.modifiers, 0x100);

    // The plug-in's gesture memory comes back with every drag of the gesture.
    for (int i = 0; i < 4; ++i) click.u.do_click.continue_refcon[i] = 100 + i;
    // A drag is built from the event before it, which is where its context and the plug-in's
    // gesture memory come from. The position is new: 9 + 12 = 21.
    PF_EventExtra first = ui.drag(click, 9, 8, false);
    EXPECT_EQ(first.e_type, PF_Event_DRAG);
    EXPECT_EQ(first.u.drag.screen_point.h, 21);
    EXPECT_EQ(first.u.drag.last_time, 0);
    first.u.drag.continue_refcon[1] = 555;
    // Passing first and not click is what carries the 555 along, while slot 0 still holds the 100
    // written at the click. A driver must chain each drag to the event the plug-in handled last,
    // or changes made during the gesture are lost.
    PF_EventExtra last = ui.drag(first, 10, 8, true);
    EXPECT_EQ(last.u.drag.continue_refcon[0], 100);
    EXPECT_EQ(last.u.drag.continue_refcon[1], 555);
    EXPECT_EQ(last.u.drag.last_time, 1);

    PF_EventExtra cursor = ui.cursor(context, 3, 1, 2, 4);
    EXPECT_EQ(cursor.u.adjust_cursor.screen_point.h, 13);
    EXPECT_EQ(cursor.u.adjust_cursor.screen_point.v, 42);
    // The record starts with no cursor chosen, so any other value after a send is the plug-in's
    // own answer.
    EXPECT_EQ(cursor.u.adjust_cursor.set_cursor, PF_Cursor_NONE);
}

TEST_F(CustomUiTest, ServesTheBackgroundColourAndCountsRedrawRequests) {
    PF_ContextH context = ui.open_context(PF_Rect{0, 0, 10, 10});
    Acquired<PF_AppSuite6> app(host, kPFAppSuite, 6);
    PF_App_Color colour{1, 2, 3};
    ui.set_background(PF_App_Color{0x3A80, 0x1000, 0xFFFF});
    EXPECT_EQ(app->PF_AppGetBgColor(&colour), PF_Err_NONE);
    EXPECT_EQ(colour.red, 0x3A80);
    EXPECT_EQ(colour.blue, 0xFFFF);
    ui.set_background(std::nullopt);
    // With no background set the call still succeeds but leaves the colour alone, as the surviving
    // 1 shows. A caller therefore has to fill in a fallback before asking.
    colour = PF_App_Color{1, 2, 3};
    EXPECT_EQ(app->PF_AppGetBgColor(&colour), PF_Err_NONE);
    EXPECT_EQ(colour.red, 1);

    const PF_Rect part{0, 0, 2, 2};
    // A null rectangle asks for the whole context and counts in both totals; the partial one
    // counts only in invalidations(), hence 2 and 1.
    app->PF_InvalidateRect(context, nullptr);
    app->PF_InvalidateRect(context, &part);
    EXPECT_EQ(ui.invalidations(context), 2);
    EXPECT_EQ(ui.whole_invalidations(context), 1);
}

TEST_F(CustomUiTest, TheDrawingReferenceOfAContextDrawsOntoItsCanvas) {
    PF_ContextH context = ui.open_context(PF_Rect{2, 3, 6, 6});
    Acquired<PF_EffectCustomUISuite1> custom(host, kPFEffectCustomUISuite, 1);
    DRAWBOT_DrawRef ref = nullptr;
    ASSERT_EQ(custom->PF_GetDrawingReference(context, &ref), PF_Err_NONE);
    // Comparing references works because draw_ref() gives the same one for the same canvas each
    // time, so the suite and the service lead to one drawing surface.
    EXPECT_EQ(ref, host.service<qdh::Drawing>().draw_ref(ui.canvas(context)));
    ui.fail("PF_GetDrawingReference", 9);
    EXPECT_EQ(custom->PF_GetDrawingReference(context, &ref), 9);
}

TEST_F(CustomUiTest, TheAsyncManagerIsOneAndTheSameForAContext) {
    // Both contexts have the same frame, so different managers can only come from the contexts
    // themselves and not from their geometry.
    PF_ContextH a = ui.open_context(PF_Rect{0, 0, 4, 4});
    PF_ContextH b = ui.open_context(PF_Rect{0, 0, 4, 4});
    Acquired<PF_EffectCustomUISuite2> custom(host, kPFEffectCustomUISuite, 2);
    PF_InData in = host.in_data();
    // The manager is asked for through an event record, which names the context; one record for
    // each context is enough.
    PF_EventExtra ea = ui.draw(a, 1), eb = ui.draw(b, 1);
    PF_AsyncManagerP first = nullptr, again = nullptr, other = nullptr;
    ASSERT_EQ(custom->PF_GetContextAsyncManager(&in, &ea, &first), PF_Err_NONE);
    ASSERT_EQ(custom->PF_GetContextAsyncManager(&in, &ea, &again), PF_Err_NONE);
    ASSERT_EQ(custom->PF_GetContextAsyncManager(&in, &eb, &other), PF_Err_NONE);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

class CustomUiSendTest : public CustomUiTest {
protected:
    // Declared in the derived fixture, so the effect is built after the host it is given and
    // destroyed before it.
    qdh::Effect effect{host, qd_build::fixture_custom_ui};
};

TEST_F(CustomUiSendTest, MemoryKeptInAContextIsExcusedUntilItsCloseAndThenMustBeBack) {
    PF_ContextH context = ui.open_context(PF_Rect{0, 0, 20, 20});
    PF_EventExtra open = ui.event(context, PF_Event_NEW_CONTEXT, 1);
    qdh::Call_Result opened = ui.send(effect, open, nullptr);
    EXPECT_EQ(opened.err, PF_Err_NONE);
    EXPECT_TRUE(opened.problems.empty());
    // The handle is alive although the send reported nothing: memory made while a context opens is
    // excused, not freed.
    EXPECT_EQ(host.service<qdh::Handle_Memory>().live_handles(), 1);

    // Memory of an ordinary event is the call's own and is reported.
    PF_EventExtra draw = ui.draw(context, 1);
    qdh::Call_Result drawn = ui.send(effect, draw, nullptr);
    // The comparison is exact, so it also shows that the context's handle, still alive, is left
    // out of the report.
    EXPECT_EQ(drawn.problems, std::vector<std::string>{"handle of 8 bytes not disposed"});

    PF_EventExtra close = ui.event(context, PF_Event_CLOSE_CONTEXT, 1);
    qdh::Call_Result closed = ui.send(effect, close, nullptr);
    // The entry that remains is for 8 bytes. The 16-byte handle that the two tests below see left
    // over from an open is absent here, so the module gave it back at the close.
    EXPECT_EQ(closed.problems, std::vector<std::string>{"handle of 8 bytes not disposed"});
    EXPECT_EQ(host.service<qdh::Handle_Memory>().live_handles(), 1);
}

TEST_F(CustomUiSendTest, MemoryLeftBehindAtTheCloseIsReported) {
    PF_ContextH context = ui.open_context(PF_Rect{0, 0, 20, 20});
    PF_EventExtra open = ui.event(context, PF_Event_NEW_CONTEXT, 1);
    // The open has to be clean by itself; otherwise the report after the close would not show that
    // closing ended the excuse.
    ASSERT_TRUE(ui.send(effect, open, nullptr).problems.empty());
    ui.record(context).plugin_state[3] = 1; // the module forgets its handle
    PF_EventExtra close = ui.event(context, PF_Event_CLOSE_CONTEXT, 1);
    // The handle that passed silently after the open is now listed, as locked, because the context
    // it was kept for is gone.
    EXPECT_EQ(ui.send(effect, close, nullptr).problems, std::vector<std::string>{"handle of 16 bytes still locked"});
}

TEST_F(CustomUiSendTest, ForgettingAContextWithoutItsCloseHandsItsMemoryBackToTheLedger) {
    PF_ContextH context = ui.open_context(PF_Rect{0, 0, 20, 20});
    PF_EventExtra open = ui.event(context, PF_Event_NEW_CONTEXT, 1);
    ASSERT_TRUE(ui.send(effect, open, nullptr).problems.empty());
    // No close event is sent, so the plug-in gets no chance to free its memory. The host must drop
    // the context and still not lose sight of the handle.
    ui.close_context(context);
    EXPECT_FALSE(ui.is_open(context));
    // The host's whole ledger can be read here because this fixture holds no suites of its own.
    EXPECT_EQ(host.ledger_problems(), std::vector<std::string>{"handle of 16 bytes still locked"});
}

} // namespace
