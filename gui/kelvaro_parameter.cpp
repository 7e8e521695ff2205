// Kelvaro's curve parameter handler and its default curves.
#include "gui/kelvaro_parameter.h"

namespace qd {

namespace {

// A smooth, linked point with zero handles.
Curve_Point plain_point(float x, float y) {
    return Curve_Point{x, y, 0.0f, 0.0f, 0.0f, 0.0f, true, Handle_Mode_Smooth, Handle_Mode_Smooth};
}

} // namespace

void kelvaro_default_curve(Curve_Proxy proxy) {
    proxy.clear();
    proxy.set_enabled(0, true);
    proxy.set_point(0, plain_point(0.0f, 0.0f));
    proxy.set_enabled(1, true);
    proxy.set_point(1, plain_point(1.0f, 1.0f));
    proxy.set_loop(false);
}

void kelvaro_default_hue_curve(Curve_Proxy proxy) {
    proxy.clear();
    proxy.set_enabled(0, true);
    proxy.set_point(0, plain_point(0.5f, 0.5f));
    proxy.set_loop(true);
}

std::shared_ptr<Custom_Data_Functions> Kelvaro_Parameter::data_functions() {
    return std::make_shared<Custom_Data_Functions_Implementation<Kelvaro_Data>>();
}

std::shared_ptr<Custom_Data_Functions> Kelvaro_Parameter::gui_data_functions() {
    return std::make_shared<Custom_Gui_Data_Functions_Implementation<Kelvaro_Gui_Data>>();
}

std::shared_ptr<Custom_Temp_Gui_Data_Functions> Kelvaro_Parameter::temp_gui_data_functions() {
    return std::make_shared<Custom_Temp_Gui_Data_Functions_Implementation<Kelvaro_Temp_Gui_Data>>();
}

void Kelvaro_Parameter::gui(gui::Event&, Vector_2<long>) {}

} // namespace qd
