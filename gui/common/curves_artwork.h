// The curve panel's artwork: the two sprite sheets of its buttons and
// knobs, the masks of the tool column and the panel frame, the two toolbar
// backgrounds and the bevelled frame around the graph. The pixels are
// rasterised from anti-aliased shapes the first time any of them is asked
// for (from any thread) and then stay for the program's whole life, so
// widgets may hold views of them across events.
#pragma once

#include <cstdint>

#include "base/gui/blend.h"

namespace qd::gui {

// 48 x 912 RGBA, 19 cells of 48 x 48 one below the other: the buttons'
// normal look and their highlighted look (lit, with a glow).
const Rgba_Image& sheet_normal();
const Rgba_Image& sheet_highlight();
// 39 x 105, origin (0, -2): the rounded panel behind the three tool buttons.
const Mask& mask_tool_column();
// 30 x 28: the panel's rounded corner, its edges softened toward the right
// and bottom; nine-sliced at (11, 11), whose cell and neighbours hold 255.
const Mask& mask_panel_frame();
// 214 x 40: the handle-mode toolbar's background, with a lit or a broken
// link symbol in its middle.
const Rgba_Image& toolbar_linked();
const Rgba_Image& toolbar_unlinked();
// 11 x 11: a one-pixel grey ring around (5, 5), light at the top and left,
// dark at the bottom and right, for the bevelled frame around the graph.
const Rgba_Image& graph_frame_image();

// The cells of the sheets, by their first row / 48.
enum Sheet_Cell : std::int32_t {
    Cell_Blank = 0,
    Cell_Edit = 1,
    Cell_Pan = 2,
    Cell_Zoom = 3,
    Cell_Reset_Curve = 4,
    Cell_Reset_View = 5,
    Cell_Fit_View = 6,
    Cell_Invert = 7,
    Cell_Histogram = 8,
    Cell_Lock = 9, // open in the normal sheet, closed in the highlight sheet
    Cell_Link = 10,
    Cell_In_Smooth = 11,
    Cell_In_Linear = 12,
    Cell_In_Manual = 13,
    Cell_Out_Manual = 14,
    Cell_Out_Linear = 15,
    Cell_Out_Smooth = 16,
    Cell_Knob_Vertical = 17,   // 18 x 13 at the cell's top-left
    Cell_Knob_Horizontal = 18, // 13 x 29 at the cell's top-left
};
inline constexpr std::int64_t sheet_cell_size = 48;
inline constexpr std::int64_t sheet_cell_count = 19;

// A view of part of an image: the sub-image starting at (x, y).
Rgba_Image sub_image(Rgba_Image image, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);
// The whole 48 x 48 cell.
Rgba_Image sheet_cell(Rgba_Image sheet, Sheet_Cell cell);
// The 44 x 40 part of a cell, 4 pixels right of and 8 below its top-left,
// that the round buttons of the tool column show.
Rgba_Image tool_button_image(Rgba_Image sheet, Sheet_Cell cell);
// The zoom sliders' knobs, from the normal sheet.
Rgba_Image knob_vertical();   // 18 x 13
Rgba_Image knob_horizontal(); // 13 x 29

} // namespace qd::gui
