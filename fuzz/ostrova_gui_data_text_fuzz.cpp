// Feeds arbitrary bytes to Ostrova's panel-state reader: whatever the text
// says, the indices the panel uses come out in their ranges, and the text
// written from the record is a fixed point.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Ostrova/ostrova_data.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    qd::Ostrova_Gui_Data gui;
    qd::ostrova_gui_data_unflatten(gui, text);
    check(gui.current >= 0 && gui.current < qd::ostrova_curve_count);
    check(gui.tool_state >= 0 && gui.tool_state <= 2);
    check(gui.histogram >= 0 && gui.histogram <= 2);
    for (const qd::Point_Selection& selection : gui.selection)
        check(selection.active() >= -1 && selection.active() < qd::Point_Selection::max_points);

    const std::string written = qd::ostrova_gui_data_flatten(gui);
    qd::Ostrova_Gui_Data again;
    qd::ostrova_gui_data_unflatten(again, written);
    check(qd::ostrova_gui_data_flatten(again) == written);
    // Nothing read is lost on the way back, and the text holds only finite numbers.
    check(written.find("inf") == std::string::npos && written.find("nan") == std::string::npos);
    check(again.current == gui.current && again.tool_state == gui.tool_state && again.histogram == gui.histogram &&
          again.fixed_aspect == gui.fixed_aspect);
    for (std::int32_t k = 0; k < qd::ostrova_curve_count; ++k) check(again.selection[k].equals(gui.selection[k]));
    check(qd::ostrova_gui_data_equal(again, again));
    return 0;
}
