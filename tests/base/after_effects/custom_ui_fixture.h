// A small plug-in with one custom parameter whose handler a test scripts,
// the records of one custom-UI event call against the simulated host, and a
// render context over host memory, for the event bridge and drawing tests.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/after_effects/custom_ui_event.h"
#include "base/after_effects/gui_event.h"
#include "base/after_effects/host_memory.h"
#include "base/parameter.h"
#include "base/parameter_custom.h"
#include "base/parameter_data_functions.h"
#include "base/plugin.h"
#include "host/custom_ui.h"
#include "host/handle_memory.h"
#include "host/host.h"
#include "sdk/ae_custom_ui.h"
#include "sdk/ae_params.h"

namespace ui_test {

struct Value {
    std::int32_t level;
    std::int32_t spare;
};
struct Panel {
    std::int32_t zoom;
    std::int32_t spare;
};
struct Transient {
    std::int32_t hover = -1;
    std::int32_t presses = 7;
    bool operator==(const Transient&) const = default;
};

inline constexpr std::int64_t value_code = qd::four_char_code("QUXT");
inline constexpr std::int64_t panel_code = qd::four_char_code("QUXU");
inline constexpr int custom_index = 1; // "_gui_data" companion at 2
inline constexpr int num_params = 3;

} // namespace ui_test

template <>
struct qd::Custom_Data_Routines<ui_test::Value> {
    static void set_default(ui_test::Value& v) { v = ui_test::Value{1, 0}; }
    static void interpolate(const ui_test::Value& a, const ui_test::Value&, ui_test::Value& out, double) { out = a; }
    static bool compare(const ui_test::Value& a, const ui_test::Value& b) { return a.level == b.level; }
    static std::string to_text(const ui_test::Value& v) { return std::to_string(v.level); }
    static void from_text(ui_test::Value& v, const std::string&) { v = ui_test::Value{}; }
};

template <>
struct qd::Custom_Data_Routines<ui_test::Panel> {
    static void set_default(ui_test::Panel& p) { p = ui_test::Panel{1, 0}; }
    static bool compare(const ui_test::Panel& a, const ui_test::Panel& b) { return a.zoom == b.zoom; }
    static std::string to_text(const ui_test::Panel& p) { return std::to_string(p.zoom); }
    static void from_text(ui_test::Panel& p, const std::string&) { p = ui_test::Panel{}; }
};

namespace ui_test {

// A table whose blocks are empty: the transient state of a handler without one.
class Empty_Transient_Table : public qd::Custom_Temp_Gui_Data_Functions {
public:
    std::int64_t size() override { return 0; }
    void set_default(void*) override {}
    void copy(const void*, void*) override {}
    bool compare(const void*, const void*) override { return true; }
};

// One call of the handler as it saw it.
struct Seen {
    enum class Kind { click, drag, hover, draw } kind;
    qd::Vector_2<long> size;
    qd::gui::Gui_Page page;
    qd::gui::Click_Event_Payload click;
    qd::gui::Drag_Event_Payload drag;
    qd::gui::Hover_Event_Payload hover;
};

class Handler : public qd::Custom_Parameter_Implementation {
public:
    std::shared_ptr<qd::Custom_Data_Functions> data_functions() override {
        return std::make_shared<qd::Custom_Data_Functions_Implementation<Value>>();
    }
    std::shared_ptr<qd::Custom_Data_Functions> gui_data_functions() override {
        return std::make_shared<qd::Custom_Gui_Data_Functions_Implementation<Panel>>();
    }
    std::shared_ptr<qd::Custom_Temp_Gui_Data_Functions> temp_gui_data_functions() override {
        if (!with_transient) return std::make_shared<Empty_Transient_Table>();
        return std::make_shared<qd::Custom_Temp_Gui_Data_Functions_Implementation<Transient>>();
    }
    void gui(qd::gui::Event& event, qd::Vector_2<long> size) override {
        Seen s{};
        s.size = size;
        s.page = *event.page;
        if (auto* p = dynamic_cast<qd::gui::Click_Event_Payload*>(event.payload)) {
            s.kind = Seen::Kind::click;
            s.click = *p;
        } else if (auto* d = dynamic_cast<qd::gui::Drag_Event_Payload*>(event.payload)) {
            s.kind = Seen::Kind::drag;
            s.drag = *d;
        } else if (auto* h = dynamic_cast<qd::gui::Hover_Event_Payload*>(event.payload)) {
            s.kind = Seen::Kind::hover;
            s.hover = *h;
        } else {
            s.kind = Seen::Kind::draw;
        }
        seen.push_back(s);
        if (script) script(event, size);
    }

    bool with_transient = true;
    std::function<void(qd::gui::Event&, qd::Vector_2<long>)> script;
    std::vector<Seen> seen;
};

// The parameter's blocks live in the test, not in host handles.
class Parameter : public qd::Custom_Parameter {
public:
    Parameter(Handler* handler, const qd::Custom_Parameter_Description& description)
        : qd::Custom_Parameter(handler, description) {
        handler->_host_implementation = this;
    }
    void* data() override { return &value; }
    void* gui_data() override { return &panel; }
    void* temp_gui_data() override { return nullptr; }
    void data_changed() override {}
    void gui_data_changed() override {}
    void update_ui() override {}
    void set_expanded(bool) override {}
    void set_enabled(bool) override {}
    void set_visible(bool) override {}

    Value value{1, 0};
    Panel panel{1, 0};
};

inline qd::Custom_Parameter_Description description(qd::Vector_2<long> ui_size) {
    qd::Custom_Parameter_Description d("curve", "", 20, 21);
    d.ui_size = ui_size;
    d.data_code = value_code;
    d.gui_data_code = panel_code;
    return d;
}

class Plugin : public qd::Plugin {
public:
    explicit Plugin(qd::Vector_2<long> ui_size = {100, 50})
        : qd::Plugin(qd::Host_Context{}), parameter(&handler, description(ui_size)) {
        list.push_back(&parameter);
    }
    std::list<qd::Parameter*>& parameters() override { return list; }
    void render(qd::Plugin_Context, qd::Render_Context render_context, qd::Layer_Typeless input,
                qd::Layer_Typeless output, std::map<std::string, qd::Layer_Typeless> extra) override {
        ++renders;
        if (on_render) on_render(render_context, input, output, extra);
    }

    Handler handler;
    Parameter parameter;
    std::list<qd::Parameter*> list;
    int renders = 0;
    std::function<void(qd::Render_Context&, qd::Layer_Typeless, qd::Layer_Typeless,
                       std::map<std::string, qd::Layer_Typeless>&)>
        on_render;
};

// A render context whose memory is the host's: a temporary layer that is not
// given back shows in the host's ledger.
inline qd::Render_Context host_render_context(const SPBasicSuite* basic) {
    qd::Render_Context rc;
    rc.pipeline = [] { return qd::QD_Render_Pipeline::Cpu; };
    rc.map_memory_2d = [](std::shared_ptr<qd::Memory_2d_Cpu> memory) {
        return std::make_shared<qd::Mapped_Memory_2d>(memory, memory);
    };
    rc.allocate_2d = [basic](long width, long height) {
        auto memory = std::make_shared<qd::Memory_2d_Cpu_AE_Lazy>(width, height, basic);
        return std::make_shared<qd::Mapped_Memory_2d>(memory, memory);
    };
    rc.abort_check = [] {};
    rc.thread_count = [](long) { return 1L; };
    return rc;
}

// One effect's parameter array as the host hands it for an event: the input
// layer, the custom parameter and its companion.
struct Param_Array {
    Param_Array() { reset(); }
    Param_Array(const Param_Array&) = delete;
    Param_Array& operator=(const Param_Array&) = delete;
    void reset() {
        for (auto& d : defs) d = PF_ParamDef{};
        defs[custom_index].param_type = PF_Param_ARBITRARY_DATA;
        defs[custom_index].u.arb_d.refconPV = reinterpret_cast<void*>(static_cast<intptr_t>(value_code));
        defs[custom_index + 1].param_type = PF_Param_ARBITRARY_DATA;
        defs[custom_index + 1].u.arb_d.refconPV = reinterpret_cast<void*>(static_cast<intptr_t>(panel_code));
        for (int i = 0; i < num_params; ++i) pointers[i] = &defs[i];
    }
    PF_ParamDef defs[num_params];
    PF_ParamDef* pointers[num_params];
};

// The host, its custom UI and the records of one event call.
class Event_Fixture {
public:
    explicit Event_Fixture(qdh::App app = qdh::App::after_effects) : host(app), ui(host.service<qdh::Custom_Ui>()) {}

    // A context whose control occupies `frame`, set up by the bridge.
    PF_ContextH open(PF_Rect frame = PF_Rect{12, 40, 212, 140}) {
        PF_ContextH context = ui.open_context(frame);
        PF_EventExtra extra = ui.event(context, PF_Event_NEW_CONTEXT, custom_index);
        send(extra);
        return context;
    }

    // Runs the bridge on the event with fresh records; the output record
    // and the parameter array stay for the test to read.
    void send(PF_EventExtra& extra) {
        in_data = host.in_data();
        in_data.num_params = num_params;
        out_data = PF_OutData{};
        params.reset();
        const qd::Render_Context rc = host_render_context(in_data.pica_basicP);
        // As the host does: memory taken while a context opens stays with it
        // until it closes.
        auto& memory = host.service<qdh::Handle_Memory>();
        if (extra.e_type == PF_Event_CLOSE_CONTEXT) memory.let_go(extra.contextH);
        if (extra.e_type == PF_Event_NEW_CONTEXT) memory.set_keeper(extra.contextH);
        try {
            qd::ae::handle_event(&in_data, &out_data, params.pointers, &extra, plugin, rc);
        } catch (...) {
            memory.set_keeper(nullptr);
            throw;
        }
        memory.set_keeper(nullptr);
    }

    qd::gui::Gui_Page& page(PF_ContextH context) {
        return *reinterpret_cast<qd::gui::Gui_Page*>(ui.record(context).plugin_state[0]);
    }

    qdh::Host host;
    qdh::Custom_Ui& ui;
    Plugin plugin;
    PF_InData in_data{};
    PF_OutData out_data{};
    Param_Array params;
};

} // namespace ui_test
