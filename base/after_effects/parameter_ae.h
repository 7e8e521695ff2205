// The host binding of the parameter model: parameter objects that read and
// write the host's parameter records, and the factory that creates them in
// host order for one host call.
#pragma once

#include <cstdint>
#include <memory>

#include "base/parameter.h"
#include "base/parameter_custom.h"
#include "sdk/ae_custom_ui.h"
#include "sdk/ae_params.h"

namespace qd {

// What every host parameter object knows: the call's input record, its
// parameter array (null in the smart-render commands) and its host index.
class Parameter_AE : public virtual Parameter {
public:
    Parameter_AE(PF_InData* in_data, PF_ParamDef** params, std::int32_t index);

    std::int32_t host_index() const { return _index; }
    PF_InData* in_data() const { return _in_data; }
    PF_ParamDef** params() const { return _params; }

    // The host record of the parameter at `index` at `time` (negative: the
    // host's current time): the array entry itself for a pure control read
    // at the current time, else a check-out that is checked in when the last
    // holder lets go.
    std::shared_ptr<PF_ParamDef> get_ae_param(int index, int time) const;
    // Redraws the control from its parameter array entry.
    void update_ui();
    // Announces a value written into the parameter array: a changed value,
    // or for a pure control a refresh.
    void commit();

    void set_expanded(bool open) override;
    void set_enabled(bool on) override;
    void set_visible(bool shown) override;

protected:
    // The parameter array entry at `index`; fails the check when the call
    // carries no parameter array.
    PF_ParamDef& entry(int index) const;
    void update_ui(int index);

    PF_InData* _in_data;
    PF_ParamDef** _params;
    std::int32_t _index;
};

class Group_Parameter_AE : public Parameter_AE, public virtual Group_Parameter {
public:
    Group_Parameter_AE(const Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params, std::int32_t index);
};

class Group_End_Parameter_AE : public Parameter_AE, public virtual Group_End_Parameter {
public:
    Group_End_Parameter_AE(const Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params,
                           std::int32_t index);
};

class Button_Parameter_AE : public Parameter_AE, public virtual Button_Parameter {
public:
    Button_Parameter_AE(const Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params, std::int32_t index);
};

class Rgba_Parameter_AE : public Parameter_AE, public virtual Rgba_Parameter {
public:
    Rgba_Parameter_AE(const Rgba_Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params,
                      std::int32_t index);
    void set_value(double red, double green, double blue, double alpha) override;
    void value(double* red, double* green, double* blue) override;
    void value(float* red, float* green, float* blue) override;
    double alpha() override;

private:
    std::int32_t _alpha_index; // the " (alpha)" slider
};

class Int_Parameter_AE : public Parameter_AE, public virtual Int_Parameter {
public:
    Int_Parameter_AE(const Int_Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params, std::int32_t index);
    std::int32_t value() override;
    void set_value(std::int32_t value) override;
    void set_valid_range(std::int32_t min, std::int32_t max) override;
    void set_slider_range(std::int32_t min, std::int32_t max) override;
};

class Float_Parameter_AE : public Parameter_AE, public virtual Float_Parameter {
public:
    Float_Parameter_AE(const Float_Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params,
                       std::int32_t index);
    double value() override;
    double slider_min() override;
    double slider_max() override;
    void set_value(double value) override;
    void set_valid_range(double min, double max) override;
    void set_slider_range(double min, double max) override;
    void set_precision(std::int32_t precision) override;
};

class Angle_Parameter_AE : public Parameter_AE, public virtual Angle_Parameter {
public:
    Angle_Parameter_AE(const Angle_Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params,
                       std::int32_t index);
    double value() override;
    void set_value(double degrees) override;
    void set_valid_range(double min, double max) override;
    double valid_min() override;
    double valid_max() override;
};

class Checkbox_Parameter_AE : public Parameter_AE, public virtual Checkbox_Parameter {
public:
    Checkbox_Parameter_AE(const Checkbox_Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params,
                          std::int32_t index);
    bool value() override;
    void set_value(bool value) override;
};

class Choice_Parameter_AE : public Parameter_AE, public virtual Choice_Parameter {
public:
    Choice_Parameter_AE(const Choice_Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params,
                        std::int32_t index);
    std::int32_t value() override;
    // An index outside the description's items is refused.
    void set_value(std::int32_t index) override;
};

class Point_2d_Parameter_AE : public Parameter_AE, public virtual Point_2d_Parameter {
public:
    Point_2d_Parameter_AE(const Point_2d_Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params,
                          std::int32_t index);
    Vector_2<double> value() override;
    void set_value(Vector_2<double> point) override;
};

class Layer_Parameter_AE : public Parameter_AE, public virtual Layer_Parameter {
public:
    Layer_Parameter_AE(const Layer_Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params,
                       std::int32_t index);
    bool has_layer() override;
};

// The custom parameter's value and "_gui_data" companion (index + 1) are host
// handles, locked from first use until the object is destroyed.
class Custom_Parameter_AE : public Custom_Parameter, public Parameter_AE {
public:
    Custom_Parameter_AE(Custom_Parameter_Implementation* handler, const Custom_Parameter_Description& d,
                        PF_InData* in_data, PF_ParamDef** params, void* temp_gui_data, std::int32_t index);
    ~Custom_Parameter_AE() override;
    Custom_Parameter_AE(const Custom_Parameter_AE&) = delete;
    Custom_Parameter_AE& operator=(const Custom_Parameter_AE&) = delete;

    void* data() override;
    void* gui_data() override;
    void* temp_gui_data() override;
    void data_changed() override;
    void gui_data_changed() override;
    void update_ui() override;

private:
    struct Block {
        PF_ParamDef record;   // used for a check-out when there is no parameter array
        bool checked_out = false;
        PF_Handle handle = nullptr;
        void* pointer = nullptr; // the locked block
    };
    void* lock_block(Block& block, std::int32_t index);
    void give_back(Block& block) noexcept;
    void release(Block& block) noexcept;

    Block _data;
    Block _gui_data;
    void* _temp_gui_data;
};

// The factory a plug-in's parameter set receives on every host call; each
// creation takes the next host index.
class Parameter_Factory_After_Effects : public Parameter_Factory {
public:
    // The event extra is the call's PF_EventExtra for PF_Cmd_EVENT, else null.
    Parameter_Factory_After_Effects(PF_InData* in_data, PF_ParamDef** params, PF_EventExtra* event_extra);

    std::unique_ptr<Group_Parameter> create_group(const Parameter_Description& d) override;
    std::unique_ptr<Group_End_Parameter> create_group_end(const Parameter_Description& d) override;
    std::unique_ptr<Rgba_Parameter> create_rgba(const Rgba_Parameter_Description& d) override;
    std::unique_ptr<Int_Parameter> create_int(const Int_Parameter_Description& d) override;
    std::unique_ptr<Float_Parameter> create_float(const Float_Parameter_Description& d) override;
    std::unique_ptr<Angle_Parameter> create_angle(const Angle_Parameter_Description& d) override;
    std::unique_ptr<Checkbox_Parameter> create_checkbox(const Checkbox_Parameter_Description& d) override;
    std::unique_ptr<Button_Parameter> create_button(const Parameter_Description& d) override;
    std::unique_ptr<Choice_Parameter> create_choice(const Choice_Parameter_Description& d) override;
    std::unique_ptr<Point_2d_Parameter> create_point_2d(const Point_2d_Parameter_Description& d) override;
    std::unique_ptr<Layer_Parameter> create_layer(const Layer_Parameter_Description& d) override;
    std::unique_ptr<Custom_Parameter> create_custom(Custom_Parameter_Implementation* handler,
                                                    const Custom_Parameter_Description& d) override;

    std::int64_t next_index() const { return _next_index; }

private:
    template <typename Object, typename Description>
    std::unique_ptr<Object> make(const Description& d);

    std::int64_t _next_index = 1;
    PF_InData* _in_data;
    PF_ParamDef** _params;
    PF_EventExtra* _event_extra;
};

} // namespace qd
