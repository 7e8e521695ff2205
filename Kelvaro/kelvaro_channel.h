// The channel selector of a Kelvaro curve: the conversion from the "channel"
// items to the numbering of the channel values, which the parameter handling
// and the panel's histogram share.
#pragma once

#include <cstdint>

#include "Kelvaro/kelvaro_data.h"
#include "util/assert.h"

namespace qd {

// A Kelvaro_Channel (0..7) to the selector of channel_value: rgb, the mean of
// red, green and blue, reads as brightness does. Any other value fails the
// check.
inline std::uint32_t kelvaro_channel_from_index(int channel) {
    switch (channel) {
    case Kelvaro_Channel_Brightness: return 0;
    case Kelvaro_Channel_Saturation: return 1;
    case Kelvaro_Channel_Hue: return 2;
    case Kelvaro_Channel_Rgb: return 0;
    case Kelvaro_Channel_Red: return 4;
    case Kelvaro_Channel_Green: return 5;
    case Kelvaro_Channel_Blue: return 6;
    case Kelvaro_Channel_Alpha: return 7;
    default: throw_assert("channel == Kelvaro_Channel_Alpha", "ASSERT()", "gui/kelvaro_parameter", 45);
    }
}

} // namespace qd
