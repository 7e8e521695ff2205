// Speed of the Kelvaro colour-curves kernel on a 3840x2160 frame in each host
// pixel format, against a memcpy of the same frame: the rgb curve alone, all
// eight curves, and all eight inverted with "invert all". Every figure is the
// frame's bytes per second, so the ratios compare times. A render after the
// first with the same curves copies the tables the first one built; the
// building alone is timed apart, for the integer formats.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "Kelvaro/kelvaro_kernel.h"
#include "bench/bench_frames.h"
#include "gui/common/curve.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

using qd_bench::frame_bytes;
using qd_bench::memcpy_frame;

using Points = std::vector<qd::Control_Point>;

Points curve(std::initializer_list<std::array<float, 2>> points, bool inverse) {
    qd::curve_neutral_slope = 1.0f;
    qd::Curve c;
    c.reset();
    qd::Curve_Proxy proxy(&c);
    proxy.clear();
    std::int64_t slot = 0;
    for (const auto& p : points) {
        proxy.set_enabled(slot, true);
        c.points[slot].x = p[0];
        c.points[slot].y = p[1];
        ++slot;
    }
    proxy.update_handles();
    if (inverse) qd::Curve_Proxy(&c).invert();
    return qd::Curve_Proxy(&c).control_points();
}

enum Case { rgb_only = 0, all_eight = 1, invert_all = 2 };

std::array<Points, 8> curves_for(Case which) {
    const bool inverse = which == invert_all;
    std::array<Points, 8> set;
    set[3] = curve({{0.0f, 0.0f}, {0.4f, 0.5f}, {1.0f, 1.0f}}, inverse);
    if (which == rgb_only) return set;
    set[0] = curve({{0.0f, 0.05f}, {0.5f, 0.6f}, {1.0f, 0.95f}}, inverse);
    set[1] = curve({{0.0f, 0.0f}, {0.5f, 0.7f}, {1.0f, 0.9f}}, inverse);
    set[2] = curve({{0.0f, 0.1f}, {0.5f, 0.55f}, {1.0f, 1.1f}}, inverse);
    set[4] = curve({{0.0f, 0.1f}, {1.0f, 0.9f}}, inverse);
    set[5] = curve({{0.0f, 0.0f}, {0.6f, 0.5f}, {1.0f, 1.0f}}, inverse);
    set[6] = curve({{0.0f, 0.05f}, {0.5f, 0.45f}, {1.0f, 1.0f}}, inverse);
    set[7] = curve({{0.0f, 0.0f}, {1.0f, 0.8f}}, inverse);
    return set;
}

// Arguments: the case, worker threads (0 = all).
template <class L>
void kelvaro(benchmark::State& state) {
    qd_bench::Frame_Render<L> frames(2, static_cast<long>(state.range(1)));
    const auto which = static_cast<Case>(state.range(0));
    const std::array<Points, 8> curves = curves_for(which);
    qd::Kernel_Kelvaro<L, qd::Implementation_Cpu> kernel;
    kernel.in.input = frames.input.view;
    kernel.in.output = frames.output.view;
    kernel.in.invert_all = which == invert_all;
    for (int k = 0; k < 8; ++k) {
        kernel.in.control_points[k] = curves[static_cast<std::size_t>(k)].data();
        kernel.in.control_point_count[k] = static_cast<std::int64_t>(curves[static_cast<std::size_t>(k)].size());
    }
    for (auto _ : state) {
        kernel.run(frames.render.context());
        benchmark::ClobberMemory();
        frames.render.table.reset();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes<L>());
}

// The integer instances' curve and component tables built afresh, as the
// first render of new curves builds them (later renders copy them).
// Arguments: the case, worker threads (0 = all).
template <class L>
void kelvaro_tables(benchmark::State& state) {
    qd_test::Cpu_Render render;
    render.threads = static_cast<long>(state.range(1));
    const auto which = static_cast<Case>(state.range(0));
    const std::array<Points, 8> curves = curves_for(which);
    using Kernel = qd::Kernel_Kelvaro<L, qd::Implementation_Cpu>;
    Kernel kernel;
    kernel.in.invert_all = which == invert_all;
    for (int k = 0; k < 8; ++k) {
        kernel.in.control_points[k] = curves[static_cast<std::size_t>(k)].data();
        kernel.in.control_point_count[k] = static_cast<std::int64_t>(curves[static_cast<std::size_t>(k)].size());
    }
    for (auto _ : state) {
        auto tables = Kernel::build_tables(render.context(), kernel.in);
        benchmark::DoNotOptimize(tables.in.lut[0]);
        benchmark::ClobberMemory();
    }
}

void table_arguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t which : {rgb_only, all_eight}) {
        b->Args({which, 0});
        b->Args({which, 1});
    }
    b->ArgNames({"case", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void kernel_arguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t which : {rgb_only, all_eight, invert_all}) b->Args({which, 0});
    b->Args({rgb_only, 1});
    b->Args({all_eight, 1});
    b->ArgNames({"case", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

#define QD_FORMAT_BENCHMARKS(L)                                                            \
    BENCHMARK_TEMPLATE(memcpy_frame, L)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_TEMPLATE(kelvaro, L)->Apply(kernel_arguments);

QD_BENCH_EACH_FORMAT(QD_FORMAT_BENCHMARKS)

// One channel order of each integer component type: the building costs
// the same in either.
BENCHMARK_TEMPLATE(kelvaro_tables, qd::Layer_Argb_8u)->Apply(table_arguments);
BENCHMARK_TEMPLATE(kelvaro_tables, qd::Layer_Argb_16u)->Apply(table_arguments);
