// Feeds arbitrary bytes to Ostrova's curve data reader (the checks are in
// data_text_check.h), with its settings and links: every setting reads back,
// and every link resolves inside its range.
#include "Ostrova/ostrova_data.h"
#include "Ostrova/ostrova_effect.h"
#include "fuzz/data_text_check.h"

namespace {

// Hooks for check_data_text, which calls check_read_back for each curve, then check_links for
// each, and render last, so render works on links already checked.
struct Ostrova_Text {
    using Data = qd::Ostrova_Data;
    template <class L>
    using Effect = qd::Effect_Ostrova<L, qd::Implementation_Cpu>;
    // The float input stays opaque on the diagonal too, and integer pixels are not held to the
    // format's maximum; float pixels must still be finite.
    static constexpr qd::fuzz::Frame_Checks frame_checks{false, false};

    static void check_read_back(const Data& data, const Data& again, std::int32_t k) {
        qd::fuzz::check(again.based_on[k] == data.based_on[k] && again.change_by[k] == data.change_by[k]);
        // Compared by bits, so 0 coming back as -0 fails.
        qd::fuzz::check(qd::fuzz::same_float(again.change_factor[k], data.change_factor[k]));
    }
    static void check_links(const Data& data, const Data&, std::int32_t k) {
        const std::int32_t base = qd::ostrova_resolved_base(data, k);
        qd::fuzz::check(base >= 0 && base <= 6);
        const std::int32_t linked = qd::ostrova_linked_curve(data, k);
        qd::fuzz::check(linked >= 0 && linked < qd::ostrova_curve_count);
        Data copy = data;
        (void)qd::ostrova_curve_is_default(copy, k);
    }

    static void render(const Data& data, std::size_t size) {
        // The text's length picks the variant, so an input replays alike: 6 bytes give show 2, a
        // pre-blur of 2 and no 16-bit render. That one needs a multiple of 4, so it only sees show
        // 0.
        const std::int32_t show = static_cast<std::int32_t>(size % 4);
        const auto blurred = [&data, show](float pre_blur) {
            return [&data, show, pre_blur](auto& effect) {
                // The sign is dropped before the cap: -3 gives 3, -1e20 gives 1e12.
                effect.post_blur = std::fmin(std::fabs(data.change_factor[7]), 1e12f); // as the render holds it
                effect.pre_blur = pre_blur;
                effect.show = show;
                effect.base_channel = qd::ostrova_channel_from_index(qd::ostrova_resolved_base(data, 0));
            };
        };
        using qd::fuzz::render_small_frame;
        render_small_frame<Ostrova_Text, qd::Layer_Argb_8u>(data, blurred(size % 3 == 0 ? 2.0f : 0.0f));
        // Its tables take long to build.
        if (size % 4 == 0) render_small_frame<Ostrova_Text, qd::Layer_Bgra_16u>(data, blurred(0.0f));
        render_small_frame<Ostrova_Text, qd::Layer_Argb_32f>(data, blurred(0.0f));
    }
};

} // namespace

// Kelvaro's targets set curve_neutral_slope to 1; this one leaves it at its initial 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return qd::fuzz::check_data_text<Ostrova_Text>(bytes, size);
}
