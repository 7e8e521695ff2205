// The alpha box widget and its drawing.
#include "base/gui/alpha_box.h"

#include <functional>

#include "base/gui/widget.h"
#include "util/assert.h"

namespace qd::gui {

using namespace std::placeholders;

void alpha_box(Event& event, Rectangle<long> rect, std::int64_t, Vector_2<long> split, Mask mask, Colour fill,
               Colour background) {
    if (!mask.is_inside(split)) throw_assert("alpha.is_inside (mid_point)", "ASSERT()", "base/gui/alpha_box", 59);
    if (auto* draw = payload_of<Draw_Event_Payload>(event))
        queue_draw(*draw, std::bind(&draw_alpha_box, _1, _2, rect, split, mask, fill, background));
}

namespace {

// The mask cell of page offset d from the near edge of a span of length n:
// the near part, then the middle cell stretched, then the far part ending
// on the span's last pixel.
long mask_cell(long d, long n, long split, long mask_size) {
    if (d < split) return d;
    if (d <= n - mask_size + split) return split;
    return d - n + mask_size;
}

} // namespace

void draw_alpha_box(Gui_Layer page, Render_Context const&, Rectangle<long> rect, Vector_2<long> split, Mask mask,
                    Colour fill, Colour background) {
    if (!mask.is_inside(split)) return;
    const Rectangle<long> area = clip_to_page(page, rect);
    const long n_x = rect.right - rect.left;
    const long n_y = rect.bottom - rect.top;
    const long w = static_cast<long>(mask.width);
    const long h = static_cast<long>(mask.height);
    for (long y = area.top; y < area.bottom; ++y) {
        const unsigned char* coverage = mask.row(mask_cell(y - rect.top, n_y, split.y, h));
        Pixel_Argb_8u* row = page.row(y);
        for (long x = area.left; x < area.right; ++x) {
            row[x] = background;
            blend(row[x], fill, coverage[mask_cell(x - rect.left, n_x, split.x, w)]);
        }
    }
}

} // namespace qd::gui
