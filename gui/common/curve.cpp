// The curve record, its proxy, keyframe blend, inversion and text form.
#include "gui/common/curve.h"

#include "util/text_reader.h"

#include <cmath>
#include <limits>
#include <optional>

namespace qd {

std::atomic<float> curve_neutral_slope{0.0f};

namespace {

constexpr std::int64_t slot_count = Curve::max_points;

float neutral_slope() { return curve_neutral_slope.load(std::memory_order_relaxed); }

bool valid_slot(std::int64_t i) { return i >= 0 && i < slot_count; }

// Ascending x with every NaN after all numbers, so that sorting stays well
// defined whatever a record holds.
bool x_before(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

// The enabled slots in x order, equal x in slot order (a stable insertion
// sort: a slot goes before the first slot of strictly greater x).
std::int64_t sorted_enabled_slots(const Curve& curve, std::int64_t (&slots)[slot_count]) {
    std::int64_t count = 0;
    for (std::int64_t i = 0; i < slot_count; ++i) {
        if (!curve.states[i].enabled) continue;
        std::int64_t position = count;
        while (position > 0 && x_before(curve.points[i].x, curve.points[slots[position - 1]].x)) {
            slots[position] = slots[position - 1];
            --position;
        }
        slots[position] = i;
        ++count;
    }
    return count;
}

// A looping curve's x wrapped into [0, 1]; 1 itself stays.
float wrap_unit(float x) {
    if (x >= 0.0f && x <= 1.0f) return x;
    float wrapped = std::fmod(x, 1.0f);
    if (wrapped < 0.0f) wrapped += 1.0f;
    return wrapped;
}

float blend(float w, float a, float b) { return w * a + (1.0f - w) * b; }

std::int32_t blend_mode(std::int32_t a, std::int32_t b) { return a == b ? a : Handle_Mode_Manual; }

// One point of the handle computation and its neighbours.
struct Handle_Node {
    float x;
    float y;
};

// The linear and the smooth handles of one point, in T.
template <class T>
struct Automatic_Handles {
    T linear_in_x, linear_in_y, linear_out_x, linear_out_y;
    T smooth_in_x, smooth_in_y, smooth_out_x, smooth_out_y;
    // An infinite length makes the unit vector 0 and a smooth handle 0 or no
    // number, so the lengths are checked too.
    T chord_length, length_in, length_out;

    bool finite() const {
        for (const T v : {linear_in_x, linear_in_y, linear_out_x, linear_out_y, smooth_in_x, smooth_in_y,
                          smooth_out_x, smooth_out_y, chord_length, length_in, length_out})
            if (!std::isfinite(v)) return false;
        return true;
    }
};

// Linear handles reach a third of the way (0.33) toward the neighbour; smooth
// ones have the linear handle's length along the chord from the previous to
// the next point.
template <class T>
Automatic_Handles<T> automatic_handles(const Handle_Node& p, const Handle_Node& c, const Handle_Node& nx) {
    const T third = 0.33f;
    const T nudge = 0.0001f;
    const T linear_in_x = (T(c.x) - T(p.x)) * third + nudge;
    const T linear_in_y = (T(p.y) - T(c.y)) * third;
    const T linear_out_x = (T(nx.x) - T(c.x)) * third + nudge;
    const T linear_out_y = (T(nx.y) - T(c.y)) * third;
    const T chord_x = T(nx.x) - T(p.x) + nudge;
    const T chord_y = T(nx.y) - T(p.y);
    const T chord_length = std::sqrt(chord_x * chord_x + chord_y * chord_y);
    const T unit = chord_length > T(0) ? T(1) / chord_length : T(0);
    const T length_in = std::sqrt(linear_in_x * linear_in_x + linear_in_y * linear_in_y);
    const T length_out = std::sqrt(linear_out_x * linear_out_x + linear_out_y * linear_out_y);
    return Automatic_Handles<T>{linear_in_x,
                                linear_in_y,
                                linear_out_x,
                                linear_out_y,
                                chord_x * length_in * unit,
                                -chord_y * length_in * unit,
                                chord_x * length_out * unit,
                                chord_y * length_out * unit,
                                chord_length,
                                length_in,
                                length_out};
}

float clamped_to_float(double value) {
    constexpr double limit = std::numeric_limits<float>::max();
    return static_cast<float>(std::fmax(-limit, std::fmin(value, limit)));
}

// A point's coordinates are held well inside the float range: at its very
// end the differences and cubic terms of the evaluation overflow.
float held_coordinate(double value, double limit = std::numeric_limits<float>::max() / 16.0) {
    return static_cast<float>(std::fmax(-limit, std::fmin(value, limit)));
}

// A moved point's x is held forty floats further in: out there a nudge of
// the unique-x rule is one float, and after one nudge for each of the other
// points it still stands inside the range that a reader holds a stored value
// to, so the text reads it back where it stands.
constexpr double held_x_limit = (16777215.0 - 40.0) * 0x1p100; // the sixteenth is 16777215 * 2^100

// The handles of point c, finite for any finite points. Points far apart
// overflow the single-precision squares and differences; double holds the
// square of every float, so such points take the same formulas there,
// brought back into the float range (the lengths are not used further).
Automatic_Handles<float> finite_automatic_handles(const Handle_Node& p, const Handle_Node& c,
                                                  const Handle_Node& nx) {
    const Automatic_Handles<float> single = automatic_handles<float>(p, c, nx);
    if (single.finite()) return single;
    const Automatic_Handles<double> wide = automatic_handles<double>(p, c, nx);
    return Automatic_Handles<float>{clamped_to_float(wide.linear_in_x),  clamped_to_float(wide.linear_in_y),
                                    clamped_to_float(wide.linear_out_x), clamped_to_float(wide.linear_out_y),
                                    clamped_to_float(wide.smooth_in_x),  clamped_to_float(wide.smooth_in_y),
                                    clamped_to_float(wide.smooth_out_x), clamped_to_float(wide.smooth_out_y),
                                    0.0f, 0.0f, 0.0f};
}

// Where point i stands when it is placed at x: the first candidate from x on
// that no other enabled point stands at (0 and -0 being one x). Each nudge
// moves the candidate right, so it meets each of the other points at most
// once; the bound only guards a candidate that can no longer move.
float unique_x(const Curve& curve, std::int64_t i, float x) {
    float candidate = x;
    for (std::int64_t attempt = 0;; ++attempt) {
        if (curve.loop) candidate = wrap_unit(candidate);
        bool taken = false;
        for (std::int64_t j = 0; j < slot_count && !taken; ++j) {
            taken = j != i && curve.states[j].enabled && curve.points[j].x == candidate;
        }
        if (!taken || attempt >= slot_count) break;
        float next = candidate + 0.001f;
        // From 32768 on a thousandth rounds away: the candidate goes on to
        // the next float.
        if (next == candidate) next = std::nextafter(candidate, std::numeric_limits<float>::infinity());
        if (!(next > candidate)) break;
        candidate = next;
    }
    return candidate;
}

// Point i moved to (x, y) by the unique-x rule, its handles untouched.
void place_point(Curve& curve, std::int64_t i, float x, float y) {
    // An infinite x would wrap to no number on a looping curve and is
    // written as no number a reader takes; an infinite y gives the
    // neighbours' handles no finite length either.
    x = std::isnan(x) ? curve.points[i].x : held_coordinate(x, held_x_limit);
    y = std::isnan(y) ? curve.points[i].y : held_coordinate(y);
    const float stored = unique_x(curve, i, x);
    curve.points[i].x = stored;
    // A point far out that wraps takes its y as far along the slope.
    curve.points[i].y = curve.loop ? held_coordinate(y + (stored - x) * neutral_slope()) : y;
}

} // namespace

// ---------------------------------------------------------------- Curve

void Curve::reset() {
    for (std::int64_t i = 0; i < max_points; ++i) {
        points[i] = Point{0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
        states[i] = State{false, true, Handle_Mode_Smooth, Handle_Mode_Smooth};
    }
    points[0] = Point{0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    states[0] = State{true, true, Handle_Mode_Smooth, Handle_Mode_Smooth};
    points[1] = Point{1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    states[1] = State{true, true, Handle_Mode_Smooth, Handle_Mode_Smooth};
    loop = false;
    Curve_Proxy proxy(this);
    proxy.update_handles();
}

void Curve::set_position(std::int64_t i, float x, float y) {
    if (!valid_slot(i)) return;
    place_point(*this, i, x, y);
    Curve_Proxy proxy(this);
    proxy.update_handles();
}

float Curve::typed_x(std::int64_t i, float x) const {
    if (!valid_slot(i)) return x;
    const float xi = points[i].x;
    if (loop) return std::fmin(std::fmax(x, 0.0f), 1.0f);
    float low = std::fmin(0.0f, xi);
    float high = std::fmax(1.0f, xi);
    bool has_left = false;
    bool has_right = false;
    for (std::int64_t j = 0; j < max_points; ++j) {
        if (j == i || !states[j].enabled) continue;
        const float xj = points[j].x;
        if (xj < xi && (!has_left || xj > low)) {
            low = xj;
            has_left = true;
        }
        if (xj > xi && (!has_right || xj < high)) {
            high = xj;
            has_right = true;
        }
    }
    // Just inside a neighbour: at its x the point would be nudged past it.
    if (has_left) low = std::nextafter(low, std::numeric_limits<float>::infinity());
    if (has_right) high = std::nextafter(high, -std::numeric_limits<float>::infinity());
    if (!(low <= high)) return xi;
    return std::fmin(std::fmax(x, low), high);
}

Curve_Handles Curve::clamped_handles(std::int64_t i) const {
    if (!valid_slot(i)) return Curve_Handles{0.0f, 0.0f, 0.0f, 0.0f};
    const Point& p = points[i];
    Curve_Handles h{p.in_dx, p.in_dy, p.out_dx, p.out_dy};
    const float xi = p.x;
    float left_distance = 1e14f;
    float right_distance = 1e14f;
    bool has_left = false;
    bool has_right = false;
    for (std::int64_t j = 0; j < max_points; ++j) {
        if (j == i || !states[j].enabled) continue;
        const float xj = points[j].x;
        // A point at the same x is a neighbour on both sides.
        if (xj <= xi && xi - xj <= left_distance) {
            left_distance = xi - xj;
            has_left = true;
        }
        if (xj >= xi && xj - xi <= right_distance) {
            right_distance = xj - xi;
            has_right = true;
        }
        if (loop) {
            for (const float shifted : {xj - 1.0f, xj + 1.0f}) {
                if (shifted < xi && xi - shifted < left_distance) {
                    left_distance = xi - shifted;
                    has_left = true;
                }
                if (shifted > xi && shifted - xi < right_distance) {
                    right_distance = shifted - xi;
                    has_right = true;
                }
            }
        }
    }
    if (has_left && left_distance < h.in_dx) {
        const float factor = left_distance / h.in_dx;
        h.in_dx *= factor;
        h.in_dy *= factor;
    }
    if (has_right && right_distance < h.out_dx) {
        const float factor = right_distance / h.out_dx;
        h.out_dx *= factor;
        h.out_dy *= factor;
    }
    return h;
}

void Curve::interpolate(const Curve& a_in, const Curve& b_in, Curve& out, double t) {
    // out may be a or b.
    const Curve a = a_in;
    const Curve b = b_in;
    // A keyframe position that is no number blends nothing: it stands at the
    // later keyframe.
    if (std::isnan(t)) {
        out = b;
        return;
    }
    const double t_bounded = std::fmin(std::fmax(t, -static_cast<double>(std::numeric_limits<float>::max())),
                                       static_cast<double>(std::numeric_limits<float>::max()));
    const float w = 1.0f - static_cast<float>(t_bounded);
    if (w == 1.0f) {
        out = a;
        return;
    }
    if (w == 0.0f) {
        out = b;
        return;
    }
    Curve result = a;
    const bool any_loop = a.loop || b.loop;
    for (std::int64_t i = 0; i < max_points; ++i) {
        const State& sa = a.states[i];
        const State& sb = b.states[i];
        if (sa.enabled && !sb.enabled) continue; // already a's
        if (!sa.enabled && sb.enabled) {
            result.points[i] = b.points[i];
            result.states[i] = sb;
            continue;
        }
        const Point& pa = a.points[i];
        const Point& pb = b.points[i];
        float xa = pa.x;
        float xb = pb.x;
        // On a periodic curve the short way round is through the boundary.
        const bool wraps = any_loop && std::fabs(xa - xb) > 0.5f;
        if (wraps) {
            if (xa > xb) {
                xa -= 1.0f;
            } else {
                xb -= 1.0f;
            }
        }
        Point& p = result.points[i];
        p.x = blend(w, xa, xb);
        if (wraps) {
            p.x = std::fmod(p.x, 1.0f);
            if (p.x < 0.0f) p.x += 1.0f;
        }
        p.y = blend(w, pa.y, pb.y);
        p.in_dx = blend(w, pa.in_dx, pb.in_dx);
        p.in_dy = blend(w, pa.in_dy, pb.in_dy);
        p.out_dx = blend(w, pa.out_dx, pb.out_dx);
        p.out_dy = blend(w, pa.out_dy, pb.out_dy);
        State& s = result.states[i];
        s.mode_in = blend_mode(sa.mode_in, sb.mode_in);
        s.mode_out = blend_mode(sa.mode_out, sb.mode_out);
        s.linked = sa.linked && sb.linked;
        s.enabled = sa.enabled && sb.enabled;
    }
    result.loop = any_loop;
    Curve_Proxy proxy(&result);
    proxy.update_handles();
    out = result;
}

namespace {

// Curve::equals, or with `disabled_too` false Curve::equals_as_kept.
bool same_slots(const Curve& a, const Curve& b, bool disabled_too) {
    if (a.loop != b.loop) return false;
    for (std::int64_t i = 0; i < Curve::max_points; ++i) {
        const Curve::State& s = a.states[i];
        const Curve::State& o = b.states[i];
        if (s.enabled != o.enabled) return false;
        if (!s.enabled && !disabled_too) continue;
        if (s.linked != o.linked || s.mode_in != o.mode_in || s.mode_out != o.mode_out) return false;
        if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y) return false;
        const Curve_Handles h = a.clamped_handles(i);
        const Curve_Handles g = b.clamped_handles(i);
        if (h.in_dx != g.in_dx || h.in_dy != g.in_dy || h.out_dx != g.out_dx || h.out_dy != g.out_dy) return false;
    }
    return true;
}

} // namespace

bool Curve::equals(const Curve& other) const { return same_slots(*this, other, true); }

bool Curve::equals_as_kept(const Curve& other) const { return same_slots(*this, other, false); }

std::string Curve::to_text() const {
    Text_Writer writer;
    writer << "version " << 0 << '\n';
    writer << "loop " << (loop ? 1 : 0) << '\n';
    for (std::int64_t i = 0; i < max_points; ++i) {
        if (!states[i].enabled) {
            writer << "point_disabled\n";
            continue;
        }
        const Point& p = points[i];
        const State& s = states[i];
        writer << "point " << p.x << ' ' << p.y << ' ' << p.in_dx << ' ' << p.in_dy << ' ' << p.out_dx << ' '
               << p.out_dy << ' ' << (s.linked ? 1 : 0) << ' ' << s.mode_in << ' ' << s.mode_out << '\n';
    }
    return writer.text();
}

std::int32_t Curve::from_text(std::string_view text) {
    reset();
    states[0].enabled = false;
    states[1].enabled = false;
    Text_Reader reader(text);
    std::int64_t slot = 0;
    while (std::optional<std::string_view> word = reader.token()) {
        if (*word == "version") {
            if (!reader.token()) break;
        } else if (*word == "loop") {
            const std::optional<std::string_view> value = reader.token();
            if (!value) break;
            if (const std::optional<std::int64_t> flag = leading_integer(*value)) loop = *flag != 0;
        } else if (*word == "point_disabled") {
            if (slot < max_points) ++slot;
        } else if (*word == "point" && slot < max_points) {
            std::string_view values[9];
            bool complete = true;
            for (std::string_view& value : values) {
                const std::optional<std::string_view> next = reader.token();
                if (!next) {
                    complete = false;
                    break;
                }
                value = *next;
            }
            if (!complete) break;
            std::optional<float> coordinates[6];
            bool numbers = true;
            for (int k = 0; k < 6; ++k) {
                if (const std::optional<double> number = whole_number(values[k]))
                    coordinates[k] = held_coordinate(*number);
                numbers = numbers && coordinates[k].has_value();
            }
            const std::optional<std::int64_t> linked = whole_integer(values[6]);
            const std::optional<std::int64_t> mode_in = whole_integer(values[7]);
            const std::optional<std::int64_t> mode_out = whole_integer(values[8]);
            // A point with a value that is no finite number is damaged; its
            // slot stays disabled rather than poisoning every evaluation.
            if (numbers && linked && mode_in && mode_out) {
                points[slot] = Point{*coordinates[0], *coordinates[1], *coordinates[2],
                                     *coordinates[3], *coordinates[4], *coordinates[5]};
                states[slot] = State{true, *linked != 0, clamp_to_int32(*mode_in), clamp_to_int32(*mode_out)};
            }
            ++slot;
        }
        // Every other word, and "point" past the last slot, is skipped.
    }
    hold_points_apart();
    return -1;
}

void Curve::hold_points_apart() {
    for (std::int64_t i = 1; i < max_points; ++i) {
        if (!states[i].enabled) continue;
        bool alike = false;
        for (std::int64_t j = 0; j < i && !alike; ++j) {
            alike = states[j].enabled && points[j].x == points[i].x;
        }
        if (alike) place_point(*this, i, points[i].x, points[i].y);
    }
}

// ---------------------------------------------------------------- Curve_Proxy

Curve_Proxy::Curve_Proxy(Curve* curve) : _curve(curve) { refresh(); }

void Curve_Proxy::refresh() {
    update_handles();
    std::int64_t slots[slot_count];
    const std::int64_t count = sorted_enabled_slots(*_curve, slots);
    _indices.assign(slots, slots + count);
}

std::vector<Control_Point> Curve_Proxy::control_points() const {
    const Curve& curve = *_curve;
    std::int64_t slots[slot_count];
    const std::int64_t count = sorted_enabled_slots(curve, slots);
    std::vector<Control_Point> nodes;
    nodes.reserve(static_cast<std::size_t>(count) + 2);
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t i = slots[k];
        const Curve_Handles h = curve.clamped_handles(i);
        nodes.push_back(Control_Point{curve.points[i].x, curve.points[i].y, -h.in_dx, h.in_dy, h.out_dx, h.out_dy});
    }
    if (curve.loop && count > 0) {
        const float slope = neutral_slope();
        Control_Point after = nodes.front();
        after.x = after.x + 1.0001f;
        after.y = after.y + 1.0001f * slope;
        Control_Point before = nodes.back();
        before.x = before.x - 1.0001f;
        before.y = before.y - 1.0001f * slope;
        nodes.push_back(after);
        nodes.insert(nodes.begin(), before);
    }
    return nodes;
}

std::int64_t Curve_Proxy::first_free_slot() const {
    for (std::int64_t i = 0; i < slot_count; ++i) {
        if (!_curve->states[i].enabled) return i;
    }
    return -1;
}

Curve_Point Curve_Proxy::point(std::int64_t i) const {
    Curve_Point p{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, true, Handle_Mode_Smooth, Handle_Mode_Smooth};
    if (!valid_slot(i)) return p;
    const Curve_Handles h = _curve->clamped_handles(i);
    const Curve::State& s = _curve->states[i];
    p.x = _curve->points[i].x;
    p.y = _curve->points[i].y;
    p.in_dx = h.in_dx;
    p.in_dy = h.in_dy;
    p.out_dx = h.out_dx;
    p.out_dy = h.out_dy;
    p.linked = s.linked;
    p.mode_in = s.mode_in;
    p.mode_out = s.mode_out;
    return p;
}

Curve_Position Curve_Proxy::position(std::int64_t i) const {
    if (!valid_slot(i)) return Curve_Position{0.0f, 0.0f};
    return Curve_Position{_curve->points[i].x, _curve->points[i].y};
}

bool Curve_Proxy::enabled(std::int64_t i) const { return valid_slot(i) && _curve->states[i].enabled; }

void Curve_Proxy::set_enabled(std::int64_t i, bool enabled) {
    if (valid_slot(i)) _curve->states[i].enabled = enabled;
}

void Curve_Proxy::set_position(std::int64_t i, float x, float y) { _curve->set_position(i, x, y); }

void Curve_Proxy::hold_points_apart() { _curve->hold_points_apart(); }

void Curve_Proxy::set_point(std::int64_t i, const Curve_Point& point) {
    if (!valid_slot(i)) return;
    _curve->set_position(i, point.x, point.y);
    Curve::Point& p = _curve->points[i];
    p.in_dx = point.in_dx;
    p.in_dy = point.in_dy;
    p.out_dx = point.out_dx;
    p.out_dy = point.out_dy;
    Curve::State& s = _curve->states[i];
    s.linked = point.linked;
    s.mode_in = point.mode_in;
    s.mode_out = point.mode_out;
}

void Curve_Proxy::clear() {
    for (std::int64_t i = 0; i < slot_count; ++i) {
        _curve->points[i] = Curve::Point{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        _curve->states[i] = Curve::State{false, true, Handle_Mode_Smooth, Handle_Mode_Smooth};
    }
}

bool Curve_Proxy::loop() const { return _curve->loop; }

void Curve_Proxy::set_loop(bool loop) { _curve->loop = loop; }

void Curve_Proxy::update_handles() {
    Curve& curve = *_curve;
    std::int64_t slots[slot_count];
    const std::int64_t count = sorted_enabled_slots(curve, slots);
    if (count == 0) return;
    if (!curve.loop && count == 1) return;

    // The points in x order; a looping curve gets its neighbours across the
    // period boundary as copies, which are not changed in the curve.
    Handle_Node nodes[slot_count + 2];
    std::int64_t first_real = 0;
    if (curve.loop) {
        const float slope = neutral_slope();
        const Curve::Point& last = curve.points[slots[count - 1]];
        const Curve::Point& first = curve.points[slots[0]];
        nodes[0] = Handle_Node{last.x - 1.0f, last.y - slope};
        nodes[count + 1] = Handle_Node{first.x + 1.0f, first.y + slope};
        first_real = 1;
    }
    for (std::int64_t k = 0; k < count; ++k) {
        nodes[first_real + k] = Handle_Node{curve.points[slots[k]].x, curve.points[slots[k]].y};
    }

    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t n = first_real + k;
        const Handle_Node& c = nodes[n];
        const Handle_Node& p = (curve.loop || k > 0) ? nodes[n - 1] : c;
        const Handle_Node& nx = (curve.loop || k < count - 1) ? nodes[n + 1] : c;

        const Automatic_Handles<float> h = finite_automatic_handles(p, c, nx);

        Curve::Point& point = curve.points[slots[k]];
        const Curve::State& state = curve.states[slots[k]];
        if (state.mode_in == Handle_Mode_Smooth) {
            point.in_dx = h.smooth_in_x;
            point.in_dy = h.smooth_in_y;
        } else if (state.mode_in == Handle_Mode_Linear) {
            point.in_dx = h.linear_in_x;
            point.in_dy = h.linear_in_y;
        }
        if (state.mode_out == Handle_Mode_Smooth) {
            point.out_dx = h.smooth_out_x;
            point.out_dy = h.smooth_out_y;
        } else if (state.mode_out == Handle_Mode_Linear) {
            point.out_dx = h.linear_out_x;
            point.out_dy = h.linear_out_y;
        }
        // The ends of an open curve point their outer handle straight back
        // along the inner one, whatever the modes.
        if (!curve.loop) {
            if (k == 0) {
                point.in_dx = point.out_dx;
                point.in_dy = -point.out_dy;
            }
            if (k == count - 1) {
                point.out_dx = point.in_dx;
                point.out_dy = -point.in_dy;
            }
        }
    }
}

void Curve_Proxy::set_handle(std::int64_t i, bool in, float dx, float dy) {
    if (!valid_slot(i)) return;
    Curve::Point& p = _curve->points[i];
    Curve::State& s = _curve->states[i];
    if (in) {
        p.in_dx = dx;
        p.in_dy = dy;
        s.mode_in = Handle_Mode_Manual;
    } else {
        p.out_dx = dx;
        p.out_dy = dy;
        s.mode_out = Handle_Mode_Manual;
    }
    if (!s.linked) return;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A zero vector has no direction for the partner to oppose.
    if (!(length > 0.0f)) return;
    float& partner_dx = in ? p.out_dx : p.in_dx;
    float& partner_dy = in ? p.out_dy : p.in_dy;
    const float partner = std::sqrt(partner_dx * partner_dx + partner_dy * partner_dy);
    float turned_dx = partner * dx / length;
    float turned_dy = -partner * dy / length;
    // A handle toward a point far out (a node typed beyond the float range
    // stands at a sixteenth of it) overflows the single-precision squares;
    // double holds them, and the turned handle comes back into the float
    // range.
    if (!std::isfinite(turned_dx) || !std::isfinite(turned_dy)) {
        const double wide_length = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
        const double wide_partner = std::sqrt(static_cast<double>(partner_dx) * partner_dx +
                                              static_cast<double>(partner_dy) * partner_dy);
        turned_dx = clamped_to_float(wide_partner * dx / wide_length);
        turned_dy = clamped_to_float(-wide_partner * dy / wide_length);
    }
    partner_dx = turned_dx;
    partner_dy = turned_dy;
    (in ? s.mode_out : s.mode_in) = Handle_Mode_Manual;
}

bool Curve_Proxy::handle_visible(std::int64_t i, bool in) const {
    if (_curve->loop) return true;
    if (!valid_slot(i) || _indices.empty()) return false;
    const Curve::State& s = _curve->states[i];
    if ((in ? s.mode_in : s.mode_out) == Handle_Mode_Linear) return false;
    return in ? i != _indices.front() : i != _indices.back();
}

void Curve_Proxy::set_mode(std::int64_t i, std::int32_t mode, bool in) {
    if (!valid_slot(i)) return;
    if (in) {
        _curve->states[i].mode_in = mode;
    } else {
        _curve->states[i].mode_out = mode;
    }
}

void Curve_Proxy::set_linked(std::int64_t i, bool linked) {
    if (valid_slot(i)) _curve->states[i].linked = linked;
}

namespace {

template <class Value>
std::int32_t common_value(const Point_Selection& selection, Value value) {
    bool any = false;
    std::int32_t shared = -1;
    for (std::int64_t i = 0; i < slot_count; ++i) {
        if (!selection.is_selected(i)) continue;
        const std::int32_t v = value(i);
        if (!any) {
            shared = v;
            any = true;
        } else if (v != shared) {
            return -1;
        }
    }
    return shared;
}

} // namespace

std::int32_t Curve_Proxy::common_in_mode(const Point_Selection& selection) const {
    return common_value(selection, [this](std::int64_t i) { return _curve->states[i].mode_in; });
}

std::int32_t Curve_Proxy::common_out_mode(const Point_Selection& selection) const {
    return common_value(selection, [this](std::int64_t i) { return _curve->states[i].mode_out; });
}

std::int32_t Curve_Proxy::common_linked(const Point_Selection& selection) const {
    return common_value(selection, [this](std::int64_t i) { return _curve->states[i].linked ? 1 : 0; });
}

void Curve_Proxy::invert() {
    const float slope = neutral_slope();
    for (std::int64_t i = 0; i < slot_count; ++i) {
        if (!_curve->states[i].enabled) continue;
        Curve::Point& p = _curve->points[i];
        if (slope == 0.0f) {
            p.y = -p.y;
            p.in_dy = -p.in_dy;
            p.out_dy = -p.out_dy;
            continue;
        }
        // Reflection in the diagonal; a handle that would point the wrong way
        // keeps a minimal extent.
        const Curve::Point old = p;
        p.x = old.y;
        p.y = old.x;
        p.in_dx = old.in_dy < 0.0f ? std::fabs(old.in_dy) : 0.001f;
        p.in_dy = -old.in_dx;
        p.out_dx = old.out_dy > 0.0f ? std::fabs(old.out_dy) : 0.001f;
        p.out_dy = old.out_dx;
    }
}

void Curve_Proxy::fit_view(float& x_start, float& x_end, float& y_end, float& y_start) const {
    const Curve& curve = *_curve;
    std::int64_t leftmost = -1;
    std::int64_t rightmost = -1;
    float min_y = 0.0f;
    float max_y = 0.0f;
    for (std::int64_t i = 0; i < slot_count; ++i) {
        if (!curve.states[i].enabled) continue;
        const Curve::Point& p = curve.points[i];
        if (leftmost < 0) {
            leftmost = rightmost = i;
            min_y = max_y = p.y;
            continue;
        }
        if (p.x < curve.points[leftmost].x) leftmost = i;
        if (p.x > curve.points[rightmost].x) rightmost = i;
        min_y = std::fmin(min_y, p.y);
        max_y = std::fmax(max_y, p.y);
    }
    if (leftmost < 0) return;
    const float min_x = curve.points[leftmost].x;
    const float max_x = curve.points[rightmost].x;

    const float x_span = x_end - x_start;
    if (max_x - min_x <= x_span) {
        x_start = (min_x + max_x - x_span) / 2.0f;
        x_end = x_start + x_span;
    }
    const float y_span = y_end - y_start;
    if (max_y - min_y <= y_span) {
        y_start = (min_y + max_y - y_span) / 2.0f;
        y_end = y_start + y_span;
    }

    auto include = [&](float x, float y) {
        x_start = std::fmin(x_start, x);
        x_end = std::fmax(x_end, x);
        y_start = std::fmin(y_start, y);
        y_end = std::fmax(y_end, y);
    };
    for (std::int64_t i = 0; i < slot_count; ++i) {
        if (!curve.states[i].enabled) continue;
        const Curve::Point& p = curve.points[i];
        const Curve_Handles h = curve.clamped_handles(i);
        include(p.x, p.y);
        if (curve.loop || i != leftmost) include(p.x - h.in_dx, p.y + h.in_dy);
        if (curve.loop || i != rightmost) include(p.x + h.out_dx, p.y + h.out_dy);
    }
}

void Curve_Proxy::neighbour_range(std::int64_t i, float& left, float& x, float& right, bool& has_left,
                                  bool& has_right) const {
    left = -1e11f;
    right = 1e11f;
    if (!valid_slot(i)) return;
    has_left = true;
    has_right = true;
    const float xi = _curve->points[i].x;
    x = xi;
    bool any_enabled = false;
    bool found_left = false;
    bool found_right = false;
    for (std::int64_t j = 0; j < slot_count; ++j) {
        if (!_curve->states[j].enabled) continue;
        any_enabled = true;
        if (j == i) continue;
        const float xj = _curve->points[j].x;
        if (xj < xi && (!found_left || xj > left)) {
            left = xj;
            found_left = true;
        }
        if (xj > xi && (!found_right || xj < right)) {
            right = xj;
            found_right = true;
        }
    }
    if (!any_enabled) {
        left = 1.0f;
        right = 0.0f;
        x = 0.5f;
    }
}

} // namespace qd
