// What both effects do with their set of curves in a render: take their own
// copy of the host's curve data, test a curve against its default, and gather
// the control points of the active curves into one block of render memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "base/after_effects/render_context.h"
#include "gui/common/curve.h"
#include "util/assert.h"
#include "util/memory.h"

namespace qd {

// A render's own copy of the host's block of curve data. Everything the render
// does to curves (every proxy recomputes its curve's handles) changes this copy
// only: renders run on several threads at once while the panel edits the
// host's block.
template <class Data>
Data copy_curve_data(const void* host_block) {
    static_assert(std::is_trivially_copyable_v<Data>, "curve data is a plain block of bytes");
    QD_ASSERT(host_block != nullptr);
    Data copy;
    std::memcpy(static_cast<void*>(&copy), host_block, sizeof(Data));
    return copy;
}

// Whether `curve` still is the default curve. Its automatic handles are
// brought up to date in place first, as any proxy over it would do, so an
// untouched curve tests as default also after its text was written and read
// back. Only what the curve text keeps is compared: the values a disabled
// slot still holds are not, so a curve tests the same before a save and
// after the reopen. `default_curve` carries handles recomputed the same way;
// the caller has stored its plug-in's neutral slope.
bool curve_matches_default(Curve& curve, const Curve& default_curve);

// The control points of N curves, back to back in curve order in one block
// (none when no curve has a point). A curve without points gets the place
// where the next curve's points begin.
template <std::size_t N>
struct Curve_Points {
    std::shared_ptr<Mapped_Memory> memory;
    std::array<std::int32_t, N> counts{};
    std::array<const Control_Point*, N> cpu{};    // for work done before the kernels run
    std::array<const Control_Point*, N> device{}; // what the kernels are given
};

// Copies each curve's nodes (empty for a curve that is off) into one block
// taken from the render context and uploads it.
template <std::size_t N>
Curve_Points<N> gather_curve_points(const Render_Context& rc,
                                    const std::array<std::vector<Control_Point>, N>& nodes) {
    Curve_Points<N> result;
    std::int64_t total = 0;
    for (std::size_t k = 0; k < N; ++k) {
        QD_ASSERT(nodes[k].size() <= static_cast<std::size_t>(INT32_MAX));
        result.counts[k] = static_cast<std::int32_t>(nodes[k].size());
        total += result.counts[k];
    }
    if (total == 0) return result;
    result.memory = rc.allocate(memory_size_multiply(total, sizeof(Control_Point)));
    auto* cpu = static_cast<Control_Point*>(result.memory->cpu_data());
    auto* device = static_cast<const Control_Point*>(result.memory->device_data());
    std::int64_t offset = 0;
    for (std::size_t k = 0; k < N; ++k) {
        result.cpu[k] = cpu + offset;
        result.device[k] = device + offset;
        if (!nodes[k].empty()) std::memcpy(cpu + offset, nodes[k].data(), nodes[k].size() * sizeof(Control_Point));
        offset += result.counts[k];
    }
    result.memory->upload();
    return result;
}

} // namespace qd
