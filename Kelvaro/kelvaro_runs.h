// The pieces of Kelvaro's kernel below its pixel cores: its channel numbers
// and bounds, the curve tables read between entries, and the runs of pixels
// in arrays on the instruction set the dispatch allows (their copies come
// from Kelvaro/kelvaro_colour_engine.h and Kelvaro/kelvaro_runs_engine.h):
// the table reads, the loads and stores of pixels by stored place, the
// colour-wide steps, and the copy of computed output into the output row.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "gui/common/curve_evaluator.h"
#include "kernels/byte_lookup.h"
#include "kernels/finite_limits.h"
#include "kernels/hue.h"
#include "kernels/isa/engines.h"
#include "kernels/isa/pixels.h"
#include "kernels/isa/streams.h"
#include "kernels/isa/table_neighbours.h"
#include "kernels/isa/tables.h"
#include "kernels/isa/word_tables.h"
#include "kernels/simd_math_runs.h"
#include "util/finite_float.h"

namespace qd::kelvaro {

// Channel numbers: the order of the effect's "channel" items.
inline constexpr int brightness = 0;
inline constexpr int saturation = 1;
inline constexpr int hue = 2;
inline constexpr int rgb = 3;
inline constexpr int red = 4;
inline constexpr int green = 5;
inline constexpr int blue = 6;
inline constexpr int alpha = 7;
inline constexpr int channels = 8;

// Hue values beyond this many turns keep no fraction of a turn in single
// precision; holding the hue table inside it keeps every angle, and every
// difference between neighbouring entries, finite.
inline constexpr float hue_limit = 16777216.0f;

// The length of (a, b, c), in double where the squares overflow a float.
inline float finite_length(float a, float b, float c) {
    const float length = std::sqrt(c * c + (b * b + a * a));
    if (length <= finite_float_max) return length;
    const double wa = a, wb = b, wc = c;
    return finite_float(std::sqrt(wc * wc + (wb * wb + wa * wa)));
}

// A hue curve's value made finite and held inside hue_limit.
inline float bounded_hue(float y) {
    if (!(y == y)) return 0.0f;
    return y < -hue_limit ? -hue_limit : (y > hue_limit ? hue_limit : y);
}

// The table read at a position between entries: the two neighbouring
// entries interpolated linearly, the upper one held inside the table. At a
// whole position this is the entry itself.
inline float table_lookup(const float* table, float position, std::int64_t entries) {
    const float p = limit(position, 0.0f, static_cast<float>(entries - 1));
    const auto i = static_cast<std::int64_t>(p);
    const std::int64_t j = i + 1 < entries ? i + 1 : entries - 1;
    const float frac = p - static_cast<float>(i);
    return table[i] + (table[j] - table[i]) * frac;
}

// The colour-wide steps of the 8 and 16-bit runs take runs of at most this
// many lanes, and those of the float runs too.
inline constexpr std::int64_t colour_run_capacity = 256;
inline constexpr std::int64_t float_run_capacity = 256;

// The copies of the runs, one per instruction set. The narrowest copy's
// runs are whole vectors of four (the callers take the lanes after them),
// so that its `narrower`, itself, is never reached.
namespace run_copies {
#define QD_ISA_ENGINE "Kelvaro/kelvaro_colour_engine.h"
#include "kernels/isa/copies.h"
} // namespace run_copies

// The lanes of a run that a copy takes: whole groups of four.
inline constexpr std::int64_t groups_of(std::int64_t n) { return n / 4 * 4; }

// table_lookup of n positions, and the entries at n whole positions given
// as floats or as integers, of a table of `entries` entries.
inline void lookup_run(const float* table, const float* positions, float* values, std::int64_t n,
                       std::int64_t entries) {
    const std::int64_t groups = groups_of(n);
    QD_ISA_CALL(run_copies, lookup_run)(table, positions, values, groups, entries);
    for (std::int64_t i = groups; i < n; ++i) values[i] = table_lookup(table, positions[i], entries);
}
template <class Index>
inline void entries_run(const float* table, const Index* whole, float* values, std::int64_t n, std::int64_t entries) {
    const std::int64_t groups = groups_of(n);
    QD_ISA_CALL(run_copies, entries_run)(table, whole, values, groups, entries);
    for (std::int64_t i = groups; i < n; ++i) values[i] = table[static_cast<std::int32_t>(whole[i])];
}

// Hue, saturation and brightness on runs of red, green and blue of 8 and
// 16-bit pixels, n a multiple of 8 and at most colour_run_capacity.
inline void brighten_run(float* R, float* G, float* B, std::int64_t n, const float* table, std::int64_t entries,
                         float max) {
    QD_ISA_CALL(run_copies, brighten_run)(R, G, B, n, table, entries, max);
}
inline void saturate_run(float* R, float* G, float* B, std::int64_t n, const float* table, std::int64_t entries,
                         float max) {
    QD_ISA_CALL(run_copies, saturate_run)(R, G, B, n, table, entries, max);
}
inline void rotate_hue_run(float* R, float* G, float* B, std::int64_t n, const float* table, std::int64_t entries,
                           float max) {
    QD_ISA_CALL(run_copies, rotate_hue_run)(R, G, B, n, table, entries, max);
}

// Output rows beyond this many bytes are written past the caches: a frame
// that large leaves them before anyone reads it again, and the stores then
// need not read each line of the output first.
inline constexpr std::int64_t stream_output_bytes = std::int64_t{1} << 20;

// Copies a computed run of output bytes into the output row, with streaming
// stores for its middle when `stream` is set.
inline void write_output(void* destination, const void* source, std::int64_t bytes, bool stream) {
    QD_ISA_CALL(run_copies, write_output)(destination, source, bytes, stream);
}

// Byte tables applied to runs of 8-bit pixels (kernels/byte_lookup.h).
using simd::lookup_bytes;

// Makes a band's streaming stores visible before the band is reported done.
inline void finish_output() { simd::finish_streams(); }

} // namespace qd::kelvaro
