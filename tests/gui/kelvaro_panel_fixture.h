// Kelvaro's curve parameter handler over blocks held by the test instead of
// host handles: the curve data, the panel state and a transient state made
// by the handler's own table, with the change reports counted; and events
// delivered to the panel as the event bridge delivers them.
#pragma once

#include "Kelvaro/kelvaro_data.h"
#include "gui/kelvaro_parameter.h"
#include "tests/gui/common/curves_blocks.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/gui/common/curves_panel_fixture.h"

namespace kelvaro_test {

// What the shared blocks and panel need of Kelvaro.
struct Kelvaro_Blocks {
    using Handler = qd::Kelvaro_Parameter;
    static constexpr float neutral_slope = 1.0f;
};

using Blocks_Parameter = curves_test::Blocks_Parameter<Kelvaro_Blocks>;

// The handler with its blocks, on a panel of the plug-in's default width
// and the given size, and the event helpers.
using Panel = curves_test::Panel<Kelvaro_Blocks>;

// A look as a project text written with six significant digits keeps it:
// handles rounded to six digits, which a proxy would recompute.
inline qd::Kelvaro_Data kelvaro_stored_look() {
    qd::curve_neutral_slope = 1.0f;
    qd::Kelvaro_Data data, read;
    qd::kelvaro_data_defaults(data);
    data.curves[3] = qd_test::make_curve({{0, 0, 1}, {0.3f, 0.2f, 1}, {0.7f, 0.8f, 1}, {1, 1, 1}});
    data.curves[4] = qd_test::make_curve({{0, 0.1f, 1}, {0.6f, 0.5f, 1}, {1, 1, 1}});
    qd::kelvaro_data_unflatten(read, qd::kelvaro_data_flatten(data));
    for (qd::Curve& curve : read.curves) qd_test::round_to_six_digits(curve);
    return read;
}

} // namespace kelvaro_test
