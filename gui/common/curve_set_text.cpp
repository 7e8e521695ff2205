// Keys, values and curve blocks of the effects' stored texts.
#include "gui/common/curve_set_text.h"

namespace qd {

std::int32_t curve_of_key(std::string_view key, std::string_view prefix, Curve_Key_Suffixes suffixes) {
    if (key.substr(0, prefix.size()) != prefix) return -1;
    const std::string_view suffix = key.substr(prefix.size());
    for (std::int32_t k = 0; k < curve_set_size; ++k)
        if (suffix == suffixes[k]) return k;
    return -1;
}

std::int32_t text_integer_value(std::string_view token) { return clamp_to_int32(leading_integer(token).value_or(0)); }

float text_float_value(std::string_view token) { return leading_float(token).value_or(0.0f); }

void write_curve_blocks(Text_Writer& writer, std::string_view prefix, const Curve (&curves)[curve_set_size],
                        Curve_Key_Suffixes suffixes) {
    for (std::int32_t k = 0; k < curve_set_size; ++k)
        writer.block(std::string(prefix) + suffixes[k], curves[k].to_text());
}

bool read_curve_block(Text_Reader& reader, Curve& curve) {
    const std::optional<std::string_view> block = reader.exact_block();
    if (!block) return false;
    curve.from_text(*block);
    return true;
}

} // namespace qd
