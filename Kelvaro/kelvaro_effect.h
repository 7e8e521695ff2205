// Kelvaro's render: the per-format render entry that copies the curve data,
// "invert all" and "master" into the effect, and the effect that switches off
// the curves still at their default, inverts the others for "invert all",
// gathers their nodes into one block and runs the colour-curves kernel.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Kelvaro/kelvaro_data.h"
#include "Kelvaro/kelvaro_kernel.h"
#include "Kelvaro/kelvaro_parameters.h"
#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/plugin_context.h"
#include "base/after_effects/render_context.h"
#include "base/float_control.h"
#include "base/parameter.h"
#include "gui/common/curve.h"
#include "gui/common/curve_set.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"

namespace qd {

template <class Settings>
void run_kelvaro_kernel(Render_Context& rc, Kelvaro_Data& data, Kernel& kernel, Settings& settings);

template <class L, class Implementation>
class Effect_Kelvaro : public Kernel_Implementation<Implementation> {
public:
    using Kernel = Kernel_Kelvaro<L, Implementation>;

    L input;
    L output;
    bool invert_all = false;
    float master = 1.0f;
    Kelvaro_Data data; // the effect's own copy; execute recomputes handles and inverts

    std::string name() override { return "Kelvaro Effect"; }

    void execute(Render_Context rc) override {
        Kernel kernel;
        kernel.in.invert_all = invert_all;
        kernel.in.master = master;
        kernel.in.input = input;
        kernel.in.output = output;
        run_kelvaro_kernel<typename Kernel::Engine::Settings>(rc, data, kernel, kernel.in);
    }
};

// The curves of `data` into the kernel's settings, and the kernel run: once
// per component type, for both channel orders. Curves at their default cost
// nothing per pixel; for "invert all" the others become their inverse
// functions (the neutral slope is 1).
template <class Settings>
void run_kelvaro_kernel(Render_Context& rc, Kelvaro_Data& data, Kernel& kernel, Settings& settings) {
    std::array<std::vector<Control_Point>, kelvaro_channel_count> nodes;
    for (std::int32_t c = 0; c < kelvaro_channel_count; ++c) {
        if (kelvaro_curve_is_default(data, c)) continue;
        Curve& curve = data.curves[c];
        if (settings.invert_all) Curve_Proxy(&curve).invert();
        // A fresh proxy sorts the inverted points and brings their
        // automatic handles up to date.
        nodes[c] = Curve_Proxy(&curve).control_points();
    }
    const Curve_Points<kelvaro_channel_count> points = gather_curve_points(rc, nodes);
    for (std::int32_t c = 0; c < kelvaro_channel_count; ++c) {
        settings.control_point_count[c] = points.counts[c];
        settings.control_points[c] = points.device[c];
    }
    kernel.run(rc);
}

// The render of one frame in the layer type L; the host's curve data is only
// read.
template <class L>
void render_kelvaro(Plugin_Context, Render_Context rc, Kelvaro_Parameters* parameters, Layer_Typeless output,
                    Layer_Typeless input, std::map<std::string, Layer_Typeless>) {
    Effect_Kelvaro<L, Implementation_Cpu> effect;
    curve_neutral_slope = 1.0f;
    // From here on the render works on its own copy: renders run while the
    // panel edits the host's block.
    effect.data = copy_curve_data<Kelvaro_Data>(parameters->curve_parameter.host_implementation()->data());
    effect.invert_all = parameters->invert_all->value();
    effect.master = finite_value(*parameters->master);
    effect.input = typed_layer<L>(input);
    effect.output = typed_layer<L>(output);
    effect.run(rc);
}

// The six instances as the pixel-type translation calls them.
struct Kelvaro_Render_Instances {
    template <class L, class... Arguments>
    static void call(Arguments... arguments) { render_kelvaro<L>(std::move(arguments)...); }
};

// Compiled once, with the plug-in class (kelvaro_plugin.cpp), for the tests
// and benchmarks that run the effect or its kernel directly.
extern template class kelvaro::Pixel_Steps<unsigned char>;
extern template class kelvaro::Pixel_Steps<unsigned short>;
extern template class kelvaro::Pixel_Steps<float>;
extern template class kelvaro::Table_Sets<unsigned char>;
extern template class kelvaro::Table_Sets<unsigned short>;
extern template class kelvaro::Table_Sets<float>;
extern template class kelvaro::Engine<unsigned char>;
extern template class kelvaro::Engine<unsigned short>;
extern template class kelvaro::Engine<float>;
QD_HOST_LAYER_INSTANCES(extern, Kernel_Kelvaro)
QD_HOST_LAYER_INSTANCES(extern, Effect_Kelvaro)
#define QD_KELVARO_SETTINGS_INSTANCES(KIND)                                                                  \
    KIND template void run_kelvaro_kernel(Render_Context&, Kelvaro_Data&, Kernel&,                           \
                                          kelvaro::Engine<unsigned char>::Settings&);                       \
    KIND template void run_kelvaro_kernel(Render_Context&, Kelvaro_Data&, Kernel&,                           \
                                          kelvaro::Engine<unsigned short>::Settings&);                      \
    KIND template void run_kelvaro_kernel(Render_Context&, Kelvaro_Data&, Kernel&, kelvaro::Engine<float>::Settings&);
QD_KELVARO_SETTINGS_INSTANCES(extern)

} // namespace qd
