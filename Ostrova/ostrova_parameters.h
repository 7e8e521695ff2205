// Ostrova's parameter set: the twelve parameters of the effect controls in
// host order, created through the call's parameter factory, and the factor of
// the "scale" item.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "base/parameter.h"
#include "gui/ostrova_parameter.h"

namespace qd {

class Ostrova_Parameters {
public:
    // Builds every parameter in host order; also stores the plug-in's
    // neutral slope (0), as every host call builds a set.
    explicit Ostrova_Parameters(Parameter_Factory& factory);
    ~Ostrova_Parameters() { release(); }
    Ostrova_Parameters(const Ostrova_Parameters&) = delete;
    Ostrova_Parameters& operator=(const Ostrova_Parameters&) = delete;

    // Empties the list, then frees the parameters in reverse order of creation.
    void release();

    std::unique_ptr<Choice_Parameter> change;
    std::unique_ptr<Choice_Parameter> based_on;
    std::unique_ptr<Choice_Parameter> change_by;
    std::unique_ptr<Float_Parameter> change_factor;
    std::unique_ptr<Custom_Parameter> curve;
    Ostrova_Parameter curve_parameter; // the handler of "curve"
    std::unique_ptr<Choice_Parameter> scale;
    std::unique_ptr<Float_Parameter> node_x;
    std::unique_ptr<Float_Parameter> node_y;
    std::unique_ptr<Rgba_Parameter> select_node_x;
    std::unique_ptr<Float_Parameter> pre_blur;
    // Described but never created: the effect has no base layer control.
    std::unique_ptr<Layer_Parameter> base_layer;
    std::unique_ptr<Choice_Parameter> show;
    std::unique_ptr<Float_Parameter> master;
    std::list<Parameter*> parameters; // the twelve in host order, not owning
};

// The factor of a "scale" item: 1, 255, 1023 or 32768; 1 for any other item.
float ostrova_scale_factor(std::int32_t item);

} // namespace qd
