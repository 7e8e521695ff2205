// The curve panel's layout: from the panel size, the rectangles of its 29
// areas, which also serve as the ids of the widgets drawn in them.
#pragma once

#include <cstdint>

#include "base/after_effects/layer_typeless.h"
#include "base/vector.h"

namespace qd::gui {

class Curves_Layout {
public:
    enum Area : std::int32_t {
        Area_Panel = 0,
        Area_Graph_Frame = 1,
        Area_Graph_Grid = 2,
        Area_Graph_Curves = 3,
        Area_Graph_Zoom = 4,
        Area_Graph_Pan = 5,
        Area_Graph_Histogram = 6,
        Area_Output_Bar = 7,
        Area_Input_Bar = 8,
        Area_Tool_Column = 9,
        Area_Mode_Toolbar = 10,
        Area_Tool_Edit = 11,
        Area_Tool_Pan = 12,
        Area_Tool_Zoom = 13,
        Area_Reset_Curve = 14,
        Area_Reset_View = 15,
        Area_Fit_View = 16,
        Area_Invert_Curve = 17,
        Area_Histogram = 18,
        Area_Fixed_Aspect = 19,
        Area_In_Smooth = 20,
        Area_In_Linear = 21,
        Area_In_Manual = 22,
        Area_Linked = 23,
        Area_Out_Manual = 24,
        Area_Out_Linear = 25,
        Area_Out_Smooth = 26,
        Area_Zoom_Slider_X = 27,
        Area_Zoom_Slider_Y = 28,
    };

    explicit Curves_Layout(Vector_2<long> panel_size);

    // (x0, x1, y0, y1), x1 and y1 excluded. A value outside 0 to 28 fails
    // an assertion.
    Rectangle<long> rect(Area area) const;

    // Whether the graph has room to be edited in: at least 2 pixels each way
    // (a panel wider than 90 and higher than 83). A smaller graph has no
    // scale between pixels and curve units, so nothing may edit through it.
    bool graph_editable() const;

    Vector_2<long> size;
    Rectangle<long> tool_column;
    Rectangle<long> graph;
    Rectangle<long> output_bar;
    Rectangle<long> input_bar;
    long row_height = 32;
};

} // namespace qd::gui
