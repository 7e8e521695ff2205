// The curve panels' shared transient state and editor look.
#include "gui/common/curves_panel.h"

#include <algorithm>

namespace qd {

// Compares the transient panel states and builds the look of the curve editors, two separate jobs.
// For the look, curves_editor_style turns the curve's float components into bytes with
// curve_colour_byte, packs them and its constant colours with curve_style_colour, then adds the
// mark rows and radii. Of the layout it uses only the input bar's height.
bool Curves_Temp_Gui_Data::operator==(const Curves_Temp_Gui_Data& other) const {
    const gui::Spline_Edit_State& e = edit_state;
    const gui::Spline_Edit_State& f = other.edit_state;
    const gui::View_Navigation_State& n = navigation;
    const gui::View_Navigation_State& m = other.navigation;
    // Corners count even while their flag is false, so a hidden rectangle with other corners still
    // makes the states unequal.
    return e.rubber_band_visible == f.rubber_band_visible && e.band_x0 == f.band_x0 && e.band_x1 == f.band_x1 &&
           e.band_y0 == f.band_y0 && e.band_y1 == f.band_y1 && n.zoom_rect_visible == m.zoom_rect_visible &&
           n.zoom_rect_x0 == m.zoom_rect_x0 && n.zoom_rect_x1 == m.zoom_rect_x1 && n.zoom_rect_y0 == m.zoom_rect_y0 &&
           n.zoom_rect_y1 == m.zoom_rect_y1;
}

namespace gui {

std::uint8_t curve_colour_byte(float f) {
    // A component that is not a number counts as 0.
    const float v = f * 255.0f + 0.5f;
    // NaN fails the comparison and so never reaches the conversion. An f of 0.5 gives 128, and 1.0
    // gives 255.5, held to 255.
    return static_cast<std::uint8_t>(v > 0.0f ? std::min(v, 255.0f) : 0.0f);
}

std::uint32_t curve_style_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Widening before the shift keeps a blue of 128 or more out of the sign bit of int. Amber
    // (255, 179, 0) packs to 0x00B3FFFF.
    return 255u | (static_cast<std::uint32_t>(r) << 8) | (static_cast<std::uint32_t>(g) << 16) |
           (static_cast<std::uint32_t>(b) << 24);
}

Spline_1d_Style curves_editor_style(const Curves_Layout& layout, Color_Rgb_32f curve_colour, std::int64_t mark_x_from,
                                    std::int64_t mark_x_to) {
    const Rectangle<long> input_bar = layout.rect(Curves_Layout::Area_Input_Bar);
    Spline_1d_Style style{};
    style.curve_colour = curve_style_colour(curve_colour_byte(curve_colour.red()),
                                            curve_colour_byte(curve_colour.green()),
                                            curve_colour_byte(curve_colour.blue()));
    style.point_colour = curve_style_colour(255, 255, 255);
    style.selected_colour = curve_style_colour(255, 179, 0);
    style.outline_colour = curve_style_colour(51, 51, 51);
    style.auto_handle_colour = curve_style_colour(179, 179, 179);
    style.manual_handle_colour = curve_style_colour(255, 179, 0);
    style.mark_x_from = mark_x_from;
    style.mark_x_to = mark_x_to;
    style.mark_y_from = -3;
    // The bar's height, 18 at any panel size, so the marks run from -3 to 18.
    style.mark_y_to = input_bar.bottom - input_bar.top;
    style.point_radius = 7.0f;
    style.selected_radius = 8.5f;
    style.knob_radius = 5.0f;
    return style;
}

} // namespace gui

} // namespace qd
