// Feeds arbitrary bytes to Kelvaro's curve data reader and checks the round
// trip alone (data_text_check.h): the text written from the record read is a
// fixed point, holds only finite numbers and keeps every point. Without the
// renders, a run tries many texts; kelvaro_data_render_fuzz.cpp makes the
// other checks and renders what it reads.
#include "fuzz/kelvaro_data_text.h"

// A round trip makes and frees a few dozen strings. In the address
// sanitizer's quarantine of 256 MB each new one landed on memory long out of
// the caches, which took more than half of the run; a quarantine of 16 MB
// still holds every block that one input frees for thousands of inputs.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    qd::curve_neutral_slope = 1.0f;
    qd::Kelvaro_Data data, again;
    qd::fuzz::check_round_trip<qd::fuzz::Kelvaro_Text>(bytes, size, data, again);
    return 0;
}
