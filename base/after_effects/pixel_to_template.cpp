// The run-time half of the pixel-type translation: the format tests, the
// layer checks and the log line.
#include "base/after_effects/pixel_to_template.h"

#include <sstream>

#include "util/assert.h"
#include "util/log.h"

namespace qd::pixel_translation {

namespace {

// Checks whether a host image can be rendered and picks which of six layer types will read it. The
// translate templates first call check_pipeline, then select, then check_layer_format for their
// layers, and log the chosen instance before the typed call. A failed check throws, so no kernel
// starts on pixels of another layout.
constexpr const char* translation_file = "./base/after_effects/after_effects_dynamic_pixel_type_translation";

// Being noreturn lets select end its failing paths without a return value.
[[noreturn]] void incomplete(std::int32_t line) {
    throw_assert("ASSERT_INCOMPLETE", "found something that needs implementation", translation_file,
                 line);
}

} // namespace

const char* instance_name(Instance instance) {
    switch (instance) {
    case Instance::argb_8: return "8 bit argb uc - cpu";
    case Instance::argb_16: return "16 bit argb uc - cpu";
    case Instance::argb_32: return "32 bit argb float - cpu";
    case Instance::bgra_8: return "8 bit bgra uc - cpu";
    case Instance::bgra_16: return "16 bit bgra us - cpu";
    case Instance::bgra_32: return "32 bit bgra float - cpu";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

void check_pipeline(QD_Render_Pipeline pipeline, std::int32_t line) {
    if (pipeline != QD_Render_Pipeline::Cpu) incomplete(line);
}

Instance select(const Pixel_Format& format, std::int32_t line) {
    if (format.kind != Pixel_Format::kind_four_channels) incomplete(line);
    std::int32_t depth;
    switch (format.bits_per_channel) {
    case 32: depth = 2; break;
    case 16: depth = 1; break;
    case 8: depth = 0; break;
    default: incomplete(line);
    }
    // Each entry is the position of red, green, blue and alpha within a pixel: {1, 2, 3, 0} puts
    // alpha first.
    constexpr std::array<std::int32_t, 4> argb{1, 2, 3, 0};
    constexpr std::array<std::int32_t, 4> bgra{2, 1, 0, 3};
    if (format.channel_order == argb) return static_cast<Instance>(depth);
    // Relies on the enumeration's order, three argb depths and then three bgra ones: 16 bit bgra
    // is 3 + 1 = 4, bgra_16.
    if (format.channel_order == bgra) return static_cast<Instance>(3 + depth);
    incomplete(line);
}

void check_layer_format(const Layer_Typeless& layer, const Pixel_Format& format,
                        const std::string& which) {
    if (layer.data == nullptr) return;
    QD_ASSERT_MSG(layer.pixel_format == format,
                  which << " has another pixel format than the render's output");
}

void log_instance(Instance instance) {
    std::ostringstream text;
    text << "translating render call to " << instance_name(instance) << "\n";
    Log::instance().write(text, 1);
}

} // namespace qd::pixel_translation
