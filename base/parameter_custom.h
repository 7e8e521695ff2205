// The handler base a plug-in derives its custom parameter's behaviour from:
// the three data tables and the panel's event entry.
#pragma once

#include <memory>

#include "base/parameter.h"
#include "base/parameter_data_functions.h"

namespace qd {

namespace gui {
class Event;
}

class Custom_Parameter_Implementation {
public:
    virtual ~Custom_Parameter_Implementation() = default;

    // A table may be made afresh on every call; the framework holds it only
    // while it uses it.
    virtual std::shared_ptr<Custom_Data_Functions> data_functions() = 0;
    virtual std::shared_ptr<Custom_Data_Functions> gui_data_functions() = 0;
    virtual std::shared_ptr<Custom_Temp_Gui_Data_Functions> temp_gui_data_functions() = 0;
    // One custom-UI event on a panel of the given width and height.
    virtual void gui(gui::Event& event, Vector_2<long> size) = 0;

    // The parameter the factory created for this handler; the handler reaches
    // its blocks only through it. Fails the check while none was created.
    Custom_Parameter* host_implementation() const;

    // Set by the factory when it creates the parameter.
    Custom_Parameter* _host_implementation = nullptr;
};

} // namespace qd
