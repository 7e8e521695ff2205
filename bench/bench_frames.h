// Frames for the kernel benchmarks: a 3840x2160 image of random pixels in a
// host format, with rows longer than their pixels, the memcpy of such a
// frame that every kernel's speed is set against, and keeping freed scratch
// memory on the heap.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>

#include "kernels/layer.h"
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

} // namespace qd_bench
