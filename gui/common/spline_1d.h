// The curve editor widget: shows one curve in the graph and, when it is the
// active editor, lets the mouse select, insert, move and remove points and
// shape their handles. It lives for one custom-UI event; what lasts between
// events is the curve, its selection and the editor state kept outside it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/after_effects/gui_event.h"
#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/render_context.h"
#include "base/gui/widget.h"
#include "base/vector.h"
#include "gui/common/curve.h"
#include "gui/common/point_selection.h"

namespace qd::gui {

// The look of one editor, filled by the plug-in's panel. Colours hold alpha
// in the low byte, then red, green and blue: in memory A, R, G, B like the
// page's pixels.
struct Spline_1d_Style {
    std::uint32_t curve_colour;
    std::uint32_t point_colour;         // disc of an unselected point
    std::uint32_t selected_colour;      // disc of a selected point
    std::uint32_t outline_colour;       // one-pixel ring around every disc
    std::uint32_t auto_handle_colour;   // line and knob of a linear or smooth handle
    std::uint32_t manual_handle_colour; // line and knob of a manual handle
    // Columns relative to the graph's left edge of each node's row mark, and
    // rows relative to its bottom edge of each node's column mark; a range
    // whose start is not below its end marks nothing.
    std::int64_t mark_x_from;
    std::int64_t mark_x_to;
    std::int64_t mark_y_from;
    std::int64_t mark_y_to;
    float point_radius;
    float selected_radius; // also sets how near a click must be to hit a point
    float knob_radius;
};

// What the drag that follows the editor's last click does. The mode stays
// until a later click of the editor sets another.
enum Spline_Drag_Mode : std::int32_t {
    Spline_Drag_None = 0,
    Spline_Drag_Points = 1,
    Spline_Drag_In_Handle = 2,
    Spline_Drag_Out_Handle = 3,
    Spline_Drag_Rubber_Band = 4,
};

// The editor's state between events, one per panel and shared by all its
// curves. It lives in the transient panel state, a plain block that is
// copied byte for byte and never stored in the project; the block's own
// initialisation clears only the rubber band, and every other field is
// written by a click before a drag reads it.
struct Spline_Edit_State {
    bool rubber_band_visible;
    // The band's start (where the click was) and its current corner, panel pixels.
    std::int32_t band_x0;
    std::int32_t band_x1;
    std::int32_t band_y0;
    std::int32_t band_y1;
    std::int32_t drag_mode; // a Spline_Drag_Mode
    std::int32_t handle_point; // slot whose handle is dragged
    // Per slot: the curve position of each moved point when the drag began,
    // and whether the slot takes part in the drag.
    Curve_Position saved_position[Curve::max_points];
    bool saved[Curve::max_points];
};

static_assert(std::is_trivially_copyable_v<Spline_Edit_State> && std::is_standard_layout_v<Spline_Edit_State>,
              "the editor state lives in a host-owned block copied byte for byte");

// The cursors the editor shows (the modifier bits are the widget kit's).
inline constexpr std::int32_t cursor_crosshairs = 8;
inline constexpr std::int32_t cursor_pen_add = 16;
inline constexpr std::int32_t cursor_pen_delete = 17;
inline constexpr std::int32_t cursor_pen_drag = 19;

class Spline_1d {
public:
    // Stores the values; on a draw event that is not yet handled, puts a
    // draw function bound to a copy of the widget at the front of the draw
    // list; then handles the event.
    Spline_1d(Event& event, Rectangle<long> graph, std::int64_t drag_id, Curve_Proxy proxy,
              Point_Selection* selection, Spline_Edit_State* edit_state, bool active, bool tool_busy,
              Spline_1d_Style style, float view_x_start, float view_x_end, float view_y_start,
              float view_y_end);

    // Clicks, drags and hovers of an active editor. Nothing happens for a
    // passive editor, while a view tool is busy, once the event is handled,
    // or when the graph is too small to map the view onto (no pixel per
    // curve unit): then nothing is edited.
    void handle_event(Event& event);

    // Pixels per curve unit, in single precision.
    float x_scale() const;
    float y_scale() const;

    // Column and row of a curve position. Positions too far away to matter
    // land far outside any page instead of overflowing.
    Vector_2<long> to_pixel(float x, float y) const;
    Vector_2<long> point_position(std::int64_t slot) const;
    // The knob of slot's in (or out) handle: at least 9 pixels from the point
    // in the handle's direction. A handle of no length points straight left
    // (in) or right (out).
    Vector_2<long> knob_position(std::int64_t slot, bool in) const;
    // The curve x of a page column.
    float column_x(long column) const;

    // The nearest enabled point inside the graph within selected_radius + 3
    // pixels, or -1.
    std::int64_t point_hit(Vector_2<long> pixel) const;
    // The nearest visible knob within 8 pixels, or -1; `in` tells which
    // handle of the slot.
    std::int64_t handle_hit(Vector_2<long> pixel, bool& in) const;
    // Whether the pixel lies inside the graph and within 20 rows of the curve.
    bool curve_hit(Vector_2<long> pixel, const std::vector<Control_Point>& nodes) const;
    // Selects the point under the pixel (toggling its flag when `toggle`) and
    // makes it active; false when no point is hit.
    bool click_select(Vector_2<long> pixel, bool toggle);

    // Sets slot's in (or out) handle so that its knob goes to the pixel: the
    // handle keeps at least one pixel of extent on its own side and becomes
    // manual.
    void drag_handle_to(std::int64_t slot, bool in, long x, long y);

    // Drawing into the 8-bit ARGB page when the draw list runs.
    void draw(Gui_Layer page, const Render_Context& context) const;
    void draw_rubber_band(Gui_Layer page, Rectangle<long> rectangle) const;
    void draw_curve(Gui_Layer page, const Render_Context& context, const std::vector<Control_Point>& nodes) const;
    void draw_points(Gui_Layer page) const;
    void draw_disc(Gui_Layer page, float centre_x, float centre_y, std::uint32_t colour, bool centre,
                   float radius, float ring_width) const;
    // A line between two pixels, painted only inside the graph and within
    // the column range [columns.x, columns.y] and row range [rows.x, rows.y].
    void draw_line(Gui_Layer page, long x0, long y0, long x1, long y1, Vector_2<long> columns,
                   Vector_2<long> rows, std::uint32_t colour) const;
    void draw_point_marks(Gui_Layer page, const std::vector<Control_Point>& nodes) const;

    Curve_Proxy proxy;
    Point_Selection* selection;
    Spline_Edit_State* edit_state;
    float view_x_start;
    float view_x_end;
    float view_y_start;
    float view_y_end;
    bool active;
    bool tool_busy;
    Rectangle<long> graph;
    std::int64_t drag_id;
    Spline_1d_Style style;

private:
    // The view maps onto the graph: finite view and scales above zero.
    bool mapping_usable() const;
    bool inside_graph(Vector_2<long> pixel) const;

    void click(Event& event, Click_Event_Payload& click);
    void insert_point(Event& event, Click_Event_Payload& click);
    void drag(Event& event, const Drag_Event_Payload& drag);
    void drag_rubber_band(const Drag_Event_Payload& drag);
    void drag_points(const Drag_Event_Payload& drag);
    void hover(Event& event, Hover_Event_Payload& hover);
    // Starts moving the flagged slots: clears every saved flag, then saves
    // the position of each enabled and selected point.
    void save_selected_positions();
};

} // namespace qd::gui
