// What every plug-in's curve panel shares around the widgets: the transient
// panel state, the view as one event works on it, the working copy of the
// curve data through which the panel shows and edits its curves, and the
// look of its curve editors.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "base/after_effects/gui_event.h"
#include "base/gui/widget.h"
#include "gui/common/curve.h"
#include "gui/common/curves_layout.h"
#include "gui/common/curves_navigation.h"
#include "gui/common/curves_view.h"
#include "gui/common/histogram_data.h"
#include "gui/common/spline_1d.h"
#include "kernels/pixel.h"

namespace qd {

// The transient panel state: what a panel keeps between two events of one
// host panel context and never stores in the project. Each plug-in's record
// derives from it. Every field starts defined, so that nothing an event
// reads (the rectangles the comparison reads among them) comes from the
// host's uncleared memory; a new panel shows no rubber band, no zoom
// rectangle and no histogram.
struct Curves_Temp_Gui_Data {
    gui::Spline_Edit_State edit_state{};
    gui::View_Navigation_State navigation{};
    Histogram_Data histogram{};

    // Equal when the rubber band and the zoom rectangle (their flags and
    // rectangles) are: those are what a redraw must follow. The drag state
    // and the histogram store are not compared.
    bool operator==(const Curves_Temp_Gui_Data& other) const;
};

static_assert(std::is_trivially_copyable_v<Curves_Temp_Gui_Data> &&
                  std::is_trivially_destructible_v<Curves_Temp_Gui_Data>,
              "the transient state lives in a host block that is copied and freed as plain bytes");

namespace gui {

// The view of the panel state as one event works on it: the block made sane
// against the plug-in's default view, a copy of the view as it was at the
// start of the event (what the editors, the grid and the histogram show),
// and the sane label scale.
template <class Gui_Data>
class Curves_Panel_View {
public:
    Curves_Panel_View(const Gui_Data& gui_data, float default_x_start, float default_x_end, float default_y_start,
                      float default_y_end)
        : block(view_block_of(gui_data)), label_scale(sane_label_scale(gui_data.scale)) {
        make_view_sane(block, default_x_start, default_x_end, default_y_start, default_y_end);
        start = block;
    }

    // Stores the block back into the panel state after a click or a drag,
    // which are the events that edit; a draw or a hover leaves the stored
    // state as it was.
    void finish(const Event& event, Gui_Data& gui_data) const {
        if (dynamic_cast<const Click_Event_Payload*>(event.payload) != nullptr ||
            dynamic_cast<const Drag_Event_Payload*>(event.payload) != nullptr)
            store_view_block(block, gui_data);
    }

    Rectangle<float> view_rectangle() const {
        return Rectangle<float>{start.view_x_start, start.view_x_end, start.view_y_start, start.view_y_end};
    }

    View_Block block; // changed by the view controls and the tools
    View_Block start;
    float label_scale;
};

// The curve data as one event of the panel works on it: a copy of the host's
// block with every curve's automatic handles recomputed. Making a curve's
// proxy recomputes its handles where the curve lies, and a stored text may
// hold other handles (texts written with six significant digits rounded
// them), so proxies over the host's block would change the project on every
// draw. At the end of the event the copy
// goes back into the host's block only when a widget changed it. On a draw
// event the draw functions keep the copy for as long as they live.
template <class Data>
class Curves_Panel_Data {
public:
    explicit Curves_Panel_Data(Data* stored_) : stored(stored_), working(std::make_shared<Data>()) {
        static_assert(std::is_trivially_copyable_v<Data>, "the host copies curve data as plain bytes");
        // Byte copies, padding included, so that the comparison at the end
        // sees only what a widget wrote.
        std::memcpy(static_cast<void*>(working.get()), static_cast<const void*>(stored), sizeof(Data));
        for (Curve& curve : working->curves) {
            const Curve_Proxy recompute(&curve); // making it recomputes the handles
            (void)recompute;
        }
        std::memcpy(static_cast<void*>(&untouched), static_cast<const void*>(working.get()), sizeof(Data));
    }
    Curves_Panel_Data(const Curves_Panel_Data&) = delete;
    Curves_Panel_Data& operator=(const Curves_Panel_Data&) = delete;

    Data& data() { return *working; }

    // Writes the copy back when it changed; on a draw event the event's draw
    // list takes a share of it. Returns whether the host's block was written.
    bool finish(Event& event) {
        if (auto* draw = payload_of<Draw_Event_Payload>(event)) {
            // Painted last and painting nothing: it only holds the copy that
            // the editors' draw functions point into.
            draw->draw_list.push_back([keep = working](Gui_Layer, const Render_Context&) { (void)keep; });
        }
        if (std::memcmp(static_cast<const void*>(working.get()), static_cast<const void*>(&untouched),
                        sizeof(Data)) == 0)
            return false;
        std::memcpy(static_cast<void*>(stored), static_cast<const void*>(working.get()), sizeof(Data));
        return true;
    }

private:
    Data* stored;
    std::shared_ptr<Data> working;
    Data untouched;
};

// A colour component f in 0..1 as the editors' byte: trunc(clamp(f * 255 +
// 0.5, 0, 255)).
std::uint8_t curve_colour_byte(float f);
// An opaque editor colour (alpha in the low byte, then red, green, blue).
std::uint32_t curve_style_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The look both plug-ins give their editors: white points, amber selection,
// grey handles, radii 7, 8.5 and 5, a mark at each point's x from 3 pixels
// above the graph's bottom down through the input bar, and the given row
// marks and curve colour.
Spline_1d_Style curves_editor_style(const Curves_Layout& layout, Color_Rgb_32f curve_colour, std::int64_t mark_x_from,
                                    std::int64_t mark_x_to);

// The curve x under a bar position p (0 at the left edge, 1 at the right) of
// the view, the span taken in single precision.
inline double view_x_at(const Rectangle<float>& view, double p) {
    return static_cast<double>(view.left) + p * static_cast<double>(view.right - view.left);
}

} // namespace gui

} // namespace qd
