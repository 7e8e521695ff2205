// Feeds arbitrary bytes to Kelvaro's curve data reader and makes every check
// of data_text_check.h on the record read: the round trip, the default test
// on the record and its read-back, the keyframe blend, and renders in every
// depth. A render takes far longer than the round trip, which
// kelvaro_data_text_fuzz.cpp runs alone on many more texts.
#include "fuzz/kelvaro_data_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    qd::curve_neutral_slope = 1.0f;
    return qd::fuzz::check_data_text<qd::fuzz::Kelvaro_Text>(bytes, size);
}
