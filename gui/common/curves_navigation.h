// The navigation of the curve panel's graph: the grid, panning with the
// pan tool or the command key, the zoom tool, the zoom rectangle of the
// edit tool with the option key, and the cursors over the graph.
#pragma once

#include <cstdint>

#include "base/after_effects/gui_event.h"
#include "base/gui/widget.h"
#include "gui/common/curves_layout.h"
#include "gui/common/curves_view.h"

namespace qd::gui {

// What a pan or zoom gesture keeps between its events; held in the panel's
// transient state. Only zoom_rect_visible needs a start value (false).
struct View_Navigation_State {
    bool zoom_rect_visible;
    std::int32_t zoom_rect_x0; // where the zoom-rectangle drag started, panel pixels
    std::int32_t zoom_rect_x1; // the opposite corner
    std::int32_t zoom_rect_y0;
    std::int32_t zoom_rect_y1;
    std::int32_t zoom_last_x; // the pointer at the previous event of a zoom-tool drag
    std::int32_t zoom_last_y;
    float pan_start_view[4]; // x start, x end, y start, y end when the pan began
};

// The cursors that the navigation uses (the modifier bits are the widget kit's).
inline constexpr std::int32_t cursor_magnify = 5;
inline constexpr std::int32_t cursor_hand = 14;

// The grid of the view given (as the panel read it at the start of the
// event), then panning, the zoom rectangle's display and zooming. A graph
// too small to edit in (Curves_Layout::graph_editable) is only drawn.
void curves_view_navigation(Event& event, const Curves_Layout& layout, bool all_quadrants, View_Block& view,
                            View_Navigation_State& navigation, float view_x_start, float view_x_end,
                            float view_y_start, float view_y_end, float label_scale);

} // namespace qd::gui
