// Speed of Kelvaro's render on a 3840x2160 frame in each host pixel format,
// against a memcpy of the same frame: the effect (default tests, inversion,
// points, tables and the kernel) with the rgb curve alone, all eight curves
// and all eight with "invert all", and a whole render through EntryPointFunc
// on the simulated host. Every figure is the frame's bytes per second, so the
// ratios compare times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Kelvaro/kelvaro_data.h"
#include "Kelvaro/kelvaro_effect.h"
#include "bench/bench_frames.h"
#include "bench/effect_bench.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/build_paths.h"

namespace {

using qd_bench::memcpy_frame;

enum Setup : std::int64_t { all_default = 0, rgb_only, all_eight, invert_all };

qd::Kelvaro_Data data_for(std::int64_t setup) {
    qd::curve_neutral_slope = 1.0f;
    qd::Kelvaro_Data data;
    qd::kelvaro_data_defaults(data);
    if (setup == all_default) return data;
    data.curves[qd::Kelvaro_Channel_Rgb] = qd_test::make_curve({{0.0f, 0.0f, 1}, {0.4f, 0.5f, 1}, {1.0f, 1.0f, 1}});
    if (setup == rgb_only) return data;
    data.curves[0] = qd_test::make_curve({{0.0f, 0.05f, 1}, {0.5f, 0.6f, 1}, {1.0f, 0.95f, 1}});
    data.curves[1] = qd_test::make_curve({{0.0f, 0.0f, 1}, {0.5f, 0.7f, 1}, {1.0f, 0.9f, 1}});
    data.curves[2] = qd_test::make_curve({{0.0f, 0.1f, 1}, {0.5f, 0.55f, 1}, {1.0f, 1.1f, 1}});
    data.curves[4] = qd_test::make_curve({{0.0f, 0.1f, 0}, {1.0f, 0.9f, 0}});
    data.curves[5] = qd_test::make_curve({{0.0f, 0.0f, 1}, {0.6f, 0.5f, 1}, {1.0f, 1.0f, 1}});
    data.curves[6] = qd_test::make_curve({{0.0f, 0.05f, 1}, {0.5f, 0.45f, 1}, {1.0f, 1.0f, 1}});
    data.curves[7] = qd_test::make_curve({{0.0f, 0.0f, 0}, {1.0f, 0.8f, 0}});
    return data;
}

// Arguments: the set-up, worker threads (0 = all).
template <class L>
void kelvaro_effect(benchmark::State& state) {
    using Effect = qd::Effect_Kelvaro<L, qd::Implementation_Cpu>;
    qd_bench::effect_render<L, Effect>(state, [](Effect& effect, std::int64_t setup) {
        effect.invert_all = setup == invert_all;
        return data_for(setup);
    });
}

void effect_arguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t setup : {all_default, rgb_only, all_eight, invert_all}) b->Args({setup, 0});
    b->Args({rgb_only, 1});
    b->Args({all_eight, 1});
    qd_bench::effect_argument_names(b);
}

void host_render(benchmark::State& state) {
    qd_bench::host_render(state, "kelvaro_ae", qd_build::kelvaro_plugin, 2, qd::kelvaro_data_flatten(data_for(all_eight)));
}

} // namespace

#define QD_FORMAT_BENCHMARKS(L) QD_EFFECT_FORMAT_BENCHMARKS(kelvaro_effect, effect_arguments, L)
QD_BENCH_EACH_FORMAT(QD_FORMAT_BENCHMARKS)

BENCHMARK(host_render)->Apply(qd_bench::host_render_arguments);
