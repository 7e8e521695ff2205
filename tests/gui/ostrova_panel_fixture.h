// Ostrova's curve panel over blocks the test holds, and events delivered to
// it as the event bridge delivers them.
#pragma once

#include "gui/ostrova_parameter.h"
#include "tests/gui/common/curves_panel_fixture.h"
#include "tests/gui/ostrova_blocks.h"

namespace ostrova_test {

// The handler with its blocks, on a panel of the plug-in's default width
// and the given size, and the event helpers.
using Panel = curves_test::Panel<Ostrova_Blocks>;

} // namespace ostrova_test
