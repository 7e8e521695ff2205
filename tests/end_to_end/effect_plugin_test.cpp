// What both effect plug-ins do alike end to end, loaded by the simulated
// host in After Effects and in Premiere: what they say of themselves and
// where they log, the dynamic flags while a histogram shows, renders that
// run out of host memory or are stopped giving back everything they took,
// and renders that leave the host's curve data as it was. Typed tests over each plug-in in each host mode; the plug-in's
// traits say where the two differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "Kelvaro/kelvaro_data.h"
#include "Ostrova/ostrova_data.h"
#include "base/parameter_data_functions.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/params.h"
#include "host/render.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/end_to_end/effect_fixture.h"
#include "tests/end_to_end/effect_plugins.h"
#include "tests/gui/common/curve_builders.h"

namespace {

using qd_e2e::test_picture;
using qdh::App;
using qdh::Picture;

struct Ostrova : qd_e2e::Ostrova_Plugin {
    static constexpr const char* about = "Ostrova v1.1.6";
    // The failing render: a red lift and a post-blur curve, pre blur 3.
    static std::string failing_look() {
        qd::Ostrova_Data data = ostrova_test::red_lift();
        data.curves[qd::Ostrova_Curve_Post_Blur] = qd_test::make_curve({{0.0f, 1.0f, 1}, {1.0f, 0.0f, 1}});
        return qd::ostrova_data_flatten(data);
    }
    static constexpr std::int64_t failing_height = 16;
    static constexpr std::initializer_list<bool> inverts{false}; // no "invert all"
    static void set_failing_controls(qdh::Params& params, bool) {
        params.value(ostrova_test::pre_blur_index).u.fs_d.value = 3.0;
    }
    // Host memory running out at every stage of the render, and how many of
    // those renders fail at the least.
    static constexpr std::initializer_list<std::int64_t> budgets{0, 64, 4096, 40000, 200000};
    static int least_out_of_memory(int) { return 3; }
    // A stop asked for at the first and at a later progress call.
    static constexpr std::initializer_list<std::int64_t> stops{1, 5};
    // The brightness curve's handles as a text may hold them: smooth, but not
    // the values that a handle update would compute.
    static std::string stale_handles_look() {
        qd::Ostrova_Data data = ostrova_test::red_lift();
        qd::Curve& brightness = data.curves[qd::Ostrova_Curve_Brightness];
        brightness = qd_test::make_curve({{0.0f, 0.1f, 1}, {0.5f, 0.4f, 1}, {1.0f, 0.0f, 1}});
        brightness.points[1].out_dx = 0.05f;
        brightness.points[1].out_dy = 0.3f;
        return qd::ostrova_data_flatten(data);
    }
    static void set_invert(qdh::Params&, bool) {}
};

struct Kelvaro : qd_e2e::Kelvaro_Plugin {
    static constexpr const char* about = "Kelvaro v1.1.6";
    // The failing render: every channel's curve, in both orders.
    static std::string failing_look() {
        qd::curve_neutral_slope = 1.0f;
        qd::Kelvaro_Data data;
        qd::kelvaro_data_defaults(data);
        for (int ch = 0; ch < 8; ++ch)
            data.curves[ch] = qd_test::make_curve({{0.0f, 0.1f, 1}, {0.5f, 0.6f, 1}, {1.0f, 0.9f, 1}});
        return qd::kelvaro_data_flatten(data);
    }
    static constexpr std::int64_t failing_height = 200;
    static constexpr std::initializer_list<bool> inverts{false, true};
    static void set_failing_controls(qdh::Params& params, bool invert) {
        params.value(kelvaro_test::invert_all_index).u.bd.value = invert ? 1 : 0;
    }
    // Host memory running out at every stage of the render: the points, the
    // curve tables, the component tables.
    static constexpr std::initializer_list<std::int64_t> budgets{0, 64, 1000, 10000, 40000, 200000};
    static int least_out_of_memory(int depth) { return depth == 32 ? 1 : 3; }
    // A stop asked for before the effect, before the kernel and when its
    // rows are done (the calling thread asks the host after each row of its
    // band, if it takes one).
    static constexpr std::initializer_list<std::int64_t> stops{1, 2, 3};
    // An RGB curve with an out handle that a handle update would not
    // compute, and a blue curve of corner points.
    static std::string stale_handles_look() {
        qd::curve_neutral_slope = 1.0f;
        qd::Kelvaro_Data data;
        qd::kelvaro_data_defaults(data);
        qd::Curve& rgb = data.curves[qd::Kelvaro_Channel_Rgb];
        rgb = qd_test::make_curve({{0.0f, 0.1f, 1}, {0.5f, 0.4f, 1}, {1.0f, 0.9f, 1}});
        rgb.points[1].out_dx = 0.05f;
        data.curves[qd::Kelvaro_Channel_Blue] = qd_test::make_curve({{0.0f, 0.0f, 0}, {0.3f, 0.6f, 0}, {1.0f, 1.0f, 0}});
        return qd::kelvaro_data_flatten(data);
    }
    static void set_invert(qdh::Params& params, bool invert) {
        params.value(kelvaro_test::invert_all_index).u.bd.value = invert ? 1 : 0;
    }
};

template <class P>
class EffectPlugin : public qd_e2e::Effect_Host_Test {
protected:
    EffectPlugin() : Effect_Host_Test(P::name, P::library, P::app) {}

    // The panel state of a new effect with the histogram in the state given.
    static std::string panel_state_with_histogram(int state) {
        using Routines = qd::Custom_Data_Routines<typename P::Gui_Data>;
        typename P::Gui_Data gui;
        Routines::set_default(gui);
        gui.histogram = state;
        return Routines::to_text(gui);
    }
};

using Plugins = qd_e2e::In_Both_Hosts<Ostrova, Kelvaro>;
TYPED_TEST_SUITE(EffectPlugin, Plugins, qd_e2e::Plugin_And_Host_Names);

TYPED_TEST(EffectPlugin, DescribesItselfAndLogsToItsOwnFolder) {
    PF_OutData about{};
    ASSERT_EQ(this->call(PF_Cmd_ABOUT, about).err, PF_Err_NONE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(about.return_msg)).rfind(TypeParam::about, 0), 0u);
    // The log folder is set once global set-up has run.
    EXPECT_EQ(this->home.log(), "");
    this->set_up();
    EXPECT_EQ(this->setup.my_version, 0x8B600u);
    this->render(test_picture(4, 4), 8);
    EXPECT_NE(this->home.log().find("translating render call to "), std::string::npos) << this->home.log();
}

TYPED_TEST(EffectPlugin, TheOutputVariesWithoutParametersWhileAHistogramShows) {
    this->set_up();
    EXPECT_FALSE(this->output_varies());
    for (int state : {1, 2, 0}) {
        this->load(TypeParam::gui_data_index, this->panel_state_with_histogram(state));
        // Only Premiere asks the plug-in; After Effects keeps the flag as set up.
        EXPECT_EQ(this->output_varies(), TypeParam::app == App::premiere && state != 0) << state;
    }
}

TYPED_TEST(EffectPlugin, AFailedOrStoppedRenderGivesBackEverythingItTook) {
    using P = TypeParam;
    this->set_up();
    this->load(P::curve_index, P::failing_look());
    const Picture input = test_picture(32, P::failing_height);
    auto& render_service = this->host.template service<qdh::Render>();
    for (bool invert : P::inverts)
        for (int depth : {8, 16, 32}) {
            P::set_failing_controls(this->params(), invert);
            const int out_of_memory = this->renders_out_of_memory(input, depth, P::budgets);
            EXPECT_GE(out_of_memory, P::least_out_of_memory(depth)) << depth;
            for (std::int64_t at : P::stops) {
                render_service.stop_at_progress_call(at);
                qdh::Render_Driver driver(this->effect);
                const qdh::Render_Result result = driver.smart_render(input, depth);
                render_service.never_stop();
                EXPECT_EQ(result.err, PF_Interrupt_CANCEL) << depth << " " << at << " invert " << invert;
                EXPECT_TRUE(result.problems.empty()) << result.problems.front();
            }
            EXPECT_EQ(this->render(input, depth).image.width, 32);
        }
}

TYPED_TEST(EffectPlugin, TheRenderLeavesTheHostsCurveDataAsItWas) {
    using P = TypeParam;
    this->set_up();
    const std::string text = P::stale_handles_look();
    this->load(P::curve_index, text);
    const std::string before = this->saved(P::curve_index);
    EXPECT_EQ(before.substr(0, text.size()), text);
    for (bool invert : P::inverts) {
        P::set_invert(this->params(), invert);
        for (int depth : {8, 32}) this->render(test_picture(8, 8), depth);
        EXPECT_EQ(this->saved(P::curve_index), before) << invert;
    }
}

} // namespace
