// Speed of Ostrova's render on a 3840x2160 frame in each host pixel format,
// against a memcpy of the same frame: every curve at its default, one active
// curve, all eight, pre blur 6, the post blur, and a whole render through
// EntryPointFunc on the simulated host. Every figure is the frame's bytes per
// second, so the ratios compare times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Ostrova/ostrova_data.h"
#include "Ostrova/ostrova_effect.h"
#include "bench/bench_frames.h"
#include "bench/effect_bench.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/build_paths.h"

namespace {

using qd_bench::memcpy_frame;

// one_curve is red based on red (each component's result depends on itself
// alone); brightness_curve is the general road, a brightness curve based on
// brightness, and saturation_curve and hue_curve the same for saturation on
// saturation and hue on hue.
enum Setup : std::int64_t {
    all_default = 0,
    one_curve,
    all_eight,
    pre_blur_6,
    post_blur,
    whole_pipeline,
    brightness_curve,
    saturation_curve,
    hue_curve,
};

qd::Ostrova_Data data_for(std::int64_t setup) {
    qd::Ostrova_Data data;
    qd::ostrova_data_defaults(data);
    const qd::Curve bend = qd_test::make_curve({{0.0f, 0.1f, 1}, {0.5f, -0.2f, 1}, {1.0f, 0.15f, 1}});
    switch (setup) {
    case one_curve:
    case pre_blur_6:
        data.curves[qd::Ostrova_Curve_Red] = bend;
        data.based_on[qd::Ostrova_Curve_Red] = 3;
        break;
    case brightness_curve:
        data.curves[qd::Ostrova_Curve_Brightness] = bend;
        break;
    case saturation_curve:
        data.curves[qd::Ostrova_Curve_Saturation] = bend;
        data.based_on[qd::Ostrova_Curve_Saturation] = 1;
        break;
    case hue_curve:
        data.curves[qd::Ostrova_Curve_Hue] = bend;
        data.based_on[qd::Ostrova_Curve_Hue] = 2;
        break;
    case all_eight:
        for (int k = 0; k < 8; ++k) {
            data.curves[k] = bend;
            data.based_on[k] = k < 7 ? k : 0;
        }
        data.change_factor[7] = 6.0f;
        break;
    case post_blur:
    case whole_pipeline:
        data.curves[qd::Ostrova_Curve_Red] = bend;
        data.based_on[qd::Ostrova_Curve_Red] = 3;
        data.curves[qd::Ostrova_Curve_Post_Blur] = qd_test::make_curve({{0.0f, 0.0f, 1}, {1.0f, 1.0f, 1}});
        data.change_factor[7] = 6.0f;
        break;
    default: break;
    }
    return data;
}

// Arguments: the set-up, worker threads (0 = all).
template <class L>
void ostrova_effect(benchmark::State& state) {
    using Effect = qd::Effect_Ostrova<L, qd::Implementation_Cpu>;
    qd_bench::effect_render<L, Effect>(state, [](Effect& effect, std::int64_t setup) {
        const qd::Ostrova_Data data = data_for(setup);
        effect.pre_blur = setup == pre_blur_6 || setup == whole_pipeline ? 6.0f : 0.0f;
        effect.post_blur = setup == post_blur || setup == whole_pipeline || setup == all_eight ? 6.0f : 0.0f;
        return data;
    });
}

void effect_arguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t setup : {all_default, one_curve, brightness_curve, saturation_curve, hue_curve, all_eight,
                               pre_blur_6, post_blur, whole_pipeline})
        b->Args({setup, 0});
    for (std::int64_t setup : {one_curve, brightness_curve, saturation_curve, hue_curve, all_eight, post_blur,
                               whole_pipeline})
        b->Args({setup, 1});
    qd_bench::effect_argument_names(b);
}

void host_render(benchmark::State& state) {
    qd_bench::host_render(state, "ostrova_ae", qd_build::ostrova_plugin, 5, qd::ostrova_data_flatten(data_for(one_curve)));
}

} // namespace

#define QD_FORMAT_BENCHMARKS(L) QD_EFFECT_FORMAT_BENCHMARKS(ostrova_effect, effect_arguments, L)
QD_BENCH_EACH_FORMAT(QD_FORMAT_BENCHMARKS)

BENCHMARK(host_render)->Apply(qd_bench::host_render_arguments);
