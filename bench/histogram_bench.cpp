// Speed of the histogram kernels on a 3840x2160 frame in each host pixel
// format, against a memcpy of the same frame. Every figure is the frame's
// bytes per second, so the ratios compare times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "gui/common/histogram_kernels.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

constexpr std::int64_t frame_width = 3840;
constexpr std::int64_t frame_height = 2160;
constexpr std::int64_t row_padding = 64;
constexpr std::int64_t bins = 2560;

template <class L>
std::int64_t frame_bytes() {
    return frame_width * frame_height * L::pixel_size;
}

// Random components over the format's range, as a photograph's are spread
// over most of the bins.
template <class L>
qd_test::Image<L> frame(unsigned seed) {
    qd_test::Image<L> image(frame_width, frame_height, row_padding);
    std::mt19937 random(seed);
    using T = typename qd::Pixel_Traits<typename L::core_type>::component_type;
    constexpr float top = qd::Pixel_Traits<typename L::core_type>::max_value;
    for (std::int64_t y = 0; y < frame_height; ++y)
        for (std::int64_t x = 0; x < frame_width; ++x)
            for (int c = 0; c < 4; ++c) {
                if constexpr (std::is_same_v<T, float>)
                    image(x, y)[c] = static_cast<float>(random() % 4096) / 4095.0f;
                else
                    image(x, y)[c] = static_cast<T>(random() % (static_cast<unsigned>(top) + 1));
            }
    return image;
}

template <class L>
void memcpy_frame(benchmark::State& state) {
    auto source = frame<L>(1);
    qd_test::Image<L> destination(frame_width, frame_height, row_padding);
    for (auto _ : state) {
        std::memcpy(destination.bytes.data(), source.bytes.data(), source.bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes<L>());
}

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

QD_FORMAT_BENCHMARKS(qd::Layer_Argb_8u)
QD_FORMAT_BENCHMARKS(qd::Layer_Bgra_8u)
QD_FORMAT_BENCHMARKS(qd::Layer_Argb_16u)
QD_FORMAT_BENCHMARKS(qd::Layer_Bgra_16u)
QD_FORMAT_BENCHMARKS(qd::Layer_Argb_32f)
QD_FORMAT_BENCHMARKS(qd::Layer_Bgra_32f)

BENCHMARK_MAIN();
