// What the two effects' benchmarks share: an effect's render of a bench
// frame into another, its arguments' names and units, and the memcpy and
// effect benchmarks of one layer type.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_frames.h"

namespace qd_bench {

// The effect `Effect` (over layer type L) run on frame 2 into a frame of
// its own. `set_up(effect, setup)` sets the effect's own members for the
// set-up and returns the data copied into the effect before each render.
// Arguments: the set-up, worker threads (0 = all).
template <class L, class Effect, class Set_Up>
void effect_render(benchmark::State& state, Set_Up set_up) {
    keep_freed_memory();
    const std::int64_t setup = state.range(0);
    Frame_Render<L> frames(2, static_cast<long>(state.range(1)));
    Effect effect;
    effect.input = frames.input.view;
    effect.output = frames.output.view;
    const auto data = set_up(effect, setup);
    // A host renders frame after frame from memory it has touched before;
    // one untimed render keeps the first touch of the temporaries' pages out
    // of a render that takes a whole repetition.
    effect.data = data;
    effect.run(frames.render.context());
    frames.render.table.reset();
    for (auto _ : state) {
        effect.data = data;
        effect.run(frames.render.context());
        benchmark::ClobberMemory();
        frames.render.table.reset();
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes<L>());
}

// After the set-ups' Args: their names and units.
inline void effect_argument_names(benchmark::internal::Benchmark* b) {
    b->ArgNames({"setup", "threads"});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace qd_bench

// The memcpy of a frame and the effect benchmark `effect` (with the
// arguments `arguments`) for the layer type L.
#define QD_EFFECT_FORMAT_BENCHMARKS(effect, arguments, L)                              \
    BENCHMARK_TEMPLATE(memcpy_frame, L)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_TEMPLATE(effect, L)->Apply(arguments);
