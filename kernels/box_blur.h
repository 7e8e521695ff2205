// The separable box blur: a box of any non-negative radius, whole or not,
// applied a number of times along the rows and then along the columns, read
// from running sums at constant cost per sample with mirrored line ends.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "base/after_effects/render_context.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "kernels/layer_resource.h"
#include "util/assert.h"
#include "kernels/isa/engines.h"
#include "kernels/isa/rows.h"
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


// A run of samples whose windows lie inside the line (j >= 1, i + 2 <= n)
// and share their shape: for k in [begin, end) the window of k has
// i = k + di, j = k + dj and the weights f and g, exactly as
// sum_table::window_at gives them. Within one binary order of magnitude of
// the window ends, adding the radius to a whole sample index rounds alike,
// so a line has only a few runs, and inside a run the sums are read as they
// stand, in step with the sample.
struct Window_Run {
    std::int64_t begin;
    std::int64_t end;
    std::int64_t di;
    std::int64_t dj;
    float f;
    float g;
};

// Calls run(r) for each run of a line of n samples, in sample order.
template <class F>
inline void for_each_window_run(std::int64_t n, float radius, F run) {
    bool open = false;
    Window_Run current{};
    for (std::int64_t k = 0; k < n; ++k) {
        const sum_table::Window w = sum_table::window_at(k, radius);
        const bool inside = w.j >= 1 && w.i + 2 <= n;
        const bool same = open && inside && w.i - k == current.di && w.j - k == current.dj &&
                          std::memcmp(&w.f, &current.f, sizeof(float)) == 0 &&
                          std::memcmp(&w.g, &current.g, sizeof(float)) == 0;
        if (same) {
            current.end = k + 1;
            continue;
        }
        if (open) run(current);
        open = inside;
        if (inside) current = {k, k + 1, w.i - k, w.j - k, w.f, w.g};
    }
    if (open) run(current);
}

// The runs of one pass, shared read-only by all its lines.
struct Windows {
    const Window_Run* runs = nullptr;
    std::int64_t count = 0;
};

// How a sweep reads the ends of a run's windows. A running sum is never -0
// (it starts at +0, and x + y is -0 only when both are), so in a tame line
// (every sum finite, as for integer samples) a window end of weight 0 is
// the sum it starts from, a + 0 (b - a) = a to the bit. Float samples may
// be infinite, and then inf - inf makes the full reading not a number.
enum class Ends {
    whole,  // a tame run of whole radius: one sum at each end
    even,   // both ends weigh alike: the lower end of a window is the upper
            // end of the window 2r + 1 samples before, kept in a ring of
            // upper ends beside the sums (where the plan gives one)
    uneven, // two sums at each end
};

inline Ends ends_of(const Window_Run& run, bool tame) {
    if (tame && run.f == 0.0f && run.g == 0.0f) return Ends::whole;
    return std::memcmp(&run.f, &run.g, sizeof(float)) == 0 ? Ends::even : Ends::uneven;
}

// Whether a pass over these windows would read the ring of upper ends. The
// ring is scratch every worker touches afresh in every render, so a pass
// that would not read it does not take it.
inline bool reads_upper_ends(const Windows& windows, bool tame) {
    for (std::int64_t i = 0; i < windows.count; ++i)
        if (ends_of(windows.runs[i], tame) == Ends::even) return true;
    return false;
}

// The runs of a pass over lines of n samples, in memory from the context;
// the returned block holds them for the length of the pass.
inline std::shared_ptr<Mapped_Memory> make_windows(Render_Context& rc, std::int64_t n, float radius,
                                                   Windows& windows) {
    windows = Windows();
    std::int64_t count = 0;
    for_each_window_run(n, radius, [&](const Window_Run&) { ++count; });
    if (count == 0) return nullptr;
    std::shared_ptr<Mapped_Memory> memory =
        rc.allocate(static_cast<long>(memory_size_multiply(count, sizeof(Window_Run))));
    auto* runs = static_cast<Window_Run*>(memory->device_data());
    std::int64_t filled = 0;
    for_each_window_run(n, radius, [&](const Window_Run& r) { runs[filled++] = r; });
    windows = {runs, count};
    return memory;
}

// One line at a time through a worker's two plain lines (running sums, and
// the previous pass's averages): for lines that no ring serves (a radius of
// the line's length or more) and for more passes than the engine streams.
// Every sample is read into the sums before any is written, so source and
// destination may be the same memory.
template <class T, bool Plane, int Components>
void blur_line(const char* source, std::int64_t source_stride, char* destination, std::int64_t destination_stride,
               std::int64_t n, float* sums, float* previous, float radius, std::int64_t passes) {
    if (n < 1) return;
    constexpr int lanes = Components;
    const sum_table::Divisor divisor(radius);
    const sum_table::Sum_Line<lanes> line{sums};
    const std::int64_t last = passes < 2 ? 1 : passes;
    for (std::int64_t p = 1; p <= last; ++p) {
        float sum[lanes] = {};
        for (std::int64_t k = 0; k < n; ++k)
            for (int l = 0; l < lanes; ++l) {
                const float x =
                    p == 1 ? static_cast<float>(reinterpret_cast<const T*>(source + k * source_stride)[l])
                           : previous[k * lanes + l];
                sums[k * lanes + l] = sum[l] += x;
            }
        for (std::int64_t k = 0; k < n; ++k) {
            float* v = previous + k * lanes;
            sum_table::average<lanes, !Plane>(line, n, k, radius, divisor, v);
            if (p == last) {
                T* sample = reinterpret_cast<T*>(destination + k * destination_stride);
                for (int l = 0; l < lanes; ++l) sample[l] = to_component<T, Plane>(v[l]);
            }
        }
    }
}

// ---- The streaming engine (kernels/box_blur_engine.h holds the code that
// is compiled once per instruction set): every pass of a group of lines at
// once, the running sums of each pass in a ring of its latest samples.

// Samples a piece of input or output holds.
inline constexpr int stream_piece = 16;
// Passes the engine streams at once; more passes go line by line.
inline constexpr std::int64_t max_stream_passes = 8;
// Lines of 8-bit samples of at most this length keep every running sum a
// whole number below 2^20, so that the sum of a sample and the one before
// differ by exactly the sample, and their averages inside the line stay
// within a third of a unit of 0 .. 255 (a rounding of an eighth at each
// end, and window weights off by 2^-11 at most), which the conversion to
// the component then needs no bounds for.
inline constexpr std::int64_t small_byte_line = 4096;

// Rows ahead that a block of columns fetches.
inline constexpr std::int64_t prefetch_rows = 16;
// Bytes ahead that a group of rows fetches in each row.
inline constexpr std::int64_t prefetch_bytes = 2048;

// The ring of running sums a pass streams through for lines of n samples,
// or 0 when the line has no samples whose windows lie inside it.
inline std::int64_t stream_ring(std::int64_t n, float radius, const Windows& windows) {
    if (windows.count == 0 || !(radius < static_cast<float>(n))) return 0;
    const std::int64_t reach = static_cast<std::int64_t>(radius + radius) + 2 * stream_piece + 8;
    std::int64_t size = 32;
    while (size < reach) size *= 2;
    return size;
}

// Floats of a worker's scratch for streaming a group of lanes: a piece of
// output and one ring per pass, and with uppers a second ring for one pass
// (of the upper ends of its windows).
inline std::int64_t stream_floats(std::int64_t lanes, std::int64_t ring, std::int64_t passes, bool uppers) {
    return stream_piece * lanes + (passes + (uppers ? 1 : 0)) * ring * lanes;
}

// Where the engine stands in one pass.
struct Stream_Stage {
    float* sums;             // the ring
    std::int64_t known = -1; // highest sample summed
    std::int64_t next = 0;   // next average to give
    std::int64_t run = 0;    // the window run of next, once inside
};

// The end (exclusive) of the averages of a stage that can be given now,
// from its next sample on, all of one kind (head, one run, or tail).
inline std::int64_t stream_ready(Stream_Stage& stage, std::int64_t n, std::int64_t head_known,
                                 const Windows& windows) {
    const std::int64_t m = stage.next;
    if (m >= n) return m;
    const std::int64_t inside_begin = windows.runs[0].begin;
    const std::int64_t inside_end = windows.runs[windows.count - 1].end;
    if (m < inside_begin) return stage.known >= head_known ? inside_begin : m;
    if (m < inside_end) {
        while (windows.runs[stage.run].end <= m) ++stage.run;
        const Window_Run& run = windows.runs[stage.run];
        return std::max(m, std::min(run.end, stage.known - run.di));
    }
    return stage.known == n - 1 ? n : m;
}

// The lowest sum that the pending averages of a stage still read.
inline std::int64_t stream_lowest(const Stream_Stage& stage, std::int64_t n, float radius,
                                  const Windows& windows) {
    if (stage.next < windows.runs[0].begin) return 0;
    if (stage.next >= n) return n;
    return std::max<std::int64_t>(0, sum_table::window_at(stage.next, radius).j - 1);
}

// Where a group of lines lies: its first row and the distance between rows
// (in a group of rows, from one line to the next; in a block of columns,
// from one sample to the next). The first valid rows of a group, or
// components of a block, lie in the layer.
struct Group {
    const char* source;
    std::int64_t source_stride;
    char* destination;
    std::int64_t destination_stride;
    int valid;
};

// The engine's copies, one per instruction set.
namespace stream_copies {
#define QD_ISA_ENGINE "kernels/box_blur_engine.h"
#include "kernels/isa/copies.h"
} // namespace stream_copies

// The widest copy a group of Lanes lanes takes: AVX-512 only where the
// group is whole vectors of sixteen lanes.
template <int Lanes>
inline constexpr simd::Set widest_stream_set = Lanes % 16 == 0 ? simd::Set::avx512 : simd::Set::avx2;

// One group of lines with the widest vectors this processor runs and the
// group takes.
template <class T, bool Plane, int Components, int Lanes, bool Rows>
void stream(const Group& group, std::int64_t n, float radius, std::int64_t passes, const Windows& windows,
            std::int64_t ring, bool uppers, bool sweeps, float* scratch) {
    QD_ISA_CALL_UP_TO(widest_stream_set<Lanes>, stream_copies, stream_lines<T, Plane, Components, Lanes, Rows>)(
        group, n, radius, passes, windows, ring, uppers, sweeps, scratch);
}

// How a pass goes: lines streamed in groups of lanes (wide or narrow) with
// their rings, or, where no ring serves or it would take more memory than
// four times a worker's two plain lines, one line at a time through the two
// plain lines.
struct Plan {
    int lanes = 0;            // lanes per group; 0 = one line at a time
    std::int64_t ring = 0;    // slots of each pass's ring
    std::int64_t floats = 0;  // scratch floats per worker
    std::int64_t lines = 0;   // lines of the layer per iteration (for groups)
    bool uppers = false;      // one pass, with a ring of upper window ends
    bool sweeps = true;       // one pass sums, averages and writes in one go
    std::int64_t lead = 0;    // lines of a narrower first group, or 0
};

// A cache line of the processors the plug-ins run on.
inline constexpr std::int64_t cache_line_bytes = 64;

// The columns of a narrower first block that brings the blocks after it
// onto cache lines, in a layer whose first pixel is at `first` and whose
// pixels take pixel_size bytes; or 0. A block that straddled two lines
// would share each with the next block's worker, and the cores would take
// those lines from one another at every row they write (the whole 8-bit
// blur on eight cores, its columns swept in one go, ran a third slower).
inline std::int64_t leading_lines(const void* first, std::int64_t pixel_size, std::int64_t block_lines,
                                  std::int64_t lines) {
    const std::int64_t into = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(first) %
                                                        static_cast<std::uintptr_t>(cache_line_bytes));
    const std::int64_t to_line = (cache_line_bytes - into) % cache_line_bytes;
    if (to_line % pixel_size != 0) return 0;
    const std::int64_t lead = to_line / pixel_size % block_lines;
    return lead < lines ? lead : 0;
}

// How many groups a pass over the layer's `lines` takes, where group
// `index` starts, and how many lines it holds.
inline std::int64_t group_count(const Plan& plan, std::int64_t lines) {
    const std::int64_t lead = plan.lead > 0 ? 1 : 0;
    return lead + (lines - plan.lead + plan.lines - 1) / plan.lines;
}
inline std::int64_t group_first(const Plan& plan, std::int64_t index) {
    return index == 0 || plan.lead == 0 ? index * plan.lines : plan.lead + (index - 1) * plan.lines;
}
inline std::int64_t group_lines(const Plan& plan, std::int64_t index, std::int64_t lines) {
    const std::int64_t most = index == 0 && plan.lead > 0 ? plan.lead : plan.lines;
    return std::min(most, lines - group_first(plan, index));
}

// n samples per line, components per sample, a group of wide or narrow
// lanes holding lines_of(lanes) lines. One pass that sweeps in one go
// takes the ring of upper ends where it reads them and the budget leaves
// room for it.
inline Plan plan_pass(std::int64_t n, int components, float radius, std::int64_t passes,
                      const Windows& windows, bool tame, bool sweeps, int wide, int narrow,
                      std::int64_t wide_lines, std::int64_t narrow_lines) {
    const std::int64_t stages = passes < 2 ? 1 : passes;
    const std::int64_t plain = 2 * memory_size_multiply(n, components);
    const std::int64_t ring = stream_ring(n, radius, windows);
    if (ring > 0 && stages <= max_stream_passes) {
        const std::int64_t budget = 4 * plain;
        const bool wants_uppers = stages == 1 && sweeps && reads_upper_ends(windows, tame);
        for (const auto& [lanes, lines] : {std::pair{wide, wide_lines}, std::pair{narrow, narrow_lines}})
            for (const bool uppers : {wants_uppers, false})
                if (stream_floats(lanes, ring, stages, uppers) <= budget)
                    return {lanes, ring, stream_floats(lanes, ring, stages, uppers), lines, uppers, sweeps};
    }
    return {0, 0, plain, 1, false};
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
    // Lanes of a group of columns: 64 floats (a cache line of 8-bit
    // pixels per row), or 16 where the rings of 64 would take too much.
    static constexpr int column_wide = 64;
    static constexpr int column_narrow = 16;
    // Lanes of a group of rows: 16 or 4 rows of pixels, 16 or 8 rows of a
    // plane; 4 or 2 rows of float pixels, whose rows are four times as long
    // in memory: sixteen rows read and written side by side were more
    // streams than the processor's memory kept up with.
    static constexpr bool floats = std::is_same_v<component, float>;
    static constexpr int row_wide = plane ? 16 : floats ? 16 : 64;
    static constexpr int row_narrow = plane ? 8 : floats ? 8 : 16;
};

// Bytes left unused after each worker's row of scratch, where the budget of
// four times two plain lines leaves room for them.
inline constexpr std::int64_t scratch_gap_bytes = 4096;

// The scratch of the calling worker: row t of the scratch layer, as floats.
template <class S>
inline float* worker_scratch(const S& scratch, std::int64_t thread_index, std::int64_t floats) {
    QD_ASSERT(thread_index >= 0 && thread_index < scratch.height);
    QD_ASSERT(scratch.width * static_cast<std::int64_t>(sizeof(typename S::core_type)) >=
              floats * static_cast<std::int64_t>(sizeof(float)));
    return reinterpret_cast<float*>(scratch.row(thread_index));
}

// The plan of a pass of L along its rows or its columns, lines of n samples,
// into another layer or in place. A plane's pass in place (the columns of
// its blur, after the rows) keeps to the separate steps: swept in one go,
// the whole blur of an 8-bit plane ran a third slower on eight cores,
// where that of pixels ran faster.
template <class L>
inline Plan plan_for(std::int64_t n, float radius, std::int64_t passes, const Windows& windows, bool rows,
                     bool in_place = false) {
    using F = Format<L>;
    const int wide = rows ? F::row_wide : F::column_wide;
    const int narrow = rows ? F::row_narrow : F::column_narrow;
    // A group of rows holds lanes / components rows, a block of columns as
    // many columns.
    return plan_pass(n, F::components, radius, passes, windows, !F::floats, !(F::plane && in_place), wide, narrow,
                     wide / F::components, narrow / F::components);
}

// The plan of a pass over lines of n samples and its scratch: one row of
// the plan's floats for each worker. Returns the iteration count.
template <class L, class Record>
inline std::int64_t prepare_pass(Render_Context& rc, Record& record, std::int64_t n, std::int64_t lines,
                                 bool rows, std::shared_ptr<Mapped_Memory>& windows_memory,
                                 std::shared_ptr<Mapped_Memory_2d>& scratch_memory) {
    using F = Format<L>;
    record.radius = std::min(record.radius, sum_table::max_radius);
    windows_memory = make_windows(rc, n, record.radius, record.windows);
    const bool in_place =
        static_cast<const void*>(record.source.data) == static_cast<const void*>(record.destination.data);
    record.plan = plan_for<L>(n, record.radius, record.passes, record.windows, rows, in_place);
    // The blocks of columns lie on the destination's cache lines, where
    // its rows do (in place, the source is the destination).
    if (!rows && record.plan.lanes > 0)
        record.plan.lead = leading_lines(record.destination.data, L::pixel_size, record.plan.lines, lines);
    const std::int64_t count = lines < 1 || n < 1 ? 0 : group_count(record.plan, lines);
    const long threads = std::max(rc.thread_count(static_cast<long>(count)), 1L);
    // A page lies between one worker's row of scratch and the next: with the
    // rows back to back, a worker's rings lay next to the piece of output
    // its neighbour rewrites every few samples, and the cores took those
    // lines from each other (the row pass ran slower on two cores than on
    // one). Nearer than a page, the rows still slowed each other.
    const std::int64_t budget = 4 * 2 * memory_size_multiply(n, F::components);
    const std::int64_t gap = std::clamp<std::int64_t>(budget - record.plan.floats, 0,
                                                      scratch_gap_bytes / static_cast<std::int64_t>(sizeof(float))) /
                             F::components;
    Layer_Resource<typename Float_Layer_Of<L>::core_type> scratch(
        rc, count == 0 ? 0 : record.plan.floats / F::components + gap, threads, false, {0, 0}, {1.0f, 1.0f},
        1.0f);
    record.scratch = scratch.layer();
    scratch_memory = scratch.memory;
    return count;
}

// A pass along the rows (Rows) or the columns of the destination: its plan
// and scratch, then body for each iteration.
template <class L, bool Rows, class Parameters, class Body>
inline void run_pass(Render_Context& rc, const Parameters& in, Body body) {
    check_pass(in.source, in.destination, in.radius);
    sum_table::check_mode(in.edge_mode);
    Parameters record = in;
    std::shared_ptr<Mapped_Memory> windows;
    std::shared_ptr<Mapped_Memory_2d> scratch;
    const std::int64_t n = Rows ? in.destination.width : in.destination.height;
    const std::int64_t lines = Rows ? in.destination.height : in.destination.width;
    const std::int64_t count = prepare_pass<L>(rc, record, n, lines, Rows, windows, scratch);
    cpu_kernel_launch(count, body, rc, record);
}

// One iteration of a pass along the rows (Rows) or the columns: a group of
// the plan's adjacent lines streamed at once, or one line where the plan
// says so. In a group of rows the lines are rows apart and their samples
// pixels apart; in a block of columns the other way round.
template <class L, bool Rows, class Parameters>
inline void blur_lines(const Iteration& iteration, const Parameters& in) {
    using F = Format<L>;
    using T = typename F::component;
    const std::int64_t n = Rows ? in.destination.width : in.destination.height;
    const std::int64_t lines = Rows ? in.destination.height : in.destination.width;
    float* scratch = worker_scratch(in.scratch, iteration.thread_index, in.plan.floats);
    const std::int64_t first = group_first(in.plan, iteration.index);
    const char* source;
    char* destination;
    if constexpr (Rows) {
        source = reinterpret_cast<const char*>(in.source.row(first));
        destination = reinterpret_cast<char*>(in.destination.row(first));
    } else {
        source = reinterpret_cast<const char*>(in.source.data) + first * L::pixel_size;
        destination = reinterpret_cast<char*>(in.destination.data) + first * L::pixel_size;
    }
    if (in.plan.lanes == 0) {
        const std::int64_t source_step = Rows ? L::pixel_size : in.source.row_bytes;
        const std::int64_t destination_step = Rows ? L::pixel_size : in.destination.row_bytes;
        blur_line<T, F::plane, F::components>(source, source_step, destination, destination_step, n, scratch,
                                              scratch + n * F::components, in.radius, in.passes);
    } else {
        // A block of columns counts its valid components, a group of rows
        // its valid rows.
        const std::int64_t per_line = Rows ? 1 : F::components;
        const Group group{source, in.source.row_bytes, destination, in.destination.row_bytes,
                          static_cast<int>(group_lines(in.plan, iteration.index, lines) * per_line)};
        const std::int64_t passes = in.passes < 2 ? 1 : in.passes;
        constexpr int wide = Rows ? F::row_wide : F::column_wide;
        constexpr int narrow = Rows ? F::row_narrow : F::column_narrow;
        if (in.plan.lanes == wide)
            stream<T, F::plane, F::components, wide, Rows>(group, n, in.radius, passes, in.windows, in.plan.ring,
                                                           in.plan.uppers, in.plan.sweeps, scratch);
        else
            stream<T, F::plane, F::components, narrow, Rows>(group, n, in.radius, passes, in.windows,
                                                             in.plan.ring, in.plan.uppers, in.plan.sweeps, scratch);
    }
}

} // namespace box_blur

// The blur along the rows. An iteration takes a group of adjacent rows and
// walks them pixel by pixel (or, where its plan says so, one row); every row
// is computed exactly as on its own.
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
        box_blur::Windows windows; // filled by execute
        box_blur::Plan plan;       // filled by execute
    };

    Parameters_In in;

    std::string name() override { return "horizontal box blur full"; }

    std::int64_t work_size() override {
        return (in.source.width * in.source.height +
                in.destination.width * in.destination.height) *
               L::pixel_size;
    }

    void execute(Render_Context rc) override { box_blur::run_pass<L, true>(rc, in, &cpu_row); }

    static void cpu_row(const Iteration& iteration, Render_Context rc, Parameters_In in) {
        box_blur::blur_lines<L, true>(iteration, in);
        rc.abort_check();
    }
};

// The blur along the columns, in place. An iteration takes a block of
// adjacent columns and walks them row by row (or, where its plan says so,
// one column); every column is computed exactly as on its own.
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

    void execute(Render_Context rc) override { box_blur::run_pass<L, false>(rc, in, &cpu_column); }

    static void cpu_column(const Iteration& iteration, Render_Context rc, Parameters_In in) {
        box_blur::blur_lines<L, false>(iteration, in);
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

// The blurs of the host formats and their planes are compiled once, in the
// kernels library, rather than in every file that runs one.
QD_HOST_LAYER_INSTANCES(extern, KernelBoxBlurHorizontalFull)
QD_HOST_LAYER_INSTANCES(extern, KernelBoxBlurVerticalFull)
QD_HOST_LAYER_INSTANCES(extern, Kernel_Box_Blur)
QD_HOST_PLANE_INSTANCES(extern, KernelBoxBlurHorizontalFull)
QD_HOST_PLANE_INSTANCES(extern, KernelBoxBlurVerticalFull)
QD_HOST_PLANE_INSTANCES(extern, Kernel_Box_Blur)

} // namespace qd
