// The end-to-end test plug-in's records and host indices, shared by the
// plug-in library and the tests that drive it through the simulated host.
#pragma once

#include <cstdint>

namespace qd_e2e {

// The custom parameter's value: a blur strength the panel drags and a count
// of the clicks it took.
struct Value {
    float strength = 1.0f;
    std::int32_t clicks = 0;
};

struct Panel {
    std::int32_t tab = 0;
};

struct Transient {
    std::int32_t hover = -1;
    bool operator==(const Transient& other) const { return hover == other.hover; }
};

// Host indices: 0 is the effect's input.
enum Index : int {
    radius_index = 1,
    passes_index = 2,
    mix_index = 3,
    fail_index = 4,   // popup: what the render does wrong on purpose
    matte_index = 5,  // a layer the render reads when given
    curve_index = 6,  // custom; "_gui_data" companion at 7
    panel_index = 7,
    rotate_index = 8, // checkbox: red takes green, green blue and blue red
    num_params = 9,
};

// The failures the "fail" popup asks for (1-based as the host keeps it).
enum Failure : int {
    fail_none = 1,
    fail_unknown = 2,    // a standard exception of no known kind
    fail_host_error = 3, // a host error with code 42
    fail_memory = 4,     // std::bad_alloc
};

// The panel's colours: the fill grows red with every click; the bar marks
// the strength.
constexpr std::uint8_t panel_green = 100;
constexpr std::uint8_t panel_blue = 200;
inline std::uint8_t panel_red(std::int32_t clicks) { return static_cast<std::uint8_t>((clicks * 40) % 256); }

} // namespace qd_e2e
