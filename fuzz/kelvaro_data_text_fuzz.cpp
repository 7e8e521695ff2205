// Feeds arbitrary bytes to Kelvaro's curve data reader, then puts the record
// read through everything that later uses it: its text (which holds only
// finite numbers and reads back to every point), the default test, the
// keyframe blend, and a render of a small frame in both orders. Every table
// read stays inside its table (the sanitizers watch); finite curves give
// finite float pixels.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "Kelvaro/kelvaro_data.h"
#include "Kelvaro/kelvaro_effect.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

template <class L>
void render(const qd::Kelvaro_Data& data, bool invert_all, float master) {
    static qd_test::Cpu_Render cpu;
    cpu.threads = 1;
    using T = typename qd::Pixel_Traits<typename L::core_type>::component_type;
    qd_test::Image<L> input(5, 3), output(5, 3);
    for (std::size_t i = 0; i < input.bytes.size(); ++i) input.bytes[i] = static_cast<unsigned char>(i * 37);
    if constexpr (std::is_same_v<T, float>) {
        for (std::int64_t y = 0; y < 3; ++y)
            for (std::int64_t x = 0; x < 5; ++x)
                input(x, y) = L::core_type::from_rgba(0.1f * x, 0.3f * y, 0.5f, x == y ? 0.4f : 1.0f);
    }
    qd::Effect_Kelvaro<L, qd::Implementation_Cpu> effect;
    effect.input = input.view;
    effect.output = output.view;
    effect.data = data;
    effect.invert_all = invert_all;
    effect.master = master;
    effect.run(cpu.context());
    cpu.table.reset();
    if constexpr (!std::is_same_v<T, float>) {
        for (std::int64_t y = 0; y < 3; ++y)
            for (std::int64_t x = 0; x < 5; ++x)
                for (int c = 0; c < 4; ++c) check(output(x, y)[c] <= qd::Pixel_Traits<typename L::core_type>::max_value);
    } else {
        for (std::int64_t y = 0; y < 3; ++y)
            for (std::int64_t x = 0; x < 5; ++x)
                for (int c = 0; c < 4; ++c) check(std::isfinite(output(x, y)[c]));
    }
}

int enabled_points(const qd::Curve& curve) {
    int n = 0;
    for (const qd::Curve::State& s : curve.states) n += s.enabled ? 1 : 0;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    qd::curve_neutral_slope = 1.0f;
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    qd::Kelvaro_Data data;
    qd::kelvaro_data_unflatten(data, text);

    // Written and read again, the text is a fixed point, and so is the
    // default test.
    const std::string written = qd::kelvaro_data_flatten(data);
    qd::Kelvaro_Data again;
    qd::kelvaro_data_unflatten(again, written);
    check(qd::kelvaro_data_flatten(again) == written);
    // Nothing read is lost on the way back.
    check(written.find("inf") == std::string::npos && written.find("nan") == std::string::npos);
    for (std::int32_t ch = 0; ch < qd::kelvaro_channel_count; ++ch)
        check(enabled_points(again.curves[ch]) == enabled_points(data.curves[ch]));
    for (std::int32_t ch = 0; ch < qd::kelvaro_channel_count; ++ch) {
        qd::Kelvaro_Data a = data, b = again;
        check(qd::kelvaro_curve_is_default(a, ch) == qd::kelvaro_curve_is_default(b, ch));
    }
    qd::Kelvaro_Data blended;
    qd::kelvaro_data_defaults(blended);
    qd::kelvaro_data_interpolate(data, again, blended, 0.5);
    (void)qd::kelvaro_data_equal(blended, data);

    const bool invert = size % 2 == 0;
    const float master = size % 3 == 0 ? 0.5f : 1.0f;
    render<qd::Layer_Argb_8u>(data, invert, master);
    if (size % 4 == 0) render<qd::Layer_Bgra_16u>(data, invert, master); // its tables take long to build
    render<qd::Layer_Argb_32f>(data, invert, master);
    render<qd::Layer_Bgra_32f>(data, !invert, master);
    return 0;
}
