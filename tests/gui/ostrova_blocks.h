// Ostrova's curve parameter handler over blocks held by a test or a
// benchmark instead of host handles: the curve data, the panel state and a
// transient state made by the handler's own table in uncleared memory, with
// the change reports counted; and a look to show in them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Ostrova/ostrova_data.h"
#include "gui/ostrova_parameter.h"
#include "tests/gui/common/curve_builders.h"

namespace ostrova_test {

class Blocks_Parameter : public qd::Custom_Parameter {
public:
    explicit Blocks_Parameter(qd::Ostrova_Parameter* handler)
        : qd::Custom_Parameter(handler, qd::Custom_Parameter_Description("curve", "", 6, 19)) {
        handler->_host_implementation = this;
        qd::ostrova_data_defaults(value);
        qd::ostrova_gui_data_defaults(gui);
        // The transient block as the bridge makes it: uncleared memory given
        // its default by the handler's table.
        auto table = handler->temp_gui_data_functions();
        temp_block.reset(static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(table->size()))));
        std::memset(temp_block.get(), 0xab, static_cast<std::size_t>(table->size()));
        table->set_default(temp_block.get());
    }
    void* data() override { return &value; }
    void* gui_data() override { return &gui; }
    void* temp_gui_data() override { return with_temp ? temp_block.get() : nullptr; }
    void data_changed() override { ++data_changes; }
    void gui_data_changed() override { ++gui_data_changes; }
    void update_ui() override { ++ui_updates; }
    void set_expanded(bool) override {}
    void set_enabled(bool) override {}
    void set_visible(bool) override {}

    qd::Ostrova_Temp_Gui_Data& temp() { return *reinterpret_cast<qd::Ostrova_Temp_Gui_Data*>(temp_block.get()); }

    qd::Ostrova_Data value;
    qd::Ostrova_Gui_Data gui;
    bool with_temp = true;
    int data_changes = 0;
    int gui_data_changes = 0;
    int ui_updates = 0;

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> temp_block;
};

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
