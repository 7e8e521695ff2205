// Holding the graph's view and label scale within the bounds that keep the
// panel's arithmetic finite.
#include "gui/common/curves_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qd::gui {

namespace {

bool make_axis_sane(float& start, float& end, float default_start, float default_end) {
    if (view_axis_sane(start, end)) return false;
    double a = start, b = end;
    if (!std::isfinite(a) || !std::isfinite(b)) {
        a = default_start;
        b = default_end;
    }
    if (b < a) std::swap(a, b);
    const double span = std::clamp(b - a, static_cast<double>(view_min_span), static_cast<double>(view_max_span));
    // A margin of one unit, so that widening the span after rounding stays inside.
    const double limit = static_cast<double>(view_max_coordinate) - span / 2.0 - 1.0;
    const double centre = std::clamp(a + (b - a) / 2.0, -limit, limit);
    start = static_cast<float>(centre - span / 2.0);
    end = static_cast<float>(centre + span / 2.0);
    // Rounding to single precision may have narrowed the span a little.
    while (end - start < view_min_span) end = std::nextafter(end, view_max_coordinate);
    while (end - start > view_max_span) end = std::nextafter(end, -view_max_coordinate);
    return true;
}

} // namespace

bool view_axis_sane(float start, float end) {
    if (!std::isfinite(start) || !std::isfinite(end)) return false;
    const float span = end - start;
    return span >= view_min_span && span <= view_max_span && std::fabs(start) <= view_max_coordinate &&
           std::fabs(end) <= view_max_coordinate;
}

bool make_view_sane(View_Block& view, float default_x_start, float default_x_end, float default_y_start,
                    float default_y_end) {
    const bool x = make_axis_sane(view.view_x_start, view.view_x_end, default_x_start, default_x_end);
    const bool y = make_axis_sane(view.view_y_start, view.view_y_end, default_y_start, default_y_end);
    return x || y;
}

float sane_label_scale(float scale) {
    if (!std::isfinite(scale) || !(scale > 0.0f)) return 1.0f;
    return std::clamp(scale, 0.001f, 1.0e6f);
}

} // namespace qd::gui
