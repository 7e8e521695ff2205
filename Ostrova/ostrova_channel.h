// The channel selector of a curve's "based on" channel: the numbering of the
// channel values, and the conversion from the "based on" items (and the first
// seven curves), which the render, the parameter handling and the histogram
// share.
#pragma once

#include <cstdint>

#include "util/assert.h"

namespace qd {

// The selectors of channel_value; the rgb mean (3) is never produced here.
enum Ostrova_Channel : std::int32_t {
    Ostrova_Channel_Brightness = 0,
    Ostrova_Channel_Saturation = 1,
    Ostrova_Channel_Hue = 2,
    Ostrova_Channel_Rgb = 3,
    Ostrova_Channel_Red = 4,
    Ostrova_Channel_Green = 5,
    Ostrova_Channel_Blue = 6,
    Ostrova_Channel_Alpha = 7,
};

// Index 0..6 (brightness, saturation, hue, red, green, blue, alpha) to its
// selector; any other index fails the check.
inline Ostrova_Channel ostrova_channel_from_index(int index) {
    switch (index) {
    case 0: return Ostrova_Channel_Brightness;
    case 1: return Ostrova_Channel_Saturation;
    case 2: return Ostrova_Channel_Hue;
    case 3: return Ostrova_Channel_Red;
    case 4: return Ostrova_Channel_Green;
    case 5: return Ostrova_Channel_Blue;
    case 6: return Ostrova_Channel_Alpha;
    default: throw_assert("channel == Ostrova_Channel_Alpha", "ASSERT()", "gui/ostrova_parameter", 43);
    }
}

} // namespace qd
