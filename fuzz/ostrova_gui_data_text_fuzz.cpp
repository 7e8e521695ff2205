// Feeds arbitrary bytes to Ostrova's panel-state reader (the checks are in
// gui_data_text_check.h).
#include "Ostrova/ostrova_data.h"
#include "fuzz/gui_data_text_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return qd::fuzz::check_gui_data_text<qd::Ostrova_Gui_Data, qd::ostrova_curve_count>(bytes, size);
}
