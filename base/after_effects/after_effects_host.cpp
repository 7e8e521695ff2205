// The command dispatch: what each host command does, and the guard that
// turns every failure into the host's return code.
#include "base/after_effects/after_effects_host.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <optional>

#include "base/after_effects/after_effects_about.h"
#include "base/after_effects/after_effects_render.h"
#include "base/after_effects/custom_ui_event.h"
#include "base/after_effects/helper/ae_arbitrary.h"
#include "base/after_effects/helper/ae_helper.h"
#include "base/after_effects/helper/ae_suite.h"
#include "base/after_effects/parameter_ae.h"
#include "base/after_effects/parameter_registration.h"
#include "base/after_effects/plugin_context_ae.h"
#include "base/after_effects/render_context_ae.h"
#include "base/parameter.h"
#include "sdk/ae_custom_ui.h"
#include "sdk/ae_param_suites.h"
#include "sdk/ae_params.h"
#include "sdk/ae_smart_render.h"
#include "sdk/ae_world.h"
#include "util/log.h"
#include "util/thread_pool.h"
#include "util/timing_table.h"

namespace qd::ae {

namespace {

// Turns a host command into work on the plug-in and a return code for the host. The guard copies
// the description and calls the dispatcher, which picks a branch by command; failures travel back
// as exceptions and become codes only in the guard. Branches that run plug-in code with contexts
// first fill a per-call bundle, so nothing in it outlives the command. Global set-up announces the
// flags, and a later query for dynamic flags adjusts one of them per host.
constexpr A_long out_flags_global = 0x6000004;   // update params UI, deep colour, non-param vary
constexpr A_long out_flags2_global = 0x8001481;  // threaded, float, smart render, zero alpha, dyn flags
constexpr A_long out_flag_custom_ui = 0x8000;
constexpr A_long out_flag2_custom_ui_async = 0x1000000;
// The same bit is already part of the global flags, so the dynamic flags query can clear or set it
// by itself.
constexpr A_long out_flag_non_param_vary = 0x4;

// Premiere formats, in the order they are declared.
constexpr std::uint32_t premiere_formats[] = {0x61724742u, 0x61726742u, 0x61726762u};

bool has_custom_parameter(Plugin* plugin) {
    for (Parameter* parameter : plugin->parameters())
        if (dynamic_cast<Custom_Parameter*>(parameter) != nullptr) return true;
    return false;
}

// Fills in what the host learns about the plug-in at start: version, flags and, depending on the
// host, pixel formats or a registration. The environment is logged first, so the block is written
// even when a later suite call throws. A host that is neither Premiere nor After Effects gets only
// the version and flags.
void global_setup(PF_InData* in_data, PF_OutData* out_data,
                  const Plugin_Description& description, Plugin* plugin) {
    log_environment(host_description(in_data), description);
    out_data->my_version = version_word(description);
    out_data->out_flags = out_flags_global;
    if (api_version_at_least(in_data, 12, 5)) out_data->out_flags2 = out_flags2_global;
    // Custom drawing is announced only when some parameter needs it; without one, both flag words
    // stay as set above.
    if (has_custom_parameter(plugin)) {
        out_data->out_flags |= out_flag_custom_ui;
        out_data->out_flags2 |= out_flag2_custom_ui_async;
    }
    if (host_is_premiere(in_data)) {
        {
            Suite<PF_PixelFormatSuite1> formats(in_data->pica_basicP, "PF Pixel Format Suite", 1);
            // Clearing comes before adding, so the list ends up with just the formats added below,
            // in their declared order.
            formats->ClearSupportedPixelFormats(in_data->effect_ref);
            for (std::uint32_t format : premiere_formats)
                formats->AddSupportedPixelFormat(in_data->effect_ref,
                                                 static_cast<PrPixelFormat>(format));
        }
        Suite<PF_UtilitySuite4> utility(in_data->pica_basicP, "PF Utility Suite", 4);
        utility->EffectWantsCheckedOutFramesToMatchRenderPixelFormat(in_data->effect_ref);
    } else if (host_is_after_effects(in_data)) {
        // Registration writes the identifier into the storage that aegp_plugin_id() refers to,
        // which is shared beyond this call.
        Suite<AEGP_UtilitySuite7> utility(in_data->pica_basicP, "AEGP Utility Suite", 7);
        const A_Err err = utility->AEGP_RegisterWithAEGP(nullptr, description.name.c_str(),
                                                         &aegp_plugin_id());
        // The host's error code travels in the exception, and the guard hands that same number
        // back as the command's result.
        if (err != A_Err_NONE)
            throw Exception_After_Effects("After Effects Suite Error (A_Err)", err, __FILE__,
                                          __LINE__);
    }
}

void write_about(PF_InData* in_data, PF_OutData* out_data, const Plugin_Description& description) {
    // The text is an argument of "%s", never a format, and is cut to fit the
    // host's message field.
    std::string text = about_text(description);
    // A text of exactly the limit is left whole; only a longer one loses its tail, which is where
    // the build date stands.
    if (text.size() > PF_MAX_EFFECT_MSG_LEN) text.resize(PF_MAX_EFFECT_MSG_LEN);
    in_data->utils->ansi.sprintf(out_data->return_msg, reinterpret_cast<const A_char*>("%s"),
                                 text.c_str());
}

void log_render_path(const char* name) {
    std::ostringstream line;
    line << "render path: " << name << "\n";
    Log::instance().write(line, 1);
}

// The per-call objects of the commands that may run kernels, built in the
// order pool, timing table, render context, plug-in context. At the end the
// timing report is logged first, then the contexts, the table and the pool
// go, which is the reverse of the order of these members.
struct Call_Objects {
    ThreadPool pool;
    std::atomic<bool> abort{false};
    std::optional<Timing_Table> timing;
    std::optional<Render_Context> render_context;
    std::optional<Plugin_Context> plugin_context;
    std::optional<Timing_Report_Guard> report;

    // Must run before the render context is made, because that step dereferences the table. The
    // guard keeps a pointer into this object's own storage, so the table must not be replaced
    // while the guard is armed.
    void with_timing() {
        timing.emplace();
        report.emplace(&*timing);
    }
    // Needs the timing table already in place: dereferencing an empty optional is undefined. The
    // calling thread's identity is passed along with the pool and the abort flag.
    void with_render_context(PF_InData* in_data) {
        render_context = render_context_ae_cpu(&*timing, in_data, pthread_self(), pool, abort);
    }
    void with_plugin_context(PF_InData* in_data, PF_OutData* out_data, Plugin* plugin) {
        plugin_context = qd::plugin_context(in_data, out_data, plugin);
    }
};

// Maps the host's parameter index back to a plug-in parameter and reports the change under that
// parameter's key or name. The host supplies only a number, so the list is searched for a
// parameter with the same host index. An index that matches nothing is ignored and the command
// still succeeds.
void user_changed_param(PF_InData* in_data, PF_OutData* out_data, void* extra, Plugin* plugin) {
    Call_Objects call;
    call.with_timing();
    call.with_render_context(in_data);
    call.with_plugin_context(in_data, out_data, plugin);
    // The report guard is already armed here, so even this early return logs a timing report.
    if (in_data->pica_basicP == nullptr || extra == nullptr) return;
    const auto* changed = static_cast<const PF_UserChangedParamExtra*>(extra);
    for (Parameter* parameter : plugin->parameters()) {
        // Parameters that are not host parameters give null from the cast and are skipped before
        // their index is read.
        auto* host_parameter = dynamic_cast<Parameter_AE*>(parameter);
        if (host_parameter == nullptr || host_parameter->host_index() != changed->param_index)
            continue;
        plugin->parameter_changed(*call.plugin_context, *call.render_context,
                                  parameter->description().key_or_name());
        // Only the first match is notified; the rest of the list is not looked at.
        return;
    }
}

} // namespace

// Packs the version into bit fields: major is split into its low three bits at 19 and the next
// four at 26, then minor at 15, fix at 11 and stage at 9. Version 9.2.3 at stage 3 gives 0x4000000
// + 0x80000 + 0x10000 + 0x1800 + 0x600 = 0x4091E00. Values too large for their field wrap: major
// keeps 7 bits, minor and fix 4, so minor 16 is stored as 0.
A_u_long version_word(const Plugin_Description& description) {
    const auto major = static_cast<A_u_long>(description.major);
    // The cast to unsigned makes a negative stage a huge number, so it is stored as 3, like
    // everything above 2.
    const auto stage = static_cast<A_u_long>(description.stage);
    return (((major >> 3) & 0xFu) << 26) | ((major & 0x7u) << 19) |
           ((static_cast<A_u_long>(description.minor) & 0xFu) << 15) |
           ((static_cast<A_u_long>(description.fix) & 0xFu) << 11) |
           ((stage <= 2u ? stage : 3u) << 9);
}

void dispatch_command(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                      PF_LayerDef* output, void* extra, const Plugin_Description& description,
                      Plugin* plugin) {
    switch (cmd) {
    case PF_Cmd_ABOUT:
        write_about(in_data, out_data, description);
        return;
    case PF_Cmd_GLOBAL_SETUP:
        global_setup(in_data, out_data, description, plugin);
        return;
    case PF_Cmd_PARAMS_SETUP:
        setup_parameters(in_data, out_data, plugin->parameters());
        return;
    case PF_Cmd_RENDER: {
        Call_Objects call;
        // Logged before the timing is armed, so the path's name stands ahead of the timing report
        // in the log.
        log_render_path("PF_Cmd_RENDER");
        call.with_timing();
        call.with_render_context(in_data);
        call.with_plugin_context(in_data, out_data, plugin);
        plain_render(in_data, params, output, plugin, *call.render_context, *call.plugin_context);
        return;
    }
    case PF_Cmd_USER_CHANGED_PARAM:
        user_changed_param(in_data, out_data, extra, plugin);
        return;
    case PF_Cmd_UPDATE_PARAMS_UI: {
        // No timing table is made here, so this frequent kind of call leaves no report in the log.
        Call_Objects call;
        call.with_plugin_context(in_data, out_data, plugin);
        plugin->update_parameter_ui(*call.plugin_context);
        return;
    }
    case PF_Cmd_EVENT: {
        Call_Objects call;
        call.with_timing();
        call.with_render_context(in_data);
        handle_event(in_data, out_data, params, static_cast<PF_EventExtra*>(extra), plugin,
                     *call.render_context);
        return;
    }
    case PF_Cmd_QUERY_DYNAMIC_FLAGS:
        // Cleared first, then set again only for Premiere with a plug-in that varies without
        // parameter changes. Flags of 0x6000004 become 0x6000000 in After Effects whatever the
        // plug-in answers.
        out_data->out_flags &= ~out_flag_non_param_vary;
        if (host_is_premiere(in_data) && plugin->non_param_vary())
            out_data->out_flags |= out_flag_non_param_vary;
        return;
    case PF_Cmd_ARBITRARY_CALLBACK:
        handle_arbitrary(in_data, out_data, static_cast<PF_ArbParamsExtra*>(extra), plugin);
        return;
    case PF_Cmd_SMART_PRE_RENDER: {
        // Only rectangles are negotiated in this step, so a plug-in context is enough and no
        // render context is built.
        Call_Objects call;
        call.with_plugin_context(in_data, out_data, plugin);
        smart_pre_render(in_data, static_cast<PF_PreRenderExtra*>(extra), plugin,
                         *call.plugin_context);
        return;
    }
    case PF_Cmd_SMART_RENDER: {
        Call_Objects call;
        log_render_path("PF_Cmd_SMART_RENDER");
        call.with_timing();
        call.with_render_context(in_data);
        call.with_plugin_context(in_data, out_data, plugin);
        smart_render(in_data, static_cast<PF_SmartRenderExtra*>(extra), plugin,
                     *call.render_context, *call.plugin_context, false);
        return;
    }
    case PF_Cmd_SMART_RENDER_GPU: {
        Call_Objects call;
        log_render_path("PF_Cmd_SMART_RENDER_GPU");
        call.with_timing();
        // An empty context instead of the CPU one: it has no timing callback, so the render steps
        // open no entries. It must still be assigned, because the call below dereferences the
        // optional.
        call.render_context = Render_Context{};
        call.with_plugin_context(in_data, out_data, plugin);
        smart_render(in_data, static_cast<PF_SmartRenderExtra*>(extra), plugin,
                     *call.render_context, *call.plugin_context, true);
        return;
    }
    default:
        // A command without a branch counts as success: the guard answers it with PF_Err_NONE.
        return;
    }
}

PF_Err guarded_dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                        PF_ParamDef* params[], PF_LayerDef* output, void* extra,
                        const Plugin_Description& description, Plugin* plugin) noexcept {
    try {
        try {
            // The copy is made inside the try block, so running out of memory while copying its
            // strings is answered like any other allocation failure.
            const Plugin_Description copy = description;
            dispatch_command(cmd, in_data, out_data, params, output, extra, copy, plugin);
            return PF_Err_NONE;
        } catch (const std::bad_alloc&) {
            return PF_Err_OUT_OF_MEMORY;
        } catch (const Exception_Abort&) {
            // A requested stop gets its own answer and skips the error report, so cancelling a
            // render does not open the crash file.
            return PF_Interrupt_CANCEL;
        } catch (const Exception_After_Effects& e) {
            return e.code;
        } catch (...) {
            return report_unknown_exception();
        }
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

// Being noexcept, it can be called from within a handler without a second exception getting out.
// Logging is best effort: if composing or writing the line throws, the crash file step is skipped
// and the same code is returned.
PF_Err report_unknown_exception() noexcept {
    try {
        std::ostringstream line;
        line << "-**###  ERROR  ###**-: "
             << "Unknown Exception escaped. Writing Error Log. Crashing now." << "\n";
        Log::instance().write(line, 3);
        Log::instance().open_crash_file();
    } catch (...) {
        // Even logging failed (memory ran out while composing the line).
    }
    // The host's interface has no place for an exception: it is told that
    // the call failed instead.
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

} // namespace qd::ae
