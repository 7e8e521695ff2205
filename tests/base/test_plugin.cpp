// The test plug-in: its parameter list, its custom parameter's records with
// their text forms, and an entry point serving registration and data calls.
#include "tests/base/test_plugin.h"

#include <cmath>
#include <new>

#include "base/after_effects/helper/ae_arbitrary.h"
#include "base/after_effects/host_context.h"
#include "base/after_effects/parameter_ae.h"
#include "base/after_effects/parameter_registration.h"
#include "host/handle_memory.h"
#include "util/assert.h"
#include "util/text_reader.h"

using qd_test::Test_Panel;
using qd_test::Test_Value;

// Provides a small but complete plug-in for the tests, with one parameter of each kind that the
// factory calls below create. test_entry builds a factory and a plug-in for each call, passes
// parameter set-up or custom-data commands to the qd::ae helpers, and turns exceptions into error
// codes. The custom parameter's data is described by the routines specialised here; Test_Handler
// wraps them in tables, and Test_Parameters puts two of these into the description before creating
// the parameter. read_value and read_panel copy a record back out of a host handle for checking.
template <>
struct qd::Custom_Data_Routines<Test_Value> {
    static void set_default(Test_Value& v) { v = {3, 0.5f, 1}; }
    static void interpolate(const Test_Value& l, const Test_Value& r, Test_Value& out, double t) {
        // Rounds to the nearest whole number, halves away from zero: from 3 to 6 at 0.5 is 4.5 and
        // gives 5, where a plain cast would give 4.
        out.count = static_cast<std::int32_t>(std::lround(l.count + (r.count - l.count) * t));
        out.gain = static_cast<float>(l.gain + (r.gain - l.gain) * t);
        // A mode has no values in between, so it switches from left to right once t reaches 0.5.
        out.mode = t < 0.5 ? l.mode : r.mode;
    }
    static bool compare(const Test_Value& a, const Test_Value& b) {
        // The gain is compared exactly, so even a tiny change makes two values different.
        return a.count == b.count && a.gain == b.gain && a.mode == b.mode;
    }
    static std::string to_text(const Test_Value& v) {
        qd::Text_Writer w;
        w << "version 0\n" << "count " << v.count << "\n" << "gain " << v.gain << "\n" << "mode " << v.mode << "\n";
        return w.text();
    }
    // Reads the keys that to_text writes, in whatever order they come. Unknown words, including
    // "version" and its number, are passed over one at a time. A field that the text does not
    // mention keeps the value it had, so the caller's starting value acts as the default.
    static void from_text(Test_Value& v, const std::string& text) {
        qd::Text_Reader reader(text);
        while (auto key = reader.token()) {
            if (*key == "count" || *key == "mode") {
                auto value = reader.token();
                // A key at the very end of the text has no value, and reading stops with the
                // fields set so far.
                if (!value) break;
                // The word after a key is used up even if it is no number. In "count gain 2" the
                // word "gain" is rejected as a count, and the 2 is then skipped as unknown, so
                // neither field changes.
                if (auto n = qd::whole_integer(*value))
                    (*key == "count" ? v.count : v.mode) = qd::clamp_to_int32(*n);
            } else if (*key == "gain") {
                auto value = reader.token();
                if (!value) break;
                if (auto f = qd::whole_float(*value)) v.gain = *f;
            }
        }
    }
};

// There is no interpolate here: the panel-state table raises an assertion instead of forwarding
// that call.
template <>
struct qd::Custom_Data_Routines<Test_Panel> {
    static void set_default(Test_Panel& p) { p = {1, 0}; }
    static bool compare(const Test_Panel& a, const Test_Panel& b) { return a.zoom == b.zoom && a.tab == b.tab; }
    static std::string to_text(const Test_Panel& p) {
        qd::Text_Writer w;
        w << "version 0\n" << "zoom " << p.zoom << "\n" << "tab " << p.tab << "\n";
        return w.text();
    }
    static void from_text(Test_Panel& p, const std::string& text) {
        qd::Text_Reader reader(text);
        while (auto key = reader.token()) {
            // Skips a single word, not a whole line, so the number after "version" goes through
            // this test as well and is dropped in turn.
            if (*key != "zoom" && *key != "tab") continue;
            auto value = reader.token();
            if (!value) break;
            if (auto n = qd::whole_integer(*value)) (*key == "zoom" ? p.zoom : p.tab) = qd::clamp_to_int32(*n);
        }
    }
};

namespace qd_test {

// Each call makes a new table. The shared pointer lets the description and whatever is created
// from it hold the same one.
std::shared_ptr<qd::Custom_Data_Functions> Test_Handler::data_functions() {
    return std::make_shared<qd::Custom_Data_Functions_Implementation<Test_Value>>();
}

std::shared_ptr<qd::Custom_Data_Functions> Test_Handler::gui_data_functions() {
    return std::make_shared<qd::Custom_Gui_Data_Functions_Implementation<Test_Panel>>();
}

// Test_Transient gets no routines in this file; its table relies on the type's own initialisation,
// assignment and equality. Test_Parameters does not copy this table into the description as it
// does the other two.
std::shared_ptr<qd::Custom_Temp_Gui_Data_Functions> Test_Handler::temp_gui_data_functions() {
    return std::make_shared<qd::Custom_Temp_Gui_Data_Functions_Implementation<Test_Transient>>();
}

// Draws nothing; the count lets a test see that the call arrived.
void Test_Handler::gui(qd::gui::Event&, qd::Vector_2<long>) { ++gui_calls; }

// The ids run from 1 to 14 without repeats. The colour takes 4 and 5 and the custom parameter 12
// and 13, so the entry after each of them skips a number. A new entry needs an id that is still
// free.
Test_Descriptions::Test_Descriptions()
    : group("settings", "", 1),
      choice("change by", "", 2),
      slider("change factor", "", 3),
      colour("tint", "", 4, 5),
      integer("count", "", 6),
      angle("angle", "", 7),
      checkbox("invert", "", 8),
      button("reset", "", 9),
      point("centre", "", 10),
      layer("matte", "matte layer", 11),
      custom("curve", "", 12, 13),
      group_end("settings end", "", 14) {
    choice.items = {"multiplication", "addition"};
    choice.default_index = 1;
    slider.default_value = 0.1;
    slider.valid_min = 0.0;
    // The valid range is wider than the slider's: the slider spans 0 to 2, while values up to 10
    // are valid.
    slider.valid_max = 10.0;
    slider.slider_min = 0.0;
    slider.slider_max = 2.0;
    slider.precision = 3;
    slider.display_percent = true;
    colour.colour = {1.0, 0.5, 0.0, 0.25};
    integer.default_value = 4;
    integer.valid_min = -10;
    integer.valid_max = 10;
    integer.slider_min = 0;
    integer.slider_max = 8;
    angle.default_value = 90.0;
    checkbox.default_value = true;
    point.default_x = 0.505;
    point.default_y = 0.29;
    point.restrict_bounds = true;
    custom.ui_size = {300, 200};
    custom.data_code = value_code;
    custom.gui_data_code = panel_code;
}

Test_Parameters::Test_Parameters(qd::Parameter_Factory& factory, Test_Handler& handler, const Test_Descriptions& d) {
    // Works on a copy because the descriptions are const and the tables belong to this handler;
    // the caller's descriptions stay unchanged and can be used again.
    qd::Custom_Parameter_Description custom = d.custom;
    custom.data_functions = handler.data_functions();
    custom.gui_data_functions = handler.gui_data_functions();
    group = factory.create_group(d.group);
    choice = factory.create_choice(d.choice);
    slider = factory.create_float(d.slider);
    colour = factory.create_rgba(d.colour);
    integer = factory.create_int(d.integer);
    angle = factory.create_angle(d.angle);
    checkbox = factory.create_checkbox(d.checkbox);
    button = factory.create_button(d.button);
    point = factory.create_point_2d(d.point);
    layer = factory.create_layer(d.layer);
    // The local description hides the member of the same name, hence the this->. The parameter is
    // given the handler's address, so the handler has to outlive it.
    this->custom = factory.create_custom(&handler, custom);
    group_end = factory.create_group_end(d.group_end);
    // Holds plain pointers in the order of creation, with the group's start first and its end
    // last. Ownership stays with the members, so an entry is valid just as long as its member is.
    list = {group.get(), choice.get(), slider.get(), colour.get(), integer.get(), angle.get(),
            checkbox.get(), button.get(), point.get(), layer.get(), this->custom.get(), group_end.get()};
}

Test_Plugin::Test_Plugin(const qd::Host_Context& context, qd::Parameter_Factory& factory,
                         const Test_Descriptions& descriptions)
    : qd::Plugin(context), params(factory, handler, descriptions) {}

// The custom parameter goes before its handler.
Test_Plugin::~Test_Plugin() { params.custom.reset(); }

PF_Err test_entry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef*,
                  void* extra) {
    try {
        // extra points to a different type for each command, so it is cast to event data for the
        // event command alone; otherwise the factory gets null.
        qd::Parameter_Factory_After_Effects factory(
            in_data, params, cmd == PF_Cmd_EVENT ? static_cast<PF_EventExtra*>(extra) : nullptr);
        // Declared after the factory, so the plug-in is destroyed first.
        Test_Plugin plugin(qd::ae::host_context(in_data), factory);
        switch (cmd) {
        case PF_Cmd_PARAMS_SETUP:
            qd::ae::setup_parameters(in_data, out_data, plugin.parameters());
            break;
        case PF_Cmd_ARBITRARY_CALLBACK:
            qd::ae::handle_arbitrary(in_data, out_data, static_cast<PF_ArbParamsExtra*>(extra), plugin);
            break;
        // Other commands report success without further work, but the factory and the plug-in have
        // been built by then, so a failure in building them is still returned as an error.
        default:
            break;
        }
        return PF_Err_NONE;
    } catch (const std::bad_alloc&) {
        // The specific handlers must precede the catch-all. Exceptions are turned into codes here
        // because they must not travel into the host that made the call.
        return PF_Err_OUT_OF_MEMORY;
    } catch (const qd::Exception_After_Effects& e) {
        // The code carried by the exception goes back to the host unchanged.
        return e.code;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

namespace {
// Copies the record out while the handle is locked, so the result stays valid after the unlock. T
// must be trivially copyable, and the block must hold at least sizeof(T) bytes.
template <typename T>
T read_block(PF_Handle handle) {
    auto& memory = qdh::Handle_Memory::current();
    void* data = memory.lock_handle(handle);
    T value{};
    // If locking gives null, there is nothing to unlock and the zeroed value is returned, which
    // the caller cannot tell from a stored record of zeros.
    if (data) {
        std::memcpy(&value, data, sizeof value);
        memory.unlock_handle(handle);
    }
    return value;
}
} // namespace

Test_Value read_value(PF_Handle handle) { return read_block<Test_Value>(handle); }
Test_Panel read_panel(PF_Handle handle) { return read_block<Test_Panel>(handle); }

} // namespace qd_test
