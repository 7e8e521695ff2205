// The colour chart: the top half holds five horizontal ramps (grey, red,
// green, blue, and alpha over grey), the bottom half a hue wheel whose
// saturation grows outward and whose brightness falls to the left.
#include "host/tool/chart.h"

#include <algorithm>
#include <cmath>

namespace qdh::tool {

namespace {

// Computes each pixel from its position alone, as straight RGBA floats from 0 to 1. colour_chart
// picks a ramp band or a point of the wheel, and hsv_to_rgb turns the wheel's hue, saturation and
// value into colour. Hue is counted in turns and split into six sectors, f being the place within
// one; the remainder by 6 folds a hue of exactly 1 back onto 0.
void hsv_to_rgb(float h, float s, float v, float* rgb) {
    const float h6 = h * 6.0f;
    const float f = h6 - std::floor(h6);
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (static_cast<int>(std::floor(h6)) % 6) {
    case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
    case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
    case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
    default: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
    }
}

} // namespace

Picture colour_chart(std::int64_t width, std::int64_t height) {
    Picture picture(width, height);
    const std::int64_t ramp_rows = height / 2;
    // At least one row, because y is divided by it: a height of 8 gives 4 ramp rows, and 4 / 5
    // would be 0.
    const std::int64_t band = std::max<std::int64_t>(1, ramp_rows / 5);
    const double pi = std::acos(-1.0);
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            float* p = picture.at(x, y);
            const float ramp = width > 1 ? static_cast<float>(x) / static_cast<float>(width - 1) : 0.0f;
            p[3] = 1.0f;
            if (y < ramp_rows) {
                // Rows left over by the division join the last band. At height 486 there are 243
                // ramp rows and bands of 48, so rows 240 to 242 would otherwise get index 5.
                const std::int64_t which = std::min<std::int64_t>(y / band, 4);
                p[0] = p[1] = p[2] = 0.0f;
                if (which == 0 || which == 4) p[0] = p[1] = p[2] = ramp;
                if (which == 1) p[0] = ramp;
                if (which == 2) p[1] = ramp;
                if (which == 3) p[2] = ramp;
                if (which == 4) {
                    p[0] = p[1] = p[2] = 0.5f;
                    p[3] = ramp;
                }
                continue;
            }
            const double cx = width / 2.0, cy = ramp_rows + (height - ramp_rows) / 2.0;
            // The wheel fits the shorter side of its area: 640x480 gives centre (320, 360) and
            // radius 120. The lower bound of 1 keeps tiny pictures from dividing by zero.
            const double radius = std::max(1.0, std::min(width, height - ramp_rows) / 2.0);
            const double dx = (x + 0.5 - cx) / radius, dy = (y + 0.5 - cy) / radius;
            const double r = std::sqrt(dx * dx + dy * dy);
            const float value = 0.25f + 0.75f * ramp;
            if (r > 1.0) {
                p[0] = p[1] = p[2] = value * 0.5f;
                continue;
            }
            // Maps the angle from -pi .. pi to 0 .. 1, so red lies to the left and cyan, at 0.5,
            // to the right.
            const double hue = std::atan2(dy, dx) / (2 * pi) + 0.5;
            hsv_to_rgb(static_cast<float>(hue), static_cast<float>(r), value, p);
        }
    }
    return picture;
}

} // namespace qdh::tool
