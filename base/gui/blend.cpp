// Laying RGBA images onto the panel page.
#include "base/gui/blend.h"

namespace qd::gui {

void blit(Gui_Layer page, Rgba_Image image, float factor) {
    if (image.data == nullptr || page.data == nullptr) return;
    const Rectangle<long> area = clip_to_page(
        page, Rectangle<long>{static_cast<long>(image.origin_x), static_cast<long>(image.origin_x + image.width),
                              static_cast<long>(image.origin_y), static_cast<long>(image.origin_y + image.height)});
    for (long y = area.top; y < area.bottom; ++y) {
        // The clipped area starts at or after the image's origin, so subtracting that origin gives
        // row and column indices inside the image.
        const Pixel_Rgba_8u* source = image.row(y - image.origin_y);
        Pixel_Argb_8u* target = page.row(y);
        for (long x = area.left; x < area.right; ++x) {
            const Pixel_Rgba_8u& s = source[x - image.origin_x];
            // An image alpha of 200 with factor 0.5 gives 100; a product above 255 is held at 255,
            // and a negative one gives 0 and leaves the pixel alone.
            const std::uint8_t alpha = clamp_to_byte(static_cast<float>(s.alpha()) * factor);
            if (alpha != 0) blend(target[x], s.red(), s.green(), s.blue(), alpha);
        }
    }
}

} // namespace qd::gui
