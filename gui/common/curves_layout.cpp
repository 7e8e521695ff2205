// The curve panel's layout.
#include "gui/common/curves_layout.h"

#include "util/assert.h"

namespace qd::gui {

// Turns a panel size into pixel rectangles measured from the panel's edges, without enforcing a
// minimum size. The constructor fixes the graph and the bars around it once; rect hands those out
// and works out the other areas on each call from size and row_height. A 400 x 300 panel gets the
// graph {70, 381, 10, 228}, 311 pixels wide and 218 high.
Curves_Layout::Curves_Layout(Vector_2<long> panel_size)
    : size(panel_size),
      tool_column{5, 57, 10, panel_size.y - 72},
      graph{70, panel_size.x - 19, 10, panel_size.y - 72},
      output_bar{57, 70, 10, panel_size.y - 72},
      input_bar{70, panel_size.x - 19, panel_size.y - 72, panel_size.y - 54} {}

// A panel smaller than the margins gives a negative width or height, which fails here too, so a
// true result also rules out zero or negative pixel scales.
bool Curves_Layout::graph_editable() const {
    return graph.right - graph.left > 1 && graph.bottom - graph.top > 1;
}

Rectangle<long> Curves_Layout::rect(Area area) const {
    const long w = size.x;
    const long h = size.y;
    // The left edge of the 214-pixel toolbar centred under the graph.
    const long x = (w - 163) / 2;
    // The tool column's buttons: 39 wide from x 9, rows of 32.
    auto tool = [&](long top) { return Rectangle<long>{9, 48, top, top + row_height}; };
    // Offsets count from the toolbar's left edge. At w = 400, x is 118 and Area_In_Linear spans
    // 159 to 183.
    auto mode = [&](long left) { return Rectangle<long>{x + left, x + left + 24, h - 38, h - 19}; };
    switch (area) {
    case Area_Panel: return {0, w, 0, h};
    case Area_Graph_Frame: return {55, w - 16, 8, h - 51};
    case Area_Graph_Grid:
    case Area_Graph_Curves:
    case Area_Graph_Zoom:
    case Area_Graph_Pan:
    case Area_Graph_Histogram: return graph;
    case Area_Output_Bar: return output_bar;
    case Area_Input_Bar: return input_bar;
    case Area_Tool_Column: return {9, 48, 10, 115};
    case Area_Mode_Toolbar: return {x, x + 214, h - 48, h - 8};
    case Area_Tool_Edit: return tool(10);
    case Area_Tool_Pan: return tool(10 + row_height);
    case Area_Tool_Zoom: return tool(10 + 2 * row_height);
    // These five rows are anchored to the bottom edge: at h = 400 they run from 190 to 350, while
    // the three tools above stay at 10 to 106.
    case Area_Reset_Curve: return tool(h - 210);
    case Area_Reset_View: return tool(h - 210 + row_height);
    case Area_Fit_View: return tool(h - 210 + 2 * row_height);
    case Area_Invert_Curve: return tool(h - 210 + 3 * row_height);
    case Area_Histogram: return tool(h - 210 + 4 * row_height);
    case Area_Fixed_Aspect: return {56, 70, h - 73, h - 51};
    case Area_In_Smooth: return mode(12);
    case Area_In_Linear: return mode(41);
    case Area_In_Manual: return mode(72);
    case Area_Linked: return {x + 92, x + 122, h - 48, h - 18};
    case Area_Out_Manual: return mode(121);
    case Area_Out_Linear: return mode(146);
    case Area_Out_Smooth: return mode(177);
    case Area_Zoom_Slider_X: return {70, w - 13, h - 75, h - 51};
    case Area_Zoom_Slider_Y: return {55, 71, 2, h - 72};
    }
    throw_assert("ASSERT_INCOMPLETE", "found something that needs implementation", "gui/common/curves_layout", 152);
}

} // namespace qd::gui
