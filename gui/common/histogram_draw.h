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

} // namespace qd
