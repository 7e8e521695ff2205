// The plug-in base's default operations, the description and the log folder.
#include "base/plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "base/after_effects/host_context.h"
#include "util/log.h"

namespace {

// Runs the plug-in base class through a subclass that adds just a parameter list, so what is
// checked is the inherited behaviour. The rectangle defaults ask the host context for the input
// layer's name and look layers up by name in the map they are given. A missing callback and a
// missing layer therefore show as two different exceptions. The last two tests cover the plain
// description record and the log folder, and the latter changes HOME and the shared log.
class Bare_Plugin : public qd::Plugin {
public:
    using qd::Plugin::Plugin;
    std::list<qd::Parameter*>& parameters() override { return list; }
    std::list<qd::Parameter*> list;
};

// Sets the one callback that the rectangle defaults need and leaves the rest of the context as
// constructed.
qd::Host_Context source_context() {
    qd::Host_Context c;
    c.input_layer_name = [] { return std::string("Source"); };
    return c;
}

TEST(PluginBase, TheInputRectangleIsTheRequestForTheInputAndTheStoredRectangleOtherwise) {
    Bare_Plugin plugin(source_context());
    std::map<std::string, qd::Layer_Description> layers;
    // These numbers differ from the request, so getting the request back proves that the stored
    // entry was passed over for the input layer.
    layers["Source"] = {100, 200, 300, 400, 1.0f, 1.0f, 1.0f};
    layers["matte"] = {-5, 50, -7, 70, 1.0f, 1.0f, 1.0f}; // left, right, top, bottom
    const qd::Rectangle<long> request{1, 2, 3, 4};
    EXPECT_EQ(plugin.input_rectangle({}, "Source", request, layers), request);
    // For another layer the request is ignored and the first four stored numbers come back in the
    // same order.
    EXPECT_EQ(plugin.input_rectangle({}, "matte", request, layers), (qd::Rectangle<long>{-5, 50, -7, 70}));
    // An unknown name throws, as map::at does, instead of yielding an empty rectangle.
    EXPECT_THROW(plugin.input_rectangle({}, "absent", request, layers), std::out_of_range);
}

TEST(PluginBase, TheOutputRectangleIsTheInputLayersEntry) {
    Bare_Plugin plugin(source_context());
    std::map<std::string, qd::Layer_Description> layers;
    layers["Source"] = {10, 20, 30, 40, 0.5f, 0.25f, 2.0f};
    layers["other"] = {1, 1, 1, 1, 1.0f, 1.0f, 1.0f};
    const qd::Layer_Description out = plugin.output_rectangle({}, layers);
    // The fields checked are the first, fourth, sixth and seventh of the initialiser: 10, 40, 0.25
    // and 2.
    EXPECT_EQ(out.width, 10);
    EXPECT_EQ(out.origin_y, 40);
    EXPECT_EQ(out.downsample_y, 0.25f);
    EXPECT_EQ(out.pixel_aspect, 2.0f);
    EXPECT_THROW(plugin.output_rectangle({}, {}), std::out_of_range);
}

TEST(PluginBase, AnEmptyHostContextRaisesTheBadFunctionCall) {
    Bare_Plugin plugin(qd::Host_Context{});
    // The map is empty too, yet the exception is not out_of_range: the name is asked for before
    // the map is searched.
    EXPECT_THROW(plugin.output_rectangle({}, {}), std::bad_function_call);
}

TEST(PluginBase, TheRemainingDefaultsDoNothingAndAnswerFalse) {
    // A context made from a null host pointer is enough here, and it still answers with the input
    // layer's name at the end of the test.
    Bare_Plugin plugin(qd::ae::host_context(nullptr));
    EXPECT_FALSE(plugin.non_param_vary());
    EXPECT_FALSE(plugin.reserved_0());
    EXPECT_FALSE(plugin.reserved_1());
    // These three calls return nothing to compare; the test passes if they accept empty arguments
    // without throwing.
    plugin.update_parameter_ui({});
    plugin.parameter_changed({}, {}, "key");
    plugin.render({}, {}, {}, {}, {});
    EXPECT_EQ(plugin.host_context().input_layer_name(), "Source");
}

TEST(PluginBase, TheDescriptionKeepsItsFieldsAndAnEmptyTitleSuffix) {
    const qd::Plugin_Description d("Ostrova", "Quendrel", 1, 1, 6, 3, "note", "extra");
    EXPECT_EQ(d.name, "Ostrova");
    EXPECT_EQ(d.maker, "Quendrel");
    // The suffix is not among the constructor's arguments, so it starts empty and has to be
    // assigned afterwards if wanted.
    EXPECT_EQ(d.title_suffix, "");
    EXPECT_EQ(d.major, 1);
    EXPECT_EQ(d.minor, 1);
    EXPECT_EQ(d.fix, 6);
    EXPECT_EQ(d.stage, 3);
    EXPECT_EQ(d.about_note, "note");
    EXPECT_EQ(d.extra_text, "extra");
}

TEST(LogFolder, PointsTheLogAtTheHomeFolderAndClearsTheActiveFlag) {
    qd::Log::instance().reset();
    const char* tmp = std::getenv("QD_TEST_TMP");
    const std::string home = tmp ? std::string(tmp) + "/log_folder_home" : "/nonexistent_home";
    // HOME must be set before set_log_folder is called, since the expected path is built from it.
    // The change stays in force for the rest of the process.
    setenv("HOME", home.c_str(), 1);
    // Switched on first, so that the false found below can be credited to set_log_folder.
    qd::Log::instance().set_active(true);
    qd::set_log_folder("quendrel/ostrova_ae");
    // The last part of the given folder becomes the file's name: "quendrel/ostrova_ae" leads to
    // ostrova_ae.log inside quendrel.
    EXPECT_EQ(qd::Log::instance().log_file_name(), home + "/quendrel/ostrova_ae.log");
    EXPECT_FALSE(qd::Log::instance().is_active()) << "no log file exists there";
}

} // namespace
