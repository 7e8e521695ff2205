// The pixel-type translation: the one place where a host image's run-time
// pixel format becomes a compile-time layer type, for render calls and for
// histogram calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/plugin_context.h"
#include "base/after_effects/render_context.h"
#include "kernels/layer.h"

namespace qd {

namespace pixel_translation {

// The six instances, in the order they are laid out.
enum class Instance : std::int32_t { argb_8 = 0, argb_16, argb_32, bgra_8, bgra_16, bgra_32 };

// The name the debug log shows for an instance.
const char* instance_name(Instance instance);

// Fails with "ASSERT_INCOMPLETE" at the given line for any pipeline but the
// CPU's.
void check_pipeline(QD_Render_Pipeline pipeline, std::int32_t line);

// The instance of a supported format; any other kind, depth or channel order
// fails with "ASSERT_INCOMPLETE" at the given line.
Instance select(const Pixel_Format& format, std::int32_t line);

// A layer that carries pixels is about to be read as the instance's type: it
// must have the selected format. An empty view (no data) is never read.
void check_layer_format(const Layer_Typeless& layer, const Pixel_Format& format,
                        const std::string& which);

// "translating render call to " and the instance's name.
void log_instance(Instance instance);

// Calls Function::call<L> for the layer type of the instance.
template <class Function, class... Args>
void call_instance(Instance instance, Args&&... args) {
    switch (instance) {
    case Instance::argb_8: Function::template call<Layer_Argb_8u>(args...); break;
    case Instance::argb_16: Function::template call<Layer_Argb_16u>(args...); break;
    case Instance::argb_32: Function::template call<Layer_Argb_32f>(args...); break;
    case Instance::bgra_8: Function::template call<Layer_Bgra_8u>(args...); break;
    case Instance::bgra_16: Function::template call<Layer_Bgra_16u>(args...); break;
    case Instance::bgra_32: Function::template call<Layer_Bgra_32f>(args...); break;
    }
}

} // namespace pixel_translation

// The host's translation, the template argument of the plug-in classes.
struct Pixel_To_Template_Ae {
    // Render call shape. Function supplies the per-format instances as
    //   template <class L> static void call(Plugin_Context, Render_Context, Data*,
    //       Layer_Typeless output, Layer_Typeless input,
    //       std::map<std::string, Layer_Typeless> extra_layers);
    // Every layer that carries pixels must have the output's format, since the
    // instance reads them all as L.
    template <class Function, class Data>
    static void translate(const Pixel_Format& format, QD_Render_Pipeline pipeline,
                          Plugin_Context plugin_context, Render_Context render_context, Data* data,
                          Layer_Typeless output, Layer_Typeless input,
                          std::map<std::string, Layer_Typeless> extra_layers) {
        pixel_translation::check_pipeline(pipeline, 165);
        const pixel_translation::Instance instance = pixel_translation::select(format, 140);
        pixel_translation::check_layer_format(output, format, "output layer");
        pixel_translation::check_layer_format(input, format, "input layer");
        for (const auto& [key, layer] : extra_layers)
            pixel_translation::check_layer_format(layer, format, "extra layer \"" + key + "\"");
        pixel_translation::log_instance(instance);
        pixel_translation::call_instance<Function>(instance, plugin_context, render_context, data,
                                                   output, input, extra_layers);
    }
};

// Histogram call shape. Function supplies
//   template <class L> static void call(Layer_Typeless input, const Render_Context&, Args...);
// the further arguments pass on unchanged.
template <class Function, class... Args>
void translate_histogram(const Pixel_Format& format, QD_Render_Pipeline pipeline,
                         Layer_Typeless input, const Render_Context& render_context, Args... args) {
    pixel_translation::check_pipeline(pipeline, 77);
    const pixel_translation::Instance instance = pixel_translation::select(format, 72);
    pixel_translation::check_layer_format(input, format, "input layer");
    pixel_translation::log_instance(instance);
    pixel_translation::call_instance<Function>(instance, input, render_context, args...);
}

} // namespace qd
