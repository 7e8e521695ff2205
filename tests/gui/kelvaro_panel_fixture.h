// Kelvaro's curve parameter handler over blocks held by the test instead of
// host handles: the curve data, the panel state and a transient state made
// by the handler's own table, with the change reports counted; and events
// delivered to the panel as the event bridge delivers them.
#pragma once

#include "Kelvaro/kelvaro_data.h"
#include "gui/kelvaro_parameter.h"
#include "tests/gui/common/curves_blocks.h"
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

} // namespace kelvaro_test
