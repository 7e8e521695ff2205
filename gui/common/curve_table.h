// Lookup tables of a curve for the integer pixel formats, built on the
// render's workers. Entry i holds a function of the curve's value at x_i, where
// x_i = i / 255 for the 256 entries of 8-bit components and i x 2^-15 for the
// 65536 entries of 16-bit ones; every entry is computed exactly as a serial
// loop over i would compute it, whatever the thread count.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/after_effects/render_context.h"
#include "gui/common/curve_evaluation.h"
#include "util/assert.h"

namespace qd {

inline constexpr std::int64_t curve_table_entries_8 = 256;
inline constexpr std::int64_t curve_table_entries_16 = 65536;

// The curve input of entry i of a table of `entries` entries (256 or 65536):
// a single-precision division by 255, or a product with 2^-15.
inline float curve_table_input(std::int64_t i, std::int64_t entries) {
    return entries == curve_table_entries_8 ? static_cast<float>(i) / 255.0f
                                            : static_cast<float>(i) * (1.0f / 32768.0f);
}

// Calls fill(begin, end) for consecutive ranges that together cover
// 0 .. entries - 1, each entry once. Up to one block of entries is filled on
// the calling thread; more in blocks on the context's workers. Every entry
// must depend on its index alone, so that any split gives the same table.
template <class Fill>
void fill_table_in_blocks(const Render_Context& context, std::int64_t entries, Fill fill) {
    constexpr std::int64_t block = 4096;
    if (entries <= block) {
        if (entries > 0) fill(std::int64_t{0}, entries);
        return;
    }
    const std::int64_t blocks = (entries + block - 1) / block;
    context.iterate(blocks, [&](const Iteration& it) {
        const std::int64_t begin = it.index * block;
        fill(begin, std::min(entries, begin + block));
    });
}

// Fills table[0 .. entries - 1] with map(evaluate_curve(points, count, x_i,
// slope)). Small tables are filled on the calling thread; large ones in
// blocks on the context's workers.
template <class Map>
void fill_curve_table(const Render_Context& context, const Control_Point* points, std::int64_t count,
                      float slope, float* table, std::int64_t entries, Map map) {
    QD_ASSERT(entries == curve_table_entries_8 || entries == curve_table_entries_16);
    fill_table_in_blocks(context, entries, [=](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i)
            table[i] = map(evaluate_curve(points, count, curve_table_input(i, entries), slope));
    });
}

// The same with the curve's value stored as it is.
inline void fill_curve_table(const Render_Context& context, const Control_Point* points, std::int64_t count,
                             float slope, float* table, std::int64_t entries) {
    fill_curve_table(context, points, count, slope, table, entries, [](float y) { return y; });
}

} // namespace qd
