// Nanoseconds per curve evaluation, the per-pixel cost of every curve the
// effects apply: the default two-point curve and a five-node curve (and,
// through the float renders' road, zigzags of twelve to forty nodes), one
// input at a time through evaluate_curve and in runs through a prepared
// Curve_Evaluator (the float renders' road, which follows the curve in
// double precision), and the cost of preparing one.
#include "gui/common/curve.h"
#include "gui/common/curve_evaluator.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<qd::Control_Point> default_nodes() {
    qd::curve_neutral_slope = 1.0f;
    qd::Curve curve;
    curve.reset();
    return qd::Curve_Proxy(&curve).control_points();
}

std::vector<qd::Control_Point> five_nodes() {
    qd::curve_neutral_slope = 1.0f;
    qd::Curve curve;
    curve.reset();
    qd::Curve_Proxy proxy(&curve);
    const float positions[5][2] = {{0.0f, 0.1f}, {0.2f, 0.6f}, {0.45f, 0.3f}, {0.7f, 0.9f}, {1.0f, 0.4f}};
    for (int i = 0; i < 5; ++i) {
        proxy.set_enabled(i, true);
        proxy.set_position(i, positions[i][0], positions[i][1]);
    }
    return qd::Curve_Proxy(&curve).control_points();
}

// A curve of `count` nodes spread evenly over 0 .. 1, rising and its values
// zigzagging a quarter of their spacing about the rise, gently enough that
// no segment turns back in x: the segments' constants of the longer curves
// fill several registers.
std::vector<qd::Control_Point> zigzag_nodes(int count) {
    qd::curve_neutral_slope = 1.0f;
    qd::Curve curve;
    curve.reset();
    qd::Curve_Proxy proxy(&curve);
    for (int i = 0; i < count; ++i) {
        proxy.set_enabled(i, true);
        const float x = static_cast<float>(i) / static_cast<float>(count - 1);
        const float zig = 0.25f / static_cast<float>(count - 1);
        proxy.set_position(i, x, 0.1f + 0.8f * x + (i % 2 == 0 ? -zig : zig));
    }
    return qd::Curve_Proxy(&curve).control_points();
}

void run(benchmark::State& state, const std::vector<qd::Control_Point>& nodes) {
    const auto count = static_cast<std::int64_t>(nodes.size());
    // Inputs spread over the curve and a little beyond, as pixel values are.
    std::vector<float> inputs(4096);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        inputs[i] = -0.05f + 1.1f * static_cast<float>((i * 2654435761u) % 4096u) / 4096.0f;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qd::evaluate_curve(nodes.data(), count, inputs[i], 1.0f));
        i = (i + 1) & 4095u;
    }
    state.SetItemsProcessed(state.iterations());
}

// The same inputs through a prepared evaluator, in runs of 64 as the
// effects' rows pass them.
void run_prepared(benchmark::State& state, const std::vector<qd::Control_Point>& nodes) {
    const qd::Curve_Evaluator evaluator(nodes.data(), static_cast<std::int64_t>(nodes.size()), 1.0f);
    std::vector<float> inputs(4096), values(4096);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        inputs[i] = -0.05f + 1.1f * static_cast<float>((i * 2654435761u) % 4096u) / 4096.0f;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        evaluator.evaluate(inputs.data() + i, values.data() + i, 64);
        benchmark::DoNotOptimize(values.data());
        i = (i + 64) & 4095u;
    }
    state.SetItemsProcessed(state.iterations() * 64);
}

// Pixel components as the float renders pass them: every input inside the
// nodes (the 1024 levels of the kernel benchmarks' frames, in a scattered
// order), in runs of 768, the red, green and blue of 256 pixels.
void run_pixels(benchmark::State& state, const std::vector<qd::Control_Point>& nodes) {
    const qd::Curve_Evaluator evaluator(nodes.data(), static_cast<std::int64_t>(nodes.size()), 1.0f);
    std::vector<float> inputs(768 * 64), values(768);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        inputs[i] = static_cast<float>((i * 2654435761u >> 7) % 1024u) / 1023.0f;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        evaluator.evaluate(inputs.data() + i, values.data(), 768);
        benchmark::DoNotOptimize(values.data());
        i = (i + 768) % inputs.size();
    }
    state.SetItemsProcessed(state.iterations() * 768);
}

std::vector<qd::Control_Point> lifted_nodes() {
    qd::curve_neutral_slope = 1.0f;
    qd::Curve curve;
    curve.reset();
    qd::Curve_Proxy proxy(&curve);
    const float positions[3][2] = {{0.0f, 0.0f}, {0.4f, 0.5f}, {1.0f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        proxy.set_enabled(i, true);
        proxy.set_position(i, positions[i][0], positions[i][1]);
    }
    return qd::Curve_Proxy(&curve).control_points();
}

void BM_EvaluateDefaultCurve(benchmark::State& state) { run(state, default_nodes()); }
void BM_EvaluateFiveNodeCurve(benchmark::State& state) { run(state, five_nodes()); }
void BM_PreparedDefaultCurve(benchmark::State& state) { run_prepared(state, default_nodes()); }
void BM_PreparedFiveNodeCurve(benchmark::State& state) { run_prepared(state, five_nodes()); }

void BM_PixelsLiftedCurve(benchmark::State& state) { run_pixels(state, lifted_nodes()); }
void BM_PixelsFiveNodeCurve(benchmark::State& state) { run_pixels(state, five_nodes()); }
// A zigzag curve of as many nodes as the argument.
void BM_PixelsZigzagCurve(benchmark::State& state) {
    run_pixels(state, zigzag_nodes(static_cast<int>(state.range(0))));
}

// Preparing an evaluator: the lifted curve (0) and the five-node one (1).
void BM_PrepareEvaluator(benchmark::State& state) {
    const std::vector<qd::Control_Point> nodes = state.range(0) == 0 ? lifted_nodes() : five_nodes();
    for (auto _ : state) {
        const qd::Curve_Evaluator evaluator(nodes.data(), static_cast<std::int64_t>(nodes.size()), 1.0f);
        benchmark::DoNotOptimize(&evaluator);
    }
}

BENCHMARK(BM_PrepareEvaluator)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateDefaultCurve);
BENCHMARK(BM_EvaluateFiveNodeCurve);
BENCHMARK(BM_PreparedDefaultCurve);
BENCHMARK(BM_PreparedFiveNodeCurve);
BENCHMARK(BM_PixelsLiftedCurve);
BENCHMARK(BM_PixelsFiveNodeCurve);
BENCHMARK(BM_PixelsZigzagCurve)->Arg(12)->Arg(24)->Arg(40)->Unit(benchmark::kMicrosecond);

} // namespace
