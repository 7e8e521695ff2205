// The pixel-type translation: which instance each format reaches, its log
// line, the arguments handed on, and the refusals of unsupported formats,
// other pipelines and layers of another format.
#include "base/after_effects/pixel_to_template.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "util/assert.h"
#include "util/log.h"

namespace {

using qd::Layer_Typeless;
using qd::Pixel_Format;
using Layer_Map = std::map<std::string, Layer_Typeless>;

// The tests hand this on by pointer and compare only the address, so its value plays no part in a
// result.
struct Parameters {
    int value = 0;
};

// What the last instance call received.
struct Seen {
    std::string type;
    Parameters* data = nullptr;
    Layer_Typeless output, input;
    Layer_Map extra;
    int calls = 0;
    // histogram shape
    int bins = 0;
    long pixels = 0;
    float low = 0, high = 0;
    unsigned int* result = nullptr;
    // Holds the address of the context an instance received. It serves for comparison only: where
    // the caller passed a temporary, the object is gone once the call returns.
    const qd::Render_Context* context = nullptr;
};
// The instances' call functions are static and return nothing, so what they received has to reach
// the tests through this one global. The fixture clears it before each test, and loops over
// several cases clear it themselves where counts matter.
Seen seen;

// Given to the translation as a template argument. The translation chooses the layer type L for
// the format and calls call<L>, so recording the type of L shows which branch was taken.
struct Render_Instances {
    template <class L>
    static void call(qd::Plugin_Context, qd::Render_Context, Parameters* data, Layer_Typeless output,
                     Layer_Typeless input, Layer_Map extra) {
        // The text of a type name is up to the compiler, so the tests compare it with the name of
        // the expected type from the same build and never with a literal.
        seen.type = typeid(L).name();
        seen.data = data;
        seen.output = output;
        seen.input = input;
        seen.extra = extra;
        ++seen.calls;
    }
};

// The counterpart for translate_histogram, which hands on one layer and a row of plain values
// instead of an output, an input and extra layers.
struct Histogram_Instances {
    template <class L>
    static void call(Layer_Typeless input, const qd::Render_Context& rc, int bins, long pixels,
                     float low, float high, unsigned int* result) {
        seen.type = typeid(L).name();
        seen.input = input;
        seen.context = &rc;
        seen.bins = bins;
        seen.pixels = pixels;
        seen.low = low;
        seen.high = high;
        seen.result = result;
        ++seen.calls;
    }
};

// Shared backing store of the layers made below: two rows of 128 bytes fill the 256. The longest
// row described, 7 pixels of four 32 bit floats, takes 112 bytes and so stays inside its row.
unsigned char pixels[256];

// Layers made here differ only in format and width. As they point at the same memory, the width is
// what tells a test which layer arrived where.
Layer_Typeless layer(const Pixel_Format& format, std::int64_t width) {
    Layer_Typeless l;
    l.width = width;
    l.height = 2;
    l.data = pixels;
    l.row_bytes = 128;
    l.pixel_format = format;
    return l;
}

// Sends one call through the translation with an output 3 pixels wide and an input 5 wide, so that
// swapping the two would show. A null input_format gives the input the output's format; the
// pipeline is a plain number so that a test can ask for one other than the Cpu.
void render(const Pixel_Format& format, std::int32_t pipeline = 0, Layer_Map extra = {},
            const Pixel_Format* input_format = nullptr, Parameters* data = nullptr) {
    qd::Pixel_To_Template_Ae::translate<Render_Instances>(
        format, static_cast<qd::QD_Render_Pipeline>(pipeline), qd::Plugin_Context(), qd::Render_Context(),
        data, layer(format, 3), layer(input_format ? *input_format : format, 5), extra);
}

std::vector<std::string> log_lines() {
    const auto kept = qd::Log::instance().kept_lines();
    return {kept.begin(), kept.end()};
}

// The log is a singleton and the record a global, so both outlive a test. Clearing them here keeps
// one test's lines and counts out of the next.
class PixelToTemplate : public ::testing::Test {
protected:
    void SetUp() override {
        qd::Log::instance().reset();
        seen = Seen();
    }
};

TEST_F(PixelToTemplate, ReachesTheInstanceOfEachFormatAndLogsItsName) {
    const struct {
        Pixel_Format format;
        const char* type;
        const char* name;
    } cases[] = {
        {qd::pixel_format_argb_8u, typeid(qd::Layer_Argb_8u).name(), "8 bit argb uc - cpu"},
        {qd::pixel_format_argb_16u, typeid(qd::Layer_Argb_16u).name(), "16 bit argb uc - cpu"},
        {qd::pixel_format_argb_32f, typeid(qd::Layer_Argb_32f).name(), "32 bit argb float - cpu"},
        {qd::pixel_format_bgra_8u, typeid(qd::Layer_Bgra_8u).name(), "8 bit bgra uc - cpu"},
        {qd::pixel_format_bgra_16u, typeid(qd::Layer_Bgra_16u).name(), "16 bit bgra us - cpu"},
        {qd::pixel_format_bgra_32f, typeid(qd::Layer_Bgra_32f).name(), "32 bit bgra float - cpu"},
    };
    for (const auto& c : cases) {
        // SetUp runs once per test, not once per case. Without this reset the second case would
        // see more than one call and more than one log line.
        qd::Log::instance().reset();
        seen = Seen();
        render(c.format);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.type, c.type) << c.name;
        // Comparing the whole list, and not just its last line, also proves that nothing else was
        // logged.
        EXPECT_EQ(log_lines(), std::vector<std::string>{std::string("translating render call to ") + c.name + "\n"});

        // The histogram translation logs the same text as the render translation, so the log must
        // be emptied between them or a missing line would go unnoticed.
        qd::Log::instance().reset();
        seen = Seen();
        unsigned int bins[4];
        qd::translate_histogram<Histogram_Instances>(c.format, qd::QD_Render_Pipeline::Cpu, layer(c.format, 2),
                                                     qd::Render_Context(), 256, 1000L, 0.5f, 2.0f, bins);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.type, c.type) << c.name;
        EXPECT_EQ(log_lines(), std::vector<std::string>{std::string("translating render call to ") + c.name + "\n"});
    }
}

TEST_F(PixelToTemplate, HandsOnOutputFirstInputSecondAndTheExtraLayers) {
    Parameters parameters;
    // The width of 7 sets the extra layer apart from the output's 3 and the input's 5. The second
    // entry has no data, and must still arrive under its key and not be dropped from the map.
    Layer_Map extra{{"matte", layer(qd::pixel_format_bgra_32f, 7)}, {"empty", Layer_Typeless()}};
    render(qd::pixel_format_bgra_32f, 0, extra, nullptr, &parameters);
    EXPECT_EQ(seen.data, &parameters);
    EXPECT_EQ(seen.output.width, 3);
    EXPECT_EQ(seen.input.width, 5);
    ASSERT_EQ(seen.extra.size(), 2u);
    EXPECT_EQ(seen.extra.at("matte").width, 7);
    EXPECT_EQ(seen.extra.at("matte").data, static_cast<void*>(pixels));
    EXPECT_EQ(seen.extra.at("empty").data, nullptr);
}

TEST_F(PixelToTemplate, HistogramShapeHandsOnItsArgumentsUnchanged) {
    unsigned int bins[4];
    // A named object and not a temporary, because the check below compares its address with the
    // one the instance received.
    const qd::Render_Context rc;
    qd::translate_histogram<Histogram_Instances>(qd::pixel_format_argb_16u, qd::QD_Render_Pipeline::Cpu,
                                                 layer(qd::pixel_format_argb_16u, 9), rc, 2560, 77L, -1.0f,
                                                 3.5f, bins);
    EXPECT_EQ(seen.input.width, 9);
    EXPECT_EQ(seen.context, &rc);
    EXPECT_EQ(seen.bins, 2560);
    EXPECT_EQ(seen.pixels, 77);
    EXPECT_EQ(seen.low, -1.0f);
    EXPECT_EQ(seen.high, 3.5f);
    EXPECT_EQ(seen.result, bins);
}

// The condition, file and line of the last assertion report in the log.
std::string last_report() {
    // An empty log gives an empty string, so that a search in it fails as an ordinary expectation;
    // calling back() on an empty vector would be undefined.
    const auto lines = log_lines();
    return lines.empty() ? "" : lines.back();
}

TEST_F(PixelToTemplate, RefusesUnsupportedFormatsBeforeLoggingOrCalling) {
    const Pixel_Format cases[] = {
        {1, 8, {3, 2, 1, 0}}, {1, 64, {1, 2, 3, 0}}, {2, 8, {1, 2, 3, 0}}, {0, -1, {0, 0, 0, 0}},
        {1, 16, {1, 2, 0, 3}},
    };
    // Both entry points get the same formats. Their reports carry different line numbers, 140 for
    // the render call and 72 for the histogram, which shows that each made its own refusal.
    for (const auto& format : cases) {
        qd::Log::instance().reset();
        EXPECT_THROW(render(format), qd::Exception_Assert);
        EXPECT_NE(last_report().find("(ASSERT_INCOMPLETE) in "
                                     "./base/after_effects/after_effects_dynamic_pixel_type_translation line 140. "
                                     "found something that needs implementation"),
                  std::string::npos)
            << last_report();
        qd::Log::instance().reset();
        unsigned int bins[1];
        EXPECT_THROW(qd::translate_histogram<Histogram_Instances>(format, qd::QD_Render_Pipeline::Cpu,
                                                                   layer(format, 1), qd::Render_Context(), 1, 1L,
                                                                   0.0f, 1.0f, bins),
                     qd::Exception_Assert);
        EXPECT_NE(last_report().find("after_effects_dynamic_pixel_type_translation line 72."), std::string::npos);
        for (const auto& line : log_lines()) EXPECT_EQ(line.find("translating"), std::string::npos);
    }
    // The loop resets the log but not the record, so this zero covers each format and both entry
    // points.
    EXPECT_EQ(seen.calls, 0);
}

TEST_F(PixelToTemplate, RefusesAnyPipelineButTheCpuEvenForASupportedFormat) {
    EXPECT_THROW(render(qd::pixel_format_argb_8u, 1), qd::Exception_Assert);
    EXPECT_NE(last_report().find("(ASSERT_INCOMPLETE) in ./base/after_effects/after_effects_dynamic_pixel_type_translation "
                                 "line 165."),
              std::string::npos);
    unsigned int bins[1];
    EXPECT_THROW(qd::translate_histogram<Histogram_Instances>(
                     qd::pixel_format_argb_8u, static_cast<qd::QD_Render_Pipeline>(2),
                     layer(qd::pixel_format_argb_8u, 1), qd::Render_Context(), 1, 1L, 0.0f, 1.0f, bins),
                 qd::Exception_Assert);
    EXPECT_NE(last_report().find("after_effects_dynamic_pixel_type_translation line 77."), std::string::npos);
    EXPECT_EQ(seen.calls, 0);
}

TEST_F(PixelToTemplate, RefusesLayersOfAnotherFormatThanTheOutputs) {
    // An input of another depth or order would be read with the wrong pixel size.
    EXPECT_THROW(render(qd::pixel_format_argb_8u, 0, {}, &qd::pixel_format_argb_32f), qd::Exception_Assert);
    // Here depth and pixel size agree and only the channel order differs, so comparing sizes alone
    // would let this input through.
    EXPECT_THROW(render(qd::pixel_format_bgra_16u, 0, {}, &qd::pixel_format_argb_16u), qd::Exception_Assert);
    // So would an extra layer.
    EXPECT_THROW(render(qd::pixel_format_argb_32f, 0, {{"matte", layer(qd::pixel_format_argb_8u, 4)}}),
                 qd::Exception_Assert);
    // The report names the key of the extra layer, which tells a reader of the log which of
    // several layers was at fault.
    EXPECT_NE(last_report().find("extra layer \"matte\" has another pixel format"), std::string::npos);
    // The output record itself must be of the format it is translated by.
    EXPECT_THROW(qd::Pixel_To_Template_Ae::translate<Render_Instances>(
                     qd::pixel_format_argb_8u, qd::QD_Render_Pipeline::Cpu, qd::Plugin_Context(),
                     qd::Render_Context(), static_cast<Parameters*>(nullptr), layer(qd::pixel_format_bgra_8u, 3),
                     layer(qd::pixel_format_argb_8u, 3), Layer_Map{}),
                 qd::Exception_Assert);
    Pixel_Format argb_8 = qd::pixel_format_argb_8u;
    unsigned int bins[1];
    EXPECT_THROW(qd::translate_histogram<Histogram_Instances>(argb_8, qd::QD_Render_Pipeline::Cpu,
                                                               layer(qd::pixel_format_argb_16u, 1),
                                                               qd::Render_Context(), 1, 1L, 0.0f, 1.0f, bins),
                 qd::Exception_Assert);
    // Nothing was reset since SetUp, so the count and the search through the log below cover each
    // refusal in this test.
    EXPECT_EQ(seen.calls, 0);
    for (const auto& line : log_lines()) EXPECT_EQ(line.find("translating"), std::string::npos);
}

TEST_F(PixelToTemplate, AcceptsEmptyViewsOfLayerParametersThatNameNoLayer) {
    Layer_Typeless empty; // kind none, no data
    // An extra layer of kind none must pass the format comparison although it differs from the
    // output's format; otherwise a layer parameter left unset would end the render.
    render(qd::pixel_format_argb_16u, 0, {{"matte", empty}});
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.extra.at("matte").pixel_format.kind, Pixel_Format::kind_none);
}

} // namespace
