// Feeds arbitrary bytes to Ostrova's curve data reader, then puts the record
// read through everything that later uses it: its text (which holds only
// finite numbers and reads back to every point and setting), the links, the
// default test, the keyframe blend, and a render of a small frame (finite in
// float).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Ostrova/ostrova_data.h"
#include "Ostrova/ostrova_effect.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

template <class L>
void render(const qd::Ostrova_Data& data, std::int32_t show, float pre_blur) {
    static qd_test::Cpu_Render cpu;
    cpu.threads = 1;
    qd_test::Image<L> input(5, 3), output(5, 3);
    for (std::size_t i = 0; i < input.bytes.size(); ++i) input.bytes[i] = static_cast<unsigned char>(i * 37);
    if constexpr (std::is_same_v<typename qd::Pixel_Traits<typename L::core_type>::component_type, float>) {
        for (std::int64_t y = 0; y < 3; ++y)
            for (std::int64_t x = 0; x < 5; ++x)
                input(x, y) = L::core_type::from_rgba(0.1f * x, 0.3f * y, 0.5f, 1.0f);
    }
    qd::Effect_Ostrova<L, qd::Implementation_Cpu> effect;
    effect.input = input.view;
    effect.output = output.view;
    effect.data = data;
    effect.post_blur = std::fmin(std::fabs(data.change_factor[7]), 1e12f); // as the render holds it
    effect.pre_blur = pre_blur;
    effect.show = show;
    effect.base_channel = qd::ostrova_channel_from_index(qd::ostrova_resolved_base(data, 0));
    effect.run(cpu.context());
    cpu.table.reset();
    if constexpr (std::is_same_v<typename qd::Pixel_Traits<typename L::core_type>::component_type, float>) {
        for (std::int64_t y = 0; y < 3; ++y)
            for (std::int64_t x = 0; x < 5; ++x)
                for (int c = 0; c < 4; ++c) check(std::isfinite(output(x, y)[c]));
    }
}

// Six significant digits, as the text keeps a number.
bool close(float a, float b) { return a == b || std::fabs(a - b) <= 1e-5f * std::fmax(std::fabs(a), std::fabs(b)); }

int enabled_points(const qd::Curve& curve) {
    int n = 0;
    for (const qd::Curve::State& s : curve.states) n += s.enabled ? 1 : 0;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    qd::Ostrova_Data data;
    qd::ostrova_data_unflatten(data, text);

    // Written and read again, the text is a fixed point.
    const std::string written = qd::ostrova_data_flatten(data);
    qd::Ostrova_Data again;
    qd::ostrova_data_unflatten(again, written);
    check(qd::ostrova_data_flatten(again) == written);
    // Nothing read is lost on the way back.
    check(written.find("inf") == std::string::npos && written.find("nan") == std::string::npos);
    for (std::int32_t k = 0; k < qd::ostrova_curve_count; ++k) {
        check(enabled_points(again.curves[k]) == enabled_points(data.curves[k]));
        check(again.based_on[k] == data.based_on[k] && again.change_by[k] == data.change_by[k]);
        check(close(again.change_factor[k], data.change_factor[k]));
    }

    for (std::int32_t k = 0; k < qd::ostrova_curve_count; ++k) {
        const std::int32_t base = qd::ostrova_resolved_base(data, k);
        check(base >= 0 && base <= 6);
        const std::int32_t linked = qd::ostrova_linked_curve(data, k);
        check(linked >= 0 && linked < qd::ostrova_curve_count);
        qd::Ostrova_Data copy = data;
        (void)qd::ostrova_curve_is_default(copy, k);
    }
    qd::Ostrova_Data blended;
    qd::ostrova_data_defaults(blended);
    qd::ostrova_data_interpolate(data, again, blended, 0.5);
    (void)qd::ostrova_data_equal(blended, data);

    const std::int32_t show = static_cast<std::int32_t>(size % 4);
    render<qd::Layer_Argb_8u>(data, show, size % 3 == 0 ? 2.0f : 0.0f);
    if (size % 4 == 0) render<qd::Layer_Bgra_16u>(data, show, 0.0f); // its tables take long to build
    render<qd::Layer_Argb_32f>(data, show, 0.0f);
    return 0;
}
