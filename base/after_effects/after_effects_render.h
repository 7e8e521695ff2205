// The render paths of the host's render commands (smart pre-render, smart
// render on the CPU and with device memory, plain render) and the timing
// report written when a render command ends.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/plugin_context.h"
#include "base/after_effects/render_context.h"
#include "util/timing_table.h"

struct PF_InData;
struct PF_ParamDef;
struct PF_LayerDef;
struct PF_PreRenderExtra;
struct PF_SmartRenderExtra;

namespace qd {
class Plugin;
}

namespace qd::ae {

// Writes the table's report as one log line. Runs while an exception
// unwinds too, so it never throws.
void log_timing_report(Timing_Table* table) noexcept;

// Writes the report of its table when the command's scope ends, normally or
// by an exception; armed right after the table is built.
class Timing_Report_Guard {
public:
    explicit Timing_Report_Guard(Timing_Table* table) : table(table) {}
    ~Timing_Report_Guard() { log_timing_report(table); }
    Timing_Report_Guard(const Timing_Report_Guard&) = delete;
    Timing_Report_Guard& operator=(const Timing_Report_Guard&) = delete;

private:
    Timing_Table* table;
};

// A layer parameter whose layer the render hands to the plug-in beside its
// input: its description's key and its host index.
struct Extra_Layer_Parameter {
    std::string key;
    int index = 0;
};

// The host layer parameters of the plug-in in list order, up to the first
// one whose host index is below 1 (index 0 is the effect's own input).
std::vector<Extra_Layer_Parameter> extra_layer_parameters(Plugin* plugin);

// The view standing for a layer parameter that names no layer.
Layer_Typeless empty_layer();

// PF_Cmd_SMART_PRE_RENDER: asks the host for the geometry of every layer,
// then for the rectangles the plug-in needs, and answers what it will render.
void smart_pre_render(PF_InData* in_data, PF_PreRenderExtra* extra, Plugin* plugin,
                      Plugin_Context plugin_context);

// PF_Cmd_SMART_RENDER (device false) and PF_Cmd_SMART_RENDER_GPU (device
// true): checks the pixels out and runs the plug-in's render. Without an
// input or output world, or with an output of no pixels, nothing is rendered.
void smart_render(PF_InData* in_data, PF_SmartRenderExtra* extra, Plugin* plugin,
                  Render_Context render_context, Plugin_Context plugin_context, bool device);

// PF_Cmd_RENDER: params[0] is the effect's input layer, output the image to
// fill. Without either, or with an output of no pixels, nothing is rendered.
void plain_render(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output, Plugin* plugin,
                  Render_Context render_context, Plugin_Context plugin_context);

} // namespace qd::ae
