// What both effect plug-ins' curve panels do alike end to end, in After
// Effects and in Premiere: the panel drawn through EntryPointFunc and the
// host's custom UI (compared with reference pictures), hovering that leaves
// a project's data alone, a click and a drag that insert and move a node as
// the stored text and the render show, and the node controls with no active
// node. Typed tests over each plug-in in each host mode; the plug-in's
// traits say where the two differ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Kelvaro/kelvaro_data.h"
#include "Ostrova/ostrova_data.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/params.h"
#include "host/tool/chart.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/end_to_end/effect_plugins.h"
#include "tests/end_to_end/panel_fixture.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/gui/ostrova_blocks.h"
#include "tests/host/panel_driver.h"

namespace {

using qdh::App;
using qdh::Picture;

// Both panels at the parameter's own size, 280 x 340 (a Panel_Graph), with
// y_per_row pixels per unit up from y_bottom.
constexpr std::int64_t panel_width = qd_e2e::Panel_Graph::width;
constexpr std::int64_t panel_height = qd_e2e::Panel_Graph::height;

// A change of one node control (`control`) after "node x" and "node y" are
// given the values here (none: left as the last refresh showed them), in
// the scale of the node controls test; the node then stands at x 0.5 and at
// `to_y` (none: the height it had).
struct Node_Step {
    int control;
    std::optional<double> x, y;
    std::optional<float> to_y;
};

// A colour pick control and the green it shows for the node the node
// controls test moves, at the end.
struct Pick_Shown {
    int control;
    int green;
};

// Each plug-in's traits: where the two panels differ. Its reference pictures
// are in tests/<test_name>/reference.
struct Kelvaro : qd_e2e::Kelvaro_Plugin {
    // The default view: x 0..1, y 0..1.
    static constexpr double y_bottom = 0.0;
    static constexpr double y_per_row = 257.0;
    // The curve the panel edits in a new effect: rgb.
    static constexpr int first_curve = 3;

    // A look with curves on three channels, as a project text keeps them.
    static std::string look_text() { return kelvaro_test::look_text(); }
    // The curve the panel edits.
    static int edited(const Data&, const Gui_Data& gui) { return gui.current; }

    // The look's panel: a node added to the rgb curve and lifted. After
    // Effects renders the output for the panel, so its one-channel histogram
    // also shows the output frame over the input.
    static constexpr double look_node[3] = {0.15, 0.1, 0.2};
    static const char* look_reference(bool premiere) { return premiere ? "panel_look_premiere" : "panel_look"; }

    // Hovering: the panel state, whether the panel is given a frame, and
    // the places hovered (x, y, then x, y with the modifier).
    static constexpr const char* hover_gui_text = "version 0\ncurrent 1\nhistogram 2\n";
    static constexpr bool hover_with_frame = true;
    static constexpr double hovers[4] = {0.4, 0.6, 0.3, 0.3};

    // The click on the line at x 0.5, then a drag up in four steps.
    static constexpr double click_y = 0.5;
    static constexpr double drag_step = 0.06;
    static constexpr double dragged_y = 0.74;
    // Grey 0.5 now comes out near 0.74 in every component.
    static void expect_brighter(float v) { EXPECT_NEAR(v, 0.74f, 0.02f); }

    static std::vector<int> node_controls() {
        using namespace kelvaro_test;
        return {node_x_index, node_y_index, select_node_x_index, select_node_y_index};
    }
    static constexpr int node_x_index = kelvaro_test::node_x_index;
    static constexpr int node_y_index = kelvaro_test::node_y_index;
    static constexpr int scale_index = kelvaro_test::scale_index;

    // The node the controls move: one inserted at x 0.5 and lifted to
    // node_y, shown in the scale's item scale_item (16-bpc, 0-32768). One
    // change of "node x" moves it to both controls' values.
    static constexpr double node_y = 0.6;
    static constexpr int scale_item = 3;
    static constexpr float scale = 32768.0f;
    static inline const std::vector<Node_Step> node_steps{{node_x_index, 16384.0, 8192.0, 0.25f}};
    // The picks show the grey of the node's input (0.5) and output (0.25).
    static std::vector<Pick_Shown> picks_shown() {
        return {{kelvaro_test::select_node_x_index, 128}, {kelvaro_test::select_node_y_index, 64}};
    }
};

struct Ostrova : qd_e2e::Ostrova_Plugin {
    // The default view: x 0..1, y -1..1.
    static constexpr double y_bottom = -1.0;
    static constexpr double y_per_row = 128.5;
    // The curve the panel edits in a new effect: brightness.
    static constexpr int first_curve = 0;

    // The look as a project text keeps it.
    static std::string look_text() { return qd::ostrova_data_flatten(ostrova_test::ostrova_look()); }
    // The curve the panel edits: the current one, or the one it links to.
    static int edited(const Data& data, const Gui_Data& gui) { return qd::ostrova_linked_curve(data, gui.current); }

    // The look's panel: a node added to the brightness curve and lifted.
    static constexpr double look_node[3] = {0.85, 0.15, 0.3};
    static const char* look_reference(bool) { return "panel_look"; }

    static constexpr const char* hover_gui_text = "version 0\ncurrent 1\n";
    static constexpr bool hover_with_frame = false;
    static constexpr double hovers[4] = {0.6, 0.1, 0.3, -0.3};

    static constexpr double click_y = 0.0;
    static constexpr double drag_step = 0.1;
    static constexpr double dragged_y = 0.4;
    // Brightness 0.5 now changes by about +0.4 of itself.
    static void expect_brighter(float v) { EXPECT_GT(v, 0.65f); }

    static std::vector<int> node_controls() {
        using namespace ostrova_test;
        return {node_x_index, node_y_index, select_node_x_index};
    }
    static constexpr int node_x_index = ostrova_test::node_x_index;
    static constexpr int node_y_index = ostrova_test::node_y_index;
    static constexpr int scale_index = ostrova_test::scale_index;

    // 8-bpc (0-255). A change of "node x" moves the node across only, one
    // of "node y" up.
    static constexpr double node_y = 0.2;
    static constexpr int scale_item = 1;
    static constexpr float scale = 255.0f;
    static inline const std::vector<Node_Step> node_steps{{node_x_index, 127.5, std::nullopt, std::nullopt},
                                                          {node_y_index, std::nullopt, 51.0, 0.2f}};
    static std::vector<Pick_Shown> picks_shown() { return {}; }
};

template <class P>
class EffectPanel : public qd_e2e::Plugin_Panel_Test<typename P::Data, typename P::Gui_Data> {
protected:
    using Base = qd_e2e::Plugin_Panel_Test<typename P::Data, typename P::Gui_Data>;
    EffectPanel()
        : Base(P::name, P::library, P::curve_index, P::gui_data_index, P::app, {P::y_bottom, P::y_per_row}) {}

    A_long column_of(double x) const { return this->graph.column_of(x); }
    A_long row_of(double y) const { return this->graph.row_of(y); }
    int edited_curve(const typename P::Data& data, const typename P::Gui_Data& gui) override {
        return P::edited(data, gui);
    }
};

using Plugins = qd_e2e::In_Both_Hosts<Ostrova, Kelvaro>;
TYPED_TEST_SUITE(EffectPanel, Plugins, qd_e2e::Plugin_And_Host_Names);

TYPED_TEST(EffectPanel, DrawsItsReferencePanels) {
    using P = TypeParam;
    {
        // A new effect: the default curves, nothing selected.
        qd_test::Panel_Driver panel = this->panel();
        gui_test::expect_matches_reference(panel.draw(), P::test_name, "panel_fresh");
    }
    // A look, the chart as the input, the one-channel histogram switched on
    // and a node added to the edited curve and lifted.
    this->load(P::curve_index, P::look_text());
    this->give_frame(qdh::tool::colour_chart(640, 480));
    qd_test::Panel_Driver panel = this->panel();
    ASSERT_NO_FATAL_FAILURE(this->show_channel_histogram(panel, panel_width, panel_height));
    this->insert_node(panel, P::look_node[0], P::look_node[1], P::look_node[2]);
    gui_test::expect_matches_reference(panel.draw(), P::test_name, P::look_reference(this->premiere()));
}

// A project text as versions that wrote six significant digits wrote it:
// its handles rounded, where a proxy would recompute them.
template <class Data>
std::string written_with_six_digits(const std::string& text) {
    Data data;
    qd::Custom_Data_Routines<Data>::from_text(data, text);
    for (qd::Curve& curve : data.curves) qd_test::round_to_six_digits(curve);
    return qd::Custom_Data_Routines<Data>::to_text(data);
}

TYPED_TEST(EffectPanel, DrawingAndHoveringLeaveAProjectsStoredDataAsItWas) {
    using P = TypeParam;
    const std::string text = written_with_six_digits<typename P::Data>(P::look_text());
    this->load(P::curve_index, text);
    this->load(P::gui_data_index, P::hover_gui_text);
    if (P::hover_with_frame) this->give_frame(qdh::tool::colour_chart(64, 48));
    this->expect_hovers_keep_data(text, panel_width, panel_height, this->column_of(P::hovers[0]),
                                  this->row_of(P::hovers[1]), this->column_of(P::hovers[2]),
                                  this->row_of(P::hovers[3]));
}

TYPED_TEST(EffectPanel, AClickAndADragInsertAndMoveANodeInTheTextAndTheRender) {
    using P = TypeParam;
    const Picture grey = this->grey_picture();
    const Picture unchanged = this->render(grey);
    EXPECT_NEAR(unchanged.at(3, 3)[0], 0.5f, 1.0f / 255);

    qd_test::Panel_Driver panel = this->panel();
    ASSERT_TRUE(panel.click(this->column_of(0.5), this->row_of(P::click_y)));
    EXPECT_TRUE(panel.reported_changed(P::curve_index));
    EXPECT_EQ(this->enabled_points(this->data().curves[P::first_curve]), 3);
    for (int i = 1; i <= 4; ++i)
        panel.drag(this->column_of(0.5), this->row_of(P::click_y + P::drag_step * i), i == 4);
    EXPECT_TRUE(panel.reported_changed(P::curve_index));

    const typename P::Data moved = this->data();
    const std::int32_t slot = this->gui_data().selection[P::first_curve].active();
    ASSERT_GE(slot, 0);
    EXPECT_NEAR(moved.curves[P::first_curve].points[slot].x, this->graph.x_of(this->column_of(0.5)), 1.0 / 190);
    EXPECT_NEAR(moved.curves[P::first_curve].points[slot].y, this->graph.y_of(this->row_of(P::dragged_y)),
                1.0 / P::y_per_row);
    EXPECT_NE(this->saved(P::curve_index).find("point 0.5"), std::string::npos) << this->saved(P::curve_index);

    const Picture brighter = this->render(grey);
    P::expect_brighter(brighter.at(3, 3)[0]);
    EXPECT_NEAR(brighter.at(3, 3)[0], brighter.at(3, 3)[2], 1.0f / 255);
}

TYPED_TEST(EffectPanel, WithoutAnActiveNodeTheNodeControlsShowNothingAndAreOff) {
    using P = TypeParam;
    this->refresh_controls();
    for (int index : P::node_controls()) EXPECT_TRUE(this->disabled(index)) << index;
    EXPECT_EQ(this->entry(P::node_x_index).u.fs_d.value, 0.0);
    EXPECT_EQ(this->entry(P::node_y_index).u.fs_d.value, 0.0);
}

TYPED_TEST(EffectPanel, TheNodeControlsShowAndMoveTheActiveNode) {
    using P = TypeParam;
    qd_test::Panel_Driver panel = this->panel();
    const std::int32_t slot = this->insert_node(panel, 0.5, P::click_y, P::node_y);
    ASSERT_GE(slot, 0);
    const auto node = [&] { return this->data().curves[P::first_curve].points[slot]; };
    const qd::Curve_Position p{node().x, node().y};

    this->set_popup(P::scale_index, P::scale_item);
    this->change(P::scale_index);
    this->refresh_controls();
    for (int index : P::node_controls()) EXPECT_FALSE(this->disabled(index)) << index;
    EXPECT_DOUBLE_EQ(this->entry(P::node_x_index).u.fs_d.value, static_cast<double>(p.x * P::scale));
    EXPECT_DOUBLE_EQ(this->entry(P::node_y_index).u.fs_d.value, static_cast<double>(p.y * P::scale));
    EXPECT_EQ(this->entry(P::node_x_index).u.fs_d.slider_max, P::scale);
    EXPECT_EQ(this->entry(P::node_x_index).u.fs_d.precision, 0);
    EXPECT_EQ(this->gui_data().scale, P::scale);

    float y = p.y;
    for (const Node_Step& step : P::node_steps) {
        if (step.x) this->params().value(P::node_x_index).u.fs_d.value = *step.x;
        if (step.y) this->params().value(P::node_y_index).u.fs_d.value = *step.y;
        this->change(step.control);
        if (step.to_y) y = *step.to_y;
        EXPECT_FLOAT_EQ(node().x, 0.5f) << step.control;
        EXPECT_FLOAT_EQ(node().y, y) << step.control;
    }

    this->set_popup(P::scale_index, 0); // Decimal (0.0-1.0)
    this->change(P::scale_index);
    this->refresh_controls();
    EXPECT_FLOAT_EQ(static_cast<float>(this->entry(P::node_x_index).u.fs_d.value), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(this->entry(P::node_y_index).u.fs_d.value), y);
    EXPECT_EQ(this->entry(P::node_y_index).u.fs_d.slider_max, 1.0f);
    EXPECT_EQ(this->entry(P::node_y_index).u.fs_d.precision, 3);
    for (const Pick_Shown& pick : P::picks_shown())
        EXPECT_NEAR(this->entry(pick.control).u.cd.value.green, pick.green, 1) << pick.control;
}

TYPED_TEST(EffectPanel, ACurrentCurveFromADamagedBlockMovesNoNodeAndDraws) {
    // A panel state the host holds with a current curve past the eight: the
    // node controls read and write nothing beyond the curves, and the panel
    // draws.
    using P = TypeParam;
    this->template block<typename P::Gui_Data>(P::gui_data_index).current = 12;
    const typename P::Data before = this->template block<typename P::Data>(P::curve_index);
    this->params().value(P::node_x_index).u.fs_d.value = 0.3;
    this->change(P::node_x_index);
    this->refresh_controls();
    EXPECT_EQ(std::memcmp(&before, &this->template block<typename P::Data>(P::curve_index), sizeof before), 0);
    EXPECT_TRUE(this->disabled(P::node_x_index));
    qd_test::Panel_Driver panel = this->panel();
    panel.draw();
}

} // namespace
