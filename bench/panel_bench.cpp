// Speed of one draw event of each plug-in's 400 x 300 curve panel, whole: the
// panel's widgets on the event, then its draw list on the page, the
// histogram counting a 3840x2160 frame in each host pixel format on all
// workers and on one, against a memcpy of the same frame. The frames are
// handed to the panel as views, as the event bridge hands it the host's
// frames, so the figure is the plug-in's own work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Ostrova/ostrova_data.h"
#include "base/after_effects/gui_event.h"
#include "bench/bench_frames.h"
#include "Kelvaro/kelvaro_data.h"
#include "gui/kelvaro_parameter.h"
#include "gui/ostrova_parameter.h"
#include "tests/gui/common/curve_builders.h"
#include "tests/gui/ostrova_blocks.h"
#include "tests/kernels/render_context_fixture.h"

namespace {

// A parameter's blocks in the benchmark's memory: its value, its panel
// state and its scratch, set by the plug-in's own class below.
template <class Data, class Gui_Data, class Temp_Gui_Data>
class Blocks_In_Memory : public qd::Custom_Parameter {
public:
    Blocks_In_Memory(qd::Custom_Parameter_Implementation* handler, std::int64_t id, std::int64_t gui_data_id)
        : qd::Custom_Parameter(handler, qd::Custom_Parameter_Description("curve", "", id, gui_data_id)),
          temp(std::make_unique<Temp_Gui_Data>()) {}
    void* data() override { return &value; }
    void* gui_data() override { return &gui; }
    void* temp_gui_data() override { return temp.get(); }
    void data_changed() override {}
    void gui_data_changed() override {}
    void update_ui() override {}
    void set_expanded(bool) override {}
    void set_enabled(bool) override {}
    void set_visible(bool) override {}

    Data value;
    Gui_Data gui;
    std::unique_ptr<Temp_Gui_Data> temp;
};

// Ostrova's blocks: a look on four curves, one node selected.
class Blocks : public Blocks_In_Memory<qd::Ostrova_Data, qd::Ostrova_Gui_Data, qd::Ostrova_Temp_Gui_Data> {
public:
    explicit Blocks(qd::Ostrova_Parameter* handler) : Blocks_In_Memory(handler, 6, 19) {
        handler->_host_implementation = this;
        qd::curve_neutral_slope = 0.0f;
        qd::ostrova_data_defaults(value);
        qd::ostrova_gui_data_defaults(gui);
        value.curves[0] = qd_test::make_curve({{0, 0, 1}, {0.18f, -0.2f, 1}, {0.45f, 0, 1}, {0.8f, 0.1f, 1}, {1, 0, 1}});
        value.curves[1] = qd_test::make_curve({{0, 0.4f, 1}, {0.6f, 0.1f, 1}, {1, 0, 1}});
        value.curves[3] = qd_test::make_curve({{0, -0.1f, 1}, {0.5f, 0, 1}, {1, 0.1f, 1}});
        value.curves[5] = qd_test::make_curve({{0, 0.1f, 1}, {0.5f, 0, 1}, {1, -0.1f, 1}});
        value.based_on[1] = 1;
        gui.selection[0].set_active(3);
        gui.selection[0].set_selected(3, true);
    }
};

// Kelvaro's blocks: a look on four curves, rgb current with one node
// selected.
class Kelvaro_Blocks : public Blocks_In_Memory<qd::Kelvaro_Data, qd::Kelvaro_Gui_Data, qd::Kelvaro_Temp_Gui_Data> {
public:
    explicit Kelvaro_Blocks(qd::Kelvaro_Parameter* handler) : Blocks_In_Memory(handler, 2, 16) {
        handler->_host_implementation = this;
        qd::curve_neutral_slope = 1.0f;
        qd::kelvaro_data_defaults(value);
        qd::kelvaro_gui_data_defaults(gui);
        value.curves[3] = qd_test::make_curve({{0, 0, 1}, {0.25f, 0.2f, 1}, {0.5f, 0.55f, 1}, {0.8f, 0.85f, 1}, {1, 1, 1}});
        value.curves[1] = qd_test::make_curve({{0, 0, 1}, {0.4f, 0.6f, 1}, {1, 1, 1}});
        value.curves[4] = qd_test::make_curve({{0, 0.05f, 1}, {0.5f, 0.5f, 1}, {1, 1, 1}});
        value.curves[6] = qd_test::make_curve({{0, 0, 1}, {0.5f, 0.45f, 1}, {1, 0.95f, 1}});
        gui.selection[3].set_active(2);
        gui.selection[3].set_selected(2, true);
    }
};

template <class Handler>
struct Blocks_Of;
template <>
struct Blocks_Of<qd::Ostrova_Parameter> {
    using type = Blocks;
};
template <>
struct Blocks_Of<qd::Kelvaro_Parameter> {
    using type = Kelvaro_Blocks;
};

// The host's description of a frame of layer type L.
template <class L>
qd::Pixel_Format format_of();
template <>
qd::Pixel_Format format_of<qd::Layer_Argb_8u>() { return qd::pixel_format_argb_8u; }
template <>
qd::Pixel_Format format_of<qd::Layer_Argb_16u>() { return qd::pixel_format_argb_16u; }
template <>
qd::Pixel_Format format_of<qd::Layer_Argb_32f>() { return qd::pixel_format_argb_32f; }
template <>
qd::Pixel_Format format_of<qd::Layer_Bgra_8u>() { return qd::pixel_format_bgra_8u; }
template <>
qd::Pixel_Format format_of<qd::Layer_Bgra_16u>() { return qd::pixel_format_bgra_16u; }
template <>
qd::Pixel_Format format_of<qd::Layer_Bgra_32f>() { return qd::pixel_format_bgra_32f; }

// Arguments: the histogram state (0 off, 1 the current curve's channel of
// the input, and for Kelvaro also of the output, 2 red, green and blue of
// the output), worker threads (0 = all).
template <class L, class Handler = qd::Ostrova_Parameter>
void panel_draw_event(benchmark::State& state) {
    qd_bench::keep_freed_memory();
    auto frame = qd_bench::frame<L>(5);
    qd::Layer_Typeless view;
    view.width = frame.view.width;
    view.height = frame.view.height;
    view.data = frame.view.data;
    view.row_bytes = frame.view.row_bytes;
    view.pixel_format = format_of<L>();
    qd::Gui_Sequence_Access frames;
    frames.input_frame = [&view] { return std::make_shared<qd::Layer_Typeless>(view); };
    frames.output_frame = [&view] { return std::make_shared<qd::Layer_Typeless>(view); };

    Handler handler;
    typename Blocks_Of<Handler>::type blocks(&handler);
    blocks.gui.histogram = static_cast<std::int32_t>(state.range(0));
    qd_test::Cpu_Render render;
    render.fill_blocks = false;
    render.threads = static_cast<long>(state.range(1));
    const qd::Render_Context context = render.context();
    const qd::Vector_2<long> size{400, 300};
    std::vector<qd::Pixel_Argb_8u> pixels(static_cast<std::size_t>(size.x * size.y));
    qd::gui::Gui_Layer page;
    page.width = size.x;
    page.height = size.y;
    page.data = pixels.data();
    page.row_bytes = size.x * 4;
    qd::gui::Gui_Page record;
    record.background = 0xff3a3a3au;

    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), qd::Pixel_Argb_8u::from_rgba(58, 58, 58, 255));
        qd::gui::Draw_Event_Payload payload{frames};
        qd::gui::Event event;
        event.page = &record;
        event.payload = &payload;
        handler.gui(event, size);
        for (qd::gui::Draw_Function& function : payload.draw_list) function(page, context);
        benchmark::DoNotOptimize(pixels.data());
        render.table.reset();
    }
    if (blocks.temp->histogram.pixel_count() == 0 && state.range(0) != 0) state.SkipWithError("nothing counted");
    // Per frame, as the other benchmarks count theirs, so the ratio to
    // memcpy_frame of the same format compares times.
    state.SetBytesProcessed(state.iterations() * qd_bench::frame_bytes<L>());
}

void histogram_states(benchmark::internal::Benchmark* b) {
    for (std::int64_t threads : {0, 1})
        for (std::int64_t histogram : {0, 1, 2}) b->Args({histogram, threads});
    b->ArgNames({"histogram", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

using qd_bench::memcpy_frame;

} // namespace

BENCHMARK_TEMPLATE(memcpy_frame, qd::Layer_Argb_8u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(memcpy_frame, qd::Layer_Argb_16u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(memcpy_frame, qd::Layer_Argb_32f)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_TEMPLATE(panel_draw_event, qd::Layer_Argb_8u)->Apply(histogram_states);
BENCHMARK_TEMPLATE(panel_draw_event, qd::Layer_Argb_16u)->Apply(histogram_states);
BENCHMARK_TEMPLATE(panel_draw_event, qd::Layer_Argb_32f)->Apply(histogram_states);
BENCHMARK_TEMPLATE(panel_draw_event, qd::Layer_Bgra_8u)->Apply(histogram_states);
BENCHMARK_TEMPLATE(panel_draw_event, qd::Layer_Bgra_16u)->Apply(histogram_states);
BENCHMARK_TEMPLATE(panel_draw_event, qd::Layer_Bgra_32f)->Apply(histogram_states);

BENCHMARK_TEMPLATE(panel_draw_event, qd::Layer_Argb_8u, qd::Kelvaro_Parameter)->Apply(histogram_states);
BENCHMARK_TEMPLATE(panel_draw_event, qd::Layer_Argb_16u, qd::Kelvaro_Parameter)->Apply(histogram_states);
BENCHMARK_TEMPLATE(panel_draw_event, qd::Layer_Argb_32f, qd::Kelvaro_Parameter)->Apply(histogram_states);
BENCHMARK_TEMPLATE(panel_draw_event, qd::Layer_Bgra_8u, qd::Kelvaro_Parameter)->Apply(histogram_states);
BENCHMARK_TEMPLATE(panel_draw_event, qd::Layer_Bgra_16u, qd::Kelvaro_Parameter)->Apply(histogram_states);
BENCHMARK_TEMPLATE(panel_draw_event, qd::Layer_Bgra_32f, qd::Kelvaro_Parameter)->Apply(histogram_states);
