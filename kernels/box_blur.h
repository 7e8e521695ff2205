// The separable box blur: a box of any non-negative radius, whole or not,
// applied a number of times along the rows and then along the columns, read
// from running sums at constant cost per sample with mirrored line ends.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

#include "base/after_effects/render_context.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "kernels/layer_resource.h"
#include "util/assert.h"
#include "util/views/sum_table_helper.h"

namespace qd {

namespace box_blur {

// An average written back into a destination component. Four-channel integer
// pixels round half up within their range; integer planes are truncated, and
// clamped first so that no conversion leaves the component's range; floats
// pass unclamped. Comparisons are written so that a NaN lands on 0.
template <class T, bool Plane>
inline T to_component(float v) {
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        constexpr float top = std::is_same_v<T, unsigned char> ? 255.0f : 32768.0f;
        if constexpr (!Plane) v = v + 0.5f;
        v = v > 0.0f ? v : 0.0f;
        v = v < top ? v : top;
        return static_cast<T>(static_cast<std::int32_t>(v));
    }
}

// Running sums of a group of Lanes interleaved components per sample: sample
// k starts at source + k * stride.
template <class T, int Lanes>
inline void running_sums(const char* source, std::int64_t stride, std::int64_t n, float* sums) {
    float accumulator[Lanes] = {};
    for (std::int64_t k = 0; k < n; ++k) {
        const T* sample = reinterpret_cast<const T*>(source + k * stride);
        float* out = sums + k * Lanes;
        for (int l = 0; l < Lanes; ++l) {
            accumulator[l] += static_cast<float>(sample[l]);
            out[l] = accumulator[l];
        }
    }
}

// Box passes over one group of lines of n samples: from the source group
// into the destination group, through the worker's two scratch lines.
// Every sample is read into the sums before any is written, so source and
// destination may be the same memory. Each lane is computed on its own, so
// the result of a lane does not depend on how many lanes go together.
template <class T, bool Plane, int Lanes>
void blur_group(const char* source, std::int64_t source_stride, char* destination,
                std::int64_t destination_stride, std::int64_t n, float* sums, float* previous,
                float radius, std::int64_t passes) {
    if (n < 1) return;
    constexpr bool reciprocal = !Plane;
    const sum_table::Divisor divisor(radius);
    const std::int64_t last = passes < 2 ? 1 : passes;
    running_sums<T, Lanes>(source, source_stride, n, sums);
    for (std::int64_t p = 1;; ++p) {
        if (p > 1)
            running_sums<float, Lanes>(reinterpret_cast<const char*>(previous),
                                       Lanes * static_cast<std::int64_t>(sizeof(float)), n, sums);
        if (p == last) {
            for (std::int64_t k = 0; k < n; ++k) {
                float v[Lanes];
                sum_table::average<Lanes, reciprocal>(sums, n, k, radius, divisor, v);
                T* out = reinterpret_cast<T*>(destination + k * destination_stride);
                for (int l = 0; l < Lanes; ++l) out[l] = to_component<T, Plane>(v[l]);
            }
            return;
        }
        for (std::int64_t k = 0; k < n; ++k)
            sum_table::average<Lanes, reciprocal>(sums, n, k, radius, divisor,
                                                  previous + k * Lanes);
    }
}

// Source and destination of a pass have one size, and its radius is finite
// and not negative; anything else would read past the line or index nothing
// sensible.
template <class L>
inline void check_pass(const L& source, const L& destination, float radius) {
    QD_ASSERT(source.width == destination.width && source.height == destination.height);
    QD_ASSERT(std::isfinite(radius) && radius >= 0.0f);
}

template <class L>
struct Format {
    using traits = Pixel_Traits<typename L::core_type>;
    using component = typename traits::component_type;
    static constexpr int components = traits::components;
    static constexpr bool plane = components == 1;
    // Columns the vertical pass takes per iteration: 64 floats of running
    // sums per row, and a whole cache line of 8-bit pixels.
    static constexpr std::int64_t block = 64 / components;
    static constexpr int block_lanes = static_cast<int>(block) * components;
};

// The scratch pair of the calling worker: line 2t holds the running sums,
// line 2t + 1 the previous pass.
template <class S>
inline void scratch_lines(const S& scratch, std::int64_t thread_index, std::int64_t floats,
                          float*& sums, float*& previous) {
    QD_ASSERT(thread_index >= 0 && 2 * thread_index + 1 < scratch.height);
    QD_ASSERT(scratch.width * static_cast<std::int64_t>(sizeof(typename S::core_type)) >=
              floats * static_cast<std::int64_t>(sizeof(float)));
    sums = reinterpret_cast<float*>(scratch.row(2 * thread_index));
    previous = reinterpret_cast<float*>(scratch.row(2 * thread_index + 1));
}

} // namespace box_blur

// The blur along the rows: one iteration per destination row.
template <class L, class Implementation>
class KernelBoxBlurHorizontalFull : public Kernel_Implementation<Implementation> {
public:
    using Scratch = Float_Layer_Of<L>;
    struct Parameters_In {
        L source;
        L destination;
        Scratch scratch; // filled by execute
        float radius = 0.0f;
        std::int64_t passes = 1;
        Edge_Mode edge_mode = Edge_Mode::mirror;
    };

    Parameters_In in;

    std::string name() override { return "horizontal box blur full"; }

    std::int64_t work_size() override {
        return (in.source.width * in.source.height +
                in.destination.width * in.destination.height) *
               L::pixel_size;
    }

    void execute(Render_Context rc) override {
        box_blur::check_pass(in.source, in.destination, in.radius);
        sum_table::check_mode(in.edge_mode);
        const long threads = std::max(rc.thread_count(static_cast<long>(in.source.height)), 1L);
        Layer_Resource<typename Scratch::core_type> scratch(rc, in.source.width, 2 * threads, false,
                                                            {0, 0}, {1.0f, 1.0f}, 1.0f);
        Parameters_In record = in;
        record.scratch = scratch.layer();
        record.radius = std::min(in.radius, sum_table::max_radius);
        cpu_kernel_launch(in.destination.height, &cpu_row, rc, record);
    }

    static void cpu_row(const Iteration& iteration, Render_Context rc, Parameters_In in) {
        using F = box_blur::Format<L>;
        const std::int64_t y = iteration.index;
        const std::int64_t n = in.destination.width;
        float* sums;
        float* previous;
        box_blur::scratch_lines(in.scratch, iteration.thread_index, n * F::components, sums,
                                previous);
        box_blur::blur_group<typename F::component, F::plane, F::components>(
            reinterpret_cast<const char*>(in.source.row(y)), L::pixel_size,
            reinterpret_cast<char*>(in.destination.row(y)), L::pixel_size, n, sums, previous,
            in.radius, in.passes);
        rc.abort_check();
    }
};

// The blur along the columns, in place. An iteration takes a block of
// adjacent columns and walks them row by row; every column is computed
// exactly as on its own.
template <class L, class Implementation>
class KernelBoxBlurVerticalFull : public Kernel_Implementation<Implementation> {
public:
    using Scratch = Float_Layer_Of<L>;
    using Parameters_In = typename KernelBoxBlurHorizontalFull<L, Implementation>::Parameters_In;

    Parameters_In in;

    std::string name() override { return "vertical box blur full"; }

    std::int64_t work_size() override {
        return (in.source.width * in.source.height +
                in.destination.width * in.destination.height) *
               L::pixel_size * 2;
    }

    // Iterations of a layer of the given width.
    static std::int64_t blocks(std::int64_t width) {
        return width < 1 ? 0 : (width + box_blur::Format<L>::block - 1) / box_blur::Format<L>::block;
    }

    void execute(Render_Context rc) override {
        using F = box_blur::Format<L>;
        box_blur::check_pass(in.source, in.destination, in.radius);
        sum_table::check_mode(in.edge_mode);
        const std::int64_t count = blocks(in.destination.width);
        const long threads = std::max(rc.thread_count(static_cast<long>(count)), 1L);
        // One line holds a block's interleaved columns (or the one column of
        // a layer narrower than a block).
        const std::int64_t columns = std::min(F::block, in.source.width);
        const std::int64_t line = in.source.height < 1 || columns < 1
                                      ? 0
                                      : memory_size_multiply(in.source.height, columns);
        Layer_Resource<typename Scratch::core_type> scratch(rc, line, 2 * threads, false, {0, 0},
                                                            {1.0f, 1.0f}, 1.0f);
        Parameters_In record = in;
        record.scratch = scratch.layer();
        record.radius = std::min(in.radius, sum_table::max_radius);
        cpu_kernel_launch(count, &cpu_column, rc, record);
    }

    static void cpu_column(const Iteration& iteration, Render_Context rc, Parameters_In in) {
        using F = box_blur::Format<L>;
        using T = typename F::component;
        const std::int64_t n = in.destination.height;
        const std::int64_t x0 = iteration.index * F::block;
        const std::int64_t x1 = std::min(x0 + F::block, in.destination.width);
        const char* source = reinterpret_cast<const char*>(in.source.data);
        char* destination = reinterpret_cast<char*>(in.destination.data);
        float* sums;
        float* previous;
        if (x1 - x0 == F::block) {
            box_blur::scratch_lines(in.scratch, iteration.thread_index, n * F::block_lanes, sums,
                                    previous);
            box_blur::blur_group<T, F::plane, F::block_lanes>(
                source + x0 * L::pixel_size, in.source.row_bytes,
                destination + x0 * L::pixel_size, in.destination.row_bytes, n, sums, previous,
                in.radius, in.passes);
        } else {
            box_blur::scratch_lines(in.scratch, iteration.thread_index, n * F::components, sums,
                                    previous);
            for (std::int64_t x = x0; x < x1; ++x)
                box_blur::blur_group<T, F::plane, F::components>(
                    source + x * L::pixel_size, in.source.row_bytes,
                    destination + x * L::pixel_size, in.destination.row_bytes, n, sums, previous,
                    in.radius, in.passes);
        }
        rc.abort_check();
    }
};

// Blurs source into destination (which may be the same layer): the rows with
// the radius scaled by the horizontal downsample factor and divided by the
// pixel aspect, then the columns of the destination in place with the radius
// scaled by the vertical factor.
template <class L, class Implementation>
class Kernel_Box_Blur : public Kernel_Implementation<Implementation> {
public:
    L source;
    L destination;
    float radius = 0.0f;     // in full-resolution pixels
    std::int64_t passes = 1; // in each direction; below 2 means one

    std::string name() override { return "Box Blur"; }

    void execute(Render_Context rc) override {
        const float horizontal = (radius * source.downsample_x) / source.pixel_aspect;
        const float vertical = radius * source.downsample_y;
        // Both passes are checked before the first one writes.
        box_blur::check_pass(source, destination, horizontal);
        box_blur::check_pass(destination, destination, vertical);

        KernelBoxBlurHorizontalFull<L, Implementation> rows;
        rows.in.source = source;
        rows.in.destination = destination;
        rows.in.radius = horizontal;
        rows.in.passes = passes;
        rows.in.edge_mode = Edge_Mode::mirror;
        rows.run(rc);

        KernelBoxBlurVerticalFull<L, Implementation> columns;
        columns.in.source = destination;
        columns.in.destination = destination;
        columns.in.radius = vertical;
        columns.in.passes = passes;
        columns.in.edge_mode = Edge_Mode::mirror;
        columns.run(rc);
    }
};

} // namespace qd
