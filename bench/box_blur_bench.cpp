// Speed of the box blur and the post-blur mixer on a 3840x2160 frame in each
// host pixel format and on a float plane, against a memcpy of the same frame.
// Every figure is the frame's bytes per second, so the ratios compare times.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "kernels/box_blur.h"
#include "kernels/post_blur_mixin.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

constexpr std::int64_t frame_width = 3840;
constexpr std::int64_t frame_height = 2160;
// A host pads rows; keep the bench's rows longer than their pixels too.
constexpr std::int64_t row_padding = 64;

template <class L>
std::int64_t frame_bytes() {
    return frame_width * frame_height * L::pixel_size;
}

template <class L>
qd_test::Image<L> frame(unsigned seed) {
    qd_test::Image<L> image(frame_width, frame_height, row_padding);
    std::mt19937 random(seed);
    auto* bytes = image.bytes.data();
    using T = typename qd::Pixel_Traits<typename L::core_type>::component_type;
    const std::size_t count = image.bytes.size() / sizeof(T);
    for (std::size_t i = 0; i < count; ++i) {
        T v;
        if constexpr (std::is_same_v<T, float>)
            v = static_cast<float>(random() % 1024) / 1023.0f;
        else
            v = static_cast<T>(random() % (static_cast<unsigned>(qd::Pixel_Traits<typename L::core_type>::max_value) + 1));
        std::memcpy(bytes + i * sizeof(T), &v, sizeof(T));
    }
    return image;
}

// Scratch blocks come and go with every pass; keep them on the heap instead
// of fresh pages from the system, as a host's handle memory would be.
void keep_freed_memory() {
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        return true;
    }();
    (void)once;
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

// Arguments: radius x 10, passes, worker threads (0 = all).
template <class L>
void box_blur(benchmark::State& state) {
    keep_freed_memory();
    auto source = frame<L>(2);
    qd_test::Image<L> destination(frame_width, frame_height, row_padding);
    qd_test::Cpu_Render render;
    render.threads = static_cast<long>(state.range(2));
    render.fill_blocks = false;
    qd::Kernel_Box_Blur<L, qd::Implementation_Cpu> kernel;
    kernel.source = source.view;
    kernel.destination = destination.view;
    kernel.radius = static_cast<float>(state.range(0)) / 10.0f;
    kernel.passes = state.range(1);
    // The largest block a pass takes: its scratch.
    std::int64_t scratch = 0;
    qd::Render_Context rc = render.context();
    auto allocate_2d = rc.allocate_2d;
    rc.allocate_2d = [&](long width, long height) {
        scratch = std::max<std::int64_t>(scratch, static_cast<std::int64_t>(width) * height);
        return allocate_2d(width, height);
    };
    for (auto _ : state) {
        kernel.run(rc);
        benchmark::ClobberMemory();
        render.table.reset();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes<L>());
    state.counters["scratch_KiB"] = static_cast<double>(scratch) / 1024.0;
}

template <class L>
void post_blur_mixin(benchmark::State& state) {
    auto image = frame<L>(3);
    auto blurred = frame<L>(4);
    auto mask = frame<qd::Plane_Of<L>>(5);
    auto blurred_mask = frame<qd::Plane_Of<L>>(6);
    qd_test::Cpu_Render render;
    render.threads = static_cast<long>(state.range(0));
    qd::Kernel_Post_Blur_Mixin<L, qd::Implementation_Cpu> mixer;
    mixer.in = {image.view, blurred.view, mask.view, blurred_mask.view};
    for (auto _ : state) {
        mixer.run(render.context());
        benchmark::ClobberMemory();
        render.table.reset();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes<L>());
}

// Radius 5.5 and 50, one and two passes, on one worker and on all.
void blur_arguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t threads : {1, 0})
        for (std::int64_t radius : {55, 500})
            for (std::int64_t passes : {1, 2}) b->Args({radius, passes, threads});
    b->ArgNames({"radius_x10", "passes", "threads"});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void mixer_arguments(benchmark::internal::Benchmark* b) {
    b->Args({0})->Args({1})->ArgNames({"threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

#define QD_FORMAT_BENCHMARKS(L)                                                    \
    BENCHMARK_TEMPLATE(memcpy_frame, L)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_TEMPLATE(box_blur, L)->Apply(blur_arguments);

QD_FORMAT_BENCHMARKS(qd::Layer_Argb_8u)
QD_FORMAT_BENCHMARKS(qd::Layer_Bgra_8u)
QD_FORMAT_BENCHMARKS(qd::Layer_Argb_16u)
QD_FORMAT_BENCHMARKS(qd::Layer_Bgra_16u)
QD_FORMAT_BENCHMARKS(qd::Layer_Argb_32f)
QD_FORMAT_BENCHMARKS(qd::Layer_Bgra_32f)
QD_FORMAT_BENCHMARKS(qd::Layer<unsigned char>)
QD_FORMAT_BENCHMARKS(qd::Layer<unsigned short>)
QD_FORMAT_BENCHMARKS(qd::Layer<float>)

BENCHMARK_TEMPLATE(post_blur_mixin, qd::Layer_Argb_8u)->Apply(mixer_arguments);
BENCHMARK_TEMPLATE(post_blur_mixin, qd::Layer_Bgra_8u)->Apply(mixer_arguments);
BENCHMARK_TEMPLATE(post_blur_mixin, qd::Layer_Argb_16u)->Apply(mixer_arguments);
BENCHMARK_TEMPLATE(post_blur_mixin, qd::Layer_Bgra_16u)->Apply(mixer_arguments);
BENCHMARK_TEMPLATE(post_blur_mixin, qd::Layer_Argb_32f)->Apply(mixer_arguments);
BENCHMARK_TEMPLATE(post_blur_mixin, qd::Layer_Bgra_32f)->Apply(mixer_arguments);

BENCHMARK_MAIN();
