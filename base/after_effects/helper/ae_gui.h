// The host side of custom-UI drawing: the panel background colour, the blit
// of a finished page onto the host's surface, and the effect's input and
// output frames for the panel's draw functions.
#pragma once

#include <cstdint>
#include <memory>

#include "base/after_effects/gui_event.h"
#include "base/after_effects/layer_typeless.h"
#include "base/after_effects/render_context.h"
#include "sdk/ae_aegp_render.h"
#include "sdk/ae_custom_ui.h"
#include "util/memory.h"

namespace qd {

class Plugin;

// A layer together with the mapped memory behind its pixels; the output
// frame's view keeps it alive.
class Typeless_Layer_Resource {
public:
    // Maps the layer's own pixels through the context (without a copy on the CPU).
    Typeless_Layer_Resource(Render_Context render_context, Layer_Typeless const& layer);

    // A layer of the same geometry and format as `like` in fresh memory from
    // the context, holding a copy of its pixels.
    static std::shared_ptr<Typeless_Layer_Resource> copy_of(Render_Context const& render_context,
                                                            Layer_Typeless const& like);

    Layer_Typeless layer;
    std::shared_ptr<Mapped_Memory_2d> memory;

private:
    Typeless_Layer_Resource() = default;
};

// Bytes of one row of pixels of the layer (no padding).
std::int64_t layer_row_width_bytes(Layer_Typeless const& layer);

} // namespace qd

namespace qd::ae {

// The panel background colour: writes all three or none (the caller's
// values stay when the host cannot be asked).
void ui_colors(PF_InData* in_data, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue);

// Draws a page of width x height 8-bit ARGB pixels, rows packed, at the
// top-left corner of the control's frame. Failing host calls leave the panel
// undrawn and are not reported.
void draw_buffer(PF_InData* in_data, PF_EventExtra* extra, const void* pixels, std::int32_t width,
                 std::int32_t height);

// The frame callbacks of one event call. They capture the records (and,
// outside After Effects, the plug-in and a copy of the render context) and
// are valid only during the call.
Gui_Sequence_Access get_sequence_access(PF_InData* in_data, PF_EventExtra* extra, Plugin* plugin,
                                        Render_Context const& render_context);

// The frame entering (upstream) or leaving the effect from the host's
// asynchronous render manager; null when the host gives no frame.
std::shared_ptr<Layer_Typeless> get_effect_frame(bool upstream, PF_InData* in_data, PF_EventExtra* extra);

// Asks the manager for the frame; leaves *receipt untouched when the host
// lacks a suite it needs.
void checkout_or_render_effect_frame(bool upstream, PF_InData* in_data, PF_EventExtra* extra,
                                     AEGP_FrameReceiptH* receipt);

// Outside After Effects: the input layer rendered through the plug-in into a
// layer of its own; a view without pixels when there is no input.
std::shared_ptr<Layer_Typeless> render_output_frame(PF_InData* in_data, Plugin* plugin,
                                                    Render_Context const& render_context);

} // namespace qd::ae
