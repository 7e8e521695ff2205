// The graph's view as the panel state keeps it, with the tool, the
// fixed-aspect switch and the histogram state that follow it there, and
// the bounds within which every view and label scale is held.
#pragma once

#include <cstdint>

namespace qd::gui {

// The fields of the plug-ins' persisted panel state from view_x_start on,
// in their order there. The view is in curve units: x start at the graph's
// left, y start at its bottom.
struct View_Block {
    float view_x_start;
    float view_x_end;
    float view_y_start;
    float view_y_end;
    std::int32_t tool_state; // 0 edit, 1 pan, 2 zoom
    bool fixed_aspect;
    std::int32_t histogram; // 0 off, 1 one channel, 2 RGB; other values are kept as they are
};

enum Tool_State : std::int32_t { Tool_Edit = 0, Tool_Pan = 1, Tool_Zoom = 2 };

// A copy of the block out of a panel-state record with these field names,
// and back into it.
template <class Gui_Data>
View_Block view_block_of(const Gui_Data& data) {
    return View_Block{data.view_x_start, data.view_x_end, data.view_y_start, data.view_y_end,
                      data.tool_state,   data.fixed_aspect, data.histogram};
}
template <class Gui_Data>
void store_view_block(const View_Block& view, Gui_Data& data) {
    data.view_x_start = view.view_x_start;
    data.view_x_end = view.view_x_end;
    data.view_y_start = view.view_y_start;
    data.view_y_end = view.view_y_end;
    data.tool_state = view.tool_state;
    data.fixed_aspect = view.fixed_aspect;
    data.histogram = view.histogram;
}

// The narrowest view an axis may show (the zoom tools stop here), the
// widest, and how far from 0 its ends may lie. Within them every pixel
// scale, grid line count and label of the panel is finite and small.
inline constexpr float view_min_span = 0.001f;
inline constexpr float view_max_span = 1.0e4f;
inline constexpr float view_max_coordinate = 1.0e5f;

// Whether an axis from start to end lies within those bounds.
bool view_axis_sane(float start, float end);

// Brings each axis of the view within the bounds: an axis with an end that
// is not finite takes the default's, ends in the wrong order are exchanged,
// a span out of range is held to it about the axis' centre, and a centre
// too far out is moved in. An axis that is already sane is left exactly as
// it is. Returns whether anything changed. The panels call it once at the
// start of every event, before the view is used.
bool make_view_sane(View_Block& view, float default_x_start, float default_x_end, float default_y_start,
                    float default_y_end);

// The label scale held to 0.001 .. 1e6; one that is not a positive finite
// number counts as 1.
float sane_label_scale(float scale);

} // namespace qd::gui
