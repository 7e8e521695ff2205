// Kelvaro's plug-in class, instantiated for the host's translation: the
// parameter handling and the render, whose six instances are compiled here.
#include "Kelvaro/kelvaro_plugin.h"

#include <cfloat>
#include <cstdint>

#include "Kelvaro/kelvaro_channel.h"
#include "Kelvaro/kelvaro_data.h"
#include "Kelvaro/kelvaro_effect.h"
#include "base/after_effects/pixel_to_template.h"
#include "gui/common/curve_evaluation.h"

namespace qd {

namespace {

// An empty key matches no parameter, so a call without a key skips every keyed branch of
// parameter_changed.
bool is_key_of(const std::string& key, const Parameter& parameter) {
    return !key.empty() && key == parameter.description().key_or_name();
}

// The display factor of a "scale" item: 1, 255, 1023 or 32768.
float scale_factor(std::int32_t item) {
    // Item 0 and any unexpected item give 1, so the result is never 0 and parameter_changed can
    // divide by it.
    switch (item) {
    case 1: return 255.0f;
    case 2: return 1023.0f;
    case 3: return 32768.0f;
    default: return 1.0f;
    }
}

} // namespace

template <class Translation>
void Kelvaro_Plugin<Translation>::update_parameter_ui(Plugin_Context) {
    Kelvaro_Parameters& p = parameter_set;
    Kelvaro_Parameter& handler = p.curve_parameter;

    float x = 0.0f, y = 0.0f;
    const bool has = handler.get_active_point(&x, &y);
    // Without an active point there is nothing for these four controls to move, so they are
    // disabled together.
    p.node_x->set_enabled(has);
    p.select_node_x->set_enabled(has);
    p.node_y->set_enabled(has);
    p.select_node_y->set_enabled(has);

    const float f = scale_factor(p.scale->value());
    x = y = 0.0f;
    const bool again = handler.get_active_point(&x, &y);
    // Curve coordinates are multiplied into display units: 0.2 at the 8-bpc item shows as 51.
    // Without an active point both nodes show 0.
    p.node_x->set_value(again ? static_cast<double>(x * f) : 0.0);
    p.node_y->set_value(again ? static_cast<double>(y * f) : 0.0);
    p.node_x->set_slider_range(0.0, static_cast<double>(f));
    p.node_y->set_slider_range(0.0, static_cast<double>(f));
    // The exact comparison works because scale_factor returns the literal 1 for the decimal item;
    // the other scales show whole numbers.
    const std::int32_t precision = f == 1.0f ? 3 : 0;
    p.node_x->set_precision(precision);
    p.node_y->set_precision(precision);

    const Color_Rgb_32f in = handler.active_point_input_colour();
    const Color_Rgb_32f out = handler.active_point_output_colour();
    p.select_node_y->set_value(out.red(), out.green(), out.blue(), 0.0);
    p.select_node_x->set_value(in.red(), in.green(), in.blue(), 0.0);
}

template <class Translation>
void Kelvaro_Plugin<Translation>::parameter_changed(Plugin_Context, Render_Context, std::string key) {
    Kelvaro_Parameters& p = parameter_set;
    Kelvaro_Parameter& handler = p.curve_parameter;
    // The handler's host implementation and its panel data are used without a null check, so both
    // must exist before this is called.
    Custom_Parameter& curve = *handler.host_implementation();
    auto& gui = *static_cast<Kelvaro_Gui_Data*>(curve.gui_data());
    const std::int32_t ch = p.channel->value();
    const float f = scale_factor(p.scale->value());

    if (is_key_of(key, *p.scale)) handler.set_scale(f);

    // A picked colour gives the value the current curve reads from it; the
    // hue curve drops colours without a hue.
    const auto picked_value = [&](Rgba_Parameter& pick, float* v) {
        float r = 0.0f, g = 0.0f, b = 0.0f;
        pick.value(&r, &g, &b);
        *v = channel_value(kelvaro_channel_from_index(ch), r, g, b, 1.0f, 1.0f);
        // The value is written even when the pick is refused, so callers use it only on true. For
        // hue, zero, a negative value and NaN are refused, while every positive float passes,
        // since even the smallest exceeds DBL_MIN.
        return !(ch == Kelvaro_Channel_Hue && !(static_cast<double>(*v) > DBL_MIN));
    };
    if (is_key_of(key, *p.select_node_x)) {
        float v = 0.0f;
        if (picked_value(*p.select_node_x, &v)) {
            float x = 0.0f, y = 0.0f;
            // The active point is read first so that its y is passed back unchanged and only x
            // takes the picked value; the branch for y does the reverse.
            handler.get_active_point(&x, &y);
            handler.move_selected_points(v, y);
        }
    }
    if (is_key_of(key, *p.select_node_y)) {
        float v = 0.0f;
        if (picked_value(*p.select_node_y, &v)) {
            float x = 0.0f, y = 0.0f;
            handler.get_active_point(&x, &y);
            handler.move_selected_points(x, v);
        }
    }

    if (is_key_of(key, *p.channel)) {
        handler.set_current_curve(ch);
        // Switching to brightness also resets that curve's active point index to -1; the other
        // curves' selections are not touched here.
        if (ch == Kelvaro_Channel_Brightness) gui.selection[0].set_active(-1);
    }

    // Either key sends both coordinates, so editing y also passes the current x through typed_x.
    // Dividing by the factor undoes the display scale: 51 typed at 8-bpc becomes 0.2.
    if (is_key_of(key, *p.node_x) || is_key_of(key, *p.node_y)) {
        // A typed x stays between the point's neighbours, as a drag keeps
        // the points in their order.
        const std::int32_t k = kelvaro_current_channel(gui);
        const auto& data = *static_cast<const Kelvaro_Data*>(curve.data());
        handler.move_selected_points(data.curves[k].typed_x(gui.selection[k].active(), finite_value(*p.node_x) / f),
                                     finite_value(*p.node_y) / f);
    }

    if (gui.histogram != 0) curve.update_ui();
}

template <class Translation>
void Kelvaro_Plugin<Translation>::render(Plugin_Context context, Render_Context render_context, Layer_Typeless input,
                                         Layer_Typeless output, std::map<std::string, Layer_Typeless> extra_layers) {
    // Read before the call below, because render_context is moved from there and the order in
    // which arguments are evaluated is not fixed.
    const QD_Render_Pipeline pipeline = render_context.pipeline();
    // The output's pixel format, not the input's, is the one passed to choose the instance.
    dispatch_render<Translation, Kelvaro_Render_Instances>(output.pixel_format, pipeline, context,
                                                          std::move(render_context), &parameter_set, output, input,
                                                          std::move(extra_layers));
}

// The member templates are defined in this source file, so another translation type needs its own
// instantiation here to link.
template class Kelvaro_Plugin<Pixel_To_Template_Ae>;

template class kelvaro::Pixel_Steps<unsigned char>;
template class kelvaro::Pixel_Steps<unsigned short>;
template class kelvaro::Pixel_Steps<float>;
template class kelvaro::Table_Sets<unsigned char>;
template class kelvaro::Table_Sets<unsigned short>;
template class kelvaro::Table_Sets<float>;
template class kelvaro::Engine<unsigned char>;
template class kelvaro::Engine<unsigned short>;
template class kelvaro::Engine<float>;
QD_KELVARO_SETTINGS_INSTANCES()
QD_HOST_LAYER_INSTANCES(, Kernel_Kelvaro)
QD_HOST_LAYER_INSTANCES(, Effect_Kelvaro)

} // namespace qd
