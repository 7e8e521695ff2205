// Ostrova's curve parameter handler and its default curve.
#include "gui/ostrova_parameter.h"

namespace qd {

void ostrova_default_curve(Curve_Proxy proxy) {
    proxy.clear();
    const Curve_Point start{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, true, Handle_Mode_Smooth, Handle_Mode_Smooth};
    Curve_Point end = start;
    end.x = 1.0f;
    proxy.set_enabled(0, true);
    proxy.set_point(0, start);
    proxy.set_enabled(1, true);
    proxy.set_point(1, end);
    proxy.set_loop(false);
}

std::shared_ptr<Custom_Data_Functions> Ostrova_Parameter::data_functions() {
    return std::make_shared<Custom_Data_Functions_Implementation<Ostrova_Data>>();
}

std::shared_ptr<Custom_Data_Functions> Ostrova_Parameter::gui_data_functions() {
    return std::make_shared<Custom_Gui_Data_Functions_Implementation<Ostrova_Gui_Data>>();
}

std::shared_ptr<Custom_Temp_Gui_Data_Functions> Ostrova_Parameter::temp_gui_data_functions() {
    return std::make_shared<Custom_Temp_Gui_Data_Functions_Implementation<Ostrova_Temp_Gui_Data>>();
}

void Ostrova_Parameter::gui(gui::Event&, Vector_2<long>) {}

} // namespace qd
