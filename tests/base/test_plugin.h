// A small plug-in for the framework's tests: one parameter of each kind (the
// colour with an alpha slider) and a custom parameter whose value and panel
// state are small plain records with a text form.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "base/parameter.h"
#include "base/parameter_custom.h"
#include "base/parameter_data_functions.h"
#include "base/plugin.h"
#include "sdk/ae_custom_ui.h"
#include "sdk/ae_params.h"

namespace qd_test {

// The custom parameter's value.
struct Test_Value {
    std::int32_t count;
    float gain;
    std::int32_t mode;
};

// The custom parameter's persisted panel state.
struct Test_Panel {
    std::int32_t zoom;
    std::int32_t tab;
};

// The custom parameter's transient panel state.
struct Test_Transient {
    std::int32_t hover = -1;
    std::int32_t presses = 0; // not compared
    bool operator==(const Test_Transient& other) const { return hover == other.hover; }
};

// Host ids and codes of the test list.
inline constexpr std::int64_t value_code = qd::four_char_code("QTXT");
inline constexpr std::int64_t panel_code = qd::four_char_code("QTXU");

// Host indices of the test list.
enum Index : int {
    group_index = 1,
    choice_index = 2,
    float_index = 3,
    colour_index = 4, // alpha slider at 5
    alpha_index = 5,
    int_index = 6,
    angle_index = 7,
    checkbox_index = 8,
    button_index = 9,
    point_index = 10,
    layer_index = 11,
    custom_index = 12, // "_gui_data" companion at 13
    panel_index = 13,
    group_end_index = 14,
    num_params = 15,
};

class Test_Handler : public qd::Custom_Parameter_Implementation {
public:
    std::shared_ptr<qd::Custom_Data_Functions> data_functions() override;
    std::shared_ptr<qd::Custom_Data_Functions> gui_data_functions() override;
    std::shared_ptr<qd::Custom_Temp_Gui_Data_Functions> temp_gui_data_functions() override;
    void gui(qd::gui::Event& event, qd::Vector_2<long> size) override;

    int gui_calls = 0;
};

// The descriptions of the test list, adjustable before the objects are made.
struct Test_Descriptions {
    Test_Descriptions();
    qd::Parameter_Description group;
    qd::Choice_Parameter_Description choice;
    qd::Float_Parameter_Description slider;
    qd::Rgba_Parameter_Description colour;
    qd::Int_Parameter_Description integer;
    qd::Angle_Parameter_Description angle;
    qd::Checkbox_Parameter_Description checkbox;
    qd::Parameter_Description button;
    qd::Point_2d_Parameter_Description point;
    qd::Layer_Parameter_Description layer;
    qd::Custom_Parameter_Description custom;
    qd::Parameter_Description group_end;
};

// The parameter objects, created through a factory in host order.
struct Test_Parameters {
    Test_Parameters(qd::Parameter_Factory& factory, Test_Handler& handler,
                    const Test_Descriptions& descriptions = Test_Descriptions());

    std::unique_ptr<qd::Group_Parameter> group;
    std::unique_ptr<qd::Choice_Parameter> choice;
    std::unique_ptr<qd::Float_Parameter> slider;
    std::unique_ptr<qd::Rgba_Parameter> colour;
    std::unique_ptr<qd::Int_Parameter> integer;
    std::unique_ptr<qd::Angle_Parameter> angle;
    std::unique_ptr<qd::Checkbox_Parameter> checkbox;
    std::unique_ptr<qd::Button_Parameter> button;
    std::unique_ptr<qd::Point_2d_Parameter> point;
    std::unique_ptr<qd::Layer_Parameter> layer;
    std::unique_ptr<qd::Custom_Parameter> custom;
    std::unique_ptr<qd::Group_End_Parameter> group_end;
    std::list<qd::Parameter*> list;
};

class Test_Plugin : public qd::Plugin {
public:
    Test_Plugin(const qd::Host_Context& context, qd::Parameter_Factory& factory,
                const Test_Descriptions& descriptions = Test_Descriptions());
    ~Test_Plugin() override;
    std::list<qd::Parameter*>& parameters() override { return params.list; }

    Test_Handler handler;
    Test_Parameters params;
};

// An entry point that serves the test plug-in as a plug-in's entry would:
// parameter registration and the arbitrary-data requests, with the host's
// return codes for failures.
PF_Err test_entry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                  PF_LayerDef* output, void* extra);

// Reads a value block written by the host's handle memory.
Test_Value read_value(PF_Handle handle);
Test_Panel read_panel(PF_Handle handle);

} // namespace qd_test
