// The parameter model: descriptions of every parameter kind, the interfaces a
// plug-in reads and writes its parameters through, and the abstract factory.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/vector.h"

namespace qd {

class Custom_Data_Functions;
class Custom_Parameter_Implementation;

// A four-character code as the host keeps it: the first character in the most
// significant byte ("QOXT", "____").
constexpr std::int64_t four_char_code(const char (&code)[5]) {
    return (static_cast<std::int64_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::int64_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::int64_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::int64_t>(static_cast<unsigned char>(code[3]));
}

// What every parameter has: the name shown, the key code refers to it by, the
// host's stable id and six flags.
struct Parameter_Description {
    // An empty key takes the name; blanks of the key become underscores.
    Parameter_Description(const std::string& name, const std::string& key, std::int64_t id);

    // The key under which the dispatch reports a change: the given key, or
    // the name when none was given (already resolved by the constructor).
    const std::string& key_or_name() const { return key; }

    std::string name;
    std::string key;
    std::int64_t id;
    bool animated = true;
    bool supervised = false;
    bool control_only = false; // read straight from the parameter array, refreshed instead of changed
    bool collapsed = true;
    bool enabled = true;
    bool visible = true;
};

// The key built from a given key, or from the name when the key is empty.
std::string parameter_key(const std::string& name, const std::string& key);

struct Float_Parameter_Description : Parameter_Description {
    Float_Parameter_Description(const std::string& name, const std::string& key, std::int64_t id)
        : Parameter_Description(name, key, id) {}

    bool display_pixel = false;
    bool display_percent = false;
    std::int32_t precision = 2; // decimal places shown
    double default_value = 0.0;
    double valid_min = -DBL_MAX;
    double valid_max = DBL_MAX;
    double slider_min = -DBL_MAX;
    double slider_max = DBL_MAX;
};

struct Int_Parameter_Description : Parameter_Description {
    Int_Parameter_Description(const std::string& name, const std::string& key, std::int64_t id)
        : Parameter_Description(name, key, id) {}

    std::int32_t default_value = 0;
    std::int32_t valid_min = INT32_MIN;
    std::int32_t valid_max = INT32_MAX;
    std::int32_t slider_min = 0;
    std::int32_t slider_max = 100;
};

struct Angle_Parameter_Description : Parameter_Description {
    Angle_Parameter_Description(const std::string& name, const std::string& key, std::int64_t id)
        : Parameter_Description(name, key, id) {}

    double default_value = 0.0; // degrees
};

struct Checkbox_Parameter_Description : Parameter_Description {
    Checkbox_Parameter_Description(const std::string& name, const std::string& key, std::int64_t id)
        : Parameter_Description(name, key, id) {}

    bool default_value = false;
};

struct Choice_Parameter_Description : Parameter_Description {
    Choice_Parameter_Description(const std::string& name, const std::string& key, std::int64_t id)
        : Parameter_Description(name, key, id) {}

    std::vector<std::string> items;
    std::int32_t default_index = 0; // 0-based
};

struct Point_2d_Parameter_Description : Parameter_Description {
    Point_2d_Parameter_Description(const std::string& name, const std::string& key, std::int64_t id)
        : Parameter_Description(name, key, id) {}

    double default_x = 0.5; // fractions of the layer size
    double default_y = 0.5;
    bool restrict_bounds = false;
};

struct Rgba_Parameter_Description : Parameter_Description {
    // An alpha id of 1 or more adds a " (alpha)" slider with that host id.
    Rgba_Parameter_Description(const std::string& name, const std::string& key, std::int64_t id,
                               std::int64_t alpha_id_)
        : Parameter_Description(name, key, id), alpha_id(alpha_id_) {}

    std::array<double, 4> colour{0.0, 0.0, 0.0, 0.0}; // red, green, blue, alpha in 0..1
    std::int64_t alpha_id;
};

struct Layer_Parameter_Description : Parameter_Description {
    Layer_Parameter_Description(const std::string& name, const std::string& key, std::int64_t id)
        : Parameter_Description(name, key, id) {}
};

struct Custom_Parameter_Description : Parameter_Description {
    // The companion id is the host id of the "_gui_data" parameter.
    Custom_Parameter_Description(const std::string& name, const std::string& key, std::int64_t id,
                                 std::int64_t gui_data_id_)
        : Parameter_Description(name, key, id), gui_data_id(gui_data_id_) {}

    Vector_2<long> ui_size{0, 0}; // minimum panel width, control height
    std::int64_t data_code = four_char_code("____");
    std::int64_t gui_data_code = four_char_code("____");
    std::int64_t gui_data_id;
    std::shared_ptr<Custom_Data_Functions> data_functions;
    std::shared_ptr<Custom_Data_Functions> gui_data_functions;
};

// The one base every parameter object holds exactly once.
class Parameter {
public:
    virtual ~Parameter() = default;
    virtual const Parameter_Description& description() const = 0;
    virtual void set_expanded(bool open) = 0;
    virtual void set_enabled(bool on) = 0;
    virtual void set_visible(bool shown) = 0;
};

// Each kind's interface holds its description by value; `kind_description`
// gives the whole per-kind description that registration reads.
template <typename Description>
class Parameter_Kind : public virtual Parameter {
public:
    explicit Parameter_Kind(const Description& description_) : _description(description_) {}
    const Parameter_Description& description() const override { return _description; }
    const Description& kind_description() const { return _description; }

private:
    Description _description;
};

class Group_Parameter : public Parameter_Kind<Parameter_Description> {
public:
    using Parameter_Kind::Parameter_Kind;
};

class Group_End_Parameter : public Parameter_Kind<Parameter_Description> {
public:
    using Parameter_Kind::Parameter_Kind;
};

class Button_Parameter : public Parameter_Kind<Parameter_Description> {
public:
    using Parameter_Kind::Parameter_Kind;
};

class Rgba_Parameter : public Parameter_Kind<Rgba_Parameter_Description> {
public:
    using Parameter_Kind::Parameter_Kind;
    virtual void set_value(double red, double green, double blue, double alpha) = 0;
    virtual void value(double* red, double* green, double* blue) = 0;
    virtual void value(float* red, float* green, float* blue) = 0;
    // Only meaningful when the description has an alpha companion.
    virtual double alpha() = 0;
};

class Int_Parameter : public Parameter_Kind<Int_Parameter_Description> {
public:
    using Parameter_Kind::Parameter_Kind;
    virtual std::int32_t value() = 0;
    // Not provided by the host binding.
    virtual void set_value(std::int32_t value) = 0;
    virtual void set_valid_range(std::int32_t min, std::int32_t max) = 0;
    virtual void set_slider_range(std::int32_t min, std::int32_t max) = 0;
};

class Float_Parameter : public Parameter_Kind<Float_Parameter_Description> {
public:
    using Parameter_Kind::Parameter_Kind;
    virtual double value() = 0;
    virtual double slider_min() = 0;
    virtual double slider_max() = 0;
    virtual void set_value(double value) = 0;
    virtual void set_valid_range(double min, double max) = 0;
    virtual void set_slider_range(double min, double max) = 0;
    virtual void set_precision(std::int32_t precision) = 0;
};

class Angle_Parameter : public Parameter_Kind<Angle_Parameter_Description> {
public:
    using Parameter_Kind::Parameter_Kind;
    virtual double value() = 0; // degrees
    // Not provided by the host binding.
    virtual void set_value(double degrees) = 0;
    virtual void set_valid_range(double min, double max) = 0;
    virtual double valid_min() = 0;
    virtual double valid_max() = 0;
};

class Checkbox_Parameter : public Parameter_Kind<Checkbox_Parameter_Description> {
public:
    using Parameter_Kind::Parameter_Kind;
    virtual bool value() = 0;
    virtual void set_value(bool value) = 0;
};

class Choice_Parameter : public Parameter_Kind<Choice_Parameter_Description> {
public:
    using Parameter_Kind::Parameter_Kind;
    virtual std::int32_t value() = 0; // 0-based item
    virtual void set_value(std::int32_t index) = 0;
};

class Point_2d_Parameter : public Parameter_Kind<Point_2d_Parameter_Description> {
public:
    using Parameter_Kind::Parameter_Kind;
    virtual Vector_2<double> value() = 0;
    // Not provided by the host binding.
    virtual void set_value(Vector_2<double> point) = 0;
};

class Layer_Parameter : public Parameter_Kind<Layer_Parameter_Description> {
public:
    using Parameter_Kind::Parameter_Kind;
    virtual bool has_layer() = 0; // a layer is chosen in the control
};

// A parameter whose value, persisted panel state and transient panel state are
// opaque blocks that the plug-in's handler interprets.
class Custom_Parameter : public Parameter_Kind<Custom_Parameter_Description> {
public:
    Custom_Parameter(Custom_Parameter_Implementation* handler,
                     const Custom_Parameter_Description& description_)
        : Parameter_Kind(description_), _handler(handler) {}

    // The handler the parameter was created for (not owned).
    Custom_Parameter_Implementation* handler() const { return _handler; }

    // The blocks of this call, the same pointer on every call within it.
    virtual void* data() = 0;
    virtual void* gui_data() = 0;
    // The transient panel state of the current custom-UI context; null
    // outside a custom-UI event.
    virtual void* temp_gui_data() = 0;
    virtual void data_changed() = 0;
    virtual void gui_data_changed() = 0;
    virtual void update_ui() = 0;

private:
    Custom_Parameter_Implementation* _handler;
};

// Creates the parameter objects of one host call. The order of creation is the
// order of host parameters: each creation takes the next host index.
class Parameter_Factory {
public:
    virtual ~Parameter_Factory() = default;
    virtual std::unique_ptr<Group_Parameter> create_group(const Parameter_Description& d) = 0;
    virtual std::unique_ptr<Group_End_Parameter> create_group_end(const Parameter_Description& d) = 0;
    virtual std::unique_ptr<Rgba_Parameter> create_rgba(const Rgba_Parameter_Description& d) = 0;
    virtual std::unique_ptr<Int_Parameter> create_int(const Int_Parameter_Description& d) = 0;
    virtual std::unique_ptr<Float_Parameter> create_float(const Float_Parameter_Description& d) = 0;
    virtual std::unique_ptr<Angle_Parameter> create_angle(const Angle_Parameter_Description& d) = 0;
    virtual std::unique_ptr<Checkbox_Parameter> create_checkbox(const Checkbox_Parameter_Description& d) = 0;
    virtual std::unique_ptr<Button_Parameter> create_button(const Parameter_Description& d) = 0;
    virtual std::unique_ptr<Choice_Parameter> create_choice(const Choice_Parameter_Description& d) = 0;
    virtual std::unique_ptr<Point_2d_Parameter> create_point_2d(const Point_2d_Parameter_Description& d) = 0;
    virtual std::unique_ptr<Layer_Parameter> create_layer(const Layer_Parameter_Description& d) = 0;
    // Also records the new parameter as the handler's host implementation.
    virtual std::unique_ptr<Custom_Parameter> create_custom(Custom_Parameter_Implementation* handler,
                                                            const Custom_Parameter_Description& d) = 0;
};

} // namespace qd
