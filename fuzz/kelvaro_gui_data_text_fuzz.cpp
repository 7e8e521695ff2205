// Feeds arbitrary bytes to Kelvaro's panel-state reader (the checks are in
// gui_data_text_check.h).
#include "Kelvaro/kelvaro_data.h"
#include "fuzz/gui_data_text_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return qd::fuzz::check_gui_data_text<qd::Kelvaro_Gui_Data, qd::kelvaro_channel_count>(bytes, size);
}
