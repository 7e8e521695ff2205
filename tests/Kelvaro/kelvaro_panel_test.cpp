// kelvaro_ae's curve panel and parameter handling end to end, in After
// Effects and in Premiere, where it differs from the other plug-in's: nodes
// the panel inserts and moves, and the effect controls that follow the
// current curve and move its nodes.
// What both panels do alike (the reference pictures, hovering, a click and
// a drag, the node controls with and without an active node, a damaged
// current curve) is in tests/end_to_end/effect_panel_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Kelvaro/kelvaro_data.h"
#include "gui/common/curves_layout.h"
#include "gui/common/histogram_data.h"
#include "host/arb_data.h"
#include "host/effect.h"
#include "host/frame_access.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/params.h"
#include "host/render.h"
#include "host/tool/chart.h"
#include "host/worlds.h"
#include "tests/Kelvaro/kelvaro_host_support.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/end_to_end/panel_fixture.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/host/panel_driver.h"
#include "tests/build_paths.h"

namespace {

using qdh::App;
using qdh::Picture;

using namespace kelvaro_test; // the host indices

// The panel edits the current curve; its default view shows x 0..1 and
// y 0..1, 257 pixels per unit up.
class KelvaroPanel : public qd_e2e::Plugin_Panel_Test<qd::Kelvaro_Data, qd::Kelvaro_Gui_Data>,
                     public ::testing::WithParamInterface<App> {
protected:
    KelvaroPanel()
        : Plugin_Panel_Test("kelvaro_ae", qd_build::kelvaro_plugin, curve_index, gui_data_index, GetParam(), {0.0, 257.0}) {}
};

TEST_P(KelvaroPanel, ColourPicksMoveTheActiveNodeOnEitherAxis) {
    struct Case {
        int channel;
        int control;
        PF_Pixel pick; // alpha, red, green, blue
        bool moves;
        float value; // the x or y the node goes to (the model keeps x off its neighbours by 0.001)
    };
    const Case cases[] = {
        {qd::Kelvaro_Channel_Hue, select_node_x_index, PF_Pixel{255, 0, 255, 0}, true, 5.0f / 6.0f},
        {qd::Kelvaro_Channel_Hue, select_node_x_index, PF_Pixel{255, 90, 90, 90}, false, 0},  // grey: no hue
        {qd::Kelvaro_Channel_Hue, select_node_x_index, PF_Pixel{255, 255, 255, 0}, false, 0}, // yellow: hue exactly 0
        {qd::Kelvaro_Channel_Brightness, select_node_x_index, PF_Pixel{255, 0, 0, 0}, true, 0.0f},
        {qd::Kelvaro_Channel_Red, select_node_y_index, PF_Pixel{255, 64, 128, 255}, true, 64.0f / 255.0f},
    };
    for (const Case& c : cases) {
        set_popup(channel_index, c.channel);
        change(channel_index);
        qd_test::Panel_Driver panel = this->panel();
        const std::int32_t slot = insert_node(panel, 0.3, 0.3, 0.4);
        ASSERT_GE(slot, 0) << c.channel;
        const qd::Kelvaro_Data before = data();
        const qd::Curve::Point was = before.curves[c.channel].points[slot];
        params().value(c.control).u.cd.value = c.pick;
        change(c.control);
        const qd::Curve::Point now = data().curves[c.channel].points[slot];
        if (!c.moves) {
            EXPECT_TRUE(qd::kelvaro_data_equal(before, data())) << c.channel << " " << int(c.pick.red) << " " << now.x << " " << was.x;
        } else if (c.control == select_node_x_index) {
            EXPECT_NEAR(now.x, c.value, 0.0011) << c.channel;
            EXPECT_FLOAT_EQ(now.y, was.y) << c.channel;
        } else {
            EXPECT_FLOAT_EQ(now.x, was.x) << c.channel;
            EXPECT_NEAR(now.y, c.value, 1e-6) << c.channel;
        }
        // Back to the new effect's curves for the next pick.
        qd::Kelvaro_Data fresh;
        qd::kelvaro_data_defaults(fresh);
        load(curve_index, qd::kelvaro_data_flatten(fresh));
    }
}

// What the node controls show then is checked for both plug-ins with the
// panels' shared tests.
TEST_P(KelvaroPanel, WithoutAnActiveNodeTheNodeControlsMoveNothing) {
    refresh_controls();
    const qd::Kelvaro_Data before = data();
    params().value(select_node_y_index).u.cd.value = PF_Pixel{255, 200, 100, 50};
    change(select_node_y_index);
    params().value(node_x_index).u.fs_d.value = 0.3;
    change(node_x_index);
    EXPECT_TRUE(qd::kelvaro_data_equal(before, data()));
}

TEST_P(KelvaroPanel, ChannelMakesItsCurveCurrentAndThePanelShowsItBack) {
    load(gui_data_index,
         "version 0\ncurve_sq_brightness 19\nversion 0\nactive 0\ncurve_sq_green 19\nversion 0\nactive 0\n");
    for (const int k : {5, 2, 7, 0}) {
        set_popup(channel_index, k);
        change(channel_index);
        EXPECT_EQ(gui_data().current, k);
        // Only choosing brightness lets its active node go.
        EXPECT_EQ(gui_data().selection[0].active(), k == 0 ? -1 : 0) << k;
        EXPECT_EQ(gui_data().selection[5].active(), 0) << k;
    }
    // The panel edits the channel's curve: a click on the line inserts there.
    set_popup(channel_index, 4);
    change(channel_index);
    qd_test::Panel_Driver panel = this->panel();
    insert_node(panel, 0.4, 0.4, 0.5);
    EXPECT_EQ(enabled_points(data().curves[4]), 3);
    EXPECT_EQ(enabled_points(data().curves[3]), 2);
}

TEST_P(KelvaroPanel, MasterAndInvertAllChangeNeitherThePanelStateNorTheCurves) {
    load(curve_index, look_text());
    const std::string data_text = saved(curve_index);
    const std::string gui_text = saved(gui_data_index);
    params().value(master_index).u.fs_d.value = 0.3;
    change(master_index);
    params().value(invert_all_index).u.bd.value = 1;
    change(invert_all_index);
    EXPECT_EQ(saved(curve_index), data_text);
    EXPECT_EQ(saved(gui_data_index), gui_text);
}

INSTANTIATE_TEST_SUITE_P(BothHosts, KelvaroPanel, ::testing::Values(App::after_effects, App::premiere),
                         [](const auto& info) { return info.param == App::after_effects ? "AfterEffects" : "Premiere"; });

} // namespace
