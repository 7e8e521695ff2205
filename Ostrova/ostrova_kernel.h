// Ostrova's per-pixel kernel on the host's layers: the record of one render
// handed to the engine of its component type (Ostrova/ostrova_engine.h),
// with the layers read as argb whichever order they hold.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "Ostrova/ostrova_engine.h"
#include "base/after_effects/render_context.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "kernels/pixel.h"

namespace qd {

// The kernel on layers of type L, an argb or bgra type: the record handed to
// the one engine of L's component type, with the layers read as argb.
template <class L, class Implementation>
class Kernel_Ostrova : public Kernel_Implementation<Implementation> {
public:
    using Core = typename L::core_type;
    using T = typename Pixel_Traits<Core>::component_type;
    using Engine = ostrova::Engine<T>;
    using Plane = Plane_Of<L>;
    static constexpr bool is_float = Engine::is_float;
    static constexpr float max = Engine::max;
    static constexpr std::int64_t table_entries = Engine::table_entries;
    static_assert(channel_order_of<Core> == Channel_Order{} || channel_order_of<Core> == Channel_Order{2, 1, 0, 3},
                  "the engine reads argb pixels and their reverse");

    struct ParametersIn : Ostrova_Settings, Ostrova_Layers<L> {
        ParametersIn() { reversed = !(channel_order_of<Core> == Channel_Order{}); }
    };

    ParametersIn in;

    std::string name() override { return "Ostrova"; }

    std::int64_t work_size() override {
        return (in.input.width * in.input.height + in.output.width * in.output.height) * L::pixel_size;
    }

    void execute(Render_Context rc) override { Engine::execute_frame(std::move(rc), engine_record(in)); }

    // The output pixel (x, row); with the post blur on, also writes the two
    // post-blur pixels there.
    static Core cpu_pixel(std::int64_t x, std::int64_t row, const ParametersIn& in) {
        const typename Engine::Core p = Engine::cpu_pixel(x, row, engine_record(in));
        Core stored;
        static_assert(sizeof stored == sizeof p);
        std::memcpy(&stored, &p, sizeof p);
        return stored;
    }

    static typename Engine::ParametersIn engine_record(const ParametersIn& in) {
        typename Engine::ParametersIn e;
        static_cast<Ostrova_Settings&>(e) = in;
        using Stored = typename Engine::L;
        e.input = layer_as<Stored>(in.input);
        e.output = layer_as<Stored>(in.output);
        e.base_layer = layer_as<Stored>(in.base_layer);
        e.blur_colour = layer_as<Stored>(in.blur_colour);
        e.blur_mask = in.blur_mask;
        return e;
    }
};

} // namespace qd
