// The checks both plug-ins' curve-data fuzz targets make: whatever the text
// says, the record read goes through everything that later uses it: its text
// (which holds only finite numbers and reads back to the same curves, float
// for float), the default
// test, the keyframe blend, and renders of a small frame. Every table read
// stays inside its table (the sanitizers watch); finite curves give finite
// float pixels. What differs between the plug-ins is in their traits
// (ostrova_data_text_fuzz.cpp, kelvaro_data_text.h); Kelvaro's round trip has
// a target of its own beside the one that makes every check.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "fuzz/gui_data_text_check.h"
#include "fuzz/same_floats.h"
#include "tests/kernels/render_context_fixture.h"

namespace qd::fuzz {

// What a small render checks beyond finite float pixels, and its input.
struct Frame_Checks {
    bool translucent_diagonal; // the float input's alpha is 0.4 where x == y
    bool integer_range;        // integer pixels stay at most the format's maximum
};

// Renders a 5 by 3 frame of layout L through Traits' effect, which set_up
// configures beyond its data, and checks the pixels as Traits::frame_checks
// says.
template <class Traits, class L, class Set_Up>
void render_small_frame(const typename Traits::Data& data, const Set_Up& set_up) {
    constexpr Frame_Checks checks = Traits::frame_checks;
    static qd_test::Cpu_Render cpu;
    cpu.threads = 1;
    using T = typename Pixel_Traits<typename L::core_type>::component_type;
    qd_test::Image<L> input(5, 3), output(5, 3);
    for (std::size_t i = 0; i < input.bytes.size(); ++i) input.bytes[i] = static_cast<unsigned char>(i * 37);
    if constexpr (std::is_same_v<T, float>) {
        for (std::int64_t y = 0; y < 3; ++y)
            for (std::int64_t x = 0; x < 5; ++x)
                input(x, y) = L::core_type::from_rgba(0.1f * x, 0.3f * y, 0.5f,
                                                      checks.translucent_diagonal && x == y ? 0.4f : 1.0f);
    }
    typename Traits::template Effect<L> effect;
    effect.input = input.view;
    effect.output = output.view;
    effect.data = data;
    set_up(effect);
    effect.run(cpu.context());
    cpu.table.reset();
    if constexpr (!std::is_same_v<T, float>) {
        if constexpr (checks.integer_range) {
            for (std::int64_t y = 0; y < 3; ++y)
                for (std::int64_t x = 0; x < 5; ++x)
                    for (int c = 0; c < 4; ++c)
                        check(output(x, y)[c] <= Pixel_Traits<typename L::core_type>::max_value);
        }
    } else {
        for (std::int64_t y = 0; y < 3; ++y)
            for (std::int64_t x = 0; x < 5; ++x)
                for (int c = 0; c < 4; ++c) check(std::isfinite(output(x, y)[c]));
    }
}

// Traits gives the record type (read, written, blended and compared through
// its Custom_Data_Routines), its effect and frame checks, the checks of what
// the plug-in keeps beside the curves (check_read_back, check_links) and the
// renders to make (render, which calls render_small_frame).
//
// The round trip alone: the bytes read into `data` as its text, written and
// read again into `again`, and nothing read lost or changed on the way back.
template <class Traits>
void check_round_trip(const std::uint8_t* bytes, std::size_t size, typename Traits::Data& data,
                      typename Traits::Data& again) {
    using Data = typename Traits::Data;
    constexpr std::int32_t curve_count = std::extent_v<decltype(Data::curves)>;
    read_and_read_back(bytes, size, data, again, [](const Data&) {});
    for (std::int32_t k = 0; k < curve_count; ++k) {
        check(same_curve(again.curves[k], data.curves[k]));
        Traits::check_read_back(data, again, k);
    }
}

// Every check: the round trip, the links and the default test, the blend,
// then the renders.
template <class Traits>
int check_data_text(const std::uint8_t* bytes, std::size_t size) {
    using Data = typename Traits::Data;
    using Routines = Custom_Data_Routines<Data>;
    constexpr std::int32_t curve_count = std::extent_v<decltype(Data::curves)>;
    Data data, again;
    check_round_trip<Traits>(bytes, size, data, again);

    for (std::int32_t k = 0; k < curve_count; ++k) Traits::check_links(data, again, k);
    Data blended;
    Routines::set_default(blended);
    Routines::interpolate(data, again, blended, 0.5);
    (void)Routines::compare(blended, data);

    Traits::render(data, size);
    return 0;
}

} // namespace qd::fuzz
