// What a user does to either effect plug-in's curve panel, at random, as
// lines of a host tool script, with each plug-in's traits for it, and the
// seed of such scripts, new each run or replayed from the environment.
// A binary that includes this names the curve texts scripts/run uses,
// ostrova_curves and kelvaro_curves, in its qd_build_paths, beside the
// libraries.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gui/common/curve.h"
#include "tests/end_to_end/effect_plugins.h"
#include "tests/end_to_end/panel_graph.h"
#include "tests/build_paths.h"

namespace qd_e2e {

// An effect control that the render reads, as a script changes it: a
// number from low to high, a popup's item 1 .. items but its separator
// line (which no one can choose), or a checkbox.
struct Render_Control {
    enum class Kind { number, item, checkbox };
    const char* key;
    Kind kind;
    double low = 0.0, high = 0.0;
    int items = 0;
    int separator = 0;
};

// Each plug-in's traits: its project with points on several curves (the
// curve text scripts/run uses), the popup that chooses the current curve,
// its node and pick controls, its panel's graph, and the controls its
// render reads besides the curves.
struct Kelvaro_Panel_User : In_Host<Kelvaro_Plugin, qdh::App::after_effects> {
    static constexpr const char* several_curves = qd_build::kelvaro_curves;
    static constexpr const char* curve_popup = "channel";
    static constexpr int curve_items = 8;
    static inline const std::vector<std::string> picks{"select_node_x_(input)", "select_node_y_(output)"};
    static constexpr Panel_Graph graph{0.0, 257.0};
    static inline const std::vector<Render_Control> render_controls{
        {"invert_all", Render_Control::Kind::checkbox},
        {"master", Render_Control::Kind::number, -0.25, 1.25},
    };
    static int edited(const Data&, const Gui_Data& gui) { return std::clamp(gui.current, 0, 7); }
};

struct Ostrova_Panel_User : In_Host<Ostrova_Plugin, qdh::App::after_effects> {
    static constexpr const char* several_curves = qd_build::ostrova_curves;
    static constexpr const char* curve_popup = "change";
    static constexpr int curve_items = 8;
    static inline const std::vector<std::string> picks{"select_node_x_(input)"};
    static constexpr Panel_Graph graph{-1.0, 128.5};
    static inline const std::vector<Render_Control> render_controls{
        {"pre_blur", Render_Control::Kind::number, 0.0, 6.0},
        {"show", Render_Control::Kind::item, 0.0, 0.0, 4},
        {"master", Render_Control::Kind::number, -0.25, 1.25},
        {"based_on", Render_Control::Kind::item, 0.0, 0.0, 16, 8},
        {"change_by", Render_Control::Kind::item, 0.0, 0.0, 2},
        {"change_factor", Render_Control::Kind::number, -3.0, 3.0},
    };
    static int edited(const Data& data, const Gui_Data& gui) {
        return qd::ostrova_linked_curve(data, std::clamp(gui.current, 0, 7));
    }
};

// A number as a script writes it, with every digit a float may need.
inline std::string decimal(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// What a user does, at random: drags of the edited curve's points onto
// other points' columns, anywhere in the graph or out of it; clicks, double
// clicks and shift, command and option clicks on points and anywhere; node x
// and y typed at odd values (beyond the float range, 0, 1, and within a
// ten-millionth of another point); colour picks; another current curve or
// scale; and, where asked, the controls the render reads besides the
// curves. Each event one line of a host tool script.
template <class P>
class Random_User {
public:
    // With `render_controls`, one event in five changes such a control.
    explicit Random_User(std::uint32_t seed, bool render_controls = false)
        : random(seed), with_render_controls(render_controls) {}

    std::string next_event(const typename P::Data& data, const typename P::Gui_Data& gui) {
        if (with_render_controls && uniform(0, 4) == 0) return render_control();
        const qd::Curve& curve = data.curves[P::edited(data, gui)];
        std::vector<std::pair<int, int>> points; // pixels of the points in the graph
        std::vector<float> xs;                   // the x of every point
        for (std::int64_t i = 0; i < qd::Curve::max_points; ++i) {
            if (!curve.states[i].enabled) continue;
            const double x = curve.points[i].x, y = curve.points[i].y;
            xs.push_back(curve.points[i].x);
            // Only points shown in the graph (x 0 .. 1 and y across its rows) are aimed at.
            if (x >= 0.0 && x < 1.0 && y >= P::graph.y_of(266) && y <= P::graph.y_of(10))
                points.emplace_back(P::graph.column_of(x), P::graph.row_of(y));
        }
        const float scale = gui.scale;
        const int kind = uniform(0, 99);
        if (kind < 30 && !points.empty()) {
            const auto [column, row] = pick(points);
            return "drag " + std::to_string(column) + " " + std::to_string(row) + " " + target(points) + modifier(4);
        }
        if (kind < 38) return "drag " + place() + " " + target(points) + modifier(2);
        if (kind < 50)
            return "click " + (points.empty() || uniform(0, 2) == 0 ? place() : at(pick(points))) + modifier(1);
        if (kind < 54 && !points.empty()) return "double " + at(pick(points));
        if (kind < 72) return "set node_x_(input)=" + decimal(odd(xs) * scale);
        if (kind < 82) return "set node_y_(output)=" + decimal(odd(xs) * scale);
        if (kind < 88) {
            const std::string& pick_control =
                P::picks[static_cast<std::size_t>(uniform(0, static_cast<int>(P::picks.size()) - 1))];
            return "set " + pick_control + "=" + std::to_string(uniform(0, 255)) + "," +
                   std::to_string(uniform(0, 255)) + "," + std::to_string(uniform(0, 255));
        }
        if (kind < 96) return std::string("set ") + P::curve_popup + "=" + std::to_string(uniform(1, P::curve_items));
        return "set scale=" + std::to_string(uniform(1, 4));
    }

private:
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(uniform(0, static_cast<int>(v.size()) - 1))];
    }
    static std::string at(std::pair<int, int> p) { return std::to_string(p.first) + " " + std::to_string(p.second); }
    // Anywhere in the graph.
    std::string place() { return at({uniform(70, 259), uniform(10, 266)}); }
    // Onto another point's column (or one beside it), anywhere in the
    // graph, or out of it far enough to take the points away.
    std::string target(const std::vector<std::pair<int, int>>& points) {
        const int kind = uniform(0, 9);
        if (kind < 5 && !points.empty()) {
            const auto [column, row] = pick(points);
            return at({column + uniform(-1, 1), row + uniform(-30, 30)});
        }
        if (kind < 9) return place();
        return at({uniform(0, 1) == 0 ? uniform(20, 60) : uniform(270, 300), uniform(10, 266)});
    }
    // No modifier, most often; one of shift, command and option one time in
    // `rarity` + 1.
    std::string modifier(int rarity) {
        const int m = uniform(0, rarity + 2);
        return m == 0 ? " shift" : m == 1 ? " command" : m == 2 ? " option" : "";
    }
    // A value a node is typed to.
    double odd(const std::vector<float>& xs) {
        switch (uniform(0, 9)) {
        case 0: return 1e39;
        case 1: return -1e39;
        case 2: return 1.0;
        case 3: return 0.0;
        case 4: return std::uniform_real_distribution<double>(-0.2, 1.2)(random);
        default: {
            if (xs.empty()) return 0.5;
            const double offsets[] = {0.0, 1e-8, -1e-8, 3e-8, -3e-8, 6e-8, -6e-8, 1e-7, -1e-7, 5e-7, -5e-7, 1e-6};
            return static_cast<double>(pick(xs)) + offsets[uniform(0, 11)];
        }
        }
    }
    // One of the controls the render reads, at a round value or one with
    // every digit a double typed in may carry.
    std::string render_control() {
        const Render_Control& c = pick(P::render_controls);
        std::string value;
        switch (c.kind) {
        case Render_Control::Kind::checkbox: value = uniform(0, 1) == 0 ? "false" : "true"; break;
        case Render_Control::Kind::item: {
            int item = uniform(1, c.items - (c.separator != 0 ? 1 : 0));
            if (c.separator != 0 && item >= c.separator) ++item;
            value = std::to_string(item);
            break;
        }
        case Render_Control::Kind::number: {
            const double v = std::uniform_real_distribution<double>(c.low, c.high)(random);
            value = uniform(0, 2) == 0 ? decimal(std::round(v * 4.0) / 4.0) : decimal(v);
            break;
        }
        }
        return std::string("set ") + c.key + "=" + value;
    }

    std::mt19937 random;
    bool with_render_controls;
};

// The seed of the random scripts: QD_CURVE_REOPEN_SEED when set (to replay
// a failure), else a new one.
inline std::uint32_t reopen_seed() {
    if (const char* text = std::getenv("QD_CURVE_REOPEN_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    return std::random_device{}();
}

} // namespace qd_e2e
