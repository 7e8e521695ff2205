// Both effect plug-ins' curves edited in the panel and the effect controls,
// saved and read back: the saved text reopens as the curves the panel held,
// point for point. A table of typed and dragged node positions up to, at and
// past a node's neighbours, and random scripts of what a user does, on the
// new effect's curves and on a project with points on several curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/parameter_data_functions.h"
#include "gui/common/curve.h"
#include "host/params.h"
#include "host/tool/panel_events.h"
#include "tests/end_to_end/effect_plugins.h"
#include "tests/end_to_end/panel_fixture.h"
#include "tests/end_to_end/random_panel_user.h"
#include "tests/host/panel_driver.h"

namespace {

using Panel_Event = qdh::tool::Panel_Event;

using Kelvaro = qd_e2e::Kelvaro_Panel_User;
using Ostrova = qd_e2e::Ostrova_Panel_User;
using qd_e2e::decimal;

// A float's bits: the same float, minus zero apart from zero.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// A float with every digit it needs, for a failure's report.
std::string exact(float v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g (%a)", static_cast<double>(v), static_cast<double>(v));
    return text;
}

// The enabled slots in x order, equal x in slot order: the order in which a
// curve joins its points.
std::vector<std::int64_t> x_order(const qd::Curve& curve) {
    std::vector<std::int64_t> slots;
    for (std::int64_t i = 0; i < qd::Curve::max_points; ++i)
        if (curve.states[i].enabled) slots.push_back(i);
    std::stable_sort(slots.begin(), slots.end(),
                     [&](std::int64_t a, std::int64_t b) { return curve.points[a].x < curve.points[b].x; });
    return slots;
}

template <class P>
class CurveReopen : public qd_e2e::Plugin_Panel_Test<typename P::Data, typename P::Gui_Data> {
protected:
    using Data = typename P::Data;
    using Gui_Data = typename P::Gui_Data;
    using Base = qd_e2e::Plugin_Panel_Test<Data, Gui_Data>;

    CurveReopen() : Base(P::name, P::library, P::curve_index, P::gui_data_index, P::app, P::graph) {
        new_curves = this->saved(P::curve_index);
        new_panel = this->saved(P::gui_data_index);
        for (int i = 1; i < static_cast<int>(this->params().count()); ++i)
            new_controls.push_back(this->params().value(i).u);
    }

    // A new effect's curves, or the project with points on several curves,
    // with the panel state and the controls of a new effect.
    void open_project(bool several) {
        this->load(P::curve_index, several ? qd_test::read_file(P::several_curves) : new_curves);
        this->load(P::gui_data_index, new_panel);
        for (int i = 1; i < static_cast<int>(this->params().count()); ++i) {
            const PF_ParamType type = this->params().registered(i).param_type;
            if (type != PF_Param_ARBITRARY_DATA)
                this->params().value(i).u = new_controls[static_cast<std::size_t>(i - 1)];
        }
    }

    // The events of a script, on one panel, as the host tool sends them.
    void run(const std::string& script) {
        qd_test::Panel_Driver panel = this->panel();
        for (const Panel_Event& e : qdh::tool::parse_panel_events(script)) send(panel, e);
    }

    // One event as the host tool sends it: a drag in eight even steps; a
    // click that the panel takes as a drag's start ends with one last drag
    // where it is; a change of a control followed by the host's refresh of
    // the controls, and that refresh also after a panel event that changed
    // a value, as the plug-ins ask.
    void send(qd_test::Panel_Driver& panel, const Panel_Event& e) {
        using Kind = Panel_Event::Kind;
        if (e.kind == Kind::set) {
            set_control(e.key, e.value);
            return;
        }
        const std::int64_t changes_before = this->params().changes_taken();
        const auto modifiers = static_cast<PF_Modifiers>(e.modifiers);
        if (e.kind == Kind::hover) {
            panel.hover(e.x, e.y, modifiers);
        } else if (panel.click(e.x, e.y, modifiers, e.kind == Kind::double_click ? 2 : 1)) {
            const int steps = e.kind == Kind::drag ? 8 : 1;
            for (int i = 1; i <= steps; ++i) {
                const int x = e.kind == Kind::drag ? e.x + (e.to_x - e.x) * i / steps : e.x;
                const int y = e.kind == Kind::drag ? e.y + (e.to_y - e.y) * i / steps : e.y;
                panel.drag(x, y, i == steps, modifiers);
            }
        }
        constexpr A_long send_update_params_ui = 0x4000000;
        if (this->params().changes_taken() != changes_before && (this->setup.out_flags & send_update_params_ui) != 0)
            this->refresh_controls();
    }

    // A float control takes a number, a popup an item number (from 1), a
    // colour "red,green,blue" (0 .. 255).
    void set_control(const std::string& key, const std::string& value) {
        qdh::Params& params = this->params();
        for (int i = 1; i < static_cast<int>(params.count()); ++i) {
            std::string name = reinterpret_cast<const char*>(params.registered(i).name);
            std::replace(name.begin(), name.end(), ' ', '_');
            if (name != key) continue;
            PF_ParamDef& def = params.value(i);
            switch (params.registered(i).param_type) {
            case PF_Param_FLOAT_SLIDER: def.u.fs_d.value = std::strtod(value.c_str(), nullptr); break;
            case PF_Param_POPUP: def.u.pd.value = std::atoi(value.c_str()); break;
            case PF_Param_COLOR: {
                int r = 0, g = 0, b = 0;
                std::sscanf(value.c_str(), "%d,%d,%d", &r, &g, &b);
                def.u.cd.value.red = static_cast<A_u_char>(r);
                def.u.cd.value.green = static_cast<A_u_char>(g);
                def.u.cd.value.blue = static_cast<A_u_char>(b);
                break;
            }
            default: FAIL() << key << " is not a control these tests set";
            }
            this->change(i);
            this->refresh_controls();
            return;
        }
        FAIL() << "no control " << key;
    }

    // The curves the panel holds and the ones their saved text reopens as
    // are the same: the same enabled slots with the same floats, bit for
    // bit, the same links and modes, the same x order, and no two points at
    // one x (where reading would hold one apart). Reopened and saved again,
    // the text stays. False, with the failures reported, where they differ.
    bool reopens_as_held(const std::string& what) {
        const Data held = this->data();
        const std::string text = this->saved(P::curve_index);
        Data read;
        qd::Custom_Data_Routines<Data>::from_text(read, text);
        bool same = true;
        auto expect = [&](bool condition, int k, std::int64_t slot, const std::string& failure) {
            if (condition) return;
            same = false;
            ADD_FAILURE() << what << "\ncurve " << k << " slot " << slot << ": " << failure;
        };
        for (int k = 0; k < 8; ++k) {
            const qd::Curve& h = held.curves[k];
            const qd::Curve& r = read.curves[k];
            expect(h.loop == r.loop, k, -1, "loop flag");
            for (std::int64_t i = 0; i < qd::Curve::max_points; ++i) {
                expect(h.states[i].enabled == r.states[i].enabled, k, i, "enabled");
                if (!h.states[i].enabled || !r.states[i].enabled) continue;
                const qd::Curve::Point& a = h.points[i];
                const qd::Curve::Point& b = r.points[i];
                for (const auto& [va, vb] :
                     {std::pair{a.x, b.x}, std::pair{a.y, b.y}, std::pair{a.in_dx, b.in_dx},
                      std::pair{a.in_dy, b.in_dy}, std::pair{a.out_dx, b.out_dx}, std::pair{a.out_dy, b.out_dy}})
                    expect(bits(va) == bits(vb), k, i, "held " + exact(va) + ", read " + exact(vb));
                expect(h.states[i].linked == r.states[i].linked && h.states[i].mode_in == r.states[i].mode_in &&
                           h.states[i].mode_out == r.states[i].mode_out,
                       k, i, "link or modes");
            }
            expect(x_order(h) == x_order(r), k, -1, "x order");
            const std::vector<std::int64_t> order = x_order(h);
            for (std::size_t n = 1; n < order.size(); ++n)
                expect(h.points[order[n - 1]].x != h.points[order[n]].x, k, order[n],
                       "at the x of slot " + std::to_string(order[n - 1]) + ": " + exact(h.points[order[n]].x));
        }
        this->load(P::curve_index, text);
        const std::string again = this->saved(P::curve_index);
        if (again != text) {
            same = false;
            ADD_FAILURE() << what << "\nreopened and saved again, the text changed";
        }
        return same;
    }

    std::string new_curves, new_panel;
    std::vector<PF_ParamDefUnion> new_controls;
};

using Plugins = ::testing::Types<Ostrova, Kelvaro>;
struct Plugin_Names {
    template <class P>
    static std::string GetName(int) {
        return P::test_name;
    }
};
TYPED_TEST_SUITE(CurveReopen, Plugins, Plugin_Names);

// A node chosen by a script, with its neighbours' x.
struct Chosen_Node {
    bool several;       // on the project with points on several curves
    std::string script; // chooses the node, which it leaves at (column, row)
    int column, row;
    double left, right;
};

// Kelvaro: a node inserted on the rgb curve at x 0.3 between 0 and 1, and the
// rgb curve's node at 0.25 between 0 and 0.75. Ostrova: one inserted on the
// brightness curve at 0.4, and the brightness curve's node at 0.8 lifted,
// between 0.45 and 1.
std::vector<Chosen_Node> chosen_nodes(const Kelvaro&) {
    return {{false, "drag 127 203 127 213", 127, 213, 0.0, 1.0}, {true, "click 117 221", 117, 221, 0.0, 0.75}};
}
std::vector<Chosen_Node> chosen_nodes(const Ostrova&) {
    return {{false, "drag 146 138 146 128", 146, 128, 0.0, 1.0}, {true, "drag 222 125 222 115", 222, 115, 0.45, 1.0}};
}

TYPED_TEST(CurveReopen, ANodeTypedOrDraggedUpToAtAndPastItsNeighboursReopensWhereItWas) {
    using P = TypeParam;
    struct Row {
        bool several;
        std::string script;
        bool keeps_order; // a typed x keeps the node between its neighbours
    };
    std::vector<Row> rows;
    for (const Chosen_Node& node : chosen_nodes(P{})) {
        // The script leaves the node active where the rows take it from.
        this->open_project(node.several);
        this->run(node.script);
        const typename P::Data data = this->data();
        const typename P::Gui_Data gui = this->gui_data();
        const int k = P::edited(data, gui);
        const std::int32_t active = gui.selection[k].active();
        ASSERT_TRUE(active >= 0 && data.curves[k].states[active].enabled) << node.script;
        EXPECT_EQ(P::graph.column_of(data.curves[k].points[active].x), node.column) << node.script;
        EXPECT_EQ(P::graph.row_of(data.curves[k].points[active].y), node.row) << node.script;

        // Typed: up to, at and past each neighbour, and beyond the float
        // range; then a typed y after a typed x.
        std::vector<double> typed{1e39, -1e39, 0.5 * (node.left + node.right)};
        for (const double n : {node.left, node.right})
            for (const double offset : {-1e-3, -1e-6, -5e-7, -1e-7, -6e-8, 0.0, 6e-8, 1e-7, 5e-7, 1e-6, 1e-3})
                typed.push_back(n + offset);
        for (const double x : typed)
            rows.push_back({node.several, node.script + "\nset node_x_(input)=" + decimal(x), true});
        rows.push_back(
            {node.several,
             node.script + "\nset node_x_(input)=" + decimal(node.right - 1e-7) + "\nset node_y_(output)=0.5", true});
        // Dragged: onto each neighbour's column, one past it and far past.
        for (const double n : {node.left, node.right}) {
            const int at = P::graph.column_of(n);
            for (const int column : {at, at + (n == node.left ? -1 : 1), at + (n == node.left ? -25 : 25)})
                rows.push_back({node.several,
                                node.script + "\ndrag " + std::to_string(node.column) + " " + std::to_string(node.row) +
                                    " " + std::to_string(column) + " " + std::to_string(node.row),
                                false});
        }
        // Dragged onto a node that stands a little off the pixel's x: the
        // node typed to 0.5000001, then a node added at 0.4 (shift) and
        // dragged to the column of 0.5.
        rows.push_back(
            {node.several, node.script + "\nset node_x_(input)=0.5000001\ndrag 146 200 165 200 shift", false});
    }
    // On the looping hue curve: nodes typed next to its points and onto the
    // x of one. (Among the rows above are those once saved with two points
    // at one x: Kelvaro's new node typed to 1e39 or 1, and Ostrova's node at
    // 0.8 typed to 1e39.)
    const std::string hue = std::string("set ") + P::curve_popup + "=3\nclick 100 150 shift\n";
    for (const char* x : {"0.99999994", "0.5000001", "1\nclick 165 138\nset node_x_(input)=0.99999994"})
        rows.push_back({false, hue + "set node_x_(input)=" + x, false});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        this->open_project(row.several);
        const std::string chooses = row.script.substr(0, row.script.rfind('\n'));
        this->run(chooses);
        const int k = P::edited(this->data(), this->gui_data());
        const std::vector<std::int64_t> order = x_order(this->data().curves[k]);
        this->run(row.script.substr(chooses.size() + 1));
        if (row.keeps_order) {
            EXPECT_EQ(x_order(this->data().curves[k]), order);
        }
        this->reopens_as_held(std::string(row.several ? "several curves" : "new effect") + ", script:\n" + row.script);
    }
}

TYPED_TEST(CurveReopen, RandomScriptsOfPanelEventsAndTypedNodesReopenAsThePanelHeldThem) {
    using P = TypeParam;
    const std::uint32_t seed = qd_e2e::reopen_seed();
    std::cout << "seed " << seed << " (QD_CURVE_REOPEN_SEED replays it)\n";
    this->RecordProperty("seed", std::to_string(seed));
    qd_e2e::Random_User<P> user(seed);
    constexpr int scripts = 20, events = 16;
    for (int n = 0; n < scripts; ++n) {
        const bool several = n % 2 == 1;
        this->open_project(several);
        std::string script;
        qd_test::Panel_Driver panel = this->panel();
        for (int e = 0; e < events; ++e) {
            const std::string line = user.next_event(this->data(), this->gui_data());
            script += line + "\n";
            for (const Panel_Event& event : qdh::tool::parse_panel_events(line)) this->send(panel, event);
            if (!this->reopens_as_held("seed " + std::to_string(seed) + ", script " + std::to_string(n) + " on " +
                                       (several ? "several curves" : "a new effect") + ":\n" + script))
                return;
        }
    }
}

} // namespace
