// Builds curves for the curve model's tests: given points in given slots (or
// in slots 0, 1, 2, ...), handle modes as given, automatic handles computed;
// and a curve as a text of six significant digits gives it back.
#pragma once

#include "gui/common/curve.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace qd_test {

struct Slot_Point {
    std::int64_t slot;
    float x;
    float y;
    std::int32_t mode;
};

struct Curve_Point_Spec {
    float x;
    float y;
    std::int32_t mode;
};

inline qd::Curve make_slotted_curve(const std::vector<Slot_Point>& points, bool loop = false) {
    qd::Curve curve;
    curve.reset();
    qd::Curve_Proxy proxy(&curve);
    proxy.clear();
    proxy.set_loop(loop);
    for (const Slot_Point& p : points) {
        proxy.set_enabled(p.slot, true);
        proxy.set_mode(p.slot, p.mode, true);
        proxy.set_mode(p.slot, p.mode, false);
        curve.points[p.slot].x = p.x;
        curve.points[p.slot].y = p.y;
    }
    proxy.update_handles();
    return curve;
}

// A curve as a text written with six significant digits (as versions before
// the exact texts wrote every float) gives it back: each value of each point
// rounded to six digits, read back through a double as the readers take it.
inline void round_to_six_digits(qd::Curve& curve) {
    for (qd::Curve::Point& p : curve.points)
        for (float* v : {&p.x, &p.y, &p.in_dx, &p.in_dy, &p.out_dx, &p.out_dy}) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", static_cast<double>(*v));
            *v = static_cast<float>(std::strtod(text, nullptr));
        }
}

inline qd::Curve make_curve(const std::vector<Curve_Point_Spec>& points, bool loop = false) {
    std::vector<Slot_Point> slotted;
    for (std::size_t i = 0; i < points.size(); ++i) {
        slotted.push_back({static_cast<std::int64_t>(i), points[i].x, points[i].y, points[i].mode});
    }
    return make_slotted_curve(slotted, loop);
}

// `count` raw nodes for the evaluators' tests: sorted x starting anywhere in
// -0.2 .. 0.2, gaps of `spread` times 0.1 .. 0.9 but one in five a thousand
// or a million times narrower than its rise, handles of any length (one in
// four reaching past the next node, so that x(t) turns back), and one curve
// in six with values up to 40 in magnitude.
inline std::vector<qd::Control_Point> random_raw_nodes(std::mt19937& random, int count, float spread) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<qd::Control_Point> nodes(static_cast<std::size_t>(count));
    float x = -0.2f + 0.4f * unit(random);
    for (qd::Control_Point& n : nodes) {
        n.x = x;
        const float gap = random() % 5 == 0 ? 1e-6f + 1e-3f * unit(random) : spread * (0.1f + 0.8f * unit(random));
        x += gap;
        const float scale = random() % 6 == 0 ? 40.0f : 1.0f;
        n.y = scale * (2.0f * unit(random) - 0.5f);
        const float reach = random() % 4 == 0 ? 2.5f : 0.6f;
        n.in_x = -reach * gap * unit(random);
        n.out_x = reach * gap * unit(random);
        n.in_y = scale * (unit(random) - 0.5f);
        n.out_y = scale * (unit(random) - 0.5f);
    }
    return nodes;
}

} // namespace qd_test
