// Feeds arbitrary bytes to the curve text reader, directly and nested in a
// block as the plug-ins' data texts carry it, then puts the curve read through
// everything that later uses it: writing, proxies, evaluation, blending.
#include "fuzz/same_floats.h"
#include "gui/common/curve.h"
#include "util/text_reader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// A curve read from text holds finite numbers only, so its handles and its
// value at every x, infinite ones included, must be finite: the effects turn
// these values into table entries and pixels.
void check_finite(qd::Curve& curve) {
    const std::vector<qd::Control_Point> nodes = qd::Curve_Proxy(&curve).control_points();
    for (const qd::Control_Point& n : nodes) {
        check(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.in_x) && std::isfinite(n.in_y) &&
              std::isfinite(n.out_x) && std::isfinite(n.out_y));
    }
    const auto count = static_cast<std::int64_t>(nodes.size());
    const float slope = qd::curve_neutral_slope;
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const float x : {-inf, -1e30f, -1.0f, 0.0f, 0.25f, 0.5f, 0.999f, 1.0f, 2.0f, 1e30f, inf}) {
        check(std::isfinite(qd::evaluate_curve(nodes.data(), count, x, slope)));
    }
    for (const qd::Control_Point& n : nodes) {
        for (const float x : {n.x, std::nextafter(n.x, -inf), std::nextafter(n.x, inf), n.x + n.out_x})
            check(std::isfinite(qd::evaluate_curve(nodes.data(), count, x, slope)));
    }
}

// No two enabled points stand at one x (0 and -0 being one x): the reader
// holds apart points that a text wrote at one x.
void check_apart(const qd::Curve& curve) {
    for (std::int64_t i = 0; i < qd::Curve::max_points; ++i)
        for (std::int64_t j = 0; j < i; ++j)
            check(!curve.states[i].enabled || !curve.states[j].enabled || curve.points[i].x != curve.points[j].x);
}

void exercise(qd::Curve& curve) {
    check_apart(curve);
    // Written and read again, the curve is the same, float for float, and
    // the text a fixed point.
    const std::string text = curve.to_text();
    qd::Curve again;
    check(again.from_text(text) == -1);
    check(qd::fuzz::same_curve(again, curve));
    check(again.to_text() == text);

    check_finite(curve);
    qd::Curve_Proxy proxy(&curve);

    qd::Curve blended;
    qd::Curve::interpolate(curve, again, blended, 0.5);
    (void)blended.equals(curve);
    float xs = 0.0f, xe = 1.0f, ye = 1.0f, ys = 0.0f;
    proxy.fit_view(xs, xe, ye, ys);
    for (const std::int64_t i : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{39}, std::int64_t{40}}) {
        (void)proxy.point(i);
        float left, at, right;
        bool has_left, has_right;
        proxy.neighbour_range(i, left, at, right, has_left, has_right);
    }
    qd::Point_Selection all;
    all.select_all(true);
    (void)proxy.common_in_mode(all);
    (void)proxy.common_linked(all);
    const std::int64_t free_slot = proxy.first_free_slot();
    if (free_slot >= 0) {
        proxy.set_enabled(free_slot, true);
        proxy.set_position(free_slot, curve.points[0].x, 0.5f);
    }
    proxy.invert();
    check_finite(curve);
    check_finite(blended);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qd::curve_neutral_slope = (size & 1) != 0 ? 1.0f : 0.0f;

    qd::Curve curve;
    check(curve.from_text(text) == -1);
    exercise(curve);

    // The same bytes as a data text whose "curve" keys nest curve blocks.
    qd::Text_Reader reader(text);
    while (std::optional<std::string_view> token = reader.token()) {
        if (*token != "curve") continue;
        const std::optional<std::string_view> block = reader.block();
        if (!block) break;
        check(block->data() >= text.data() && block->data() + block->size() <= text.data() + text.size());
        qd::Curve nested;
        nested.from_text(*block);
        exercise(nested);
    }
    return 0;
}
