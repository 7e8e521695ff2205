// The alpha box: a nine-slice box that covers its rectangle exactly, the
// background colour with the fill colour blended through a mask.
#pragma once

#include <cstdint>

#include "base/gui/blend.h"
#include "base/vector.h"

namespace qd::gui {

// Checks on every call, handled or not, that the split point lies inside
// the mask (an assertion failure otherwise), then queues the drawing.
void alpha_box(Event& event, Rectangle<long> rect, std::int64_t id, Vector_2<long> split, Mask mask, Colour fill,
               Colour background);

// Sets every pixel of the rectangle to the background and blends the fill's
// red, green and blue over it with the mask cell's coverage; the mask's
// middle column and row stretch over the inside.
void draw_alpha_box(Gui_Layer page, Render_Context const& context, Rectangle<long> rect, Vector_2<long> split,
                    Mask mask, Colour fill, Colour background);

} // namespace qd::gui
