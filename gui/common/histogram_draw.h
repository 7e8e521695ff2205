// The work of a curve panel's histogram draw function: counting the frame
// that the panel's histogram setting asks for into its store, and drawing the
// store behind the graph. Each plug-in's push and draw pair wraps these with
// its own channel numbering and colours.
#pragma once

#include <cstdint>

#include "base/after_effects/gui_event.h"
#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/render_context.h"
#include "gui/common/histogram_data.h"
#include "kernels/pixel.h"

namespace qd {

// Steps of one draw before anything is drawn, for the state:
// - off: the store is emptied (pixel count 0, every bin 0);
// - one channel: when the input and the output frame are both there, the
//   input frame's property `selector` (a channel_value selector) over the
//   view's x range goes into array 0, arrays 1 and 2 keep what they held;
// - RGB: when the output frame is there, its red, green and blue go into
//   arrays 0, 1 and 2;
// - any other value: nothing.
// A frame is there when its callback answers a view with pixels. A missing
// frame, or a failure of the count (which passes out), leaves the store as
// it was. The frames are released before this returns.
void count_curves_histogram(const Render_Context& context, const Gui_Sequence_Access& frames,
                            Rectangle<float> view, HistogramState state, std::int32_t selector,
                            Histogram_Data* store);

// The first plug-in's colours of a one-channel histogram, one row per curve
// index: 0.4 x the curve's line colour + (0.36, 0.288, 0.12). Row 7, of the
// post blur curve, is no channel and is never drawn.
inline constexpr Color_Rgb_32f ostrova_histogram_colours[8] = {
    Color_Rgb_32f::from_rgb(0.76f, 0.688f, 0.52f), // brightness
    Color_Rgb_32f::from_rgb(0.76f, 0.688f, 0.12f), // saturation
    Color_Rgb_32f::from_rgb(0.36f, 0.688f, 0.52f), // hue
    Color_Rgb_32f::from_rgb(0.76f, 0.288f, 0.12f), // red
    Color_Rgb_32f::from_rgb(0.36f, 0.688f, 0.12f), // green
    Color_Rgb_32f::from_rgb(0.36f, 0.288f, 0.52f), // blue
    Color_Rgb_32f::from_rgb(0.36f, 0.288f, 0.12f), // alpha
    Color_Rgb_32f::from_rgb(0.36f, 0.488f, 0.32f), // post blur
};

// The colour of the one-channel histogram of a base channel, which must be
// resolved to a channel 0..6 already; any other index is refused rather than
// read from beyond the channels' rows.
Color_Rgb_32f ostrova_histogram_colour(std::int32_t base);

// The drawing step of a draw, under histogram_data_mutex: nothing while the
// store's pixel count is 0; otherwise one channel draws array 0 in
// `channel_colour` at alpha 0.5, RGB draws arrays 0, 1 and 2 in
// (0.36, 0.6, 1.0) at alpha 0.7, and any other state draws nothing.
void draw_stored_histogram(gui::Gui_Layer page, Rectangle<long> area, HistogramState state,
                           Color_Rgb_32f channel_colour, const Histogram_Data* store);

} // namespace qd
