// Kelvaro's parameter set: the nine parameters of the effect controls in host
// order, created through the call's parameter factory.
#pragma once

#include <list>
#include <memory>

#include "base/parameter.h"
#include "gui/kelvaro_parameter.h"

namespace qd {

class Kelvaro_Parameters {
public:
    // Builds every parameter in host order; also stores the plug-in's
    // neutral slope (1), as every host call builds a set.
    explicit Kelvaro_Parameters(Parameter_Factory& factory);
    ~Kelvaro_Parameters() { release(); }
    Kelvaro_Parameters(const Kelvaro_Parameters&) = delete;
    Kelvaro_Parameters& operator=(const Kelvaro_Parameters&) = delete;

    // Empties the list, then frees the parameters in reverse order of creation.
    void release();

    std::unique_ptr<Choice_Parameter> channel; // the curve being edited, a Kelvaro_Channel
    std::unique_ptr<Custom_Parameter> curve;
    Kelvaro_Parameter curve_parameter; // the handler of "curve"
    std::unique_ptr<Choice_Parameter> scale;
    std::unique_ptr<Float_Parameter> node_x;
    std::unique_ptr<Float_Parameter> node_y;
    std::unique_ptr<Rgba_Parameter> select_node_x;
    std::unique_ptr<Rgba_Parameter> select_node_y;
    std::unique_ptr<Checkbox_Parameter> invert_all; // read only by the render
    std::unique_ptr<Float_Parameter> master;        // read only by the render
    std::list<Parameter*> parameters;               // the nine in host order, not owning
};

} // namespace qd
