// The one blend rule of all panel drawing, the panel's image and mask types
// and the blit that lays an RGBA image onto the page.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/after_effects/gui_event.h"
#include "kernels/layer.h"
#include "kernels/pixel.h"

namespace qd::gui {

// Images the panel passes to its widgets: bytes R, G, B, A.
using Rgba_Image = Layer<Pixel_Rgba_8u>;
// One coverage byte per pixel.
using Mask = Layer<unsigned char>;
// An 8-bit colour, bytes A, R, G, B like the page's pixels.
using Colour = Pixel_Argb_8u;

inline constexpr Colour argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Colour::from_rgba(r, g, b, a);
}

// trunc(clamp(v, 0, 255)); a value that is not a number gives 0.
inline std::uint8_t clamp_to_byte(float v) {
    return static_cast<std::uint8_t>(std::max(0.0f, std::min(v, 255.0f)));
}

// Blends the source colour (r, g, b) with the 8-bit alpha over the page
// pixel, in single precision: alpha 255 replaces the colour and makes the
// pixel opaque, alpha 0 leaves it as it was; the pixel's alpha only grows.
inline void blend(Pixel_Argb_8u& pixel, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha) {
    const float a = static_cast<float>(alpha) / 255.0f;
    const float rest = 1.0f - a;
    pixel.red() = clamp_to_byte(a * static_cast<float>(r) + rest * static_cast<float>(pixel.red()) + 0.5f);
    pixel.green() = clamp_to_byte(a * static_cast<float>(g) + rest * static_cast<float>(pixel.green()) + 0.5f);
    pixel.blue() = clamp_to_byte(a * static_cast<float>(b) + rest * static_cast<float>(pixel.blue()) + 0.5f);
    pixel.alpha() = clamp_to_byte(rest * static_cast<float>(pixel.alpha()) + static_cast<float>(alpha) + 0.5f);
}

inline void blend(Pixel_Argb_8u& pixel, Colour colour, std::uint8_t alpha) {
    blend(pixel, colour.red(), colour.green(), colour.blue(), alpha);
}

// The part of a rectangle (left, right, top, bottom; right and bottom
// excluded) that lies on the page; empty when right <= left or bottom <= top.
inline Rectangle<long> clip_to_page(const Gui_Layer& page, Rectangle<long> r) {
    return Rectangle<long>{std::max(r.left, 0L), std::min(r.right, static_cast<long>(page.width)),
                           std::max(r.top, 0L), std::min(r.bottom, static_cast<long>(page.height))};
}

// Lays the image with its top-left pixel at its own origin onto the page:
// each pixel is blended with alpha trunc(image alpha x factor). Only where
// image and page overlap is visited; an image without pixels draws nothing.
void blit(Gui_Layer page, Rgba_Image image, float factor);

} // namespace qd::gui
