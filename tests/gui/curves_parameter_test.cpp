// What both plug-ins' curve parameter handlers do alike, checked on each:
// typed tests over the two handlers, each over blocks the test holds: the
// transient state's start and comparison, events without one, a click and a
// drag, the operations on the active point and drawing that writes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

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

// A move of the selection on the panel's first current curve: the curve's
// points, with slot 1 active and slots 1 and 2 selected, moved to `to`, where
// slot 2 lands at `second`; then moved on to `again_x` at the same height,
// which puts slot 2 at `again_second_x`.
struct Selection_Move {
    std::vector<qd_test::Curve_Point_Spec> points;
    qd::Curve_Position to, second;
    float again_x, again_second_x;
};

// An active index that names a slot taken out of the curve (its position,
// `stale`, stands for no point), with `selected` selected, moved to `to`.
// Where the slot was one of the points, its neighbours' handles are left as
// they were with it (`handles_stale`): the move's proxy recomputes those, so
// there only the points' positions and states are compared, not every byte.
struct Stale_Active {
    std::vector<qd_test::Curve_Point_Spec> points;
    int slot;
    qd::Curve_Position stale;
    int selected;
    float to;
    bool handles_stale;
};

// A look as a project text written with six significant digits keeps it
// (handles rounded, which a proxy would recompute), `curve` current with
// slot 1 active and selected, hovered at `at`.
template <class Data>
struct Stored_Look {
    Data data;
    int curve;
    qd::Curve_Position at;
};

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
    static inline const Selection_Move move{
        {{0, 0, 1}, {0.2f, 0.1f, 1}, {0.5f, 0.4f, 1}, {1, 0, 1}}, {0.3f, 0.3f}, {0.6f, 0.6f}, 0.35f, 0.65f};
    // Slot 1 keeps where it stood.
    static inline const Stale_Active stale{
        {{0, 0, 1}, {0.2f, 0.1f, 1}, {0.5f, 0.4f, 1}, {1, 0, 1}}, 1, {0.2f, 0.1f}, 2, 0.9f, true};
    static Stored_Look<qd::Ostrova_Data> stored_look() {
        qd::Ostrova_Data read;
        qd::ostrova_data_unflatten(read, qd::ostrova_data_flatten(ostrova_test::ostrova_look()));
        for (qd::Curve& curve : read.curves) qd_test::round_to_six_digits(curve);
        return {read, 1, {0.6f, 0.1f}};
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
    static inline const Selection_Move move{
        {{0, 0, 1}, {0.2f, 0.3f, 1}, {0.5f, 0.6f, 1}, {1, 1, 1}}, {0.25f, 0.4f}, {0.55f, 0.7f}, 0.3f, 0.6f};
    // A slot past the curve's points.
    static inline const Stale_Active stale{{{0, 0, 1}, {0.5f, 0.5f, 1}, {1, 1, 1}}, 5, {0.9f, 0.1f}, 1, 0.2f, false};
    static Stored_Look<qd::Kelvaro_Data> stored_look() { return {kelvaro_test::kelvaro_stored_look(), red, {0.3f, 0.2f}}; }
};

template <class Panel>
class CurvesParameter : public ::testing::Test {
protected:
    using P = Plugin<Panel>;
    static long column_of(double x) { return static_cast<long>(std::trunc(70.0 + x * 310.0)); }
    static long row_of(double y) { return static_cast<long>(std::trunc(227.0 - (y - P::y_bottom) * P::y_per_row)); }
    // Gives the panel's current curve `points`, slot `active` its active
    // index and the slots `selected` selected; returns the curve's index.
    static std::int32_t edit_current(Panel& panel, const std::vector<qd_test::Curve_Point_Spec>& points,
                                     std::int32_t active, std::initializer_list<std::int32_t> selected) {
        const std::int32_t k = panel.blocks.gui.current;
        panel.blocks.value.curves[k] = qd_test::make_curve(points);
        panel.blocks.gui.selection[k].set_active(active);
        for (const std::int32_t i : selected) panel.blocks.gui.selection[k].set_selected(i, true);
        return k;
    }
};

using Panels = ::testing::Types<ostrova_test::Panel, kelvaro_test::Panel>;

struct Plugin_Names {
    template <class Panel>
    static std::string GetName(int i) {
        return i == 0 ? "Ostrova" : "Kelvaro";
    }
};

TYPED_TEST_SUITE(CurvesParameter, Panels, Plugin_Names);

// ---------------------------------------------------------------- transient state

TYPED_TEST(CurvesParameter, TheTransientStateStartsFullyDefinedInUnclearedMemory) {
    using Temp = typename decltype(TypeParam::handler)::Temp_Gui_Data;
    static_assert(std::is_trivially_copyable_v<Temp>);
    // The fixture makes the block in memory filled with 0xab, as host memory
    // comes, and gives it its default through the handler's table: every
    // byte as a new record has it, and each field as a new panel wants it.
    // The record compared with is static, so that its padding is zero and
    // not what the stack held before.
    TypeParam panel;
    static const Temp expected;
    EXPECT_EQ(std::memcmp(&panel.blocks.temp(), &expected, sizeof expected), 0);
    const Temp& t = panel.blocks.temp();
    const qd::gui::Spline_Edit_State& e = t.edit_state;
    EXPECT_FALSE(e.rubber_band_visible);
    EXPECT_EQ(e.band_x0, 0);
    EXPECT_EQ(e.band_x1, 0);
    EXPECT_EQ(e.band_y0, 0);
    EXPECT_EQ(e.band_y1, 0);
    EXPECT_EQ(e.drag_mode, qd::gui::Spline_Drag_None);
    EXPECT_EQ(e.handle_point, 0);
    for (std::int64_t i = 0; i < qd::Curve::max_points; ++i) {
        EXPECT_FALSE(e.saved[i]) << i;
        EXPECT_EQ(e.saved_position[i].x, 0.0f) << i;
        EXPECT_EQ(e.saved_position[i].y, 0.0f) << i;
    }
    const qd::gui::View_Navigation_State& n = t.navigation;
    EXPECT_FALSE(n.zoom_rect_visible);
    for (std::int32_t v : {n.zoom_rect_x0, n.zoom_rect_x1, n.zoom_rect_y0, n.zoom_rect_y1, n.zoom_last_x,
                           n.zoom_last_y})
        EXPECT_EQ(v, 0);
    for (float v : n.pan_start_view) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(t.histogram.pixel_count(), 0u);
    for (const auto& bins : t.histogram.values)
        for (std::uint32_t v : bins) ASSERT_EQ(v, 0u);
}

TYPED_TEST(CurvesParameter, TheTransientStateComparesOnlyTheRubberBandAndTheZoomRectangle) {
    using Temp = typename decltype(TypeParam::handler)::Temp_Gui_Data;
    using Change = void (*)(Temp&);
    struct Case {
        const char* what;
        Change change;
        bool equal;
    };
    const Case cases[] = {
        {"saved position", [](Temp& t) { t.edit_state.saved_position[3].x = 0.5f; }, true},
        {"saved flag", [](Temp& t) { t.edit_state.saved[3] = true; }, true},
        {"drag mode", [](Temp& t) { t.edit_state.drag_mode = 2; }, true},
        {"zoom drag", [](Temp& t) { t.navigation.zoom_last_x = 7; }, true},
        {"pan start", [](Temp& t) { t.navigation.pan_start_view[1] = 2.0f; }, true},
        {"histogram", [](Temp& t) { t.histogram.pixels = 99; t.histogram.values[1][5] = 4; }, true},
        {"histogram bin", [](Temp& t) { t.histogram.values[2][9] = 3; }, true},
        {"rubber band shown", [](Temp& t) { t.edit_state.rubber_band_visible = true; }, false},
        {"band x0", [](Temp& t) { t.edit_state.band_x0 = 1; }, false},
        {"band x1", [](Temp& t) { t.edit_state.band_x1 = 1; }, false},
        {"band x1 at 4", [](Temp& t) { t.edit_state.band_x1 = 4; }, false},
        {"band y0", [](Temp& t) { t.edit_state.band_y0 = 1; }, false},
        {"band y1", [](Temp& t) { t.edit_state.band_y1 = 1; }, false},
        {"zoom rectangle shown", [](Temp& t) { t.navigation.zoom_rect_visible = true; }, false},
        {"zoom x0", [](Temp& t) { t.navigation.zoom_rect_x0 = 1; }, false},
        {"zoom x1", [](Temp& t) { t.navigation.zoom_rect_x1 = 1; }, false},
        {"zoom y0", [](Temp& t) { t.navigation.zoom_rect_y0 = 1; }, false},
        {"zoom y1", [](Temp& t) { t.navigation.zoom_rect_y1 = 1; }, false},
    };
    // The table of a handler on its own and of one serving a panel.
    decltype(TypeParam::handler) handler;
    TypeParam panel;
    for (const auto& table : {handler.temp_gui_data_functions(), panel.handler.temp_gui_data_functions()}) {
        ASSERT_EQ(table->size(), static_cast<std::int64_t>(sizeof(Temp)));
        // Blocks given their default by the table, and records made new.
        std::vector<unsigned char> a(sizeof(Temp)), b(sizeof(Temp));
        for (const Case& c : cases) {
            table->set_default(a.data());
            table->set_default(b.data());
            c.change(*reinterpret_cast<Temp*>(b.data()));
            EXPECT_EQ(table->compare(a.data(), b.data()), c.equal) << c.what;
            // A copy takes everything, the bins included.
            table->copy(b.data(), a.data());
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0) << c.what;

            Temp x, y;
            c.change(y);
            EXPECT_EQ(table->compare(&x, &y), c.equal) << c.what;
            table->copy(&y, &x);
            EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << c.what;
        }
    }
}

// ---------------------------------------------------------------- events and operations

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

TYPED_TEST(CurvesParameter, MovingTheSelectionPutsTheActivePointOnTheTarget) {
    const Selection_Move& m = Plugin<TypeParam>::move;
    TypeParam panel;
    const std::int32_t k = this->edit_current(panel, m.points, 1, {1, 2});
    float x = 0, y = 0;
    ASSERT_TRUE(panel.handler.get_active_point(&x, &y));
    EXPECT_EQ(x, m.points[1].x);
    EXPECT_EQ(y, m.points[1].y);
    panel.handler.move_selected_points(m.to.x, m.to.y);
    const qd::Curve& c = panel.blocks.value.curves[k];
    EXPECT_FLOAT_EQ(c.points[1].x, m.to.x);
    EXPECT_FLOAT_EQ(c.points[1].y, m.to.y);
    EXPECT_FLOAT_EQ(c.points[2].x, m.second.x);
    EXPECT_FLOAT_EQ(c.points[2].y, m.second.y);
    EXPECT_EQ(panel.blocks.data_changes, 1);
    // A second move starts from where the point is now.
    panel.handler.move_selected_points(m.again_x, m.to.y);
    EXPECT_FLOAT_EQ(c.points[1].x, m.again_x);
    EXPECT_FLOAT_EQ(c.points[2].x, m.again_second_x);
}

TYPED_TEST(CurvesParameter, WithoutAnEnabledActivePointNothingMoves) {
    const Stale_Active& s = Plugin<TypeParam>::stale;
    TypeParam panel;
    const std::int32_t k = this->edit_current(panel, s.points, s.slot, {s.selected});
    qd::Curve& c = panel.blocks.value.curves[k];
    c.states[s.slot].enabled = false;
    c.points[s.slot].x = s.stale.x;
    c.points[s.slot].y = s.stale.y;
    const auto before = panel.blocks.value;
    const auto expect_unmoved = [&](std::int32_t active) {
        for (std::int64_t i = 0; i < qd::Curve::max_points; ++i) {
            EXPECT_EQ(c.points[i].x, before.curves[k].points[i].x) << active << " " << i;
            EXPECT_EQ(c.points[i].y, before.curves[k].points[i].y) << active << " " << i;
            EXPECT_EQ(c.states[i].enabled, before.curves[k].states[i].enabled) << active << " " << i;
        }
        if (!s.handles_stale) {
            EXPECT_EQ(std::memcmp(&before, &panel.blocks.value, sizeof before), 0) << active;
        }
    };
    float x = 0, y = 0;
    EXPECT_FALSE(panel.handler.get_active_point(&x, &y));
    panel.handler.move_selected_points(s.to, s.to);
    expect_unmoved(s.slot);
    // No active index, or one outside the slots, neither.
    for (const std::int32_t active : {-1, 40}) {
        panel.blocks.gui.selection[k].set_active(active);
        panel.handler.move_selected_points(s.to, s.to);
        expect_unmoved(active);
    }
    EXPECT_EQ(panel.blocks.data_changes, 0);
}

TYPED_TEST(CurvesParameter, DrawingAndHoveringLeaveTheStoredBlocksAsTheyAre) {
    const auto look = Plugin<TypeParam>::stored_look();
    TypeParam panel;
    panel.blocks.value = look.data;
    panel.blocks.gui.current = look.curve;
    panel.blocks.gui.selection[look.curve].set_active(1);
    panel.blocks.gui.selection[look.curve].set_selected(1, true);
    const auto data = panel.blocks.value;
    const auto gui = panel.blocks.gui;
    {
        // The handles really are stale: a proxy would rewrite them.
        auto copy = data;
        for (qd::Curve& c : copy.curves) qd::Curve_Proxy proxy(&c);
        ASSERT_NE(std::memcmp(&copy, &data, sizeof data), 0);
    }
    panel.draw();
    EXPECT_EQ(std::memcmp(&data, &panel.blocks.value, sizeof data), 0);
    panel.hover(this->column_of(look.at.x), this->row_of(look.at.y));
    panel.hover(200, 100, qd::gui::modifier_command);
    EXPECT_EQ(std::memcmp(&data, &panel.blocks.value, sizeof data), 0);
    EXPECT_EQ(std::memcmp(&gui, &panel.blocks.gui, sizeof gui), 0);
    EXPECT_EQ(panel.blocks.data_changes, 0);
    EXPECT_EQ(panel.blocks.gui_data_changes, 0);
}

} // namespace
