// Frames for the kernel benchmarks: a 3840x2160 image of random pixels in a
// host format, with rows longer than their pixels, the memcpy of such a
// frame that every kernel's speed is set against, keeping freed scratch
// memory on the heap, a kernel's frames and workers, and a whole render of
// such a frame through a loaded plug-in.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>

#include "host/arb_data.h"
#include "host/effect.h"
#include "host/host.h"
#include "host/render.h"
#include "kernels/isa/dispatch.h"
#include "kernels/layer.h"
#include "tests/end_to_end/e2e_support.h"
#include "tests/kernels/render_context_fixture.h"

namespace qd_bench {

constexpr std::int64_t frame_width = 3840;
constexpr std::int64_t frame_height = 2160;
// A host pads rows; keep the bench's rows longer than their pixels too.
constexpr std::int64_t row_padding = 64;

template <class L>
std::int64_t frame_bytes() {
    return frame_width * frame_height * L::pixel_size;
}

// Components uniform over the format's range (floats in 1024 steps).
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
inline void keep_freed_memory() {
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

// A kernel's frames and workers: a frame of random pixels (seeded) to read,
// one to write, and a render on `threads` workers (0 = all) whose blocks are
// left as allocated. Its context points into it, so it stays where it is made.
template <class L>
struct Frame_Render {
    Frame_Render(unsigned seed, long threads)
        : input(frame<L>(seed)), output(frame_width, frame_height, row_padding) {
        render.threads = threads;
        render.fill_blocks = false;
    }
    Frame_Render(const Frame_Render&) = delete;
    Frame_Render& operator=(const Frame_Render&) = delete;

    qd_test::Image<L> input;
    qd_test::Image<L> output;
    qd_test::Cpu_Render render;
};

// A whole render of the plug-in `library` (its log named `plugin`) through
// the simulated host, with `curve_text` as the value of the custom parameter
// at host index `curve_index`: the host's conversion of its picture into the
// world and back is included. Arguments: depth, host (0 After Effects, 1
// Premiere).
inline void host_render(benchmark::State& state, const char* plugin, const char* library, int curve_index,
                        const std::string& curve_text) {
    // The plug-in the host loads has its own dispatch, which --isa does not
    // reach: its figure would be the widest set's under any name.
    if (qd::simd::allowed() != qd::simd::processor().widest) {
        state.SkipWithError("--isa holds the kernels of this process only, not those of the plug-in the host loads");
        return;
    }
    keep_freed_memory();
    qd_e2e::Home home(plugin);
    qdh::Host host(state.range(1) == 0 ? qdh::App::after_effects : qdh::App::premiere);
    qdh::Effect effect(host, library);
    PF_OutData out{};
    PF_InData in = host.in_data();
    effect.call(PF_Cmd_GLOBAL_SETUP, in, out, nullptr, nullptr, nullptr);
    in = host.in_data();
    effect.call(PF_Cmd_PARAMS_SETUP, in, out, nullptr, nullptr, nullptr);
    auto& arb = host.service<qdh::Arb_Data>();
    arb.set_stored(curve_index, std::vector<char>(curve_text.begin(), curve_text.end()));
    arb.load(effect.entry(), curve_index);
    const qdh::Picture input = qd_e2e::test_picture(frame_width, frame_height);
    const int depth = static_cast<int>(state.range(0));
    for (auto _ : state) {
        qdh::Render_Driver driver(effect);
        const qdh::Render_Result result = driver.smart_render(input, depth);
        if (result.err != PF_Err_NONE) state.SkipWithError("the render failed");
        benchmark::DoNotOptimize(result.image.rgba.data());
    }
    state.SetBytesProcessed(state.iterations() * frame_width * frame_height * (depth / 2));
}

// The host renders' arguments: each depth in After Effects, 8 bits in
// Premiere.
inline void host_render_arguments(benchmark::internal::Benchmark* b) {
    b->Args({8, 0})->Args({16, 0})->Args({32, 0})->Args({8, 1})->ArgNames({"depth", "premiere"});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace qd_bench

// Expands M(L) for each host pixel format, in the order every benchmark
// prints its figures.
#define QD_BENCH_EACH_FORMAT(M) \
    M(qd::Layer_Argb_8u)        \
    M(qd::Layer_Bgra_8u)        \
    M(qd::Layer_Argb_16u)       \
    M(qd::Layer_Bgra_16u)       \
    M(qd::Layer_Argb_32f)       \
    M(qd::Layer_Bgra_32f)
