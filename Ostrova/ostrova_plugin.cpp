// Ostrova's plug-in class, instantiated for the host's translation: the
// parameter handling and the render, whose six instances are compiled here.
#include "Ostrova/ostrova_plugin.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>

#include "Ostrova/ostrova_channel.h"
#include "Ostrova/ostrova_data.h"
#include "Ostrova/ostrova_effect.h"
#include "base/after_effects/pixel_to_template.h"
#include "gui/common/curve_evaluation.h"

namespace qd {

namespace {

bool is_key_of(const std::string& key, const Parameter& parameter) {
    return !key.empty() && key == parameter.description().key_or_name();
}

// A stored item index as a popup of `count` items can show it; a value from
// damaged data shows the first item.
std::int32_t item_or_first(std::int32_t value, std::int32_t count) { return value >= 0 && value < count ? value : 0; }

constexpr std::int32_t based_on_items = 16;
constexpr std::int32_t change_by_items = 2;

} // namespace

template <class Translation>
void Ostrova_Plugin<Translation>::update_parameter_ui(Plugin_Context) {
    Ostrova_Parameters& p = parameter_set;
    Ostrova_Parameter& handler = p.curve_parameter;
    const auto& data = *static_cast<const Ostrova_Data*>(handler.host_implementation()->data());
    const auto& gui = *static_cast<const Ostrova_Gui_Data*>(handler.host_implementation()->gui_data());

    float x = 0.0f, y = 0.0f;
    const bool has = handler.get_active_point(&x, &y);
    p.node_x->set_enabled(has);
    p.select_node_x->set_enabled(has);
    p.node_y->set_enabled(has);

    if (static_cast<std::uint32_t>(gui.current) < static_cast<std::uint32_t>(ostrova_curve_count)) {
        const double stored = static_cast<double>(data.change_factor[gui.current]);
        if (p.change_factor->value() != stored) p.change_factor->set_value(stored);
    }

    const float f = ostrova_scale_factor(p.scale->value());
    p.node_x->set_value(has ? static_cast<double>(x * f) : 0.0);
    p.node_y->set_value(has ? static_cast<double>(y * f) : 0.0);
    p.node_x->set_slider_range(0.0, static_cast<double>(f));
    p.node_y->set_slider_range(0.0, static_cast<double>(f));
    const std::int32_t precision = f == 1.0f ? 3 : 0;
    p.node_x->set_precision(precision);
    p.node_y->set_precision(precision);

    const Color_Rgb_32f colour = handler.active_point_input_colour();
    p.select_node_x->set_value(colour.red(), colour.green(), colour.blue(), 0.0);

    const std::int32_t ch = p.change->value();
    p.change_by->set_enabled(ch != Ostrova_Curve_Hue && ch != Ostrova_Curve_Post_Blur);
    p.change_factor->set_slider_range(0.0, ch == Ostrova_Curve_Post_Blur ? 20.0 : 2.0);
}

template <class Translation>
void Ostrova_Plugin<Translation>::parameter_changed(Plugin_Context, Render_Context, std::string key) {
    Ostrova_Parameters& p = parameter_set;
    Ostrova_Parameter& handler = p.curve_parameter;
    Custom_Parameter& curve = *handler.host_implementation();

    const std::int32_t ch = p.change->value();
    // The curve "change" shows, for reading its stored values.
    const std::int32_t shown = std::clamp(ch, std::int32_t{0}, ostrova_curve_count - 1);
    auto& data = *static_cast<Ostrova_Data*>(curve.data());
    auto& gui = *static_cast<Ostrova_Gui_Data*>(curve.gui_data());
    const float f = ostrova_scale_factor(p.scale->value());
    gui.scale = f;

    if (key.empty()) handler.set_current_curve(ch);

    if (is_key_of(key, *p.select_node_x)) {
        // Picks the node from a colour: the active point goes to the value
        // the curve reads from that colour and keeps its y.
        float r = 0.0f, g = 0.0f, b = 0.0f;
        p.select_node_x->value(&r, &g, &b);
        const std::int32_t base = ostrova_resolved_base(data, shown);
        const float v = channel_value(static_cast<std::uint32_t>(ostrova_channel_from_index(base)), r, g, b, 1.0f,
                                      1.0f);
        if (ch != Ostrova_Curve_Hue && v > FLT_MIN) {
            float x = 0.0f, y = 0.0f;
            if (handler.get_active_point(&x, &y)) handler.move_selected_points(v, y);
        }
    }

    if (is_key_of(key, *p.change)) {
        handler.set_current_curve(ch);
        p.based_on->set_value(item_or_first(data.based_on[shown], based_on_items));
        p.change_by->set_value(item_or_first(data.change_by[shown], change_by_items));
        if (ch == Ostrova_Curve_Brightness) gui.selection[0].set_active(-1);
    }

    // Writes go to the curve the panel shows, whatever a damaged block holds.
    const std::int32_t k = ostrova_current_curve(gui);
    if (is_key_of(key, *p.based_on)) {
        const std::int32_t value = p.based_on->value();
        data.based_on[k] = value;
        Curve_Proxy proxy(&data.curves[k]);
        proxy.set_loop(value == 2); // the hue channel itself; a link to the hue curve is not
        proxy.update_handles();
        curve.data_changed();
    }
    if (is_key_of(key, *p.change_by)) data.change_by[k] = p.change_by->value();
    if (is_key_of(key, *p.change_factor))
        data.change_factor[k] = finite_value(*p.change_factor);
    else
        p.change_factor->set_value(static_cast<double>(data.change_factor[shown]));
    curve.data_changed();

    if (is_key_of(key, *p.node_x) || is_key_of(key, *p.node_y)) {
        // The control that changed gives its coordinate; the other one is
        // the active point's own, which the panel may have moved since the
        // controls were last refreshed.
        float x = 0.0f, y = 0.0f;
        if (handler.get_active_point(&x, &y)) {
            // A typed x stays between the point's neighbours, as a drag
            // keeps the points in their order.
            const std::int32_t edited = ostrova_linked_curve(data, k);
            if (is_key_of(key, *p.node_x))
                x = data.curves[edited].typed_x(gui.selection[edited].active(),
                                                finite_value(*p.node_x, static_cast<double>(f)));
            else
                y = finite_value(*p.node_y, static_cast<double>(f));
            handler.move_selected_points(x, y);
        }
    }

    if (gui.histogram != 0) curve.update_ui();
}

template <class Translation>
void Ostrova_Plugin<Translation>::render(Plugin_Context context, Render_Context render_context, Layer_Typeless input,
                                         Layer_Typeless output, std::map<std::string, Layer_Typeless> extra_layers) {
    const QD_Render_Pipeline pipeline = render_context.pipeline();
    dispatch_render<Translation, Ostrova_Render_Instances>(output.pixel_format, pipeline, context,
                                                          std::move(render_context), &parameter_set, output, input,
                                                          std::move(extra_layers));
}

template class Ostrova_Plugin<Pixel_To_Template_Ae>;

template class ostrova::Engine<unsigned char>;
template class ostrova::Engine<unsigned short>;
template class ostrova::Engine<float>;
QD_OSTROVA_EFFECT_INSTANCES()
QD_HOST_LAYER_INSTANCES(, Kernel_Ostrova)
QD_HOST_LAYER_INSTANCES(, Effect_Ostrova)

} // namespace qd
