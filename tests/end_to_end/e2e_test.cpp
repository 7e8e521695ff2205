// The framework end to end: the test plug-in, loaded with dlopen, driven
// through every command the dispatch serves, in After Effects and Premiere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/app_suites.h"
#include "host/arb_data.h"
#include "host/custom_ui.h"
#include "host/effect.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/param_suites.h"
#include "host/params.h"
#include "host/render.h"
#include "host/worlds.h"
#include "tests/end_to_end/e2e_plugin.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/build_paths.h"

namespace {

using qd_e2e::Home;
using qd_e2e::test_picture;
using qdh::App;
using qdh::Picture;

// Drives the plug-in library through a simulated host, one command at a time, once as After
// Effects and once as Premiere. A test that needs a prepared plug-in calls set_up() first, then
// edits parameter values held by the host's services, sends a command or renders, and checks what
// comes back: the error code, the host's list of problems, the output record or image, and the log
// and crash files in the scratch home. The fixture is built anew for each test, so parameter edits
// and host settings such as a version or a memory limit stay within one test.
class EndToEnd : public ::testing::TestWithParam<App> {
protected:
    EndToEnd() : host(GetParam()), effect(host, qd_build::e2e_plugin) {}

    // Asks the host for fresh input data on every call, so a change such as set_version() reaches
    // the next command. The output record is passed on as the caller filled it, which lets tests
    // plant values and see whether the plug-in replaces them.
    qdh::Call_Result call(PF_Cmd cmd, PF_OutData& out, void* extra = nullptr,
                          PF_ParamDef** params = nullptr) {
        PF_InData in = host.in_data();
        return effect.call(cmd, in, out, params, nullptr, extra);
    }
    // Runs the two set-up commands in the order the tests rely on and keeps the first one's output
    // in `setup`, from which later commands start their own output record. A failed ASSERT leaves
    // this function, not the test that called it.
    void set_up() {
        PF_OutData out{};
        ASSERT_EQ(call(PF_Cmd_GLOBAL_SETUP, out).err, PF_Err_NONE);
        setup = out;
        PF_OutData params_out{};
        const auto result = call(PF_Cmd_PARAMS_SETUP, params_out);
        ASSERT_EQ(result.err, PF_Err_NONE);
        ASSERT_TRUE(result.problems.empty()) << result.problems.front();
        num_params = params_out.num_params;
    }
    qdh::Params& params() { return host.service<qdh::Params>(); }
    // Returns the result unchecked, because several tests expect the render to fail.
    qdh::Render_Result render(const Picture& input, int depth) {
        qdh::Render_Driver driver(effect);
        return driver.smart_render(input, depth);
    }
    bool premiere() const { return GetParam() == App::premiere; }

    // Members are built in this order: the home sets HOME and creates the empty log before the
    // effect is built from the library, and the effect needs the host. Destruction runs backwards,
    // so the scratch folder outlives both.
    Home home;
    qdh::Host host;
    qdh::Effect effect;
    PF_OutData setup{};
    A_long num_params = 0;
};

TEST_P(EndToEnd, GlobalSetUpDescribesThePlugin) {
    set_up();
    EXPECT_EQ(setup.my_version, 0x8B600u);
    EXPECT_EQ(setup.out_flags, 0x6008004); // with the custom UI
    EXPECT_EQ(setup.out_flags2, 0x9001481);
    // Each host gets its own registration: pixel formats in Premiere, a name in After Effects. The
    // vectors are compared whole, so order and duplicates count too.
    if (premiere()) {
        const std::vector<PrPixelFormat> expected{0x61724742, 0x61726742, 0x61726762};
        EXPECT_EQ(host.service<qdh::Worlds>().supported_formats(), expected);
        EXPECT_EQ(host.service<qdh::App_Suites>().frames_match_requests(), 1);
    } else {
        EXPECT_EQ(host.service<qdh::Param_Suites>().registered_names(),
                  std::vector<std::string>{"E2E Test Effect"});
    }
    // Global set-up pointed the log at the per-user folder, whose file exists.
    EXPECT_EQ(home.log(), "");
    PF_OutData about{};
    call(PF_Cmd_ABOUT, about);
    // With the popup on its no-failure entry the render runs through. Its log line shows that
    // messages do land in the scratch file, which the empty log checked above can't prove.
    params().value(qd_e2e::fail_index).u.pd.value = qd_e2e::fail_none;
    render(test_picture(4, 4), 8);
    EXPECT_NE(home.log().find("render path: PF_Cmd_SMART_RENDER\n"), std::string::npos);
}

TEST_P(EndToEnd, BelowInterface12Point5OnlyTheCustomUiBitReachesOutFlags2) {
    // Must come before global set-up, which reads the version from the input data made for that
    // call.
    host.set_version({12, 4});
    PF_OutData out{};
    // A bit planted beforehand shows that the flags are added to and not replaced: 0x10 |
    // 0x1000000 gives the expected 0x1000010, while the other bits of the usual 0x9001481 stay
    // out.
    out.out_flags2 = 0x10;
    ASSERT_EQ(call(PF_Cmd_GLOBAL_SETUP, out).err, PF_Err_NONE);
    EXPECT_EQ(out.out_flags, 0x6008004);
    EXPECT_EQ(out.out_flags2, 0x1000010);
}

TEST_P(EndToEnd, AboutWritesTheAboutTextIntoTheMessageField) {
    PF_OutData out{};
    // Filling the field with non-zero bytes means the terminating zero has to come from the
    // plug-in; a zeroed record would hide its absence.
    std::memset(out.return_msg, 'x', sizeof out.return_msg);
    ASSERT_EQ(call(PF_Cmd_ABOUT, out).err, PF_Err_NONE);
    const std::string text(reinterpret_cast<const char*>(out.return_msg));
    EXPECT_EQ(text.rfind("E2E Test Effect v1.1.6", 0), 0u) << text;
    EXPECT_LT(text.size(), sizeof out.return_msg);
}

TEST_P(EndToEnd, ParameterSetUpRegistersTheListAndTheCompanion) {
    set_up();
    // The count is 9: the input at index 0 and the indices 1 to 8, the companion at 7 among them.
    EXPECT_EQ(num_params, qd_e2e::num_params);
    EXPECT_STREQ(reinterpret_cast<const char*>(params().registered(qd_e2e::radius_index).name), "radius");
    EXPECT_STREQ(reinterpret_cast<const char*>(params().registered(qd_e2e::panel_index).name),
                 "curve_gui_data");
    EXPECT_EQ(params().checked_out(), 0);
}

TEST_P(EndToEnd, AChangedParameterReachesThePluginByItsKey) {
    set_up();
    PF_UserChangedParamExtra extra{qd_e2e::mix_index};
    PF_OutData out = setup;
    const auto result = call(PF_Cmd_USER_CHANGED_PARAM, out, &extra, params().array());
    EXPECT_EQ(result.err, PF_Err_NONE);
    EXPECT_TRUE(result.problems.empty());
    EXPECT_NE(home.log().find("e2e: parameter changed mix\n"), std::string::npos);

    // An index no parameter carries, or no extra record, calls nothing.
    PF_UserChangedParamExtra nobody{99};
    EXPECT_EQ(call(PF_Cmd_USER_CHANGED_PARAM, out, &nobody, params().array()).err, PF_Err_NONE);
    EXPECT_EQ(call(PF_Cmd_USER_CHANGED_PARAM, out, nullptr, params().array()).err, PF_Err_NONE);
    const std::string log = home.log();
    // The first and the last match lie at the same position, so the line occurs once: the two
    // calls above added none. The earlier check rules out that both searches merely found nothing.
    EXPECT_EQ(log.find("e2e: parameter changed"), log.rfind("e2e: parameter changed"));
}

TEST_P(EndToEnd, UpdateParamsUiReachesThePlugin) {
    set_up();
    PF_OutData out = setup;
    const auto result = call(PF_Cmd_UPDATE_PARAMS_UI, out, nullptr, params().array());
    EXPECT_EQ(result.err, PF_Err_NONE);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    EXPECT_NE(home.log().find("e2e: update ui\n"), std::string::npos);
}

TEST_P(EndToEnd, DynamicFlagsFollowTheHost) {
    set_up();
    params().value(qd_e2e::passes_index).u.sd.value = 4; // the plug-in varies without parameters
    PF_OutData out = setup;
    // The bit is set before asking, so finding it clear afterwards means the plug-in cleared it.
    // With 4 passes it should survive in Premiere only.
    out.out_flags |= 0x4;
    ASSERT_EQ(call(PF_Cmd_QUERY_DYNAMIC_FLAGS, out, nullptr, params().array()).err, PF_Err_NONE);
    EXPECT_EQ((out.out_flags & 0x4) != 0, premiere());

    params().value(qd_e2e::passes_index).u.sd.value = 2;
    // Set again because the After Effects run lost the bit in the call above; without this the
    // last check would pass there even if the plug-in did nothing.
    out.out_flags |= 0x4;
    ASSERT_EQ(call(PF_Cmd_QUERY_DYNAMIC_FLAGS, out, nullptr, params().array()).err, PF_Err_NONE);
    EXPECT_EQ(out.out_flags & 0x4, 0);
}

TEST_P(EndToEnd, CommandsItDoesNotServeReturnZeroAndTouchNothing) {
    for (int cmd : {2, 3, 5, 12, 33, 40}) {
        PF_OutData out{};
        // 77 is a marker: a handler that filled in the version, as global set-up does, would
        // overwrite it. No set-up runs first, so these commands reach a plug-in that has served
        // nothing yet.
        out.my_version = 77;
        const auto result = call(static_cast<PF_Cmd>(cmd), out);
        EXPECT_EQ(result.err, PF_Err_NONE) << cmd;
        EXPECT_EQ(out.my_version, 77u) << cmd;
    }
}

TEST_P(EndToEnd, CustomDataSurvivesTheProjectFile) {
    set_up();
    auto& data = host.service<qdh::Arb_Data>();
    const std::string text = "version 0\nstrength 2.5\nclicks 4\n";
    data.set_stored(qd_e2e::curve_index, std::vector<char>(text.begin(), text.end()));
    // Loading turns the stored text into the plug-in's value and saving writes that value back
    // over the stored bytes, so the text read below has passed through both directions.
    ASSERT_EQ(data.load(effect.entry(), qd_e2e::curve_index), PF_Err_NONE);
    ASSERT_EQ(data.save(effect.entry(), qd_e2e::curve_index), PF_Err_NONE);
    const auto& stored = data.stored(qd_e2e::curve_index);
    const std::string back(stored.begin(), stored.end());
    // Searches for the two fields instead of comparing the whole text, which leaves the saved form
    // free to differ elsewhere.
    EXPECT_NE(back.find("strength 2.5"), std::string::npos) << back;
    EXPECT_NE(back.find("clicks 4"), std::string::npos) << back;
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST_P(EndToEnd, SmartRenderMatchesAcrossDepthsAndHosts) {
    set_up();
    const Picture input = test_picture(37, 23);
    for (int depth : {8, 16, 32}) {
        const auto result = render(input, depth);
        ASSERT_EQ(result.err, PF_Err_NONE) << depth;
        ASSERT_TRUE(result.problems.empty()) << result.problems.front();
        ASSERT_EQ(result.image.width, 37);
        ASSERT_EQ(result.image.height, 23);
        // A blur keeps the mean and changes the picture.
        double in_sum = 0, out_sum = 0, change = 0;
        // Sums over all 37 * 23 * 4 = 3404 components, alpha included. The two checks need each
        // other: an untouched copy would keep the mean, and a ruined image would show a large
        // change. Each depth is held against the input, not against the other depths.
        for (std::size_t i = 0; i < input.rgba.size(); ++i) {
            in_sum += input.rgba[i];
            out_sum += result.image.rgba[i];
            change += std::fabs(input.rgba[i] - result.image.rgba[i]);
        }
        EXPECT_NEAR(out_sum / in_sum, 1.0, 0.02) << depth;
        EXPECT_GT(change / input.rgba.size(), 0.01) << depth;
    }
}

// The blur treats the channels alike; rotating them tells them apart, so a
// pixel format that misplaces a channel of the host's order (ARGB in After
// Effects, BGRA in Premiere) changes the picture.
TEST_P(EndToEnd, RotatedColoursLandInTheChannelsTheHostKeepsThemIn) {
    set_up();
    params().value(qd_e2e::mix_index).u.fs_d.value = 0.5;
    const Picture input = test_picture(9, 5);
    for (int depth : {8, 16, 32}) {
        // The two renders differ in the checkbox alone, at the same depth, so components can be
        // compared exactly without a rounding tolerance.
        params().value(qd_e2e::rotate_index).u.bd.value = 0;
        const auto plain = render(input, depth);
        params().value(qd_e2e::rotate_index).u.bd.value = 1;
        const auto rotated = render(input, depth);
        ASSERT_EQ(plain.err, PF_Err_NONE) << depth;
        ASSERT_EQ(rotated.err, PF_Err_NONE) << depth;
        ASSERT_TRUE(rotated.problems.empty()) << rotated.problems.front();
        ASSERT_EQ(rotated.image.rgba.size(), plain.image.rgba.size());
        // Steps by whole pixels, so i = 4 is pixel 1. Equal sizes were asserted first because the
        // loop indexes both images.
        for (std::size_t i = 0; i < plain.image.rgba.size(); i += 4) {
            const float* p = &plain.image.rgba[i];
            const float* r = &rotated.image.rgba[i];
            ASSERT_EQ(r[0], p[1]) << "red of pixel " << i / 4 << " at depth " << depth;
            ASSERT_EQ(r[1], p[2]) << "green of pixel " << i / 4 << " at depth " << depth;
            ASSERT_EQ(r[2], p[0]) << "blue of pixel " << i / 4 << " at depth " << depth;
            ASSERT_EQ(r[3], p[3]) << "alpha of pixel " << i / 4 << " at depth " << depth;
        }
    }
}

TEST_P(EndToEnd, ZeroMixGivesTheInputBack) {
    set_up();
    params().value(qd_e2e::mix_index).u.fs_d.value = 0.0;
    const Picture input = test_picture(16, 9);
    const auto result = render(input, 8);
    ASSERT_EQ(result.err, PF_Err_NONE);
    ASSERT_TRUE(result.problems.empty()) << result.problems.front();
    // The tolerance is half an 8-bit level. The test picture holds multiples of 1/255, so a
    // component off by a single level fails.
    for (std::size_t i = 0; i < input.rgba.size(); ++i)
        ASSERT_NEAR(result.image.rgba[i], input.rgba[i], 0.5f / 255.0f) << i;
}

TEST_P(EndToEnd, PlainRenderGivesTheSmartRendersImage) {
    set_up();
    const Picture input = test_picture(20, 12);
    qdh::Render_Driver driver(effect);
    const auto smart = driver.smart_render(input, 16);
    const auto plain = driver.plain_render(input, 16);
    ASSERT_EQ(smart.err, PF_Err_NONE);
    ASSERT_EQ(plain.err, PF_Err_NONE);
    ASSERT_TRUE(plain.problems.empty()) << plain.problems.front();
    // Exact equality of all components; both renders use the same driver, input, depth and
    // parameters, so only the command path differs.
    EXPECT_EQ(plain.image.rgba, smart.image.rgba);
}

TEST_P(EndToEnd, AStopRequestEndsTheRenderWith517AndNoErrorLine) {
    set_up();
    // Has to be set before the render starts. A cancel is an answer to the user and not a failure,
    // hence neither an error line nor a crash file below.
    host.service<qdh::Render>().stop_at_progress_call(1);
    const auto result = render(test_picture(32, 32), 8);
    EXPECT_EQ(result.err, PF_Interrupt_CANCEL);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    EXPECT_EQ(home.log().find("ERROR"), std::string::npos);
    EXPECT_TRUE(home.crash_files().empty());
}

TEST_P(EndToEnd, RunningOutOfMemoryGives4) {
    set_up();
    params().value(qd_e2e::fail_index).u.pd.value = qd_e2e::fail_memory;
    EXPECT_EQ(render(test_picture(8, 8), 8).err, PF_Err_OUT_OF_MEMORY);

    // Host memory running out for the mixer's planes gives the same.
    params().value(qd_e2e::fail_index).u.pd.value = qd_e2e::fail_none;
    params().value(qd_e2e::mix_index).u.fs_d.value = 0.5;
    host.service<qdh::Handle_Memory>().run_out_after(0);
    const auto result = render(test_picture(8, 8), 8);
    EXPECT_EQ(result.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    EXPECT_TRUE(home.crash_files().empty());
}

TEST_P(EndToEnd, AHostErrorGivesItsCode) {
    set_up();
    params().value(qd_e2e::fail_index).u.pd.value = qd_e2e::fail_host_error;
    // The host's code comes back unchanged as the render's result, and the log records it as a
    // warning rather than an error.
    EXPECT_EQ(render(test_picture(8, 8), 8).err, 42);
    EXPECT_NE(home.log().find("-**### WARNING ###**-: After Effects Error: unknown error (42)"),
              std::string::npos);
}

TEST_P(EndToEnd, AnUnknownExceptionLogsTheErrorLineOpensTheCrashFileAndAnswers512) {
    set_up();
    params().value(qd_e2e::fail_index).u.pd.value = qd_e2e::fail_unknown;
    const auto result = render(test_picture(8, 8), 8);
    EXPECT_EQ(result.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    const std::string expected =
        "-**###  ERROR  ###**-: Unknown Exception escaped. Writing Error Log. Crashing now.\n";
    EXPECT_NE(home.log().find(expected), std::string::npos);
    const auto crashes = home.crash_files();
    // An ASSERT, since the next line reads the first entry. Unlike a cancel or a lack of memory,
    // this failure leaves a crash file, and exactly one.
    ASSERT_EQ(crashes.size(), 1u);
    const std::string crash = qd_test::read_file(crashes[0]);
    // The buffered history came first, the error line last.
    EXPECT_NE(crash.find("render path: PF_Cmd_SMART_RENDER"), std::string::npos);
    EXPECT_TRUE(crash.ends_with(expected)) << crash;
}

TEST_P(EndToEnd, TheDeviceRenderFailsCleanlyWithItsEmptyContext) {
    set_up();
    qdh::Render_Options options;
    // Swaps the render command for the device one while the rest of the drive stays the same. The
    // log line checked below shows that the render had entered that path before it failed.
    options.smart_command = PF_Cmd_SMART_RENDER_GPU;
    qdh::Render_Driver driver(effect);
    const auto result = driver.smart_render(test_picture(8, 8), 8, options);
    EXPECT_EQ(result.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_NE(home.log().find("render path: PF_Cmd_SMART_RENDER_GPU"), std::string::npos);
}

TEST_P(EndToEnd, ThePanelDrawsTheValueAndAClickChangesIt) {
    set_up();
    auto& ui = host.service<qdh::Custom_Ui>();
    PF_Rect frame{};
    frame.right = 200;
    frame.bottom = 130;
    PF_ContextH context = ui.open_context(frame);
    PF_EventExtra opened = ui.event(context, PF_Event_NEW_CONTEXT, qd_e2e::curve_index);
    ASSERT_EQ(ui.send(effect, opened).err, PF_Err_NONE);

    PF_EventExtra draw = ui.draw(context, qd_e2e::curve_index);
    auto drawn = ui.send(effect, draw);
    ASSERT_EQ(drawn.err, PF_Err_NONE);
    ASSERT_TRUE(drawn.problems.empty()) << drawn.problems.front();
    // Samples the fill well to the right of the bar. No click has happened yet, so red is
    // panel_red(0) = 0.
    const qdh::Rgb8 before = ui.canvas(context).pixel(150, 20);

    EXPECT_EQ(before, (qdh::Rgb8{qd_e2e::panel_red(0), qd_e2e::panel_green, qd_e2e::panel_blue}));

    PF_EventExtra click = ui.click(context, qd_e2e::curve_index, 100, 20);
    auto clicked = ui.send(effect, click);
    ASSERT_EQ(clicked.err, PF_Err_NONE);
    ASSERT_TRUE(clicked.problems.empty()) << clicked.problems.front();
    // Built from the click just sent, so the click has to come first. The drag sets the strength
    // but adds no click: the redraw expects panel_red(1) = 40, not 80.
    PF_EventExtra drag = ui.drag(click, 60, 20, true);
    ASSERT_EQ(ui.send(effect, drag).err, PF_Err_NONE);

    PF_EventExtra redraw = ui.draw(context, qd_e2e::curve_index);
    ASSERT_EQ(ui.send(effect, redraw).err, PF_Err_NONE);
    EXPECT_EQ(ui.canvas(context).pixel(150, 20),
              (qdh::Rgb8{qd_e2e::panel_red(1), qd_e2e::panel_green, qd_e2e::panel_blue}));
    // The bar marks the dragged strength: 60 of 200 pixels is 3 of 10.
    EXPECT_EQ(ui.canvas(context).pixel(60, 20), (qdh::Rgb8{255, 255, 255}));
    // The plug-in hears of the closing while the context still exists, and only then does the host
    // close it. The ledger is read last, so that anything still held after both would show.
    PF_EventExtra closing = ui.event(context, PF_Event_CLOSE_CONTEXT, qd_e2e::curve_index);
    ASSERT_EQ(ui.send(effect, closing).err, PF_Err_NONE);
    ui.close_context(context);
    EXPECT_TRUE(host.ledger_problems().empty()) << host.ledger_problems().front();
}

// Runs every TEST_P above once per host. The returned word ends the test's name, as in
// BothHosts/EndToEnd.ZeroMixGivesTheInputBack/Premiere, and must be unique and free of
// punctuation.
INSTANTIATE_TEST_SUITE_P(BothHosts, EndToEnd, ::testing::Values(App::after_effects, App::premiere),
                         [](const auto& info) {
                             return info.param == App::after_effects ? "AfterEffects" : "Premiere";
                         });

} // namespace
