// What both effect plug-ins do alike end to end, loaded by the simulated
// host in After Effects and in Premiere: the parameters they register, what
// they say of themselves and where they log, the dynamic flags while a
// histogram shows, renders that run out of host memory or are stopped
// giving back everything they took, and renders that leave the host's curve
// data as it was. Typed tests over each plug-in in each host mode; the
// plug-in's traits say where the two differ.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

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

// A number each plug-in has for the same thing, a host index or an id: 0
// where the plug-in has no such parameter.
struct Each {
    int ostrova, kelvaro;
};

namespace o = ostrova_test;
namespace k = kelvaro_test;

// Every parameter either plug-in registers after the input layer: its name,
// type, whether it is animated and whether it shows in the effect controls
// only (alike where both have it), and each plug-in's host index and id.
struct Registration {
    const char* name;
    PF_ParamType type;
    bool animated, control_only;
    Each index, id;
};
constexpr Registration registrations[] = {
    {"change", PF_Param_POPUP, false, false, {o::change_index, 0}, {1, 0}},
    {"channel", PF_Param_POPUP, false, false, {0, k::channel_index}, {0, 1}},
    {"based on", PF_Param_POPUP, false, true, {o::based_on_index, 0}, {2, 0}},
    {"change by", PF_Param_POPUP, false, true, {o::change_by_index, 0}, {4, 0}},
    {"change factor", PF_Param_FLOAT_SLIDER, false, true, {o::change_factor_index, 0}, {5, 0}},
    {"curve", PF_Param_ARBITRARY_DATA, true, false, {o::curve_index, k::curve_index}, {6, 2}},
    {"curve_gui_data", PF_Param_ARBITRARY_DATA, false, false, {o::gui_data_index, k::gui_data_index}, {19, 16}},
    {"scale", PF_Param_POPUP, false, false, {o::scale_index, k::scale_index}, {7, 3}},
    {"node x (input)", PF_Param_FLOAT_SLIDER, false, true, {o::node_x_index, k::node_x_index}, {8, 4}},
    {"node y (output)", PF_Param_FLOAT_SLIDER, false, true, {o::node_y_index, k::node_y_index}, {9, 5}},
    {"select node x (input)", PF_Param_COLOR, false, true, {o::select_node_x_index, k::select_node_x_index}, {10, 6}},
    {"select node y (output)", PF_Param_COLOR, false, true, {0, k::select_node_y_index}, {0, 7}},
    {"invert all", PF_Param_CHECKBOX, true, false, {0, k::invert_all_index}, {0, 14}},
    {"pre blur", PF_Param_FLOAT_SLIDER, true, false, {o::pre_blur_index, 0}, {16, 0}},
    {"show", PF_Param_POPUP, true, false, {o::show_index, 0}, {15, 0}},
    {"master", PF_Param_FLOAT_SLIDER, true, false, {o::master_index, k::master_index}, {18, 15}},
};

// The popups as registered: their host items (each ended by "|" in the
// host's list) and the item they start on, counted from 1.
struct Popup {
    const char* items;
    int value;
    Each index;
};
constexpr Popup popups[] = {
    {"brightness|saturation|hue|red|green|blue|alpha|post blur", 1, {o::change_index, 0}},
    {"brightness|saturation|hue|rgb|red|green|blue|alpha", 4, {0, k::channel_index}}, // "rgb"
    {"brightness|saturation|hue|red|green|blue|alpha|(-|brightness curve|saturation curve|hue curve|red curve|"
     "green curve|blue curve|alpha curve|post blur curve",
     1, {o::based_on_index, 0}},
    {"multiplication|addition", 1, {o::change_by_index, 0}},
    {"Decimal (0.0-1.0)|8-bpc (0-255)|10-bpc (0-1023)|16-bpc (0-32768)", 1, {o::scale_index, k::scale_index}},
    {"normal|node range|matte|colored matte", 1, {o::show_index, 0}},
};

// The float sliders as registered, from 0 to slider_max with two digits
// shown: what they let through from valid_min (0, or the whole range
// below), and their value at the start.
struct Slider {
    double slider_max, valid_min, value;
    Each index;
};
constexpr Slider sliders[] = {
    {1, -FLT_MAX, 1, {o::change_factor_index, 0}}, {1, -FLT_MAX, 1, {o::node_x_index, k::node_x_index}},
    {1, -FLT_MAX, 1, {o::node_y_index, k::node_y_index}}, {10, 0, 0, {o::pre_blur_index, 0}},
    {1, -FLT_MAX, 1, {o::master_index, k::master_index}},
};

// "invert all" starts off.
constexpr Each invert_all_index{0, k::invert_all_index};

struct Ostrova : qd_e2e::Ostrova_Plugin {
    static constexpr const char* about = "Ostrova v1.1.6";
    // Its column in the tables, and its parameters and the companion block.
    static constexpr int Each::*column = &Each::ostrova;
    static constexpr int parameter_count = ostrova_test::parameter_count;
    // The base layer is described, not registered: no parameter takes its id.
    static constexpr std::initializer_list<A_long> unused_ids{3};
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
    // Its column in the tables, and its parameters and the companion block.
    static constexpr int Each::*column = &Each::kelvaro;
    static constexpr int parameter_count = kelvaro_test::parameter_count;
    static constexpr std::initializer_list<A_long> unused_ids{};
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

TYPED_TEST(EffectPlugin, RegistersItsParametersAndTheCompanion) {
    using P = TypeParam;
    this->set_up();
    EXPECT_EQ(this->num_params, P::parameter_count);
    std::vector<qd_e2e::Registered> expected;
    for (const Registration& r : registrations)
        if (const int index = r.index.*P::column; index != 0)
            expected.push_back({index, r.name, r.type, r.id.*P::column, r.animated, r.control_only});
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(P::parameter_count - 1)); // every one but the input
    qd_e2e::expect_registered(this->params(), expected, P::curve_index, P::gui_data_index);
    EXPECT_EQ(this->params().registered(P::curve_index).ui_height, 340);
    for (const A_long id : P::unused_ids)
        for (int i = 1; i < P::parameter_count; ++i) EXPECT_NE(this->params().registered(i).uu.id, id) << i;
    for (const Popup& p : popups) {
        const int index = p.index.*P::column;
        if (index == 0) continue;
        EXPECT_EQ(this->params().registered_text(index), std::string(p.items) + "|") << index;
        EXPECT_EQ(this->params().value(index).u.pd.value, p.value) << index;
    }
    for (const Slider& s : sliders) {
        const int index = s.index.*P::column;
        if (index == 0) continue;
        const PF_FloatSliderDef& f = this->params().registered(index).u.fs_d;
        EXPECT_EQ(f.slider_min, 0.0f) << index;
        EXPECT_EQ(f.slider_max, s.slider_max) << index;
        if (s.valid_min == 0) {
            EXPECT_EQ(f.valid_min, 0.0f) << index;
        } else {
            EXPECT_LE(f.valid_min, -FLT_MAX) << index; // the whole range
        }
        EXPECT_EQ(f.precision, 2) << index;
        EXPECT_EQ(this->params().value(index).u.fs_d.value, s.value) << index;
    }
    if (const int index = invert_all_index.*P::column; index != 0) {
        EXPECT_EQ(this->params().value(index).u.bd.value, 0);
    }
}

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
