// Feeds arbitrary bytes to the selection text reader, directly and nested in
// a block as the plug-ins' panel-state texts carry it.
#include "gui/common/point_selection.h"
#include "util/text_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void exercise(std::string_view text) {
    qd::Point_Selection selection;
    selection.from_text(text);
    // Whatever the file says, the active index names a slot or none.
    check(selection.active() >= -1 && selection.active() < 40);
    if (selection.active() >= 0) (void)selection.is_selected(selection.active());
    // Flags and index are integers, so the text carries them exactly.
    qd::Point_Selection again;
    again.from_text(selection.to_text());
    check(again.equals(selection));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    exercise(text);
    qd::Text_Reader reader(text);
    while (std::optional<std::string_view> token = reader.token()) {
        if (token->substr(0, 8) != "curve_sq") continue;
        const std::optional<std::string_view> block = reader.block();
        if (!block) break;
        check(block->data() >= text.data() && block->data() + block->size() <= text.data() + text.size());
        exercise(*block);
    }
    return 0;
}
