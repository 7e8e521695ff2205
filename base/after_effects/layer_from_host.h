// Builders that read untyped layers, layer descriptions, rectangles and pixel
// formats from the host's worlds and input record.
#pragma once

#include <utility>

#include "base/after_effects/layer_typeless.h"
#include "sdk/ae_world.h"

struct PF_InData;

namespace qd::ae {

// The downsample factors of the call: numerator / denominator of each axis.
std::pair<float, float> downsample(const PF_InData* in_data);

// An untyped view of a host world; the pixel aspect is 1 when the world's
// denominator is 0.
Layer_Typeless layer_from_world(const PF_EffectWorld* world, const Pixel_Format& format,
                                std::pair<float, float> downsample);

// The description of a checked-out layer: its largest result rectangle as
// left, right, top, bottom.
Layer_Description layer_description_from_checkout(const PF_CheckoutResult* result,
                                                  const PF_InData* in_data);

Rectangle<long> rectangle_from_host(const PF_LRect& rect);
PF_LRect rectangle_to_host(const Rectangle<long>& rect);

// The pixel format of a host world: "PF Pixel Format Suite" in Premiere,
// "PF World Suite" elsewhere. Formats the plug-ins do not render fail the
// incomplete-case assertion.
Pixel_Format pixel_format(const PF_EffectWorld* world, const PF_InData* in_data);

} // namespace qd::ae
