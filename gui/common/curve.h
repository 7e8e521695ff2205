// The curve model: the curve record with its text form and keyframe blend,
// the proxy through which every edit goes, and the process-wide neutral slope.
#pragma once

#include "gui/common/curve_evaluation.h"
#include "gui/common/point_selection.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qd {

// The slope of the curve that changes nothing: 0 where curves give an amount
// of change, 1 where they map input to output. Every plug-in stores its own
// constant before it uses curves, possibly while render calls on other
// threads read it, so it is atomic: assign it and read it like a float.
extern std::atomic<float> curve_neutral_slope;

// How a handle's direction is found. Values other than these are left alone
// like manual ones.
enum Handle_Mode : std::int32_t {
    Handle_Mode_Linear = 0, // about a third of the way (0.33) toward the neighbour
    Handle_Mode_Smooth = 1, // along the chord from the previous to the next point
    Handle_Mode_Manual = 2, // set by the user, never recomputed
};

// One point read or written whole. The incoming handle's control point is at
// (x - in_dx, y + in_dy), the outgoing one's at (x + out_dx, y + out_dy).
struct Curve_Point {
    float x;
    float y;
    float in_dx;
    float in_dy;
    float out_dx;
    float out_dy;
    bool linked;
    std::int32_t mode_in;
    std::int32_t mode_out;
};

struct Curve_Position {
    float x;
    float y;
};

struct Curve_Handles {
    float in_dx;
    float in_dy;
    float out_dx;
    float out_dy;
};

// One editable curve: up to 40 points joined by cubic Bezier segments. A
// plain record without a constructor (reset gives it its default), kept in
// host-owned data blocks and copied byte for byte. The slot index is a
// point's identity; enabled slots need be neither contiguous nor in x order,
// and disabled slots keep their values.
struct Curve {
    static constexpr std::int64_t max_points = 40;

    struct Point {
        float x;
        float y;
        float in_dx;
        float in_dy;
        float out_dx;
        float out_dy;
    };
    struct State {
        bool enabled;
        bool linked;
        std::int32_t mode_in;
        std::int32_t mode_out;
    };

    bool loop; // periodic in x with period 1 (hue); positions stay in [0, 1]
    Point points[max_points];
    State states[max_points];

    // The default: points (0, 0) and (1, 1), smooth and linked, automatic
    // handles computed; every other slot disabled at 0 with unit handles.
    void reset();

    // Moves point i to (x, y), keeping its x apart from every other enabled
    // point's: while another enabled point stands at it (0 and -0 being one
    // x), it is nudged right by 0.001 (to the next float where 0.001 no
    // longer moves it); on a looping curve each candidate is wrapped into
    // [0, 1] and y follows the wrap along the neutral slope. Then recomputes
    // the automatic handles.
    // An x or y beyond the float range stands at the largest float of its
    // sign; one that is no number leaves that coordinate where it was.
    void set_position(std::int64_t i, float x, float y);

    // The x that a typed value `x` gives point i: at least one float inside
    // its nearest enabled neighbours (strictly below and above it)
    // and, on a side without one, inside 0 .. 1 (or as far out as the point
    // already stands); inside 0 .. 1 on a looping curve. Any other slot
    // gives x.
    float typed_x(std::int64_t i, float x) const;

    // Point i's handles shortened so that neither reaches past its nearest
    // enabled neighbour in x; the record is not changed.
    Curve_Handles clamped_handles(std::int64_t i) const;

    // Keyframe blend of a and b at t (0 gives a, 1 gives b), slot by slot,
    // written to out (which may be a or b).
    static void interpolate(const Curve& a, const Curve& b, Curve& out, double t);

    // Loop flag and, for all 40 slots (disabled ones too), flags, modes,
    // position and clamped handles.
    bool equals(const Curve& other) const;
    // The same for what the curve text keeps: the loop flag, which slots are
    // enabled and, of the enabled ones only, the rest. A disabled slot is
    // written without its values and read back at the reset's.
    bool equals_as_kept(const Curve& other) const;

    // "version 0", "loop <0|1>", then one line per slot: "point" with x, y,
    // in_dx, in_dy, out_dx, out_dy, linked, mode_in, mode_out, or
    // "point_disabled". Handles are written as stored.
    std::string to_text() const;

    // Reads the curve text of a project file; never fails. Slots start
    // disabled; a point line whose nine values are not all finite numbers is
    // not taken (its slot stays disabled). A number beyond the float range
    // stands at the largest float of its sign. Handles are taken as written.
    // Points at one x (texts written with six significant digits could
    // write two points as one number) are then held apart. Returns -1 (the
    // text is used up).
    std::int32_t from_text(std::string_view text);

    // Moves each enabled point that stands at the x of an enabled point of
    // an earlier slot as set_position would place it, without touching its
    // handles or recomputing any.
    void hold_points_apart();
};

static_assert(std::is_trivially_copyable_v<Curve> && std::is_standard_layout_v<Curve>,
              "curves live in host-owned blocks that are copied byte for byte");

// The view of one curve through which every edit goes. It holds the enabled
// slots sorted by x (equal x in slot order) and a pointer to the curve, which
// it does not own; copies share the curve. Making a proxy recomputes the
// curve's automatic handles; edits through it leave the sorted slots stale
// until the next proxy is made.
class Curve_Proxy {
public:
    // The curve must outlive the proxy and its copies; it must not be null.
    explicit Curve_Proxy(Curve* curve);

    // Recomputes the automatic handles, then rebuilds the sorted slots.
    void refresh();

    std::vector<std::int64_t> sorted_indices() const { return _indices; }

    // The evaluator's nodes: every enabled point with clamped handles, sorted
    // by x; a looping curve gets a wrap copy of its last node in front and of
    // its first node at the back, 1.0001 away.
    std::vector<Control_Point> control_points() const;

    // The lowest disabled slot, -1 when all are enabled.
    std::int64_t first_free_slot() const;

    // Slot i with clamped handles; outside 0..39 a zeroed point (linked, both
    // modes smooth).
    Curve_Point point(std::int64_t i) const;

    // (0, 0) outside 0..39.
    Curve_Position position(std::int64_t i) const;

    bool enabled(std::int64_t i) const;
    void set_enabled(std::int64_t i, bool enabled);

    void set_position(std::int64_t i, float x, float y);

    // Moves the point, then writes the record's handles (unclamped), linked
    // flag and modes; no handle update follows.
    void set_point(std::int64_t i, const Curve_Point& point);

    // Every slot zeroed and disabled, linked, both modes smooth; the loop flag
    // stays.
    void clear();

    bool loop() const;
    void set_loop(bool loop);

    // Recomputes the linear and smooth handles from the enabled points; reads
    // the curve directly, not the sorted slots.
    void update_handles();

    // Sets the in (or out) handle of slot i to (dx, dy) and makes it manual;
    // a linked point turns its other handle to the opposite direction,
    // keeping that handle's length, and makes it manual too.
    void set_handle(std::int64_t i, bool in, float dx, float dy);

    bool handle_visible(std::int64_t i, bool in) const;
    void set_mode(std::int64_t i, std::int32_t mode, bool in);
    void set_linked(std::int64_t i, bool linked);

    // The mode (or linked flag, 1 or 0) shared by every slot whose selected
    // flag is set; -1 when they differ or nothing is selected.
    std::int32_t common_in_mode(const Point_Selection& selection) const;
    std::int32_t common_out_mode(const Point_Selection& selection) const;
    std::int32_t common_linked(const Point_Selection& selection) const;

    // Neutral slope 0 mirrors the curve (y negated); any other slope makes it
    // its inverse function (x and y exchanged). No re-sort, no handle update;
    // points of equal y end at one x.
    void invert();

    // Curve::hold_points_apart on the curve.
    void hold_points_apart();

    // Centres each axis of the view on the points where they fit in its span,
    // then widens it to contain every point and its visible handle ends.
    void fit_view(float& x_start, float& x_end, float& y_end, float& y_start) const;

    // left and right start at -1e11 and 1e11; for i in 0..39 also x, the
    // nearest enabled x strictly below and above it, and both flags (true).
    void neighbour_range(std::int64_t i, float& left, float& x, float& right, bool& has_left,
                         bool& has_right) const;

private:
    std::vector<std::int64_t> _indices;
    Curve* _curve;
};

} // namespace qd
