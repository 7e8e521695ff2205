// The handler of Kelvaro's custom parameter "curve": the function tables of
// its three blocks and its panel, and the two default curves that both the
// data defaults and the panel's reset action write.
#pragma once

#include <cstdint>
#include <memory>

#include "Kelvaro/kelvaro_data.h"
#include "base/parameter_custom.h"
#include "base/parameter_data_functions.h"
#include "gui/common/curve.h"

namespace qd {

// Writes the identity through the proxy: (0, 0) to (1, 1), smooth and
// linked, both handles of both points zero; only the next handle update
// recomputes them.
void kelvaro_default_curve(Curve_Proxy proxy);

// Writes the hue default through the proxy: one looping point at
// (0.5, 0.5), smooth and linked, with zero handles. With this plug-in's
// neutral slope 1 it stands for the line y = x.
void kelvaro_default_hue_curve(Curve_Proxy proxy);

// The panel's transient state between two custom-UI events. Until the panel
// exists there is nothing to keep; the record only gives the event bridge a
// block of a fixed size that starts initialised.
struct Kelvaro_Temp_Gui_Data {
    std::int32_t unused = 0;
    bool operator==(const Kelvaro_Temp_Gui_Data&) const = default;
};

class Kelvaro_Parameter : public Custom_Parameter_Implementation {
public:
    // Each call makes a new table; the caller holds it.
    std::shared_ptr<Custom_Data_Functions> data_functions() override;
    std::shared_ptr<Custom_Data_Functions> gui_data_functions() override;
    std::shared_ptr<Custom_Temp_Gui_Data_Functions> temp_gui_data_functions() override;
    // The curve panel; it draws nothing yet.
    void gui(gui::Event& event, Vector_2<long> size) override;
};

} // namespace qd
