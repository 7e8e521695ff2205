// Untyped layers, descriptions, rectangles and pixel formats from the host's
// worlds and input record.
#include "base/after_effects/layer_from_host.h"

#include "base/after_effects/helper/ae_suite.h"
#include "util/assert.h"

namespace qd::ae {

namespace {

// Translates the host's own structures into the plug-in's layer, rectangle and pixel format types.
// Ratios go through one float division, and the downsample factors come from the call's input
// record. The pixel format is the only part that has to ask the host, through a suite chosen by
// application; a caller passes its result on to layer_from_world together with the factors.
float quotient(A_long numerator, A_u_long denominator) {
    return static_cast<float>(numerator) / static_cast<float>(denominator);
}

} // namespace

// Half resolution, 1 over 2, gives 0.5; both parts become floats before dividing, so the fraction
// is not cut to 0.
std::pair<float, float> downsample(const PF_InData* in_data) {
    return {quotient(in_data->downsample_x.num, in_data->downsample_x.den),
            quotient(in_data->downsample_y.num, in_data->downsample_y.den)};
}

Layer_Typeless layer_from_world(const PF_EffectWorld* world, const Pixel_Format& format,
                                std::pair<float, float> factors) {
    Layer_Typeless layer;
    layer.width = world->width;
    layer.height = world->height;
    layer.origin_x = world->origin_x;
    layer.origin_y = world->origin_y;
    layer.downsample_x = factors.first;
    layer.downsample_y = factors.second;
    // The zero test comes before the division, which would otherwise give infinity or NaN. A ratio
    // of 10 to 11 gives about 0.909.
    layer.pixel_aspect = world->pix_aspect_ratio.den == 0
                             ? 1.0f
                             : quotient(world->pix_aspect_ratio.num, world->pix_aspect_ratio.den);
    layer.flag = false;
    // The layer points at the host's pixels, so it must not be used once the host has taken the
    // world back.
    layer.data = world->data;
    // Rows may be padded, so stepping down a row has to use this distance and not the width times
    // the pixel size.
    layer.row_bytes = world->rowbytes;
    layer.pixel_format = format;
    return layer;
}

Layer_Description layer_description_from_checkout(const PF_CheckoutResult* result,
                                                  const PF_InData* in_data) {
    const Rectangle<long> rect = rectangle_from_host(result->max_result_rect);
    const auto factors = downsample(in_data);
    Layer_Description description;
    description.width = rect.left;
    description.height = rect.right;
    description.origin_x = rect.top;
    description.origin_y = rect.bottom;
    description.downsample_x = factors.first;
    description.downsample_y = factors.second;
    description.pixel_aspect = quotient(result->par.num, result->par.den);
    return description;
}

Rectangle<long> rectangle_from_host(const PF_LRect& rect) {
    return Rectangle<long>{rect.left, rect.right, rect.top, rect.bottom};
}

// Coordinates are narrowed to the host's 32-bit integers, so they must fit that range where long
// is 64 bits wide.
PF_LRect rectangle_to_host(const Rectangle<long>& rect) {
    PF_LRect host{};
    host.left = static_cast<A_long>(rect.left);
    host.top = static_cast<A_long>(rect.top);
    host.right = static_cast<A_long>(rect.right);
    host.bottom = static_cast<A_long>(rect.bottom);
    return host;
}

Pixel_Format pixel_format(const PF_EffectWorld* world, const PF_InData* in_data) {
    if (in_data->appl_id == PF_APPL_ID_PREMIERE) {
        // The holder releases the suite on every way out, including the returns inside the switch
        // and a thrown failure.
        Suite<PF_PixelFormatSuite1> suite(in_data->pica_basicP, kPFPixelFormatSuite,
                                          kPFPixelFormatSuiteVersion1);
        PrPixelFormat format = PrPixelFormat_BGRA_4444_8u;
        // The host's answer code is not looked at: the format stays BGRA 8-bit
        // when the call fails to fill it.
        (void)suite->GetPixelFormat(const_cast<PF_EffectWorld*>(world), &format);
        switch (format) {
        case PrPixelFormat_BGRA_4444_8u: return pixel_format_bgra_8u;
        case PrPixelFormat_BGRA_4444_16u: return pixel_format_bgra_16u;
        case PrPixelFormat_BGRA_4444_32f: return pixel_format_bgra_32f;
        case PrPixelFormat_ARGB_4444_8u: return pixel_format_argb_8u;
        default:
            throw_assert("ASSERT_INCOMPLETE", "found something that needs implementation",
                         "base/after_effects/helper/ae_helper", 268);
        }
    }
    Suite<PF_WorldSuite2> suite(in_data->pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
    // Starting from the invalid format sends a call that succeeds without filling it to the
    // failing default case.
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    const PF_Err err = suite->PF_GetPixelFormat(world, &format);
    if (err != PF_Err_NONE)
        throw Exception_After_Effects("After Effects api Error (PF_Err)", err,
                                      "base/after_effects/helper/ae_helper", 275);
    // These names count bits per pixel where Premiere's count bits per channel: ARGB64 is four
    // channels of 16 bits, ARGB128 four 32-bit floats. GPU worlds differ in channel order as well,
    // being BGRA.
    switch (format) {
    case PF_PixelFormat_ARGB32: return pixel_format_argb_8u;
    case PF_PixelFormat_ARGB64: return pixel_format_argb_16u;
    case PF_PixelFormat_ARGB128: return pixel_format_argb_32f;
    case PF_PixelFormat_GPU_BGRA128: return pixel_format_bgra_32f;
    default:
        throw_assert("ASSERT_INCOMPLETE", "found something that needs implementation",
                     "base/after_effects/helper/ae_helper", 296);
    }
}

} // namespace qd::ae
