// Custom-UI drawing and frame access: background colour, the page blit, and
// the input and output frames of the panel, from After Effects' asynchronous
// render manager or, in other hosts, from the checked-out input layer.
#include "base/after_effects/helper/ae_gui.h"

#include <cstring>
#include <utility>

#include "base/after_effects/helper/ae_helper.h"
#include "base/after_effects/helper/ae_suite.h"
#include "base/after_effects/layer_from_host.h"
#include "base/plugin.h"
#include "sdk/ae_drawbot.h"
#include "util/assert.h"

namespace qd {

namespace {

// The place every host error of this module names.
const char* const gui_file = "base/after_effects/helper/ae_gui";
const char* const suite_error = "After Effects Suite Error (A_Err)";
const char* const api_error = "After Effects api Error (PF_Err)";

} // namespace

std::int64_t layer_row_width_bytes(Layer_Typeless const& layer) {
    const std::int64_t channels = layer.pixel_format.kind == Pixel_Format::kind_four_channels ? 4
                                  : layer.pixel_format.kind == Pixel_Format::kind_one_channel ? 1
                                                                                               : 0;
    return memory_size_multiply(memory_size_multiply(layer.pixel_format.bits_per_channel / 8, layer.width),
                                channels);
}

Typeless_Layer_Resource::Typeless_Layer_Resource(Render_Context render_context, Layer_Typeless const& layer_)
    : layer(layer_) {
    auto rows = std::make_shared<Memory_2d_Unmananged>(layer.data, layer_row_width_bytes(layer), layer.height,
                                                       layer.row_bytes);
    memory = render_context.map_memory_2d(std::move(rows));
}

std::shared_ptr<Typeless_Layer_Resource> Typeless_Layer_Resource::copy_of(Render_Context const& render_context,
                                                                          Layer_Typeless const& like) {
    const std::int64_t width_bytes = layer_row_width_bytes(like);
    QD_ASSERT(width_bytes >= 0 && like.height >= 0 && like.row_bytes >= width_bytes);
    std::shared_ptr<Typeless_Layer_Resource> resource(new Typeless_Layer_Resource());
    resource->memory = render_context.allocate_2d(static_cast<long>(width_bytes), static_cast<long>(like.height));
    QD_ASSERT(resource->memory != nullptr);
    resource->layer = like;
    resource->layer.data = resource->memory->cpu_data();
    resource->layer.row_bytes = resource->memory->cpu_pitch();
    if (width_bytes > 0 && like.height > 0) {
        QD_ASSERT(resource->layer.data != nullptr && resource->layer.row_bytes >= width_bytes);
        const auto* from = static_cast<const unsigned char*>(like.data);
        auto* to = static_cast<unsigned char*>(resource->layer.data);
        for (std::int64_t y = 0; y < like.height; ++y)
            std::memcpy(to + y * resource->layer.row_bytes, from + y * like.row_bytes,
                        static_cast<std::size_t>(width_bytes));
    }
    return resource;
}

} // namespace qd

namespace qd::ae {

namespace {

// Builds the host error of this module, which writes its warning line, and
// drops it: for failures met while another error is passing or inside a
// release, where nothing may leave.
void report_quietly(A_Err err, std::int32_t line) noexcept {
    try {
        Exception_After_Effects dropped(suite_error, err, gui_file, line);
        (void)dropped;
    } catch (...) {
    }
}

void check(A_Err err, std::int32_t line) {
    if (err != A_Err_NONE) throw Exception_After_Effects(suite_error, err, gui_file, line);
}

// Checks a receipt in; the failure is reported under `line` and dropped.
void checkin_quietly(const SPBasicSuite* basic, AEGP_FrameReceiptH receipt, std::int32_t line) noexcept {
    try {
        Suite<AEGP_RenderSuite5> render(basic, "AEGP Render Suite", 5);
        const A_Err err = render->AEGP_CheckinFrame(receipt);
        if (err != A_Err_NONE) report_quietly(err, line);
    } catch (...) {
    }
}

// The effect handle and render options of one frame request.
struct Request_Objects {
    AEGP_EffectRefH effect = nullptr;
    AEGP_LayerRenderOptionsH options = nullptr;
};

// Disposes of both; raises the first failure once both were tried, so a
// failing effect disposal does not leave the options behind.
void dispose(const AEGP_EffectSuite3& effects, const AEGP_LayerRenderOptionsSuite2& options_suite,
             Request_Objects& objects) {
    A_Err effect_err = A_Err_NONE;
    A_Err options_err = A_Err_NONE;
    if (objects.effect != nullptr) effect_err = effects.AEGP_DisposeEffect(objects.effect);
    objects.effect = nullptr;
    if (objects.options != nullptr) options_err = options_suite.AEGP_Dispose(objects.options);
    objects.options = nullptr;
    if (effect_err != A_Err_NONE) {
        if (options_err != A_Err_NONE) report_quietly(options_err, 141);
        check(effect_err, 139);
    }
    check(options_err, 141);
}

void dispose_quietly(const AEGP_EffectSuite3& effects, const AEGP_LayerRenderOptionsSuite2& options_suite,
                     Request_Objects& objects) noexcept {
    if (objects.effect != nullptr) {
        const A_Err err = effects.AEGP_DisposeEffect(objects.effect);
        if (err != A_Err_NONE) report_quietly(err, 139);
    }
    if (objects.options != nullptr) {
        const A_Err err = options_suite.AEGP_Dispose(objects.options);
        if (err != A_Err_NONE) report_quietly(err, 141);
    }
    objects = Request_Objects{};
}

// The view of a frame receipt: releasing it checks the receipt in.
struct Frame_Keeper {
    AEGP_FrameReceiptH receipt;
    PF_InData* in_data;

    void operator()(Layer_Typeless* view) const noexcept {
        checkin_quietly(in_data->pica_basicP, receipt, 208);
        delete view;
    }
};

} // namespace

void ui_colors(PF_InData* in_data, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue) {
    if (in_data == nullptr || in_data->pica_basicP == nullptr) return;
    try {
        Suite<PF_AppSuite6> app(in_data->pica_basicP, "PF AE App Suite", 6);
        PF_App_Color colour{0x00FF, 0x00FF, 0x00FF};
        app->PF_AppGetBgColor(&colour);
        std::uint8_t r = static_cast<std::uint8_t>(colour.red / 256);
        std::uint8_t g = static_cast<std::uint8_t>(colour.green / 256);
        std::uint8_t b = static_cast<std::uint8_t>(colour.blue / 256);
        // Premiere before 5.0.2 answers no usable colour: its panels are this grey.
        if (host_is_premiere(in_data) && !premiere_version_at_least(in_data, 5, 0, 2)) r = g = b = 116;
        *red = r;
        *green = g;
        *blue = b;
    } catch (...) {
        // The colour is a nicety: without it the caller's colour stands.
    }
}

void draw_buffer(PF_InData* in_data, PF_EventExtra* extra, const void* pixels, std::int32_t width,
                 std::int32_t height) {
    QD_ASSERT(in_data != nullptr && in_data->pica_basicP != nullptr && extra != nullptr);
    const SPBasicSuite* basic = in_data->pica_basicP;
    Suite<DRAWBOT_SupplierSuite1> supplier_suite(basic, "DRAWBOT Supplier Suite", 1);
    Suite<PF_EffectCustomUISuite1> ui_suite(basic, "PF Effect Custom UI Suite", 1);
    Suite<DRAWBOT_DrawbotSuite1> draw_suite(basic, "DRAWBOT Draw Suite", 1);
    Suite<DRAWBOT_SurfaceSuite1> surface_suite(basic, "DRAWBOT Surface Suite", 1);

    // A call that fails leaves its object null; what depends on it is skipped
    // rather than handed a reference the host never gave.
    DRAWBOT_DrawRef draw_ref = nullptr;
    ui_suite->PF_GetDrawingReference(extra->contextH, &draw_ref);
    if (draw_ref == nullptr) return;
    DRAWBOT_SurfaceRef surface = nullptr;
    DRAWBOT_SupplierRef supplier = nullptr;
    draw_suite->GetSurface(draw_ref, &surface);
    draw_suite->GetSupplier(draw_ref, &supplier);
    if (surface == nullptr || supplier == nullptr) return;
    surface_suite->SetInterpolationPolicy(surface, kDRAWBOT_InterpolationPolicy_High);
    surface_suite->SetAntiAliasPolicy(surface, kDRAWBOT_AntiAliasPolicy_None);

    DRAWBOT_ImageRef image = nullptr;
    supplier_suite->NewImageFromBuffer(supplier, width, height, width * 4, kDRAWBOT_PixelLayout_32RGB, pixels,
                                       &image);
    if (image == nullptr) return;
    const DRAWBOT_PointF32 origin{static_cast<float>(extra->effect_win.current_frame.left),
                                  static_cast<float>(extra->effect_win.current_frame.top)};
    surface_suite->DrawImage(surface, image, &origin, 1.0f);
    supplier_suite->ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(image));
}

void checkout_or_render_effect_frame(bool upstream, PF_InData* in_data, PF_EventExtra* extra,
                                     AEGP_FrameReceiptH* receipt) {
    QD_ASSERT(in_data != nullptr && in_data->pica_basicP != nullptr && receipt != nullptr);
    const SPBasicSuite* basic = in_data->pica_basicP;
    // Probed first: a panel in a host without frame access simply has no frames.
    if (!suite_available(basic, "AEGP Effect Suite", 3) ||
        !suite_available(basic, "AEGP Layer Render Options Suite", 1) ||
        !suite_available(basic, "AEGP PF Interface Suite", 1) ||
        !suite_available(basic, "PF Effect Custom UI Suite", 2) ||
        !suite_available(basic, "AEGP Render Asyc Manager Suite", 1))
        return;
    Suite<AEGP_EffectSuite3> effects(basic, "AEGP Effect Suite", 3);
    Suite<AEGP_LayerRenderOptionsSuite2> options(basic, "AEGP Layer Render Options Suite", 2);
    Suite<AEGP_PFInterfaceSuite1> pf_interface(basic, "AEGP PF Interface Suite", 1);
    Suite<PF_EffectCustomUISuite2> ui(basic, "PF Effect Custom UI Suite", 2);
    Suite<AEGP_RenderAsyncManagerSuite1> manager_suite(basic, "AEGP Render Asyc Manager Suite", 1);

    Request_Objects objects;
    try {
        check(pf_interface->AEGP_GetNewEffectForEffect(aegp_plugin_id(), in_data->effect_ref, &objects.effect), 144);
        // Nothing is set on the options: the host's defaults for the effect apply.
        if (upstream)
            check(options->AEGP_NewFromUpstreamOfEffect(aegp_plugin_id(), objects.effect, &objects.options), 146);
        else
            check(options->AEGP_NewFromDownstreamOfEffect(aegp_plugin_id(), objects.effect, &objects.options),
                  148);
        PF_AsyncManagerP manager = nullptr;
        const PF_Err err = ui->PF_GetContextAsyncManager(in_data, extra, &manager);
        if (err != PF_Err_NONE) throw Exception_After_Effects(api_error, err, gui_file, 162);
        const AEGP_AsyncFrameRequestPurposeID purpose = upstream ? 1 : 2;
        check(manager_suite->AEGP_CheckoutOrRender_LayerFrame_AsyncManager(manager, purpose, objects.options,
                                                                          receipt),
              166);
    } catch (...) {
        dispose_quietly(*effects, *options, objects);
        throw;
    }
    dispose(*effects, *options, objects);
}

std::shared_ptr<Layer_Typeless> get_effect_frame(bool upstream, PF_InData* in_data, PF_EventExtra* extra) {
    AEGP_FrameReceiptH receipt = nullptr;
    try {
        checkout_or_render_effect_frame(upstream, in_data, extra, &receipt);
    } catch (...) {
        // A receipt handed out before a later step failed goes back at once.
        if (receipt != nullptr) checkin_quietly(in_data->pica_basicP, receipt, 208);
        throw;
    }
    if (receipt == nullptr) return nullptr;

    const SPBasicSuite* basic = in_data->pica_basicP;
    try {
        Suite<AEGP_WorldSuite3> worlds(basic, "AEGP World Suite", 3);
        Suite<AEGP_RenderSuite5> render(basic, "AEGP Render Suite", 5);
        AEGP_WorldH world = nullptr;
        check(render->AEGP_GetReceiptWorld(receipt, &world), 186);
        if (world == nullptr) {
            AEGP_FrameReceiptH empty = receipt;
            receipt = nullptr;
            check(render->AEGP_CheckinFrame(empty), 218);
            return nullptr;
        }
        PF_EffectWorld effect_world{};
        check(worlds->AEGP_FillOutPFEffectWorld(world, &effect_world), 191);
        if (effect_world.pix_aspect_ratio.num == 0) effect_world.pix_aspect_ratio = in_data->pixel_aspect_ratio;
        const Layer_Typeless view =
            layer_from_world(&effect_world, pixel_format(&effect_world, in_data), {1.0f, 1.0f});
        auto* record = new Layer_Typeless(view);
        std::shared_ptr<Layer_Typeless> frame(record, Frame_Keeper{receipt, in_data});
        receipt = nullptr;
        return frame;
    } catch (...) {
        // The receipt is the host's: it goes back even when reading it failed.
        if (receipt != nullptr) checkin_quietly(basic, receipt, 208);
        throw;
    }
}

std::shared_ptr<Layer_Typeless> render_output_frame(PF_InData* in_data, Plugin* plugin,
                                                    Render_Context const& render_context) {
    std::shared_ptr<Layer_Typeless> input = checkout_layer(in_data, 0);
    if (!input || input->data == nullptr) return std::make_shared<Layer_Typeless>();
    QD_ASSERT(plugin != nullptr);
    // The render goes into a layer of its own: the checked-out input is the
    // host's frame and goes back unchanged when this returns.
    std::shared_ptr<Typeless_Layer_Resource> resource = Typeless_Layer_Resource::copy_of(render_context, *input);
    plugin->render(Plugin_Context{}, render_context, *input, resource->layer, {});
    return std::shared_ptr<Layer_Typeless>(new Layer_Typeless(resource->layer),
                                           [resource](Layer_Typeless* view) mutable {
                                               delete view;
                                               resource.reset();
                                           });
}

Gui_Sequence_Access get_sequence_access(PF_InData* in_data, PF_EventExtra* extra, Plugin* plugin,
                                        Render_Context const& render_context) {
    Gui_Sequence_Access access;
    if (host_is_after_effects(in_data)) {
        access.input_frame = [in_data, extra] { return get_effect_frame(true, in_data, extra); };
        access.output_frame = [in_data, extra] { return get_effect_frame(false, in_data, extra); };
    } else {
        access.input_frame = [in_data] { return checkout_layer(in_data, 0); };
        access.output_frame = [in_data, plugin, render_context] {
            return render_output_frame(in_data, plugin, render_context);
        };
    }
    return access;
}

} // namespace qd::ae
