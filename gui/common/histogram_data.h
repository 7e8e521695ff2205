// The histograms behind a curve panel's graph: what the panel shows (off, one
// channel, RGB) and the store of the last counted histograms that each open
// panel keeps, guarded by one mutex for all stores of the plug-in.
#pragma once

#include <cstdint>
#include <mutex>

#include "util/views/array_view.h"

namespace qd {

// The panel state's histogram setting; other stored values show nothing.
enum HistogramState : std::int32_t {
    HistogramState_Off = 0,     // nothing; every draw empties the store
    HistogramState_Channel = 1, // the current curve's base channel of the effect's input
    HistogramState_Rgb = 2,     // red, green and blue of the effect's output
};

// Bins of every stored histogram; they span the graph's visible x range.
inline constexpr std::int64_t histogram_bin_count = 2560;

// Held while a store is written and while a panel draws from one.
extern std::mutex histogram_data_mutex;

// Array 0 holds the single histogram or red, array 1 green, array 2 blue.
struct Histogram_Data {
    // Pixels of the frame the histograms come from, counted or not; 0 means
    // there is nothing to draw.
    std::uint64_t pixels = 0;
    std::uint32_t values[3][histogram_bin_count] = {};

    std::uint64_t pixel_count() const { return pixels; }
    Array_View<const std::uint32_t> bins_0() const { return {histogram_bin_count, values[0]}; }
    Array_View<const std::uint32_t> bins_1() const { return {histogram_bin_count, values[1]}; }
    Array_View<const std::uint32_t> bins_2() const { return {histogram_bin_count, values[2]}; }

    // Empties the store; the bins stay as they are. Takes no lock.
    void reset() { pixels = 0; }

    // Under the mutex: stores the pixel count and copies each array whose
    // pointer is not null (histogram_bin_count values); a null pointer keeps
    // that array.
    void set(std::uint64_t pixel_count, const std::uint32_t* array_0, const std::uint32_t* array_1,
             const std::uint32_t* array_2);

    // Copies values (unless null) into array index 0..2, without the mutex.
    void set_channel(std::int32_t index, const std::uint32_t* source);
};

} // namespace qd
