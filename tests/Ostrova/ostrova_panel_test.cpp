// ostrova_ae's curve panel and parameter handling end to end, in After
// Effects and in Premiere, where it differs from the other plug-in's: nodes
// the panel inserts and moves, and the effect controls that follow the
// curve data and move its nodes.
// What both panels do alike (the reference pictures, hovering, a click and
// a drag, the node controls with and without an active node, a damaged
// current curve) is in tests/end_to_end/effect_panel_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Ostrova/ostrova_data.h"
#include "gui/common/curves_layout.h"
#include "gui/common/histogram_data.h"
#include "host/effect.h"
#include "host/frame_access.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "host/params.h"
#include "host/render.h"
#include "host/tool/chart.h"
#include "host/worlds.h"
#include "tests/Ostrova/ostrova_host_support.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/end_to_end/panel_fixture.h"
#include "tests/gui/ostrova_blocks.h"
#include "tests/host/panel_driver.h"
#include "tests/build_paths.h"

namespace {

using qdh::App;
using qdh::Picture;

using namespace ostrova_test; // the host indices

// The panel edits the current curve or the one it links to; its default
// view shows x 0..1 and y -1..1, 128.5 pixels per unit up.
class OstrovaPanel : public qd_e2e::Plugin_Panel_Test<qd::Ostrova_Data, qd::Ostrova_Gui_Data>,
                     public ::testing::WithParamInterface<App> {
protected:
    OstrovaPanel()
        : Plugin_Panel_Test("ostrova_ae", qd_build::ostrova_plugin, curve_index, gui_data_index, GetParam(), {-1.0, 128.5}) {}
    int edited_curve(const qd::Ostrova_Data& data, const qd::Ostrova_Gui_Data& gui) override {
        return qd::ostrova_linked_curve(data, gui.current);
    }
};

TEST_P(OstrovaPanel, ChangingNodeXKeepsTheHeightThePanelGaveTheNode) {
    // The node controls show the node where the last refresh found it; a
    // drag in the panel has moved it since. Changing "node x" must not
    // send the node back to the height the "node y" control still shows.
    qd_test::Panel_Driver panel = this->panel();
    const std::int32_t slot = insert_node(panel, 0.5, 0.0, 0.2);
    refresh_controls();
    const double shown_y = entry(node_y_index).u.fs_d.value;
    ASSERT_TRUE(
        panel.drag_from_to(graph.column_of(0.5), graph.row_of(0.2), graph.column_of(0.5), graph.row_of(0.6)));
    const float dragged_y = data().curves[0].points[slot].y;
    ASSERT_GT(dragged_y, shown_y + 0.3);

    params().value(node_x_index).u.fs_d.value = 0.4;
    params().value(node_y_index).u.fs_d.value = shown_y;
    change(node_x_index);
    EXPECT_FLOAT_EQ(data().curves[0].points[slot].x, 0.4f);
    EXPECT_FLOAT_EQ(data().curves[0].points[slot].y, dragged_y);
}

TEST_P(OstrovaPanel, AColourPickMovesTheActiveNodeToTheValueItsCurveReads) {
    set_popup(based_on_index, 3); // red
    change(based_on_index);
    qd_test::Panel_Driver panel = this->panel();
    const std::int32_t slot = insert_node(panel, 0.5, 0.0, 0.2);
    const float y = data().curves[0].points[slot].y;

    params().value(select_node_x_index).u.cd.value = PF_Pixel{255, 64, 200, 10};
    change(select_node_x_index);
    EXPECT_FLOAT_EQ(data().curves[0].points[slot].x, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(data().curves[0].points[slot].y, y);

    // Black gives the value 0, which picks nothing.
    params().value(select_node_x_index).u.cd.value = PF_Pixel{255, 0, 0, 0};
    change(select_node_x_index);
    EXPECT_FLOAT_EQ(data().curves[0].points[slot].x, 64.0f / 255.0f);

    // The hue curve takes no pick, whatever it is based on.
    set_popup(change_index, 2);
    change(change_index);
    const qd::Ostrova_Data before = data();
    params().value(select_node_x_index).u.cd.value = PF_Pixel{255, 200, 30, 90};
    change(select_node_x_index);
    EXPECT_TRUE(qd::ostrova_data_equal(before, data()));
}

// What the node controls show then is checked for both plug-ins with the
// panels' shared tests; the pick shows black.
TEST_P(OstrovaPanel, WithoutAnActiveNodeTheColourPickShowsBlack) {
    refresh_controls();
    const PF_Pixel c = entry(select_node_x_index).u.cd.value;
    EXPECT_EQ(c.red + c.green + c.blue, 0);
}

TEST_P(OstrovaPanel, ChangeShowsEachCurvesSettingsInTheOtherControls) {
    qd::Ostrova_Data look;
    qd::ostrova_data_defaults(look);
    for (int k = 0; k < 8; ++k) {
        look.based_on[k] = (k * 5) % 16;
        look.change_by[k] = k % 2;
        look.change_factor[k] = 0.25f * static_cast<float>(k + 1);
    }
    load(curve_index, qd::ostrova_data_flatten(look));
    load(gui_data_index, "version 0\ncurve_sq_brightness 19\nversion 0\nactive 0\n");
    ASSERT_EQ(gui_data().selection[0].active(), 0);
    for (const int k : {7, 2, 3, 0}) {
        set_popup(change_index, k);
        change(change_index);
        EXPECT_EQ(gui_data().current, k);
        EXPECT_EQ(entry(based_on_index).u.pd.value, look.based_on[k] + 1) << k;
        EXPECT_EQ(entry(change_by_index).u.pd.value, look.change_by[k] + 1) << k;
        EXPECT_FLOAT_EQ(static_cast<float>(entry(change_factor_index).u.fs_d.value), look.change_factor[k]) << k;
        refresh_controls();
        EXPECT_EQ(disabled(change_by_index), k == 2 || k == 7) << k;
        EXPECT_EQ(entry(change_factor_index).u.fs_d.slider_max, k == 7 ? 20.0f : 2.0f) << k;
        // Only the brightness curve's active node is let go.
        EXPECT_EQ(gui_data().selection[0].active(), k == 0 ? -1 : 0) << k;
    }
}

TEST_P(OstrovaPanel, BasedOnChangeByAndTheFactorGoToTheCurrentCurve) {
    set_popup(change_index, 4); // green
    change(change_index);
    set_popup(based_on_index, 2); // hue: the curve loops
    change(based_on_index);
    EXPECT_EQ(data().based_on[4], 2);
    EXPECT_TRUE(data().curves[4].loop);
    set_popup(based_on_index, 10); // the hue curve: a link does not loop
    change(based_on_index);
    EXPECT_EQ(data().based_on[4], 10);
    EXPECT_FALSE(data().curves[4].loop);
    set_popup(change_by_index, 1);
    change(change_by_index);
    EXPECT_EQ(data().change_by[4], 1);
    params().value(change_factor_index).u.fs_d.value = 0.5;
    change(change_factor_index);
    EXPECT_EQ(data().change_factor[4], 0.5f);
    const qd::Ostrova_Data other = data();
    for (int k = 0; k < 8; ++k) {
        if (k == 4) continue;
        EXPECT_EQ(other.based_on[k], 0) << k;
        EXPECT_EQ(other.change_by[k], 0) << k;
    }
}

TEST_P(OstrovaPanel, OtherControlsSetTheFactorControlFromTheCurveChangeShows) {
    qd::Ostrova_Data look;
    qd::ostrova_data_defaults(look);
    look.change_factor[3] = 1.75f;
    load(curve_index, qd::ostrova_data_flatten(look));
    set_popup(change_index, 3);
    params().value(change_factor_index).u.fs_d.value = 0.1;
    params().value(master_index).u.fs_d.value = 0.5;
    change(master_index);
    EXPECT_FLOAT_EQ(static_cast<float>(entry(change_factor_index).u.fs_d.value), 1.75f);
    EXPECT_TRUE((entry(curve_index).uu.change_flags & PF_ChangeFlag_CHANGED_VALUE) != 0);
    EXPECT_FLOAT_EQ(data().change_factor[3], 1.75f);
}

TEST_P(OstrovaPanel, ACurrentCurveFromADamagedBlockWritesOnlyIntoTheCurves) {
    // A panel state the host holds with a current curve past the eight: the
    // write lands in the last curve and nowhere beyond it.
    block<qd::Ostrova_Gui_Data>(gui_data_index).current = 12;
    const qd::Ostrova_Data before = block<qd::Ostrova_Data>(curve_index);
    set_popup(change_index, 7);
    set_popup(change_by_index, 1);
    change(change_by_index);
    qd::Ostrova_Data expected = before;
    expected.change_by[7] = 1;
    EXPECT_EQ(std::memcmp(&expected, &block<qd::Ostrova_Data>(curve_index), sizeof expected), 0);
}

INSTANTIATE_TEST_SUITE_P(BothHosts, OstrovaPanel, ::testing::Values(App::after_effects, App::premiere),
                         [](const auto& info) { return info.param == App::after_effects ? "AfterEffects" : "Premiere"; });

} // namespace
