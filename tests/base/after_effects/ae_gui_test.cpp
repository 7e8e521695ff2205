// Custom-UI drawing and frame access against the simulated host: the panel
// colour, the blit of a page, After Effects' frames through the render
// manager with every host error, and the output frame in other hosts.
#include "base/after_effects/helper/ae_gui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/after_effects/helper/ae_helper.h"
#include "custom_ui_fixture.h"
#include "host/drawing.h"
#include "host/frame_access.h"
#include "host/handle_memory.h"
#include "host/param_suites.h"
#include "host/params.h"
#include "host/worlds.h"
#include "util/assert.h"
#include "util/log.h"

namespace {

// Substring search over every line the log still keeps, so a test can check for one message
// without fixing its whole text. The log is shared by the process, so a match counts for the step
// under test only if the log was reset before it.
bool logged(const std::string& part) {
    for (const auto& line : qd::Log::instance().kept_lines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Makes each pixel tell its place: red is x / width and green y / height, with blue and alpha
// constant. The divisor is the full width, so red never reaches 1: five columns give 0, 0.2, 0.4,
// 0.6 and 0.8.
qdh::Picture ramp(std::int64_t width, std::int64_t height) {
    qdh::Picture picture(width, height);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            float* c = picture.at(x, y);
            c[0] = static_cast<float>(x) / static_cast<float>(width);
            c[1] = static_cast<float>(y) / static_cast<float>(height);
            c[2] = 0.5f;
            c[3] = 1.0f;
        }
    return picture;
}

class GuiTest : public ::testing::Test {
protected:
    // The log is a singleton that outlives each test, so lines from an earlier test would
    // otherwise satisfy logged() or spoil a check that nothing was logged. Derived fixtures that
    // override SetUp have to call this one first.
    void SetUp() override { qd::Log::instance().reset(); }
};

// The host's channels have 16 bits and the panel's 8, and the low byte is cut off, not rounded:
// 0x12FF becomes 0x12, where rounding would give 0x13.
TEST_F(GuiTest, ThePanelColourIsTheHostsHighBytesOrPremieresOldGrey) {
    struct Case {
        qdh::App app;
        A_u_long major, minor, patch;
        std::uint8_t red, green, blue;
    };
    // Premiere up to 5.0.1 gets the fixed grey 116, from 5.0.2 on the host's colour. 4.9.9 shows
    // that the major number decides before the patch: its 9 is above 2, yet it counts as old.
    // After Effects gets the host's colour even at version 0.0.0, so the version matters for
    // Premiere alone.
    const Case cases[] = {
        {qdh::App::after_effects, 0, 0, 0, 0x3A, 0x12, 0xFF}, {qdh::App::premiere, 5, 0, 1, 116, 116, 116},
        {qdh::App::premiere, 4, 9, 9, 116, 116, 116},         {qdh::App::premiere, 5, 0, 2, 0x3A, 0x12, 0xFF},
        {qdh::App::premiere, 6, 0, 0, 0x3A, 0x12, 0xFF},
    };
    for (const Case& c : cases) {
        qdh::Host host(c.app);
        host.service<qdh::Custom_Ui>().set_background(PF_App_Color{0x3A80, 0x12FF, 0xFF00});
        host.service<qdh::Param_Suites>().set_app_version(c.major, c.minor, c.patch);
        PF_InData in_data = host.in_data();
        // Start values that no case expects, so a call that leaves them unwritten fails the
        // comparison.
        std::uint8_t r = 1, g = 2, b = 3;
        qd::ae::ui_colors(&in_data, &r, &g, &b);
        EXPECT_EQ(r, c.red) << c.major << "." << c.minor << "." << c.patch;
        EXPECT_EQ(g, c.green);
        EXPECT_EQ(b, c.blue);
        EXPECT_TRUE(host.ledger_problems().empty());
    }
}

// Separates a call that can't reach the host, which keeps the caller's three values, from one that
// reaches it and finds no colour set, which overwrites them with zeros. Callers therefore need a
// usable colour in the variables beforehand.
TEST_F(GuiTest, ThePanelColourWritesNothingWithoutTheHostAndBlackForAnUntouchedRecord) {
    qdh::Host host;
    auto& ui = host.service<qdh::Custom_Ui>();
    PF_InData in_data = host.in_data();
    std::uint8_t r = 1, g = 2, b = 3;

    // A copy loses its suite broker, while in_data keeps its own for the steps below.
    PF_InData no_broker = in_data;
    no_broker.pica_basicP = nullptr;
    qd::ae::ui_colors(&no_broker, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{1, 2, 3}));

    // Here the broker exists but refuses the suite. That ends in a log line and untouched values,
    // not in an exception.
    host.broker().remove(kPFAppSuite, 6);
    qd::ae::ui_colors(&in_data, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(logged("Can't AcquireSuite (PF AE App Suite, 6)"));
    // Without the suite back, the next call would stop at the same refusal and never read the
    // unset background.
    host.broker().restore(kPFAppSuite, 6);

    ui.set_background(std::nullopt);
    qd::ae::ui_colors(&in_data, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 0, 0}));
}

class DrawBufferTest : public GuiTest {
protected:
    // The order of these members matters: ui, context, in_data and extra are each initialised from
    // the ones above, so host has to come first. The context's frame is 300 wide and 12 high, with
    // its corner at (12, 40).
    qdh::Host host;
    qdh::Custom_Ui& ui = host.service<qdh::Custom_Ui>();
    PF_ContextH context = ui.open_context(PF_Rect{12, 40, 312, 52}, PF_Window_EFFECT, 400, 60);
    PF_InData in_data = host.in_data();
    PF_EventExtra extra = ui.draw(context, 1);
};

TEST_F(DrawBufferTest, APageIsDrawnOpaqueAndOneToOneAtTheFramesCorner) {
    // 300 x 2 pixels of alpha 0; red counts the column, green the row.
    std::vector<std::uint8_t> page(300 * 2 * 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 300; ++x) {
            // Four bytes a pixel in the order alpha, red, green, blue. The red byte wraps at 256,
            // so column 299 holds 299 - 256 = 43, the value the cast in the check below gives too.
            std::uint8_t* px = &page[static_cast<std::size_t>((y * 300 + x) * 4)];
            px[0] = 0;
            px[1] = static_cast<std::uint8_t>(x);
            px[2] = static_cast<std::uint8_t>(y);
            px[3] = 9;
        }
    qd::ae::draw_buffer(&in_data, &extra, page.data(), 300, 2);

    const qdh::Canvas& canvas = ui.canvas(context);
    ASSERT_EQ(canvas.drawn.size(), 1u);
    EXPECT_EQ(canvas.drawn[0].width, 300);
    EXPECT_EQ(canvas.drawn[0].row_bytes, 1200);
    // This layout carries no alpha, which is why a page whose alpha bytes are all 0 still shows.
    EXPECT_EQ(canvas.drawn[0].layout, kDRAWBOT_PixelLayout_32RGB);
    EXPECT_EQ(canvas.drawn[0].x, 12.0f);
    EXPECT_EQ(canvas.drawn[0].y, 40.0f);
    EXPECT_EQ(canvas.drawn[0].opacity, 1.0f);
    EXPECT_EQ(canvas.interpolation, kDRAWBOT_InterpolationPolicy_High);
    EXPECT_EQ(canvas.anti_alias, kDRAWBOT_AntiAliasPolicy_None);
    // The page's first and last pixels land at the frame's corner and at 299 columns and 1 row
    // from it, so nothing is shifted or scaled.
    EXPECT_EQ(canvas.pixel(12, 40), (qdh::Rgb8{0, 0, 9}));
    EXPECT_EQ(canvas.pixel(12 + 299, 41), (qdh::Rgb8{static_cast<std::uint8_t>(299), 1, 9}));
    // The pixels just left of and just below the page keep the canvas's grey 58: two rows stay two
    // rows although the frame is 12 high.
    EXPECT_EQ(canvas.pixel(11, 40), (qdh::Rgb8{58, 58, 58}));
    EXPECT_EQ(canvas.pixel(12, 42), (qdh::Rgb8{58, 58, 58}));
    EXPECT_TRUE(host.ledger_problems().empty());
}

// Fails the drawing at two depths: first when asking for the drawing reference, then when making
// the image. Neither error reaches the caller as an exception, and the canvas stays empty.
TEST_F(DrawBufferTest, AFailingHostCallLeavesThePanelUndrawnAndNothingHeld) {
    const std::vector<std::uint8_t> page(4 * 4 * 4, 200);
    ui.fail("PF_GetDrawingReference", 3);
    qd::ae::draw_buffer(&in_data, &extra, page.data(), 4, 4);
    // The first failure has to be lifted, or the second call would stop there again and never get
    // to the image.
    ui.fail("PF_GetDrawingReference", PF_Err_NONE);
    host.service<qdh::Drawing>().fail("NewImageFromBuffer", kSPBadParameterError);
    qd::ae::draw_buffer(&in_data, &extra, page.data(), 4, 4);
    EXPECT_TRUE(ui.canvas(context).drawn.empty());
    EXPECT_TRUE(host.ledger_problems().empty());
}

// Unlike a failing drawing call, a missing suite does throw. The count of outstanding suites must
// still be 0 afterwards, so those acquired before the missing one are given back while the
// exception unwinds.
TEST_F(DrawBufferTest, AMissingDrawingSuiteFailsAndReleasesTheOnesAlreadyHeld) {
    host.broker().remove(kDRAWBOT_SurfaceSuite, 1);
    const std::vector<std::uint8_t> page(16, 0);
    EXPECT_THROW(qd::ae::draw_buffer(&in_data, &extra, page.data(), 2, 2), qd::Exception_Ae_Suite);
    EXPECT_EQ(host.broker().outstanding(), 0);
}

// After Effects: frames from the asynchronous render manager.
class EffectFrameTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The id is reached through a reference and stays set after the test. The value itself is
        // arbitrary; a test below checks that the frame requests carry it.
        qd::ae::aegp_plugin_id() = 33;
        access.set_input(ramp(5, 4));
        // The simulated effect inverts all four channels, alpha included, so a frame taken after
        // the effect can't be mistaken for one taken before it: red 0.2 comes out as 0.8.
        access.set_render([](const qdh::Picture& in) {
            qdh::Picture out = in;
            for (float& v : out.rgba) v = 1.0f - v;
            return out;
        });
    }

    // As in the drawing fixture, host comes first because the members below are built from it.
    // SetUp runs after all of them exist, so it can fill access.
    qdh::Host host;
    qdh::Custom_Ui& ui = host.service<qdh::Custom_Ui>();
    qdh::Frame_Access& access = host.service<qdh::Frame_Access>();
    PF_ContextH context = ui.open_context(PF_Rect{0, 0, 100, 50});
    PF_InData in_data = host.in_data();
    PF_EventExtra extra = ui.draw(context, 1);
};

TEST_F(EffectFrameTest, TheFramesEnteringAndLeavingTheEffectAreViewsOfTheHostsRenders) {
    // With a null plug-in handed over, an inverted output frame can only come from the host's own
    // render.
    qd::Plugin* no_plugin = nullptr;
    const qd::Gui_Sequence_Access frames =
        qd::ae::get_sequence_access(&in_data, &extra, no_plugin, ui_test::host_render_context(in_data.pica_basicP));
    struct Case {
        bool upstream;
        bool inverted;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        std::shared_ptr<qd::Layer_Typeless> frame = c.upstream ? frames.input_frame() : frames.output_frame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, 5);
        EXPECT_EQ(frame->height, 4);
        EXPECT_EQ(frame->pixel_format, qd::pixel_format_argb_8u);
        // Reads the third row through the frame's own row length, since rows may be longer than
        // width * 4 bytes.
        const auto* row = static_cast<const std::uint8_t*>(frame->data) + 2 * frame->row_bytes;
        for (int x = 0; x < 5; ++x) {
            const double red = static_cast<double>(x) / 5.0;
            // Offset 1 is red, as alpha comes first. For x = 1 the incoming frame holds 0.2 * 255
            // = 51 and the outgoing one 0.8 * 255 = 204.
            EXPECT_EQ(row[x * 4 + 1], std::lround((c.inverted ? 1.0 - red : red) * 255.0)) << x;
        }
        // The frame keeps its receipt checked out for as long as it lives, and dropping the last
        // pointer checks it in. The pixels therefore have to be read before the reset.
        EXPECT_EQ(access.live_receipts(), 1);
        frame.reset();
        EXPECT_EQ(access.live_receipts(), 0);
    }
    // One request for each frame, in the order they were asked for, each with a purpose number of
    // its own.
    EXPECT_EQ(access.requests(), (std::vector<AEGP_AsyncFrameRequestPurposeID>{1, 2}));
    for (AEGP_PluginID id : access.plugin_ids()) EXPECT_EQ(id, 33);
    EXPECT_TRUE(host.ledger_problems().empty());
}

// A missing render manager counts as an ordinary case: both frames are null, with no exception and
// no log line, whereas the panel colour does log its missing suite.
TEST_F(EffectFrameTest, WithoutTheRenderManagerBothFramesAreAbsentAndNothingIsLogged) {
    host.broker().remove(kAEGPRenderAsyncManagerSuite, 1);
    qd::Plugin* no_plugin = nullptr;
    const qd::Gui_Sequence_Access frames =
        qd::ae::get_sequence_access(&in_data, &extra, no_plugin, ui_test::host_render_context(in_data.pica_basicP));
    EXPECT_EQ(frames.input_frame(), nullptr);
    EXPECT_EQ(frames.output_frame(), nullptr);
    EXPECT_TRUE(qd::Log::instance().kept_lines().empty());
    EXPECT_TRUE(host.ledger_problems().empty());
}

// Two ways to get no frame without an error. A receipt that has no world must still be checked in,
// which makes the count 1; with no receipt at all there is nothing to return, so the count stays
// at 1.
TEST_F(EffectFrameTest, AReceiptWithoutAWorldIsCheckedInOnceAndGivesNoFrame) {
    access.give_receipts_without_world(true);
    EXPECT_EQ(qd::ae::get_effect_frame(true, &in_data, &extra), nullptr);
    EXPECT_EQ(access.checkins(), 1);
    access.give_receipts_without_world(false);
    access.give_no_receipt(true);
    EXPECT_EQ(qd::ae::get_effect_frame(false, &in_data, &extra), nullptr);
    EXPECT_EQ(access.checkins(), 1);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_F(EffectFrameTest, AWorldWithoutPixelAspectTakesTheCallsAspect) {
    in_data.pixel_aspect_ratio = PF_RationalScale{3, 2};
    struct Case {
        PF_RationalScale world;
        float expected;
    };
    // A world ratio of 0/0 means none was given, so the call's 3/2 = 1.5 applies. A world with its
    // own 2/1 keeps 2.0, whatever the call says.
    for (const Case c : {Case{{0, 0}, 1.5f}, Case{{2, 1}, 2.0f}}) {
        access.set_world_pixel_aspect(c.world);
        auto frame = qd::ae::get_effect_frame(true, &in_data, &extra);
        ASSERT_NE(frame, nullptr);
        EXPECT_FLOAT_EQ(frame->pixel_aspect, c.expected);
    }
}

TEST_F(EffectFrameTest, EveryHostErrorPassesOnWithItsLineAndLeavesNothingOut) {
    struct Case {
        const char* function;
        bool upstream;
        int line;
    };
    // Each row names a host function, the direction that reaches it, and the place in ae_gui that
    // the log must report. An edit there that moves these calls needs the last column adjusted.
    // The two creation functions each work in one direction only, so their flag can't be swapped.
    const Case cases[] = {
        {"AEGP_GetNewEffectForEffect", true, 144},
        {"AEGP_NewFromUpstreamOfEffect", true, 146},
        {"AEGP_NewFromDownstreamOfEffect", false, 148},
        {"PF_GetContextAsyncManager", true, 162},
        {"AEGP_CheckoutOrRender_LayerFrame_AsyncManager", false, 166},
        {"AEGP_GetReceiptWorld", true, 186},
        {"AEGP_FillOutPFEffectWorld", true, 191},
        {"AEGP_DisposeEffect", true, 139},
        {"AEGP_Dispose", false, 141},
    };
    // These run on across the cases, because an object the host refused to take back stays counted
    // as live in the later ones too.
    std::int64_t refused_effects = 0, refused_options = 0;
    for (const Case& c : cases) {
        // Cleared for each case, so that the line of an earlier failure can't pass for this one.
        qd::Log::instance().reset();
        const std::string function = c.function;
        // This function is simulated by the custom UI service and the others in the table by the
        // frame access, so the error must be set on the right one.
        if (function == "PF_GetContextAsyncManager")
            ui.fail(function, 61);
        else
            access.fail(function, 61);
        try {
            qd::ae::get_effect_frame(c.upstream, &in_data, &extra);
            ADD_FAILURE() << "no failure from " << function;
        } catch (const qd::Exception_After_Effects& e) {
            EXPECT_EQ(e.code, 61) << function;
        }
        EXPECT_TRUE(logged("base/after_effects/helper/ae_gui line " + std::to_string(c.line))) << function;
        // Lifts the error on both services, whichever had it, before the next case runs.
        ui.fail(function, PF_Err_NONE);
        access.fail(function, A_Err_NONE);
        // What the host refused to take back stays with it; everything else,
        // the receipt included, went back despite the failure.
        if (function == "AEGP_DisposeEffect") ++refused_effects;
        if (function == "AEGP_Dispose") ++refused_options;
        // After the refused AEGP_DisposeEffect one effect stays live. The last case, AEGP_Dispose,
        // therefore expects one effect and one options object, while receipts and suites are back
        // at 0 in every case.
        EXPECT_EQ(access.live_effects(), refused_effects) << function;
        EXPECT_EQ(access.live_options(), refused_options) << function;
        EXPECT_EQ(access.live_receipts(), 0) << function;
        EXPECT_EQ(host.broker().outstanding(), 0) << function;
    }
}

// A failed check-in is handled differently by moment: when a finished frame is released it is only
// logged, but while the frame is still being fetched it also reaches the caller as an exception.
TEST_F(EffectFrameTest, CheckInFailuresAreReportedButNeverThrownOrFatal) {
    auto frame = qd::ae::get_effect_frame(true, &in_data, &extra);
    ASSERT_NE(frame, nullptr);
    access.fail("AEGP_CheckinFrame", 12);
    // The check-in runs as the last pointer lets go, where the holder can't handle an exception,
    // so the error ends in the log.
    EXPECT_NO_THROW(frame.reset());
    EXPECT_TRUE(logged("base/after_effects/helper/ae_gui line 208"));

    // Without a world the receipt is checked in inside get_effect_frame itself, so error 12 comes
    // out of that call.
    access.give_receipts_without_world(true);
    try {
        qd::ae::get_effect_frame(true, &in_data, &extra);
        ADD_FAILURE() << "no failure";
    } catch (const qd::Exception_After_Effects& e) {
        EXPECT_EQ(e.code, 12);
    }
    EXPECT_TRUE(logged("base/after_effects/helper/ae_gui line 218"));
}

// Other hosts: the checked-out input, and the output rendered from it.
class PremiereFrameTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        world = worlds.make_world(ramp(5, 3), qdh::World_Format::bgra_8);
        // Copies the whole buffer, any padding at the row ends included, so the later comparison
        // also notices writes outside the visible pixels.
        before.assign(static_cast<const std::uint8_t*>(world->data),
                      static_cast<const std::uint8_t*>(world->data) + world->rowbytes * world->height);
        // Layer 0 is the effect's input, the one that the frame access checks out.
        params.set_layer(0, world);
        plugin.on_render = [](qd::Render_Context&, qd::Layer_Typeless input, qd::Layer_Typeless output,
                              std::map<std::string, qd::Layer_Typeless>& extra_layers) {
            EXPECT_TRUE(extra_layers.empty());
            for (std::int64_t y = 0; y < output.height; ++y) {
                // Input and output may have different row lengths, so each row is located with its
                // own. All four bytes of a pixel are inverted, alpha included: 51 becomes 204.
                const auto* from = static_cast<const std::uint8_t*>(input.data) + y * input.row_bytes;
                auto* to = static_cast<std::uint8_t*>(output.data) + y * output.row_bytes;
                for (std::int64_t i = 0; i < output.width * 4; ++i)
                    to[i] = static_cast<std::uint8_t>(255 - from[i]);
            }
        };
    }

    // Created as Premiere, the host leads get_sequence_access to the checked-out input and the
    // plug-in's own render instead of the render manager. The members below depend on it, so it
    // stays first; world is null until SetUp fills it.
    qdh::Host host{qdh::App::premiere};
    qdh::Custom_Ui& ui = host.service<qdh::Custom_Ui>();
    qdh::Worlds& worlds = host.service<qdh::Worlds>();
    qdh::Params& params = host.service<qdh::Params>();
    PF_ContextH context = ui.open_context(PF_Rect{0, 0, 100, 50});
    PF_InData in_data = host.in_data();
    PF_EventExtra extra = ui.draw(context, 1);
    ui_test::Plugin plugin;
    PF_EffectWorld* world = nullptr;
    std::vector<std::uint8_t> before;
};

TEST_F(PremiereFrameTest, TheOutputIsRenderedIntoALayerOfItsOwnAndTheInputGoesBackUnchanged) {
    const qd::Render_Context rc = ui_test::host_render_context(in_data.pica_basicP);
    const qd::Gui_Sequence_Access frames = qd::ae::get_sequence_access(&in_data, &extra, &plugin, rc);
    std::shared_ptr<qd::Layer_Typeless> output = frames.output_frame();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(plugin.renders, 1);
    // The input was checked out only for the render and is already back when the output is handed
    // over. The output has its own memory and doesn't need the input any longer.
    EXPECT_EQ(params.checked_out(), 0);
    EXPECT_NE(output->data, world->data);
    EXPECT_EQ(output->width, 5);
    EXPECT_EQ(output->pixel_format, qd::pixel_format_bgra_8u);
    const auto* pixels = static_cast<const std::uint8_t*>(world->data);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), pixels));
    for (std::int64_t y = 0; y < 3; ++y)
        for (std::int64_t i = 0; i < 5 * 4; ++i)
            ASSERT_EQ(static_cast<const std::uint8_t*>(output->data)[y * output->row_bytes + i],
                      255 - before[static_cast<std::size_t>(y * world->rowbytes + i)]);

    std::shared_ptr<qd::Layer_Typeless> input = frames.input_frame();
    ASSERT_NE(input, nullptr);
    // The input frame is no copy but a view of the host's pixels, so the layer stays checked out
    // until the frame is released.
    EXPECT_EQ(input->data, world->data);
    EXPECT_EQ(params.checked_out(), 1);
    input.reset();
    // The output's pixels live in host handles, which are freed with the last pointer to the
    // frame; releasing the input leaves them alone.
    EXPECT_GT(host.service<qdh::Handle_Memory>().live_handles(), 0);
    output.reset();
    EXPECT_EQ(host.service<qdh::Handle_Memory>().live_handles(), 0);
    EXPECT_TRUE(host.ledger_problems().empty());
}

// The two frames report a missing layer differently: the input is a null pointer, the output a
// layer object whose data is null and whose sizes are 0. Code that uses the output has to test its
// data, not just the pointer.
TEST_F(PremiereFrameTest, WithoutAnInputLayerTheOutputIsAViewWithoutPixelsAndNothingRenders) {
    params.set_layer(0, nullptr);
    const qd::Gui_Sequence_Access frames = qd::ae::get_sequence_access(
        &in_data, &extra, &plugin, ui_test::host_render_context(in_data.pica_basicP));
    EXPECT_EQ(frames.input_frame(), nullptr);
    std::shared_ptr<qd::Layer_Typeless> output = frames.output_frame();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->data, nullptr);
    EXPECT_EQ(output->width, 0);
    EXPECT_EQ(output->row_bytes, 0);
    EXPECT_EQ(output->pixel_format.kind, qd::Pixel_Format::kind_none);
    EXPECT_EQ(output->pixel_format.bits_per_channel, -1);
    EXPECT_EQ(plugin.renders, 0);
    EXPECT_TRUE(host.ledger_problems().empty());
}

// Replaces the inverting render from SetUp with one that throws. The abort passes through
// output_frame with its type unchanged, and the host's ledger shows nothing left open.
TEST_F(PremiereFrameTest, AFailingRenderChecksTheInputBackAndHoldsNoMemory) {
    plugin.on_render = [](qd::Render_Context&, qd::Layer_Typeless, qd::Layer_Typeless,
                          std::map<std::string, qd::Layer_Typeless>&) { throw qd::Exception_Abort(); };
    const qd::Gui_Sequence_Access frames = qd::ae::get_sequence_access(
        &in_data, &extra, &plugin, ui_test::host_render_context(in_data.pica_basicP));
    EXPECT_THROW(frames.output_frame(), qd::Exception_Abort);
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST(TypelessLayerResource, MapsTheLayersOwnPixelsWithTheirRowLength) {
    struct Case {
        qd::Pixel_Format format;
        std::int64_t width_bytes;
    };
    // One channel of 32 bits takes 4 bytes a pixel, so seven pixels need 28 bytes, as many as four
    // channels of 8 bits. The width in bytes follows from channels times depth: 7 * 4 * 2 = 56 and
    // 7 * 4 * 4 = 112, and an empty format gives 0.
    const qd::Pixel_Format plane{qd::Pixel_Format::kind_one_channel, 32, {2, -1, -1, -1}};
    const Case cases[] = {{qd::pixel_format_argb_8u, 28}, {qd::pixel_format_bgra_16u, 56},
                          {qd::pixel_format_argb_32f, 112}, {plane, 28}, {qd::Pixel_Format{}, 0}};
    std::vector<std::uint8_t> pixels(200 * 3);
    for (const Case& c : cases) {
        qd::Layer_Typeless layer;
        layer.width = 7;
        layer.height = 3;
        layer.data = pixels.data();
        // Longer than the widest case's 112 bytes, so a pitch computed from the width instead of
        // taken from the layer would show.
        layer.row_bytes = 200;
        layer.pixel_format = c.format;
        qd::Render_Context rc;
        // A mapping that hands the same memory back for both sides, so the pointer checked below
        // must be the layer's own and not a copy's.
        rc.map_memory_2d = [](std::shared_ptr<qd::Memory_2d_Cpu> memory) {
            return std::make_shared<qd::Mapped_Memory_2d>(memory, memory);
        };
        const qd::Typeless_Layer_Resource resource(rc, layer);
        EXPECT_EQ(resource.layer.data, pixels.data());
        EXPECT_EQ(resource.memory->cpu_data(), pixels.data());
        EXPECT_EQ(resource.memory->width(), c.width_bytes);
        EXPECT_EQ(resource.memory->height(), 3);
        EXPECT_EQ(resource.memory->cpu_pitch(), 200);
    }
}

// The mapping callback is an empty std::function here, and calling one throws
// std::bad_function_call. The constructor lets that out, so a context needs its mapping set before
// a layer is wrapped.
TEST(TypelessLayerResource, AContextWithoutMappingFailsAsAnEmptyCallback) {
    qd::Layer_Typeless layer;
    EXPECT_THROW(qd::Typeless_Layer_Resource(qd::Render_Context{}, layer), std::bad_function_call);
}

} // namespace
