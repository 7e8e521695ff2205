// The checks both plug-ins' panel-state fuzz targets make: whatever the text
// says, the indices the panel uses come out in their ranges, the text written
// from the record is a fixed point, and nothing read is lost on the way back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/parameter_data_functions.h"
#include "gui/common/point_selection.h"

namespace qd::fuzz {

inline void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Curve_Count is the number of curves the record keeps a selection for.
template <class Gui_Data, std::int32_t Curve_Count>
int check_gui_data_text(const std::uint8_t* bytes, std::size_t size) {
    using Routines = Custom_Data_Routines<Gui_Data>;
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    Gui_Data gui;
    Routines::from_text(gui, text);
    check(gui.current >= 0 && gui.current < Curve_Count);
    check(gui.tool_state >= 0 && gui.tool_state <= 2);
    check(gui.histogram >= 0 && gui.histogram <= 2);
    for (const Point_Selection& selection : gui.selection)
        check(selection.active() >= -1 && selection.active() < Point_Selection::max_points);

    const std::string written = Routines::to_text(gui);
    Gui_Data again;
    Routines::from_text(again, written);
    check(Routines::to_text(again) == written);
    // The text holds only finite numbers.
    check(written.find("inf") == std::string::npos && written.find("nan") == std::string::npos);
    check(again.current == gui.current && again.tool_state == gui.tool_state && again.histogram == gui.histogram &&
          again.fixed_aspect == gui.fixed_aspect);
    for (std::int32_t k = 0; k < Curve_Count; ++k) check(again.selection[k].equals(gui.selection[k]));
    check(Routines::compare(again, again));
    return 0;
}

} // namespace qd::fuzz
