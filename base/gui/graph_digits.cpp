// The glyph strip of the graph's labels: digits, decimal point and minus
// sign in cells of 7 x 10 pixels, drawn as one-pixel strokes with softened
// corners so that they read at this size in black and in white alike.
#include <array>
#include <cstdint>
#include <string_view>

#include "base/gui/graph_grid.h"

namespace qd {

namespace {

constexpr std::int64_t strip_width = 100;
constexpr std::int64_t strip_height = 10;
constexpr std::int64_t cell_width = 7;

// One text row per pixel row, one character per pixel: ' ' none, '.' a
// trace, ':' a quarter, 'o' a half, '#' full coverage.
constexpr std::string_view glyph_rows[12][strip_height] = {
    {"       ", " o##o  ", "o.  .o ", "#    # ", "#    # ", "#    # ", "#    # ", "o.  .o ", " o##o  ", "       "},
    {"       ", "  o#   ", " o##   ", "   #   ", "   #   ", "   #   ", "   #   ", "   #   ", " ##### ", "       "},
    {"       ", " o##o  ", "o:  #. ", "    #. ", "   o:  ", "  o:   ", " o:    ", "o:     ", "###### ", "       "},
    {"       ", "o###o  ", "    o: ", "    o: ", " ###:  ", "    o: ", "    :# ", ".   o: ", "o###:  ", "       "},
    {"       ", "   o#  ", "  o:#  ", " o: #  ", "o:  #  ", "###### ", "    #  ", "    #  ", "    #  ", "       "},
    {"       ", "#####  ", "#      ", "#      ", "####o  ", "    :# ", "     # ", ".   :# ", "o###o  ", "       "},
    {"       ", "  o##. ", " o:    ", "o:     ", "#o##o  ", "#:  :# ", "#    # ", "o:  :o ", " o##o  ", "       "},
    {"       ", "###### ", "    .# ", "    #: ", "   o:  ", "   #   ", "  o:   ", "  #.   ", "  #    ", "       "},
    {"       ", " o##o  ", "#.  .# ", "o:  :o ", " o##o  ", "o:  :o ", "#    # ", "o:  :o ", " o##o  ", "       "},
    {"       ", " o##o  ", "o:  :o ", "#    # ", "o:  :# ", " o##o# ", "     o ", "    o: ", " ##o   ", "       "},
    {"       ", "       ", "       ", "       ", "       ", "       ", "       ", ":#:    ", ":#:    ", "       "},
    {"       ", "       ", "       ", "       ", "       ", " ####  ", "       ", "       ", "       ", "       "},
};

constexpr std::uint8_t coverage_of(char c) {
    switch (c) {
    case '#': return 255;
    case 'o': return 150;
    case ':': return 90;
    case '.': return 40;
    default: return 0;
    }
}

constexpr std::array<std::uint8_t, strip_width * strip_height> make_strip() {
    std::array<std::uint8_t, strip_width * strip_height> strip{};
    for (std::int64_t g = 0; g < 12; ++g)
        for (std::int64_t y = 0; y < strip_height; ++y)
            for (std::int64_t x = 0; x < cell_width; ++x)
                strip[static_cast<std::size_t>(y * strip_width + g * cell_width + x)] =
                    coverage_of(glyph_rows[g][y][static_cast<std::size_t>(x)]);
    return strip;
}

constexpr std::array<std::uint8_t, strip_width * strip_height> strip = make_strip();

} // namespace

const Fixed_Size_Numbers graph_digits{strip_width, strip_height, strip.data(), strip_width, cell_width};

} // namespace qd
