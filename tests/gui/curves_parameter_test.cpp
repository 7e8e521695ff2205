// What both plug-ins' curve parameter handlers do alike, checked on each:
// typed tests over the two handlers, each over blocks the test holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "Kelvaro/kelvaro_data.h"
#include "Ostrova/ostrova_data.h"
#include "tests/base/gui/page_support.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/gui/kelvaro_panel_fixture.h"
#include "tests/gui/ostrova_panel_fixture.h"

namespace {

int enabled_points(const qd::Curve& curve) {
    int n = 0;
    for (const qd::Curve::State& s : curve.states) n += s.enabled ? 1 : 0;
    return n;
}

// Where the two handlers differ, for each panel. The graph of a 400 x 300
// panel in the default view runs 310 pixels per unit across from column 70
// at x 0, and y_per_row pixels per unit up from row 227 at y_bottom.
template <class Panel>
struct Plugin;

template <>
struct Plugin<ostrova_test::Panel> {
    static constexpr double y_bottom = -1.0;
    static constexpr double y_per_row = 108.5;
    // The panel edits red, a flat line at 0.5 (linear), over the look.
    static constexpr int red = 3;
    static void edit_red(ostrova_test::Panel& panel) {
        qd::Ostrova_Data look;
        qd::ostrova_data_unflatten(look, qd::ostrova_data_flatten(ostrova_test::ostrova_look()));
        panel.blocks.value = look;
        panel.blocks.value.curves[3] = qd_test::make_curve({{0, 0.5f, 0}, {1, 0.5f, 0}});
        panel.blocks.gui.current = 3;
    }
    // A drag from the line to a height, at x 0.5.
    static constexpr double line_y = 0.0, dragged_y = 0.3;
    // Only the edited curve changed: the look's brightness keeps its four.
    static void expect_only_red_changed(const qd::Ostrova_Data& data) {
        EXPECT_EQ(enabled_points(data.curves[0]), 4);
    }
};

template <>
struct Plugin<kelvaro_test::Panel> {
    static constexpr double y_bottom = 0.0;
    static constexpr double y_per_row = 217.0;
    // The panel edits red in a new effect.
    static constexpr int red = qd::Kelvaro_Channel_Red;
    static constexpr double line_y = 0.5, dragged_y = 0.7;
    static void edit_red(kelvaro_test::Panel& panel) { panel.blocks.gui.current = qd::Kelvaro_Channel_Red; }
    static void expect_only_red_changed(const qd::Kelvaro_Data& data) {
        for (int k = 0; k < 8; ++k)
            if (k != red) {
                EXPECT_LE(enabled_points(data.curves[k]), 2) << k;
            }
    }
};

template <class Panel>
class CurvesParameter : public ::testing::Test {
protected:
    using P = Plugin<Panel>;
    static long column_of(double x) { return static_cast<long>(std::trunc(70.0 + x * 310.0)); }
    static long row_of(double y) { return static_cast<long>(std::trunc(227.0 - (y - P::y_bottom) * P::y_per_row)); }
};

using Panels = ::testing::Types<ostrova_test::Panel, kelvaro_test::Panel>;

struct Plugin_Names {
    template <class Panel>
    static std::string GetName(int i) {
        return i == 0 ? "Ostrova" : "Kelvaro";
    }
};

TYPED_TEST_SUITE(CurvesParameter, Panels, Plugin_Names);

TYPED_TEST(CurvesParameter, WithoutATransientStateTheEventIsLeftAlone) {
    TypeParam panel;
    panel.blocks.with_temp = false;
    EXPECT_FALSE(panel.send(*std::make_unique<qd::gui::Click_Event_Payload>(gui_test::click_at(28, 26))));
    EXPECT_EQ(panel.blocks.gui.tool_state, 0);
}

TYPED_TEST(CurvesParameter, AClickOnTheCurveInsertsANodeAndTheDragMovesIt) {
    using P = Plugin<TypeParam>;
    TypeParam panel;
    P::edit_red(panel);
    panel.drag_from_to(this->column_of(0.5), this->row_of(0.5), this->column_of(0.5), this->row_of(0.8));
    const qd::Curve& red = panel.blocks.value.curves[P::red];
    ASSERT_EQ(enabled_points(red), 3);
    const std::int32_t active = panel.blocks.gui.selection[P::red].active();
    ASSERT_GE(active, 0);
    EXPECT_NEAR(red.points[active].x, 0.5, 1.0 / 310);
    EXPECT_NEAR(red.points[active].y, 0.8, 1.5 / P::y_per_row);
    P::expect_only_red_changed(panel.blocks.value);
}

TYPED_TEST(CurvesParameter, ACurrentCurveOutsideTheCurvesIsHeldToThem) {
    using P = Plugin<TypeParam>;
    // A damaged block: the panel shows and edits the first or the last curve
    // rather than reading and writing past the arrays.
    for (const std::int32_t current : {12, -3}) {
        TypeParam panel;
        panel.blocks.gui.current = current;
        const int shown = current < 0 ? 0 : 7;
        panel.drag_from_to(this->column_of(0.5), this->row_of(P::line_y), this->column_of(0.5),
                           this->row_of(P::dragged_y));
        EXPECT_EQ(enabled_points(panel.blocks.value.curves[shown]), 3) << current;
        EXPECT_GE(panel.blocks.gui.selection[shown].active(), 0) << current;
        panel.draw();
    }
}

} // namespace
