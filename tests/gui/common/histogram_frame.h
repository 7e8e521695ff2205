// A frame for the panels' histograms: 64 x 40 pixels of one 8-bit ARGB
// colour, as the host's frames reach a panel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/after_effects/gui_event.h"
#include "base/after_effects/layer_typeless.h"
#include "kernels/pixel.h"

namespace curves_test {

struct Frame {
    explicit Frame(std::uint8_t r, std::uint8_t g, std::uint8_t b) : pixels(64 * 40) {
        for (auto& p : pixels) p = qd::Pixel_Argb_8u::from_rgba(r, g, b, 255);
        view.width = 64;
        view.height = 40;
        view.data = pixels.data();
        view.row_bytes = 64 * 4;
        view.pixel_format = qd::Pixel_Format{qd::Pixel_Format::kind_four_channels, 8, {1, 2, 3, 0}};
    }
    // The frame as both the panel's input and its output.
    qd::Gui_Sequence_Access access() {
        qd::Gui_Sequence_Access a;
        a.input_frame = [this] { return std::make_shared<qd::Layer_Typeless>(view); };
        a.output_frame = [this] { return std::make_shared<qd::Layer_Typeless>(view); };
        return a;
    }
    std::vector<qd::Pixel_Argb_8u> pixels;
    qd::Layer_Typeless view;
};

} // namespace curves_test
