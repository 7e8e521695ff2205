// The widgets of the panel kit and their draw functions.
#include "base/gui/widgets.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "base/gui/widget.h"

namespace qd::gui {

using namespace std::placeholders;

namespace {

// Draws the image with its top-left at (x, y).
void blit_at(Gui_Layer page, Rgba_Image picture, long x, long y, float factor) {
    // The picture is a by-value copy, so overwriting its origin changes only this copy and the
    // caller's image keeps its own. Whatever origin the image came with is ignored, unlike the
    // mask origin in draw_tinted_image, which shifts the result.
    picture.origin_x = x;
    picture.origin_y = y;
    blit(page, picture, factor);
}

} // namespace

// Widgets called earlier in an event take precedence: the first one under the mouse marks a click
// or hover handled, and later ones then do nothing. This agrees with queue_draw, which paints
// earlier widgets above later ones, so the topmost widget is the one that reacts.
bool image_button(Event& event, Rectangle<long> rect, std::int64_t id, bool highlighted, bool enabled,
                  Rgba_Image normal, Rgba_Image highlight, bool highlight_on_hover) {
    if (event.handled || event.payload == nullptr) return false;
    if (auto* draw = dynamic_cast<Draw_Event_Payload*>(event.payload)) {
        // The lit state is settled while the draw event is being handled, from the hover word as
        // it stands then, and the queued function only receives the result.
        const bool lit = highlighted || (highlight_on_hover && hover_id(event) == id);
        // std::bind stores copies of the rectangle, flags and image structs, so the queued
        // function doesn't refer to this call's parameters after it returns. The two placeholders
        // are filled with the page and the render context when the draw list runs.
        queue_draw(*draw, std::bind(&draw_image_button, _1, _2, rect, lit, enabled, normal, highlight));
    } else if (auto* click = dynamic_cast<Click_Event_Payload*>(event.payload)) {
        if (is_inside(rect, click->x, click->y)) {
            event.handled = true;
            return true;
        }
    } else if (auto* hover = dynamic_cast<Hover_Event_Payload*>(event.payload)) {
        if (is_inside(rect, hover->x, hover->y)) {
            // Only a hover inside writes the word. One outside leaves both the word and the event
            // alone, so another widget can still claim it.
            set_hover_id(event, id);
            event.handled = true;
        }
    }
    return false;
}

// Reacts to draw events alone. Clicks and hovers pass through unhandled, so a widget called later
// can take them even where this picture covers it.
void image(Event& event, Rectangle<long> rect, std::int64_t, Rgba_Image picture) {
    if (auto* draw = payload_of<Draw_Event_Payload>(event))
        queue_draw(*draw, std::bind(&draw_image, _1, _2, rect, picture));
}

void frame(Event& event, Rectangle<long> rect, std::int64_t, Rectangle<long> inner, bool visible) {
    if (auto* draw = payload_of<Draw_Event_Payload>(event))
        queue_draw(*draw, std::bind(&draw_frame, _1, _2, rect, inner, visible));
}

void image_box(Event& event, Rectangle<long> rect, std::int64_t, Vector_2<long> split, Rgba_Image picture) {
    if (auto* draw = payload_of<Draw_Event_Payload>(event))
        queue_draw(*draw, std::bind(&draw_image_box, _1, _2, rect, split, picture));
}

void tinted_image(Event& event, Rectangle<long> rect, std::int64_t, Mask mask, Colour colour) {
    if (auto* draw = payload_of<Draw_Event_Payload>(event))
        queue_draw(*draw, std::bind(&draw_tinted_image, _1, _2, rect, mask, colour));
}

void gradient_box(Event& event, Rectangle<long> rect, std::int64_t, Gradient_Function function) {
    // The by-value function object is moved into the binding, which then owns it until the draw
    // list has run.
    if (auto* draw = payload_of<Draw_Event_Payload>(event))
        queue_draw(*draw, std::bind(&draw_gradient_box, _1, _2, rect, std::move(function)));
}

Vector_2<long> slider_knob_position(Rectangle<long> rect, double value, bool vertical, Rgba_Image knob) {
    // The test for not-a-number must come first: std::clamp would hand such a value back
    // unchanged, and converting it to long below is undefined.
    const double v = std::isnan(value) ? 0.5 : std::clamp(value, 0.0, 1.0);
    if (vertical)
        return {rect.left, static_cast<long>(v * static_cast<double>(rect.top) +
                                             (1.0 - v) * static_cast<double>(rect.bottom - knob.height))};
    // Blends the knob's two extreme left edges, then cuts off the fraction. With left 10, right
    // 110 and a knob 20 wide, the ends are 10 and 90, so a value of 0.25 gives 0.75 * 10 + 0.25 *
    // 90 = 30.
    return {static_cast<long>((1.0 - v) * static_cast<double>(rect.left) +
                              v * static_cast<double>(rect.right - knob.width)),
            rect.top};
}

bool slider(Event& event, Rectangle<long> rect, std::int64_t id, double& value, bool vertical, Rgba_Image knob) {
    if (event.handled || event.payload == nullptr) return false;
    if (auto* draw = dynamic_cast<Draw_Event_Payload*>(event.payload)) {
        queue_draw(*draw, std::bind(&draw_slider, _1, _2, rect, value, vertical, knob));
    } else if (auto* click = dynamic_cast<Click_Event_Payload*>(event.payload)) {
        // Uses the same position function as draw_slider, so the area that accepts the click is
        // where the knob is painted for this value.
        const Vector_2<long> k = slider_knob_position(rect, value, vertical, knob);
        if (k.x <= click->x && click->x < k.x + knob.width && k.y <= click->y && click->y < k.y + knob.height) {
            // The drag id ties the following drag events to this slider, and the reference keeps
            // the knob's corner as it was at the click. The value hasn't changed yet, so the click
            // still returns false.
            click->drag_id = id;
            click->reference_x = k.x;
            click->reference_y = k.y;
            event.handled = true;
        }
    } else if (auto* drag = dynamic_cast<Drag_Event_Payload*>(event.payload)) {
        // A drag begun on another slider is left unhandled so that its owner can still receive it.
        if (drag->drag_id != id) return false;
        event.handled = true;
        // Adds the mouse movement since the click to the knob's old corner, so the knob doesn't
        // jump to the pointer. If the knob was at 30, the click at 35 and the mouse is now at 55,
        // the corner becomes 55 + (30 - 35) = 50.
        const double kx = static_cast<double>(drag->x + (drag->reference_x - drag->click_x));
        const double ky = static_cast<double>(drag->y + (drag->reference_y - drag->click_y));
        // The knob's travel; with none, a position would divide by zero.
        const long travel = vertical ? rect.bottom - rect.top - knob.height : rect.right - rect.left - knob.width;
        if (travel <= 0) return false;
        double v = 0.5;
        if (vertical) {
            const double centre = static_cast<double>(rect.left + rect.right) / 2.0;
            if (std::fabs(centre - kx) < 2.0 * static_cast<double>(rect.right - rect.left))
                v = (ky - static_cast<double>(rect.top)) / static_cast<double>(travel);
        } else {
            // The value follows the mouse only while the knob's corner stays within two track
            // heights of the centre line; beyond that v remains 0.5 and the slider goes to its
            // middle. For a track from 0 to 20 the centre is 10 and the limit 40, so ky from -29
            // to 49 still tracks.
            const double centre = static_cast<double>(rect.top + rect.bottom) / 2.0;
            if (std::fabs(centre - ky) < 2.0 * static_cast<double>(rect.bottom - rect.top))
                v = (kx - static_cast<double>(rect.left)) / static_cast<double>(travel);
        }
        // Dragging past either end gives a fraction outside 0..1, which is held at that end.
        value = std::clamp(v, 0.0, 1.0);
        return true;
    }
    return false;
}

void draw_image_button(Gui_Layer page, Render_Context const&, Rectangle<long> rect, bool highlighted, bool enabled,
                       Rgba_Image normal, Rgba_Image highlight) {
    const float factor = enabled ? 1.0f : 0.3f;
    // A highlight image without pixels falls back to the normal one, so a button may be lit
    // without having a second picture.
    blit_at(page, highlighted && highlight.data != nullptr ? highlight : normal, rect.left, rect.top, factor);
}

void draw_image(Gui_Layer page, Render_Context const&, Rectangle<long> rect, Rgba_Image picture) {
    blit_at(page, picture, rect.left, rect.top, 1.0f);
}

void draw_frame(Gui_Layer page, Render_Context const&, Rectangle<long> outer, Rectangle<long> inner, bool visible) {
    if (!visible || outer.top > outer.bottom || outer.left > outer.right) return;
    // Both bounds are included here.
    const Rectangle<long> area = clip_to_page(page, Rectangle<long>{outer.left, outer.right + 1, outer.top,
                                                                    outer.bottom + 1});
    for (long y = area.top; y < area.bottom; ++y) {
        Pixel_Argb_8u* row = page.row(y);
        const bool row_inside = inner.top <= y && y <= inner.bottom;
        for (long x = area.left; x < area.right; ++x) {
            // The inner bounds are compared inclusively, so they need no added 1 as the outer ones
            // do for clipping.
            if (row_inside && inner.left <= x && x <= inner.right) continue;
            Pixel_Argb_8u& p = row[x];
            // Equals laying black at 40 percent over the pixel: colours keep 0.6 of their value,
            // while alpha also gains 0.4 * 255 = 102. An opaque pixel stays opaque, since 0.6 *
            // 255 + 102 = 255. The added 0.5 is for rounding.
            p.red() = clamp_to_byte(0.6f * static_cast<float>(p.red()) + 0.5f);
            p.green() = clamp_to_byte(0.6f * static_cast<float>(p.green()) + 0.5f);
            p.blue() = clamp_to_byte(0.6f * static_cast<float>(p.blue()) + 0.5f);
            p.alpha() = clamp_to_byte(0.6f * static_cast<float>(p.alpha()) + 102.0f + 0.5f);
        }
    }
}

void draw_image_box(Gui_Layer page, Render_Context const&, Rectangle<long> rect, Vector_2<long> split,
                    Rgba_Image picture) {
    if (picture.data == nullptr) return;
    const long w = static_cast<long>(picture.width);
    const long h = static_cast<long>(picture.height);
    const long mx = split.x;
    const long my = split.y;
    // Where image column i and row j land outside the stretched middle.
    auto column_x = [&](long i) { return i < mx ? rect.left + i : rect.right - w - 1 + i; };
    auto row_y = [&](long j) { return j < my ? rect.top + j : rect.bottom - h - 1 + j; };
    auto put = [&](long x, long y, long i, long j) {
        // Slices are placed without clipping the rectangle first, so this test keeps each write on
        // the page.
        if (x < 0 || y < 0 || x >= page.width || y >= page.height) return;
        const Pixel_Rgba_8u& s = picture.pixel(i, j);
        blend(page.pixel(x, y), s.red(), s.green(), s.blue(), s.alpha());
    };
    for (long j = 0; j < h; ++j) {
        // The split row and column are left out here because the loops below repeat them; drawing
        // them here as well would blend them twice.
        if (j == my) continue;
        for (long i = 0; i < w; ++i)
            if (i != mx) put(column_x(i), row_y(j), i, j);
    }
    // The middle column and row stretch along the edges; a split outside
    // the image has no middle to stretch.
    const bool column_in_image = 0 <= mx && mx < w;
    const bool row_in_image = 0 <= my && my < h;
    if (column_in_image && rect.left < rect.right - w && h >= 1) {
        // The stretch starts where the left columns end and stops where column mx + 1 lands. With
        // left 0, right 100, w 9 and mx 4, columns 0 to 3 land on 0 to 3, column 4 fills 4 to 94,
        // and column 5 lands on 95. Limiting the range to the page only saves steps.
        const long from = std::max(rect.left + mx, 0L);
        const long to = std::min(rect.right - w + mx, static_cast<long>(page.width));
        for (long j = 0; j < h; ++j) {
            if (j == my) continue;
            for (long x = from; x < to; ++x) put(x, row_y(j), mx, j);
        }
    }
    if (row_in_image && rect.top < rect.bottom - h && w >= 1) {
        const long from = std::max(rect.top + my, 0L);
        const long to = std::min(rect.bottom - h + my, static_cast<long>(page.height));
        for (long i = 0; i < w; ++i) {
            if (i == mx) continue;
            for (long y = from; y < to; ++y) put(column_x(i), y, i, my);
        }
    }
}

void draw_tinted_image(Gui_Layer page, Render_Context const&, Rectangle<long> rect, Mask mask, Colour colour) {
    if (mask.data == nullptr) return;
    const long left = rect.left + static_cast<long>(mask.origin_x);
    const long top = rect.top + static_cast<long>(mask.origin_y);
    const Rectangle<long> area = clip_to_page(
        page, Rectangle<long>{left, left + static_cast<long>(mask.width), top, top + static_cast<long>(mask.height)});
    for (long y = area.top; y < area.bottom; ++y) {
        // Mask rows and columns count from the unclipped corner, so a mask cut off by the page
        // edge still lines up. With left at -3, page column 0 reads mask column 3.
        const unsigned char* coverage = mask.row(y - top);
        Pixel_Argb_8u* row = page.row(y);
        for (long x = area.left; x < area.right; ++x)
            if (coverage[x - left] != 0) blend(row[x], colour, coverage[x - left]);
    }
}

void draw_gradient_box(Gui_Layer page, Render_Context const&, Rectangle<long> rect, Gradient_Function function) {
    // Checked before clipping, so an empty function throws even when no pixel would be painted.
    if (!function) throw std::bad_function_call();
    const Rectangle<long> area = clip_to_page(page, rect);
    const double width = static_cast<double>(rect.right - rect.left);
    const double height = static_cast<double>(rect.bottom - rect.top);
    for (long y = area.top; y < area.bottom; ++y) {
        // Samples at pixel centres, measured on the unclipped rectangle so that clipping doesn't
        // shift the gradient. A width of 4 gives u = 0.125, 0.375, 0.625 and 0.875, never exactly
        // 0 or 1.
        const double v = (static_cast<double>(y - rect.top) + 0.5) / height;
        Pixel_Argb_8u* row = page.row(y);
        for (long x = area.left; x < area.right; ++x) {
            const double u = (static_cast<double>(x - rect.left) + 0.5) / width;
            const Color_Rgb_32f c = function(u, v);
            row[x] = Pixel_Argb_8u::from_rgba(clamp_to_byte(c.red() * 255.0f + 0.5f),
                                              clamp_to_byte(c.green() * 255.0f + 0.5f),
                                              clamp_to_byte(c.blue() * 255.0f + 0.5f), 255);
        }
    }
}

void draw_slider(Gui_Layer page, Render_Context const&, Rectangle<long> rect, double value, bool vertical,
                 Rgba_Image knob) {
    // The value was copied when the draw was queued, so later changes to the caller's variable
    // don't move this knob.
    const Vector_2<long> k = slider_knob_position(rect, value, vertical, knob);
    blit_at(page, knob, k.x, k.y, 1.0f);
}

} // namespace qd::gui
