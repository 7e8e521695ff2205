// Speed of the histogram kernels on a 3840x2160 frame in each host pixel
// format, against a memcpy of the same frame. Every figure is the frame's
// bytes per second, so the ratios compare times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_frames.h"
#include "gui/common/histogram_kernels.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

using qd_bench::frame;
using qd_bench::frame_bytes;
using qd_bench::memcpy_frame;

constexpr std::int64_t bins = 2560;

// Arguments: channel_value selector, worker threads (0 = all).
template <class L>
void curves_histogram(benchmark::State& state) {
    auto source = frame<L>(2);
    qd_test::Cpu_Render render;
    render.threads = static_cast<long>(state.range(1));
    std::vector<std::uint32_t> counts(bins);
    for (auto _ : state) {
        qd::run_curves_histogram(source.view, render.context(), static_cast<std::int32_t>(state.range(0)), bins,
                                 counts.data(), 0.0f, 1.0f);
        benchmark::DoNotOptimize(counts.data());
        render.table.reset();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes<L>());
}

// Argument: worker threads (0 = all).
template <class L>
void curves_histogram_rgb(benchmark::State& state) {
    auto source = frame<L>(3);
    qd_test::Cpu_Render render;
    render.threads = static_cast<long>(state.range(0));
    std::vector<std::uint32_t> red(bins), green(bins), blue(bins);
    for (auto _ : state) {
        qd::run_curves_histogram_rgb(source.view, render.context(), bins, red.data(), green.data(), blue.data(),
                                     0.0f, 1.0f);
        benchmark::DoNotOptimize(red.data());
        render.table.reset();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes<L>());
}

void channel_arguments(benchmark::internal::Benchmark* b) {
    // brightness, saturation, hue, red; all workers, then red on one.
    for (std::int64_t channel : {0, 1, 2, 4}) b->Args({channel, 0});
    b->Args({4, 1})->Args({1, 1})->Args({2, 1});
    b->ArgNames({"channel", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void rgb_arguments(benchmark::internal::Benchmark* b) {
    b->Args({0})->Args({4})->Args({1})->ArgNames({"threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

#define QD_FORMAT_BENCHMARKS(L)                                                            \
    BENCHMARK_TEMPLATE(memcpy_frame, L)->Unit(benchmark::kMillisecond)->UseRealTime();    \
    BENCHMARK_TEMPLATE(curves_histogram, L)->Apply(channel_arguments);                    \
    BENCHMARK_TEMPLATE(curves_histogram_rgb, L)->Apply(rgb_arguments);

QD_BENCH_EACH_FORMAT(QD_FORMAT_BENCHMARKS)
