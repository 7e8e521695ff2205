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
#include "tests/gui/common/curve_builders.h"

namespace {

using qd_bench::frame;
using qd_bench::frame_bytes;
using qd_bench::frame_height;
using qd_bench::frame_width;
using qd_bench::keep_freed_memory;
using qd_bench::memcpy_frame;
using qd_bench::row_padding;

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
    keep_freed_memory();
    const std::int64_t setup = state.range(0);
    auto input = frame<L>(2);
    qd_test::Image<L> output(frame_width, frame_height, row_padding);
    qd_test::Cpu_Render render;
    render.threads = static_cast<long>(state.range(1));
    render.fill_blocks = false;
    qd::Effect_Kelvaro<L, qd::Implementation_Cpu> effect;
    effect.input = input.view;
    effect.output = output.view;
    effect.invert_all = setup == invert_all;
    const qd::Kelvaro_Data data = data_for(setup);
    for (auto _ : state) {
        effect.data = data;
        effect.run(render.context());
        benchmark::ClobberMemory();
        render.table.reset();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes<L>());
}

void effect_arguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t setup : {all_default, rgb_only, all_eight, invert_all}) b->Args({setup, 0});
    b->Args({rgb_only, 1});
    b->Args({all_eight, 1});
    b->ArgNames({"setup", "threads"});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void host_render(benchmark::State& state) {
    qd_bench::host_render(state, "kelvaro_ae", QD_KELVARO_PLUGIN, 2, qd::kelvaro_data_flatten(data_for(all_eight)));
}

} // namespace

#define QD_FORMAT_BENCHMARKS(L)                                                              \
    BENCHMARK_TEMPLATE(memcpy_frame, L)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_TEMPLATE(kelvaro_effect, L)->Apply(effect_arguments);

QD_FORMAT_BENCHMARKS(qd::Layer_Argb_8u)
QD_FORMAT_BENCHMARKS(qd::Layer_Bgra_8u)
QD_FORMAT_BENCHMARKS(qd::Layer_Argb_16u)
QD_FORMAT_BENCHMARKS(qd::Layer_Bgra_16u)
QD_FORMAT_BENCHMARKS(qd::Layer_Argb_32f)
QD_FORMAT_BENCHMARKS(qd::Layer_Bgra_32f)

BENCHMARK(host_render)->Apply(qd_bench::host_render_arguments);

BENCHMARK_MAIN();
