// Speed of the box blur and the post-blur mixer on a 3840x2160 frame in each
// host pixel format and on a float plane, against a memcpy of the same frame.
// Every figure is the frame's bytes per second, so the ratios compare times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/bench_frames.h"
#include "kernels/box_blur.h"
#include "kernels/post_blur_mixin.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

using qd_bench::frame;
using qd_bench::frame_bytes;
using qd_bench::keep_freed_memory;
using qd_bench::memcpy_frame;

// Arguments: radius x 10, passes, worker threads (0 = all).
template <class L>
void box_blur(benchmark::State& state) {
    keep_freed_memory();
    qd_bench::Frame_Render<L> frames(2, static_cast<long>(state.range(2)));
    qd::Kernel_Box_Blur<L, qd::Implementation_Cpu> kernel;
    kernel.source = frames.input.view;
    kernel.destination = frames.output.view;
    kernel.radius = static_cast<float>(state.range(0)) / 10.0f;
    kernel.passes = state.range(1);
    // The largest block a pass takes: its scratch.
    std::int64_t scratch = 0;
    qd::Render_Context rc = frames.render.context();
    auto allocate_2d = rc.allocate_2d;
    rc.allocate_2d = [&](long width, long height) {
        scratch = std::max<std::int64_t>(scratch, static_cast<std::int64_t>(width) * height);
        return allocate_2d(width, height);
    };
    // Untimed, so that the scratch's first touch is not in the figures.
    kernel.run(rc);
    frames.render.table.reset();
    for (auto _ : state) {
        kernel.run(rc);
        benchmark::ClobberMemory();
        frames.render.table.reset();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes<L>());
    state.counters["scratch_KiB"] = static_cast<double>(scratch) / 1024.0;
}

// One pass alone, along the rows or down the columns (in place).
// Arguments: 0 rows / 1 columns, radius x 10, passes, worker threads.
template <class L>
void box_blur_pass(benchmark::State& state) {
    keep_freed_memory();
    qd_bench::Frame_Render<L> frames(2, static_cast<long>(state.range(3)));
    qd::KernelBoxBlurHorizontalFull<L, qd::Implementation_Cpu> rows;
    qd::KernelBoxBlurVerticalFull<L, qd::Implementation_Cpu> columns;
    rows.in.source = frames.input.view;
    rows.in.destination = frames.output.view;
    columns.in.source = columns.in.destination = frames.output.view;
    rows.in.radius = columns.in.radius = static_cast<float>(state.range(1)) / 10.0f;
    rows.in.passes = columns.in.passes = state.range(2);
    qd::Render_Context rc = frames.render.context();
    auto run = [&] {
        if (state.range(0) == 0)
            rows.run(rc);
        else
            columns.run(rc);
    };
    run();
    frames.render.table.reset();
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
        frames.render.table.reset();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes<L>());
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

// Radius 5.5 and 50, one and two passes, on one worker and on all; and the
// blurs of Ostrova's pre and post blur 6 (its bench's pipeline): a whole
// radius 3 in two passes.
void blur_arguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t threads : {1, 0}) {
        for (std::int64_t radius : {55, 500})
            for (std::int64_t passes : {1, 2}) b->Args({radius, passes, threads});
        b->Args({30, 2, threads});
    }
    b->ArgNames({"radius_x10", "passes", "threads"});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void pass_arguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t threads : {1, 0})
        for (std::int64_t direction : {0, 1}) {
            b->Args({direction, 55, 1, threads});
            b->Args({direction, 30, 2, threads});
        }
    b->ArgNames({"columns", "radius_x10", "passes", "threads"});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void mixer_arguments(benchmark::internal::Benchmark* b) {
    b->Args({0})->Args({1})->ArgNames({"threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

#define QD_FORMAT_BENCHMARKS(L)                                                    \
    BENCHMARK_TEMPLATE(memcpy_frame, L)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_TEMPLATE(box_blur, L)->Apply(blur_arguments);

QD_BENCH_EACH_FORMAT(QD_FORMAT_BENCHMARKS)
BENCHMARK_TEMPLATE(box_blur_pass, qd::Layer_Argb_8u)->Apply(pass_arguments);
BENCHMARK_TEMPLATE(box_blur_pass, qd::Layer<float>)->Apply(pass_arguments);
QD_FORMAT_BENCHMARKS(qd::Layer<unsigned char>)
QD_FORMAT_BENCHMARKS(qd::Layer<unsigned short>)
QD_FORMAT_BENCHMARKS(qd::Layer<float>)

BENCHMARK_TEMPLATE(post_blur_mixin, qd::Layer_Argb_8u)->Apply(mixer_arguments);
BENCHMARK_TEMPLATE(post_blur_mixin, qd::Layer_Bgra_8u)->Apply(mixer_arguments);
BENCHMARK_TEMPLATE(post_blur_mixin, qd::Layer_Argb_16u)->Apply(mixer_arguments);
BENCHMARK_TEMPLATE(post_blur_mixin, qd::Layer_Bgra_16u)->Apply(mixer_arguments);
BENCHMARK_TEMPLATE(post_blur_mixin, qd::Layer_Argb_32f)->Apply(mixer_arguments);
BENCHMARK_TEMPLATE(post_blur_mixin, qd::Layer_Bgra_32f)->Apply(mixer_arguments);
