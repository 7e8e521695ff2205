// Builds curves for the curve model's tests: given points in given slots (or
// in slots 0, 1, 2, ...), handle modes as given, automatic handles computed.
#pragma once

#include "gui/common/curve.h"

#include <cstdint>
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

inline qd::Curve make_curve(const std::vector<Curve_Point_Spec>& points, bool loop = false) {
    std::vector<Slot_Point> slotted;
    for (std::size_t i = 0; i < points.size(); ++i) {
        slotted.push_back({static_cast<std::int64_t>(i), points[i].x, points[i].y, points[i].mode});
    }
    return make_slotted_curve(slotted, loop);
}

} // namespace qd_test
