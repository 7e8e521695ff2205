// The checks both plug-ins' panel-state fuzz targets make: whatever the text
// says, the indices the panel uses come out in their ranges, the text written
// from the record is a fixed point, and nothing read is lost or changed on the
// way back.
// The read-back is shared with the curve-data targets (data_text_check.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/parameter_data_functions.h"
#include "fuzz/same_floats.h"
#include "gui/common/point_selection.h"

namespace qd::fuzz {

inline void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Reads the bytes into `data` as its text, lets `check_read` look at what was
// read, then writes it and reads that into `again`: written and read again,
// the text is a fixed point, and it holds only finite numbers.
template <class Data, class Check_Read>
void read_and_read_back(const std::uint8_t* bytes, std::size_t size, Data& data, Data& again,
                        const Check_Read& check_read) {
    using Routines = Custom_Data_Routines<Data>;
    Routines::from_text(data, std::string(reinterpret_cast<const char*>(bytes), size));
    check_read(data);
    const std::string written = Routines::to_text(data);
    Routines::from_text(again, written);
    check(Routines::to_text(again) == written);
    check(written.find("inf") == std::string::npos && written.find("nan") == std::string::npos);
}

// Curve_Count is the number of curves the record keeps a selection for.
template <class Gui_Data, std::int32_t Curve_Count>
int check_gui_data_text(const std::uint8_t* bytes, std::size_t size) {
    using Routines = Custom_Data_Routines<Gui_Data>;
    Gui_Data gui, again;
    read_and_read_back(bytes, size, gui, again, [](const Gui_Data& read) {
        check(read.current >= 0 && read.current < Curve_Count);
        check(read.tool_state >= 0 && read.tool_state <= 2);
        check(read.histogram >= 0 && read.histogram <= 2);
        for (const Point_Selection& selection : read.selection)
            check(selection.active() >= -1 && selection.active() < Point_Selection::max_points);
    });
    check(again.current == gui.current && again.tool_state == gui.tool_state && again.histogram == gui.histogram &&
          again.fixed_aspect == gui.fixed_aspect);
    check(same_float(again.scale, gui.scale) && same_float(again.view_x_start, gui.view_x_start) &&
          same_float(again.view_x_end, gui.view_x_end) && same_float(again.view_y_start, gui.view_y_start) &&
          same_float(again.view_y_end, gui.view_y_end));
    for (std::int32_t k = 0; k < Curve_Count; ++k) check(again.selection[k].equals(gui.selection[k]));
    check(Routines::compare(again, again));
    return 0;
}

} // namespace qd::fuzz
