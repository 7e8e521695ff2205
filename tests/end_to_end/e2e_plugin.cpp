// A small effect built with the framework as a real plug-in library: a box
// blur and the post-blur mixer in all six pixel formats, a custom parameter
// with a text form, and a panel that draws a recognisable picture and
// answers clicks and drags.
#include "tests/end_to_end/e2e_plugin.h"

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include "base/after_effects/entry_point.h"
#include "base/after_effects/gui_event.h"
#include "base/after_effects/pixel_to_template.h"
#include "base/parameter.h"
#include "base/parameter_custom.h"
#include "base/parameter_data_functions.h"
#include "base/plugin.h"
#include "kernels/box_blur.h"
#include "kernels/layer.h"
#include "kernels/layer_resource.h"
#include "kernels/post_blur_mixin.h"
#include "util/log.h"
#include "util/text_reader.h"

using qd_e2e::Panel;
using qd_e2e::Value;

// Builds a box-blur effect whose strength comes from a custom parameter edited by clicking and
// dragging in its panel. The two text routines turn that parameter's value and panel state into
// stored text and back. Panel events write into the value, and rendering reads it again: the
// radius is multiplied by the strength, and the settings go through a dispatch on the output's
// pixel format to code written once for each layer type. The blur runs first, then the mix, then
// the colour rotation. One of the parameters makes rendering throw on purpose, and the exported
// entry function hands every host command to the framework.
template <>
struct qd::Custom_Data_Routines<Value> {
    static void set_default(Value& v) { v = Value{}; }
    // Strength moves linearly, but clicks is a count and switches at the midpoint: from 2 to 6 it
    // gives 2 at t 0.49 and 6 at t 0.5.
    static void interpolate(const Value& l, const Value& r, Value& out, double t) {
        out.strength = static_cast<float>(l.strength + (r.strength - l.strength) * t);
        out.clicks = t < 0.5 ? l.clicks : r.clicks;
    }
    static bool compare(const Value& a, const Value& b) {
        return a.strength == b.strength && a.clicks == b.clicks;
    }
    static std::string to_text(const Value& v) {
        qd::Text_Writer w;
        w << "version 0\n" << "strength " << v.strength << "\n" << "clicks " << v.clicks << "\n";
        return w.text();
    }
    // Reads key and value tokens in any order. A key that is absent, or whose value does not
    // parse, leaves that field of v as the caller passed it, and text that ends after a key stops
    // the loop. Unknown tokens are skipped one at a time.
    static void from_text(Value& v, const std::string& text) {
        qd::Text_Reader reader(text);
        while (auto key = reader.token()) {
            if (*key != "strength" && *key != "clicks" && *key != "version") continue;
            auto value = reader.token();
            if (!value) break;
            if (*key == "strength") {
                // Keeps a stored strength in the range the panel can produce: "strength 25" reads
                // as 10.
                if (auto f = qd::whole_float(*value)) v.strength = std::clamp(*f, 0.0f, 10.0f);
            } else if (*key == "clicks") {
                if (auto n = qd::whole_integer(*value)) v.clicks = qd::clamp_to_int32(*n);
            }
        }
    }
};

template <>
struct qd::Custom_Data_Routines<Panel> {
    static void set_default(Panel& p) { p = Panel{}; }
    static bool compare(const Panel& a, const Panel& b) { return a.tab == b.tab; }
    static std::string to_text(const Panel& p) {
        qd::Text_Writer w;
        w << "version 0\n" << "tab " << p.tab << "\n";
        return w.text();
    }
    static void from_text(Panel& p, const std::string& text) {
        qd::Text_Reader reader(text);
        while (auto key = reader.token()) {
            // The version key needs no case here: it and its number are passed over as two tokens
            // that are not "tab".
            if (*key != "tab") continue;
            auto value = reader.token();
            if (!value) break;
            if (auto n = qd::whole_integer(*value)) p.tab = qd::clamp_to_int32(*n);
        }
    }
};

namespace {

// Supplies the parameter's data routines and handles its panel. It edits the value in place
// through the host implementation, so the type used with data_functions() and the cast in gui()
// must stay the same.
class Handler : public qd::Custom_Parameter_Implementation {
public:
    std::shared_ptr<qd::Custom_Data_Functions> data_functions() override {
        return std::make_shared<qd::Custom_Data_Functions_Implementation<Value>>();
    }
    std::shared_ptr<qd::Custom_Data_Functions> gui_data_functions() override {
        return std::make_shared<qd::Custom_Gui_Data_Functions_Implementation<Panel>>();
    }
    std::shared_ptr<qd::Custom_Temp_Gui_Data_Functions> temp_gui_data_functions() override {
        return std::make_shared<qd::Custom_Temp_Gui_Data_Functions_Implementation<qd_e2e::Transient>>();
    }

    // The payload's dynamic type selects the branch; a payload of another type leaves the event
    // untouched. Clicks and drags set the strength from x alone, so vertical movement has no
    // effect.
    void gui(qd::gui::Event& event, qd::Vector_2<long> size) override {
        auto* value = static_cast<Value*>(host_implementation()->data());
        if (auto* click = dynamic_cast<qd::gui::Click_Event_Payload*>(event.payload)) {
            ++value->clicks;
            value->strength = strength_at(click->x, size.x);
            // Marks the drag that follows as this panel's own; the drag branch ignores any other
            // id and leaves such an event unhandled.
            click->drag_id = 1;
            event.handled = true;
        } else if (auto* drag = dynamic_cast<qd::gui::Drag_Event_Payload*>(event.payload)) {
            if (drag->drag_id != 1) return;
            value->strength = strength_at(drag->x, size.x);
            event.handled = true;
        } else if (auto* draw = dynamic_cast<qd::gui::Draw_Event_Payload*>(event.payload)) {
            // The drawing function is stored in the list rather than run here, so it captures a
            // copy of the value and not the pointer.
            const Value shown = *value;
            draw->draw_list.push_back([shown](qd::gui::Gui_Layer page, const qd::Render_Context&) {
                const std::int64_t bar = static_cast<std::int64_t>(shown.strength / 10.0f * page.width);
                for (std::int64_t y = 0; y < page.height; ++y)
                    for (std::int64_t x = 0; x < page.width; ++x) {
                        // At full strength the bar's column equals the page width, one past the
                        // last pixel, and the clamp brings it back: on a 200 wide page strength 5
                        // lands on column 100, and 10 on 199 instead of 200.
                        const bool on_bar = x == std::clamp<std::int64_t>(bar, 0, page.width - 1);
                        const std::uint8_t red = on_bar ? 255 : qd_e2e::panel_red(shown.clicks);
                        const std::uint8_t green = on_bar ? 255 : qd_e2e::panel_green;
                        const std::uint8_t blue = on_bar ? 255 : qd_e2e::panel_blue;
                        page.pixel(x, y) = qd::Pixel_Argb_8u::from_rgba(red, green, blue, 255);
                    }
            });
        }
    }

private:
    // Maps the panel's width onto 0 to 10: x 50 of 200 gives 2.5. Positions beyond either edge,
    // which a drag can reach, are held at the ends, and a width of zero or less gives 0 instead of
    // dividing by it.
    static float strength_at(std::int64_t x, long width) {
        return width > 0 ? std::clamp(10.0f * static_cast<float>(x) / static_cast<float>(width), 0.0f, 10.0f)
                         : 0.0f;
    }
};

// Describes the parameters, then creates them in the order of their numbers. The handler is kept
// by address in the curve's creation, so it has to outlive the curve.
struct Parameters {
    Parameters(qd::Parameter_Factory& factory, Handler& handler) {
        qd::Float_Parameter_Description radius_d("radius", "", 1);
        radius_d.default_value = 2.0;
        radius_d.valid_min = 0.0;
        radius_d.valid_max = 200.0;
        radius_d.slider_min = 0.0;
        radius_d.slider_max = 50.0;
        qd::Int_Parameter_Description passes_d("passes", "", 2);
        passes_d.default_value = 2;
        passes_d.valid_min = 1;
        passes_d.valid_max = 4;
        passes_d.slider_min = 1;
        passes_d.slider_max = 4;
        qd::Float_Parameter_Description mix_d("mix", "", 3);
        mix_d.default_value = 1.0;
        mix_d.valid_min = 0.0;
        mix_d.valid_max = 1.0;
        mix_d.slider_min = 0.0;
        mix_d.slider_max = 1.0;
        qd::Choice_Parameter_Description fail_d("fail", "", 4);
        // The order of the items matters: render() adds 1 to the chosen value and compares it with
        // the fail codes.
        fail_d.items = {"none", "unknown", "host error", "memory"};
        qd::Layer_Parameter_Description matte_d("matte", "matte layer", 5);
        // The custom parameter takes two numbers, 6 for its value and 7 for its panel state, which
        // is why rotate continues at 8.
        qd::Custom_Parameter_Description curve_d("curve", "", 6, 7);
        curve_d.ui_size = {200, 120};
        curve_d.data_code = qd::four_char_code("QEXT");
        curve_d.gui_data_code = qd::four_char_code("QEXU");
        curve_d.data_functions = handler.data_functions();
        curve_d.gui_data_functions = handler.gui_data_functions();
        qd::Checkbox_Parameter_Description rotate_d("rotate", "", 8);

        radius = factory.create_float(radius_d);
        passes = factory.create_int(passes_d);
        mix = factory.create_float(mix_d);
        fail = factory.create_choice(fail_d);
        matte = factory.create_layer(matte_d);
        curve = factory.create_custom(&handler, curve_d);
        rotate = factory.create_checkbox(rotate_d);
        list = {radius.get(), passes.get(), mix.get(), fail.get(), matte.get(), curve.get(), rotate.get()};
    }

    std::unique_ptr<qd::Float_Parameter> radius;
    std::unique_ptr<qd::Int_Parameter> passes;
    std::unique_ptr<qd::Float_Parameter> mix;
    std::unique_ptr<qd::Choice_Parameter> fail;
    std::unique_ptr<qd::Layer_Parameter> matte;
    std::unique_ptr<qd::Custom_Parameter> curve;
    std::unique_ptr<qd::Checkbox_Parameter> rotate;
    // Borrowed pointers in creation order; the unique_ptr members above own the objects.
    std::list<qd::Parameter*> list;
};

struct Settings {
    float radius;
    std::int64_t passes;
    float mix;
    bool rotate;
};

// Red takes green's value, green blue's and blue red's: the one step of this
// effect that tells the channels apart, so a pixel format whose channels sit
// elsewhere than the host put them shows in the picture.
template <class L>
void rotate_colours(const L& layer) {
    for (std::int64_t y = 0; y < layer.height; ++y)
        for (std::int64_t x = 0; x < layer.width; ++x) {
            auto& p = layer.pixel(x, y);
            // Red is overwritten first, so it is saved for blue: (10, 20, 30) becomes (20, 30,
            // 10).
            const auto red = p.red();
            p.red() = p.green();
            p.green() = p.blue();
            p.blue() = red;
        }
}

// output = input + mix * (blur(input) - input), by a blur into the output and
// the mixer moving it back toward the input by (1 - mix); then the colours
// rotated when asked.
struct Render_Instance {
    template <class L>
    static void call(qd::Plugin_Context, qd::Render_Context rc, Settings* settings,
                     qd::Layer_Typeless output, qd::Layer_Typeless input,
                     std::map<std::string, qd::Layer_Typeless>) {
        // Both layers are viewed as the same type L, so input and output must share one pixel
        // format.
        const L in = qd::typed_layer<L>(input);
        const L out = qd::typed_layer<L>(output);

        qd::Kernel_Box_Blur<L, qd::Implementation_Cpu> blur;
        blur.source = in;
        blur.destination = out;
        blur.radius = settings->radius;
        blur.passes = settings->passes;
        blur.run(rc);
        // At mix 1 the blurred output already is the result, so the masks are not allocated.
        // Rotation has to wait until after this step, because the mixer combines the output with
        // the unrotated input.
        if (settings->mix < 1.0f) mix(rc, in, out, settings->mix);
        if (settings->rotate) rotate_colours(out);
    }

    template <class L>
    static void mix(qd::Render_Context rc, const L& in, const L& out, float amount) {
        using Plane = qd::Plane_Of<L>;
        using Component = typename Plane::core_type;

        const float max = qd::Pixel_Traits<typename L::core_type>::max_value;
        qd::Layer_Resource<Component> mask(rc, out.width, out.height, false, {0, 0}, {1.0f, 1.0f}, 1.0f);
        qd::Layer_Resource<Component> full(rc, out.width, out.height, false, {0, 0}, {1.0f, 1.0f}, 1.0f);
        const Plane mask_layer = mask.layer();
        const Plane full_layer = full.layer();
        // The share of the input to bring back, in the component's own scale. For an integer
        // component the cast drops the fraction: with a maximum of 255 and amount 0.75, 63.75
        // becomes 63.
        const auto weight = static_cast<Component>((1.0f - amount) * max);
        for (std::int64_t y = 0; y < out.height; ++y)
            for (std::int64_t x = 0; x < out.width; ++x) {
                mask_layer.pixel(x, y) = weight;
                full_layer.pixel(x, y) = static_cast<Component>(max);
            }

        qd::Kernel_Post_Blur_Mixin<L, qd::Implementation_Cpu> mixer;
        // The roles are swapped on purpose: the already blurred output is the image being changed,
        // and the sharp input stands in the blurred slot, so a larger mask value means more of the
        // input.
        mixer.in.image = out;
        mixer.in.blurred = in;
        mixer.in.mask = mask_layer;
        mixer.in.blurred_mask = full_layer;
        mixer.run(rc);
    }
};

class E2e_Plugin : public qd::Plugin {
public:
    E2e_Plugin(const qd::Host_Context& context, qd::Parameter_Factory& factory)
        : qd::Plugin(context), params(factory, handler) {}
    // Releases the curve first, while the handler it was created with and the other parameters
    // still exist.
    ~E2e_Plugin() override { params.curve.reset(); }

    std::list<qd::Parameter*>& parameters() override { return params.list; }

    void render(qd::Plugin_Context context, qd::Render_Context rc, qd::Layer_Typeless input,
                qd::Layer_Typeless output, std::map<std::string, qd::Layer_Typeless> extra) override {
        // Each failure throws a different kind of exception before any pixel is written, so the
        // framework's handling of each can be exercised; other choices go on to render.
        switch (params.fail->value() + 1) {
        case qd_e2e::fail_unknown: throw std::runtime_error("a failure of no known kind");
        case qd_e2e::fail_host_error:
            throw qd::Exception_After_Effects("After Effects api Error (PF_Err)", 42, __FILE__, __LINE__);
        case qd_e2e::fail_memory: throw std::bad_alloc();
        default: break;
        }
        const auto* value = static_cast<const Value*>(params.curve->data());
        // The panel's strength scales the radius: radius 2 with strength 5 blurs at 10, and
        // strength 0 gives radius 0. The settings live on this stack frame and are passed by
        // pointer, so the render code must not keep them.
        Settings settings{static_cast<float>(params.radius->value()) * value->strength,
                          params.passes->value(), static_cast<float>(params.mix->value()),
                          params.rotate->value()};
        // The matte is handed over in the output's format; this effect only
        // checks it is there when chosen.
        (void)extra;
        qd::Pixel_To_Template_Ae::translate<Render_Instance>(output.pixel_format, rc.pipeline(), context,
                                                            rc, &settings, output, input, {});
    }

    // With passes limited to 1 to 4, this is true just at 4, which lets a test switch the answer
    // through a parameter.
    bool non_param_vary() override { return params.passes->value() > 3; }

    // Both answer in the log, where an end-to-end test can see them.
    void parameter_changed(qd::Plugin_Context, qd::Render_Context, std::string key) override {
        std::ostringstream line;
        line << "e2e: parameter changed " << key << "\n";
        qd::Log::instance().write(line, 1);
    }
    void update_parameter_ui(qd::Plugin_Context) override {
        // A radius of 0 leaves passes nothing to repeat, so its control is disabled.
        params.passes->set_enabled(params.radius->value() > 0.0);
        std::ostringstream line;
        line << "e2e: update ui\n";
        qd::Log::instance().write(line, 1);
    }

private:
    // Must stay declared before params: members are built in declaration order, and the
    // constructor of params already calls the handler.
    Handler handler;
    Parameters params;
};

} // namespace

// C linkage and default visibility keep the symbol findable by its plain name when the library is
// loaded. The description is static, so it is built once, on the first call, and shared by later
// ones.
extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(
    PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
    void* extra) {
    static const qd::Plugin_Description description("E2E Test Effect", "Quendrel", 1, 1, 6, 3, "", "");
    return qd::ae::entry_point<E2e_Plugin>(cmd, in_data, out_data, params, output, extra, description,
                                           "quendrel/e2e_test");
}
