// A plug-in's curve parameter handler over blocks held by a test or a
// benchmark instead of host handles: the curve data, the panel state and a
// transient state made by the handler's own table in uncleared memory, with
// the change reports counted. Plugin names the handler and the curve model's
// neutral slope: using Handler; static constexpr float neutral_slope.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/parameter_custom.h"
#include "base/parameter_data_functions.h"

namespace curves_test {

template <class Plugin>
class Blocks_Parameter : public qd::Custom_Parameter {
public:
    using Handler = typename Plugin::Handler;
    using Data = typename Handler::Data;
    using Gui_Data = typename Handler::Gui_Data;
    using Temp_Gui_Data = typename Handler::Temp_Gui_Data;

    explicit Blocks_Parameter(Handler* handler)
        : qd::Custom_Parameter(handler, qd::Custom_Parameter_Description("curve", "", 6, 19)) {
        handler->_host_implementation = this;
        qd::Custom_Data_Routines<Data>::set_default(value);
        qd::Custom_Data_Routines<Gui_Data>::set_default(gui);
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

    Temp_Gui_Data& temp() { return *reinterpret_cast<Temp_Gui_Data*>(temp_block.get()); }

    Data value;
    Gui_Data gui;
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

} // namespace curves_test
