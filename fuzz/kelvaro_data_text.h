// What Kelvaro's two curve-data fuzz targets tell the shared body
// (data_text_check.h): the default test answers alike for the record and its
// read-back, and the renders go in both orders over a translucent diagonal.
#pragma once

#include "Kelvaro/kelvaro_data.h"
#include "Kelvaro/kelvaro_effect.h"
#include "fuzz/data_text_check.h"

namespace qd::fuzz {

struct Kelvaro_Text {
    using Data = qd::Kelvaro_Data;
    template <class L>
    using Effect = qd::Effect_Kelvaro<L, qd::Implementation_Cpu>;
    static constexpr qd::fuzz::Frame_Checks frame_checks{true, true};

    static void check_read_back(const Data&, const Data&, std::int32_t) {}
    static void check_links(const Data& data, const Data& again, std::int32_t ch) {
        Data a = data, b = again;
        qd::fuzz::check(qd::kelvaro_curve_is_default(a, ch) == qd::kelvaro_curve_is_default(b, ch));
    }

    static void render(const Data& data, std::size_t size) {
        const bool invert = size % 2 == 0;
        const float master = size % 3 == 0 ? 0.5f : 1.0f;
        const auto inverting = [master](bool invert_all) {
            return [=](auto& effect) {
                effect.invert_all = invert_all;
                effect.master = master;
            };
        };
        using qd::fuzz::render_small_frame;
        render_small_frame<Kelvaro_Text, qd::Layer_Argb_8u>(data, inverting(invert));
        // Its tables take long to build.
        if (size % 4 == 0) render_small_frame<Kelvaro_Text, qd::Layer_Bgra_16u>(data, inverting(invert));
        render_small_frame<Kelvaro_Text, qd::Layer_Argb_32f>(data, inverting(invert));
        render_small_frame<Kelvaro_Text, qd::Layer_Bgra_32f>(data, inverting(!invert));
    }
};

} // namespace qd::fuzz
