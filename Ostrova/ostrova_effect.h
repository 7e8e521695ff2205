// Ostrova's render: the per-format render entry that gathers the parameters
// and the curve data into the effect, and the effect that turns the curves
// into nodes and tables and runs the pre blur, the per-pixel kernel and the
// post blur with its mixer.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ostrova/ostrova_channel.h"
#include "Ostrova/ostrova_data.h"
#include "Ostrova/ostrova_kernel.h"
#include "Ostrova/ostrova_parameters.h"
#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/plugin_context.h"
#include "base/after_effects/render_context.h"
#include "base/float_control.h"
#include "base/parameter.h"
#include "gui/common/curve.h"
#include "gui/common/curve_set.h"
#include "gui/common/curve_table.h"
#include "kernels/box_blur.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "kernels/layer_resource.h"
#include "kernels/post_blur_mixin.h"
#include "util/assert.h"
#include "util/memory.h"

namespace qd {

// A temporary image of the layer type (or a plane of its component type) with
// the geometry of `geometry`: size, flag, origin, downsample factors and pixel
// aspect.
template <class L>
std::shared_ptr<Layer_Resource<typename L::core_type>> make_temporary_layer(const Render_Context& rc,
                                                                           const L& geometry) {
    return std::make_shared<Layer_Resource<typename L::core_type>>(
        rc, geometry.width, geometry.height, geometry.flag, Vector_2<long>{geometry.origin_x, geometry.origin_y},
        Vector_2<float>{geometry.downsample_x, geometry.downsample_y}, geometry.pixel_aspect);
}

template <class L>
std::shared_ptr<Layer_Resource<typename Plane_Of<L>::core_type>> make_temporary_plane(const Render_Context& rc,
                                                                                     const L& geometry) {
    return std::make_shared<Layer_Resource<typename Plane_Of<L>::core_type>>(
        rc, geometry.width, geometry.height, geometry.flag, Vector_2<long>{geometry.origin_x, geometry.origin_y},
        Vector_2<float>{geometry.downsample_x, geometry.downsample_y}, geometry.pixel_aspect);
}

// Two box-blur passes of half the given size from source into destination:
// the soft blur of both the pre and the post blur.
template <class Blurred, class Implementation>
void blur_twice(const Render_Context& rc, const Blurred& source, const Blurred& destination, float size) {
    Kernel_Box_Blur<Blurred, Implementation> blur;
    blur.source = source;
    blur.destination = destination;
    blur.radius = size * 0.5f;
    blur.passes = 2;
    blur.run(rc);
}

// Everything of the effect but its layers.
struct Ostrova_Effect_Settings {
    Ostrova_Data data; // the effect's own copy; execute recomputes its handles
    std::int32_t base_channel = 0;
    float pre_blur = 0.0f;
    float post_blur = 0.0f; // |change factor of the post-blur curve|
    float master = 1.0f;
    std::int32_t current_curve = 0;
    std::int32_t show = Ostrova_Show_Normal;
    Ostrova_Node_Range node_range;
};

// The effect's work on layers read as argb (C is the argb pixel of their
// component type), whose pixels hold bgra where `reversed` is set: compiled
// once per component type for both host orders. The blurs and the mixer
// treat every component alike, so the order matters to the kernel alone.
template <class C>
void run_ostrova_effect(Render_Context rc, Ostrova_Effect_Settings& e, const Layer<C>& input, const Layer<C>& output,
                        const Layer<C>& base_layer, bool reversed);

template <class L, class Implementation>
class Effect_Ostrova : public Kernel_Implementation<Implementation>, public Ostrova_Effect_Settings {
public:
    using Kernel = Kernel_Ostrova<L, Implementation>;
    using Plane = Plane_Of<L>;
    static constexpr bool is_float = Kernel::is_float;

    L input;
    L output;
    L base_layer; // the control image; none (no data) with this plug-in's parameters

    std::string name() override { return "Ostrova Effect"; }

    void execute(Render_Context rc) override {
        using C = Pixel_Argb_Of<typename Kernel::T>;
        run_ostrova_effect<C>(std::move(rc), *this, layer_as<Layer<C>>(input), layer_as<Layer<C>>(output),
                              layer_as<Layer<C>>(base_layer), !(channel_order_of<typename L::core_type> == Channel_Order{}));
    }
};

template <class C>
void run_ostrova_effect(Render_Context rc, Ostrova_Effect_Settings& e, const Layer<C>& input, const Layer<C>& output,
                        const Layer<C>& base_layer, bool reversed) {
    using L = Layer<C>;
    using Implementation = Implementation_Cpu;
    using Kernel = Kernel_Ostrova<L, Implementation>;
    using Plane = Plane_Of<L>;
    constexpr bool is_float = Kernel::is_float;
    Ostrova_Data& data = e.data;
    const std::int32_t base_channel = e.base_channel;
    const float pre_blur = e.pre_blur;
    const float post_blur = e.post_blur;
    const float master = e.master;
    const std::int32_t current_curve = e.current_curve;
    const std::int32_t show = e.show;
    const Ostrova_Node_Range node_range = e.node_range;
    QD_ASSERT(output.width == input.width && output.height == input.height);
    Kernel kernel;
    auto& k_in = kernel.in;
    k_in.reversed = reversed;
    k_in.pre_blur = pre_blur;
    k_in.master = master;
    k_in.base_channel = base_channel;
    k_in.current_curve = current_curve;
    k_in.show = show;
    k_in.node_range = node_range;
    k_in.input = input;
    k_in.output = output;
    k_in.base_layer = base_layer;

    // Which curve each curve reads (its own, or the channel-based curve it
    // links to), and which of them this view reads at all: none in the
    // node-range view, the post-blur curve only with a post blur.
    std::array<std::int32_t, 8> sources{};
    bool used[8] = {};
    for (std::int32_t k = 0; k < 8; ++k) {
        sources[k] = ostrova_resolved_base(data, k);
        k_in.change_by[k] = data.change_by[k];
        k_in.change_factor[k] = data.change_factor[k];
        const std::int32_t b = ostrova_based_on(data, k);
        std::int32_t t = k;
        if (b >= ostrova_first_link && ostrova_based_on(data, b - ostrova_first_link) <= 6) t = b - ostrova_first_link;
        k_in.table_index[k] = t;
        const bool read = show != Ostrova_Show_Node_Range && (k != Ostrova_Curve_Post_Blur || post_blur != 0.0f);
        if (read) used[t] = true;
    }

    // Nodes of the curves that are read and not at their default, in one
    // block; every other curve is off.
    std::array<std::vector<Control_Point>, 8> nodes;
    for (std::int32_t t = 0; t < 8; ++t)
        if (used[t] && !ostrova_curve_is_default(data, t)) nodes[t] = Curve_Proxy(&data.curves[t]).control_points();
    const Curve_Points<8> points = gather_curve_points(rc, nodes);

    auto counts = rc.allocate(8 * sizeof(std::int32_t));
    std::copy(points.counts.begin(), points.counts.end(), static_cast<std::int32_t*>(counts->cpu_data()));
    counts->upload();
    k_in.counts = static_cast<const std::int32_t*>(counts->device_data());

    auto source_block = rc.allocate(8 * sizeof(std::int32_t));
    std::copy(sources.begin(), sources.end(), static_cast<std::int32_t*>(source_block->cpu_data()));
    source_block->upload();
    k_in.source_channel = static_cast<const std::int32_t*>(source_block->device_data());

    bool any_active = false;
    for (std::int32_t k = 0; k < 8; ++k) {
        const std::int32_t t = k_in.table_index[k];
        if (points.counts[t] < 1) continue;
        any_active = true;
        k_in.needed[sources[t]] = true;
    }

    auto pointers = rc.allocate(8 * sizeof(const void*));
    std::shared_ptr<Mapped_Memory> tables;
    if constexpr (is_float) {
        if (points.memory) {
            std::copy(points.device.begin(), points.device.end(),
                      static_cast<const Control_Point**>(pointers->cpu_data()));
            pointers->upload();
            k_in.control_points = static_cast<const Control_Point* const*>(pointers->device_data());
        }
    } else {
        // One table per curve that is read, built on the workers.
        constexpr std::int64_t entries = Kernel::table_entries;
        std::int64_t count = 0;
        for (std::int32_t t = 0; t < 8; ++t) count += points.counts[t] >= 1 ? 1 : 0;
        auto** table_pointers = static_cast<const float**>(pointers->cpu_data());
        std::fill(table_pointers, table_pointers + 8, nullptr);
        if (count > 0) {
            tables = rc.allocate(memory_size_multiply(count * entries, sizeof(float)));
            auto* cpu = static_cast<float*>(tables->cpu_data());
            const auto* device = static_cast<const float*>(tables->device_data());
            std::int64_t next = 0;
            for (std::int32_t t = 0; t < 8; ++t) {
                if (points.counts[t] < 1) continue;
                fill_curve_table(rc, points.cpu[t], points.counts[t], 1.0f, cpu + next * entries, entries);
                table_pointers[t] = device + next * entries;
                ++next;
            }
            tables->upload();
        }
        pointers->upload();
        k_in.tables = static_cast<const float* const*>(pointers->device_data());
    }

    // The control image is blurred only when something reads it.
    std::shared_ptr<Layer_Resource<typename L::core_type>> blurred_control;
    if (pre_blur > 0.0f && (any_active || show == Ostrova_Show_Node_Range)) {
        const L source = base_layer.data != nullptr ? base_layer : input;
        blurred_control = make_temporary_layer(rc, source);
        k_in.base_layer = blurred_control->layer();
        blur_twice<L, Implementation>(rc, source, k_in.base_layer, pre_blur);
    }

    const bool post_blur_enabled = post_blur != 0.0f && points.counts[k_in.table_index[7]] >= 1;
    std::shared_ptr<Layer_Resource<typename L::core_type>> colour;
    std::shared_ptr<Layer_Resource<typename Plane::core_type>> mask, blurred_mask;
    if (post_blur_enabled) {
        k_in.post_blur = post_blur;
        colour = make_temporary_layer(rc, output);
        mask = make_temporary_plane(rc, output);
        blurred_mask = make_temporary_plane(rc, output);
        k_in.blur_colour = colour->layer();
        k_in.blur_mask = mask->layer();
    }

    kernel.run(rc);

    if (post_blur_enabled && show == Ostrova_Show_Normal) {
        blur_twice<L, Implementation>(rc, colour->layer(), colour->layer(), post_blur);
        blur_twice<Plane, Implementation>(rc, mask->layer(), blurred_mask->layer(), post_blur);

        // The mixer scales the mask by master as it goes, so that master 0
        // leaves the post blur out as it leaves the curves out.
        Kernel_Post_Blur_Mixin<L, Implementation> mixer;
        mixer.in.image = output;
        mixer.in.blurred = colour->layer();
        mixer.in.mask = mask->layer();
        mixer.in.blurred_mask = blurred_mask->layer();
        mixer.in.master = master;
        mixer.run(rc);
    }
}

// The render of one frame in the layer type L. The output has the input's
// size; the host's curve data and panel state are only read.
template <class L>
void render_ostrova(Plugin_Context, Render_Context rc, Ostrova_Parameters* parameters, Layer_Typeless output,
                    Layer_Typeless input, std::map<std::string, Layer_Typeless> extra_layers) {
    QD_ASSERT(output.width == input.width && output.height == input.height);
    Custom_Parameter* curve = parameters->curve_parameter.host_implementation();
    const auto* gui = static_cast<const Ostrova_Gui_Data*>(curve->gui_data());

    Effect_Ostrova<L, Implementation_Cpu> effect;
    curve_neutral_slope = 0.0f;
    // From here on the render works on its own copy: renders run while the
    // panel edits the host's block.
    effect.data = copy_curve_data<Ostrova_Data>(curve->data());
    const std::int32_t cur = gui->current >= 0 && gui->current < ostrova_curve_count ? gui->current : 0;
    const Curve_Proxy proxy(&effect.data.curves[cur]);

    L base_layer;
    if (const auto found = extra_layers.find("base layer"); found != extra_layers.end())
        base_layer = typed_layer<L>(found->second);

    // "pre blur" may be any double; far beyond every frame's size the blur
    // is the mean of the picture, and the radius must stay finite as a float.
    effect.pre_blur = std::min(finite_value(*parameters->pre_blur), 1e12f);
    // A stored factor may be any finite float; the post-blur radius is held
    // as the pre blur's is.
    effect.post_blur = std::fmin(std::fabs(effect.data.change_factor[Ostrova_Curve_Post_Blur]), 1e12f);
    effect.master = finite_value(*parameters->master);
    effect.base_channel = ostrova_channel_from_index(ostrova_resolved_base(effect.data, cur));
    effect.show = parameters->show->value();
    effect.current_curve = cur;
    // Without an active point the range is the whole input range. An active
    // index on a disabled slot (its point dragged away) names no point: the
    // slot's stale position is not kept by the curve text, so a reopened
    // project would show another range.
    Ostrova_Node_Range& range = effect.node_range;
    range = Ostrova_Node_Range{};
    const std::int32_t active = gui->selection[cur].active();
    proxy.neighbour_range(proxy.enabled(active) ? active : -1, range.left, range.point, range.right, range.has_left,
                          range.has_right);
    effect.input = typed_layer<L>(input);
    effect.output = typed_layer<L>(output);
    effect.base_layer = base_layer;
    effect.run(rc);
}

// The six instances as the pixel-type translation calls them.
struct Ostrova_Render_Instances {
    template <class L, class... Arguments>
    static void call(Arguments... arguments) { render_ostrova<L>(std::move(arguments)...); }
};

// Compiled once, with the plug-in class (ostrova_plugin.cpp), for the tests
// and benchmarks that run the effect or its kernel directly.
QD_HOST_LAYER_INSTANCES(extern, Kernel_Ostrova)
QD_HOST_LAYER_INSTANCES(extern, Effect_Ostrova)
extern template class ostrova::Engine<unsigned char>;
extern template class ostrova::Engine<unsigned short>;
extern template class ostrova::Engine<float>;
#define QD_OSTROVA_EFFECT_INSTANCES(KIND)                                                                    \
    KIND template void run_ostrova_effect(Render_Context, Ostrova_Effect_Settings&, const Layer_Argb_8u&,    \
                                          const Layer_Argb_8u&, const Layer_Argb_8u&, bool);                 \
    KIND template void run_ostrova_effect(Render_Context, Ostrova_Effect_Settings&, const Layer_Argb_16u&,   \
                                          const Layer_Argb_16u&, const Layer_Argb_16u&, bool);               \
    KIND template void run_ostrova_effect(Render_Context, Ostrova_Effect_Settings&, const Layer_Argb_32f&,   \
                                          const Layer_Argb_32f&, const Layer_Argb_32f&, bool);
QD_OSTROVA_EFFECT_INSTANCES(extern)

} // namespace qd
