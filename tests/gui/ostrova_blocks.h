// Ostrova's curve parameter handler over blocks held by a test or a
// benchmark instead of host handles: the curve data, the panel state and a
// transient state made by the handler's own table in uncleared memory, with
// the change reports counted; and a look to show in them.
#pragma once

#include "Ostrova/ostrova_data.h"
#include "gui/ostrova_parameter.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/gui/common/curves_blocks.h"

namespace ostrova_test {

// What the shared blocks need of Ostrova.
struct Ostrova_Blocks {
    using Handler = qd::Ostrova_Parameter;
    static constexpr float neutral_slope = 0.0f;
};

using Blocks_Parameter = curves_test::Blocks_Parameter<Ostrova_Blocks>;

// A look on three curves (brightness, saturation, blue), with automatic
// handles as the curve model computes them.
inline qd::Ostrova_Data ostrova_look() {
    qd::curve_neutral_slope = 0.0f;
    qd::Ostrova_Data data;
    qd::ostrova_data_defaults(data);
    data.curves[0] = qd_test::make_curve({{0, 0, 1}, {0.3f, -0.3f, 1}, {0.7f, 0.2f, 1}, {1, 0, 1}});
    data.curves[1] = qd_test::make_curve({{0, 0.4f, 1}, {0.6f, 0.1f, 1}, {1, 0, 1}});
    data.based_on[1] = 1;
    data.curves[5] = qd_test::make_curve({{0, 0.3f, 1}, {0.5f, 0.0f, 1}, {1, -0.2f, 1}});
    data.change_by[5] = 1;
    return data;
}

} // namespace ostrova_test
