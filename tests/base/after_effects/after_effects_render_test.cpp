// The render paths against the simulated host's render callbacks: what the
// pre-render asks and answers, the views the smart and plain renders hand to
// the plug-in, their timing entries, and renders that have nothing to work on.
#include "base/after_effects/after_effects_render.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <list>
#include <memory>
#include <optional>

#include "base/after_effects/parameter_ae.h"
#include "base/after_effects/plugin_context_ae.h"
#include "base/after_effects/render_context_ae.h"
#include "base/plugin.h"
#include "host/host.h"
#include "host/render.h"
#include "host/worlds.h"
#include "sdk/ae_smart_render.h"
#include "util/assert.h"
#include "util/log.h"

namespace {

using qdh::World_Format;

// Records what the framework hands it.
class Recording_Plugin : public qd::Plugin {
public:
    explicit Recording_Plugin(const PF_InData* in_data) : qd::Plugin(qd::ae::host_context(in_data)) {}

    std::list<qd::Parameter*>& parameters() override { return list; }

    // The parameter is kept twice: owned holds it alive, list holds the raw pointer that the
    // framework walks. The order of the calls matters, because it sets the order of the check-outs
    // and decides which of two layers with one key is served.
    void add_layer(const std::string& key, PF_InData* in_data, int index) {
        owned.push_back(std::make_unique<qd::Layer_Parameter_AE>(qd::Layer_Parameter_Description(key, key, index),
                                                                 in_data, nullptr, index));
        list.push_back(owned.back().get());
    }

    // Counts and copies before body runs, so a body that throws still leaves its call on record.
    // The views are copied but not the pixels: their data pointers still lead to the host's
    // worlds, which lets the tests compare addresses afterwards.
    void render(qd::Plugin_Context, qd::Render_Context rc, qd::Layer_Typeless in, qd::Layer_Typeless out,
                std::map<std::string, qd::Layer_Typeless> extras) override {
        ++renders;
        input = in;
        output = out;
        extra_layers = extras;
        if (body) body(rc);
    }

    // Keeps the geometry it was given before choosing an answer, so a test can read it whether or
    // not it has set bounds. Without bounds the plug-in's default rule decides.
    qd::Layer_Description output_rectangle(qd::Plugin_Context context,
                                           const std::map<std::string, qd::Layer_Description>& layers) override {
        geometry = layers;
        if (!bounds) return qd::Plugin::output_rectangle(context, layers);
        qd::Layer_Description d;
        // A rectangle travels in a layer description with its edges in these four fields: width is
        // left, height is right, origin_x is top and origin_y is bottom. Bounds of left 0, right
        // 40, top 0 and bottom 100 thus become width 0, height 40, origin_x 0 and origin_y 100.
        d.width = bounds->left;
        d.height = bounds->right;
        d.origin_x = bounds->top;
        d.origin_y = bounds->bottom;
        return d;
    }

    // Notes the key and leaves the answer to the default rule, so asked_keys shows which layers
    // were asked about and in what order.
    qd::Rectangle<long> input_rectangle(qd::Plugin_Context context, std::string key, qd::Rectangle<long> request,
                                        const std::map<std::string, qd::Layer_Description>& layers) override {
        asked_keys.push_back(key);
        return qd::Plugin::input_rectangle(context, key, request, layers);
    }

    std::list<qd::Parameter*> list;
    std::vector<std::unique_ptr<qd::Parameter>> owned;
    std::optional<qd::Rectangle<long>> bounds;
    std::map<std::string, qd::Layer_Description> geometry;
    std::vector<std::string> asked_keys;
    int renders = 0;
    qd::Layer_Typeless input, output;
    std::map<std::string, qd::Layer_Typeless> extra_layers;
    std::function<void(qd::Render_Context)> body;
};

// One host with one render in progress on this thread.
struct Fixture {
    explicit Fixture(qdh::App app = qdh::App::after_effects)
        : host(app), worlds(host.service<qdh::Worlds>()), render(host.service<qdh::Render>()),
          scope(call), in_data(host.in_data()), plugin(&in_data) {
        pre_callbacks = render.pre_render_callbacks();
        smart_callbacks = render.smart_render_callbacks();
    }

    // Puts the world under the index that a check-out will name; index 0 is the effect's input.
    // The returned pointer is the registered world itself, so a test can still change its origin
    // or aspect before rendering.
    PF_EffectWorld* layer(int index, std::int64_t width, std::int64_t height, World_Format format) {
        PF_EffectWorld* world = worlds.make_world(qdh::Picture(width, height), format);
        call.layers[index] = world;
        return world;
    }

    // The extra record only points at members of the fixture, so the answer can be read from
    // pre_output after the call, and stays zero if the call gives none.
    void pre_render(PF_LRect request) {
        pre_input.output_request.rect = request;
        pre_extra = PF_PreRenderExtra{&pre_input, &pre_output, &pre_callbacks};
        qd::ae::smart_pre_render(&in_data, &pre_extra, &plugin, qd::plugin_context(&in_data, nullptr, &plugin));
    }

    // Comes after pre_render, since the smart render fetches pixels by the check-out ids which the
    // pre-render registered. With empty_context the plug-in gets a context that knows neither the
    // host's callbacks nor table, pool and abort flag.
    void smart_render(bool device = false, bool empty_context = false) {
        smart_extra = PF_SmartRenderExtra{&smart_input, &smart_callbacks};
        const qd::Render_Context rc =
            empty_context ? qd::Render_Context{}
                          : qd::render_context_ae_cpu(&table, &in_data, pthread_self(), pool, abort);
        qd::ae::smart_render(&in_data, &smart_extra, &plugin, rc, qd::plugin_context(&in_data, nullptr, &plugin),
                             device);
    }

    // Lists only the direct children of the root, in the order they were entered; nested entries
    // do not show.
    std::vector<std::string> entry_names() const {
        std::vector<std::string> names;
        for (const auto& child : table.root()->children) names.push_back(child->name);
        return names;
    }

    // The members are built in this order and destroyed in reverse, and later ones rely on earlier
    // ones: worlds and render refer to services of the host, scope needs call, and plugin is given
    // the address of in_data. Moving one up would hand out something not yet built.
    qdh::Host host;
    qdh::Worlds& worlds;
    qdh::Render& render;
    qdh::Render_Call call;
    qdh::Render_Call_Scope scope;
    PF_InData in_data;
    Recording_Plugin plugin;
    PF_PreRenderInput pre_input{};
    PF_PreRenderOutput pre_output{};
    PF_PreRenderCallbacks pre_callbacks{};
    PF_PreRenderExtra pre_extra{};
    PF_SmartRenderInput smart_input{};
    PF_SmartRenderCallbacks smart_callbacks{};
    PF_SmartRenderExtra smart_extra{};
    qd::Timing_Table table;
    qd::ThreadPool pool;
    std::atomic<bool> abort{false};
};

bool same(const PF_LRect& a, const PF_LRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// ---- pre-render ----

TEST(SmartPreRender, WithoutLayerParametersChecksOutTheInputTwice) {
    Fixture f;
    f.layer(0, 64, 32, World_Format::argb_16);
    f.pre_render(PF_LRect{8, 4, 40, 20});

    // The first check-out only asks about the layer: its request is empty and its id is 10000 plus
    // the index. The second is the one whose pixels are used later: it carries the real request,
    // and its id is the index itself.
    ASSERT_EQ(f.call.checkouts.size(), 2u);
    const auto& geometry = f.call.checkouts[0];
    const auto& pixels = f.call.checkouts[1];
    EXPECT_EQ(geometry.index, 0);
    EXPECT_EQ(geometry.checkout_id, 10000);
    EXPECT_TRUE(same(geometry.request.rect, PF_LRect{0, 0, 0, 0}));
    EXPECT_EQ(pixels.index, 0);
    EXPECT_EQ(pixels.checkout_id, 0);
    EXPECT_TRUE(same(pixels.request.rect, PF_LRect{8, 4, 40, 20}));
    for (const auto& c : f.call.checkouts) {
        EXPECT_EQ(c.request.field, PF_Field_FRAME);
        EXPECT_EQ(c.request.channel_mask, 0xF);
        EXPECT_EQ(c.request.preserve_rgb_of_zero_alpha, 1);
    }
    // The default output is the input's largest rectangle.
    EXPECT_TRUE(same(f.pre_output.max_result_rect, PF_LRect{0, 0, 64, 32}));
    // The request lies wholly inside the 64 x 32 input, so it comes back unchanged.
    EXPECT_TRUE(same(f.pre_output.result_rect, PF_LRect{8, 4, 40, 20}));
    EXPECT_EQ(f.pre_output.solid, 0);
    // Checked first because operator[] on the next line would quietly add an empty entry for a
    // missing key.
    ASSERT_EQ(f.plugin.geometry.count("Source"), 1u);
    const qd::Layer_Description& source = f.plugin.geometry["Source"];
    EXPECT_EQ(source.width, 0);   // left
    EXPECT_EQ(source.height, 64); // right
    EXPECT_EQ(source.origin_x, 0); // top
    EXPECT_EQ(source.origin_y, 32); // bottom
}

TEST(SmartPreRender, TheResultIsTheRequestMovedInsideTheOutputBounds) {
    struct Case {
        PF_LRect request;
        qd::Rectangle<long> bounds; // left, right, top, bottom
        PF_LRect result;
    } cases[] = {
        {{10, 10, 50, 50}, {0, 40, 0, 100}, {10, 10, 40, 50}},
        {{60, 10, 80, 50}, {0, 40, 0, 100}, {40, 10, 40, 50}},    // wholly right
        {{-30, 10, -20, 50}, {0, 40, 0, 100}, {0, 10, 0, 50}},     // wholly left
        {{5, -9, 30, -2}, {0, 40, 0, 100}, {5, 0, 30, 0}},         // wholly above
        {{5, 120, 30, 150}, {0, 40, 0, 100}, {5, 100, 30, 100}},   // wholly below
        {{-5, -5, 45, 105}, {0, 40, 0, 100}, {0, 0, 40, 100}},     // around the bounds
        {{12, 13, 14, 15}, {-100, 100, -100, 100}, {12, 13, 14, 15}},
    };
    // Each edge is moved into the bounds on its own. For the request 60..80 across against bounds
    // 0..40, left and right both become 40 while 10..50 down stays: a request that misses the
    // bounds ends as an empty rectangle on their border, not as an inverted one.
    for (const auto& c : cases) {
        // A new fixture for each case, so that no answer can be left over from the case before.
        Fixture f;
        f.layer(0, 40, 100, World_Format::argb_8);
        f.plugin.bounds = c.bounds;
        f.pre_render(c.request);
        EXPECT_TRUE(same(f.pre_output.result_rect, c.result))
            << c.request.left << "," << c.request.top << "," << c.request.right << "," << c.request.bottom << " -> "
            << f.pre_output.result_rect.left << "," << f.pre_output.result_rect.top << ","
            << f.pre_output.result_rect.right << "," << f.pre_output.result_rect.bottom;
        // The largest result is the output bounds as the plug-in gave them, whatever was
        // requested; only the order of the edges changes.
        EXPECT_TRUE(same(f.pre_output.max_result_rect, PF_LRect{static_cast<A_long>(c.bounds.left),
                                                                 static_cast<A_long>(c.bounds.top),
                                                                 static_cast<A_long>(c.bounds.right),
                                                                 static_cast<A_long>(c.bounds.bottom)}));
        EXPECT_EQ(f.pre_output.solid, 0);
    }
}

TEST(SmartPreRender, ExtraLayersAreAskedForGeometryFirstThenForTheirRectangles) {
    Fixture f;
    f.layer(0, 64, 32, World_Format::argb_8);
    f.layer(2, 20, 10, World_Format::argb_8);
    f.plugin.add_layer("matte", &f.in_data, 2);
    f.plugin.add_layer("depth", &f.in_data, 3); // names no layer
    f.pre_render(PF_LRect{0, 0, 64, 32});

    // All layers are asked for their geometry before one is asked for pixels, because the
    // plug-in's rectangle functions receive the descriptions of all layers together. Index 2
    // therefore shows up twice, first as id 10002 and then as id 2.
    std::vector<std::pair<int, A_long>> made;
    for (const auto& c : f.call.checkouts) made.emplace_back(c.index, c.checkout_id);
    EXPECT_EQ(made, (std::vector<std::pair<int, A_long>>{{0, 10000}, {2, 10002}, {3, 10003}, {0, 0}, {2, 2}, {3, 3}}));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(f.call.checkouts[i].request.rect, PF_LRect{0, 0, 0, 0}));
    // By default an extra layer is asked for its own largest rectangle.
    EXPECT_TRUE(same(f.call.checkouts[4].request.rect, PF_LRect{0, 0, 20, 10}));
    // The layer that names nothing has an empty largest rectangle. Its check-out is still made
    // with that empty request, so its id exists when the smart render asks for it.
    EXPECT_TRUE(same(f.call.checkouts[5].request.rect, PF_LRect{0, 0, 0, 0}));
    EXPECT_EQ(f.plugin.asked_keys, (std::vector<std::string>{"Source", "matte", "depth"}));
    EXPECT_EQ(f.plugin.geometry.size(), 3u);
    EXPECT_EQ(f.plugin.geometry["matte"].height, 20); // right
}

TEST(SmartPreRender, NoExtraLayerIsServedWhenTheFirstLayerParameterIsTheInput) {
    Fixture f;
    f.layer(0, 16, 16, World_Format::argb_8);
    f.plugin.add_layer("self", &f.in_data, 0);
    f.plugin.add_layer("matte", &f.in_data, 2);
    f.pre_render(PF_LRect{0, 0, 16, 16});
    // Both check-outs belong to the input. The parameter at index 0 comes first in the list and
    // ends the serving of extra layers, so "matte" at index 2 is left out along with it.
    ASSERT_EQ(f.call.checkouts.size(), 2u);
    EXPECT_EQ(f.plugin.asked_keys, (std::vector<std::string>{"Source"}));
}

TEST(SmartPreRender, ARefusedCheckOutIsAHostErrorWithItsCode) {
    qd::Log::instance().reset();
    Fixture f;
    f.layer(0, 16, 16, World_Format::argb_8);
    // Makes the host refuse the geometry check-out, which comes first, so the call ends before a
    // result rectangle is worked out.
    f.call.faults.checkout_layer = PF_Err_INVALID_INDEX;
    try {
        f.pre_render(PF_LRect{0, 0, 16, 16});
        FAIL() << "no error";
    } catch (const qd::Exception_After_Effects& e) {
        EXPECT_EQ(e.code, PF_Err_INVALID_INDEX);
        EXPECT_STREQ(e.what(), "After Effects api Error (PF_Err)");
    }
    EXPECT_TRUE(same(f.pre_output.result_rect, PF_LRect{0, 0, 0, 0})); // nothing answered
}

TEST(SmartPreRender, WithoutItsRecordsAsksAndAnswersNothing) {
    Fixture f;
    f.layer(0, 16, 16, World_Format::argb_8);
    // Calls the function directly, because the fixture's pre_render fills in all the records.
    const qd::Plugin_Context context = qd::plugin_context(&f.in_data, nullptr, &f.plugin);
    EXPECT_NO_THROW(qd::ae::smart_pre_render(&f.in_data, nullptr, &f.plugin, context));
    PF_PreRenderExtra no_output{&f.pre_input, nullptr, &f.pre_callbacks};
    EXPECT_NO_THROW(qd::ae::smart_pre_render(&f.in_data, &no_output, &f.plugin, context));
    EXPECT_TRUE(f.call.checkouts.empty());
}

// ---- smart render ----

TEST(SmartRender, HandsThePluginViewsOfTheCheckedOutWorlds) {
    Fixture f;
    // Aspect and scale differ from 1 and from each other, so a view that took a value from the
    // wrong source would show it. The fractions turn into 2.0, 0.5 and 0.25.
    f.in_data.pixel_aspect_ratio = {2, 1};
    f.in_data.downsample_x = {1, 2};
    f.in_data.downsample_y = {1, 4};
    PF_EffectWorld* input = f.layer(0, 12, 6, World_Format::argb_16);
    PF_EffectWorld* matte = f.layer(2, 5, 3, World_Format::argb_16);
    // Origin and aspect of the extra world are set to tell two rules apart: the view drops the
    // origin 7, 9 and reports 0, 0, but keeps the world's own aspect, 3 / 2 = 1.5. The output
    // view, by contrast, keeps its origin 3, 4.
    matte->origin_x = 7;
    matte->origin_y = 9;
    matte->pix_aspect_ratio = {3, 2};
    f.call.output = f.worlds.blank_world(12, 6, World_Format::argb_16);
    f.call.output->origin_x = 3;
    f.call.output->origin_y = 4;
    f.plugin.add_layer("matte", &f.in_data, 2);
    f.plugin.add_layer("depth", &f.in_data, 3);
    f.pre_render(PF_LRect{0, 0, 12, 6});
    f.smart_render();

    ASSERT_EQ(f.plugin.renders, 1);
    const qd::Pixel_Format argb16{1, 16, {1, 2, 3, 0}};
    const qd::Layer_Typeless& in = f.plugin.input;
    EXPECT_EQ(in.width, 12);
    EXPECT_EQ(in.height, 6);
    // The same address means that the plug-in works on the host's pixels and not on a copy; the
    // row length has to come from the world too, as rows may be longer than their pixels need.
    EXPECT_EQ(in.data, input->data);
    EXPECT_EQ(in.row_bytes, input->rowbytes);
    EXPECT_EQ(in.pixel_format, argb16);
    EXPECT_EQ(in.pixel_aspect, 2.0f); // the call's
    EXPECT_EQ(in.downsample_x, 0.5f);
    EXPECT_EQ(in.downsample_y, 0.25f);
    EXPECT_FALSE(in.flag);

    const qd::Layer_Typeless& out = f.plugin.output;
    EXPECT_EQ(out.data, f.call.output->data);
    EXPECT_EQ(out.origin_x, 3);
    EXPECT_EQ(out.origin_y, 4);
    EXPECT_EQ(out.pixel_aspect, 1.0f); // the world's own
    EXPECT_EQ(out.pixel_format, argb16);

    ASSERT_EQ(f.plugin.extra_layers.size(), 2u);
    const qd::Layer_Typeless& m = f.plugin.extra_layers.at("matte");
    EXPECT_EQ(m.data, matte->data);
    EXPECT_EQ(m.width, 5);
    EXPECT_EQ(m.origin_x, 0);
    EXPECT_EQ(m.origin_y, 0);
    EXPECT_EQ(m.pixel_aspect, 1.5f);
    EXPECT_EQ(m.downsample_y, 0.25f);
    // A parameter naming no layer is still served, with the empty view.
    const qd::Layer_Typeless& d = f.plugin.extra_layers.at("depth");
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(d.height, 0);
    // The null pointer marks such a layer; the key is present in the map all the same, so a
    // plug-in has to look at data before it reads pixels.
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(d.row_bytes, 0);
    EXPECT_EQ(d.pixel_aspect, 1.0f);
    EXPECT_EQ(d.downsample_x, 1.0f);
    EXPECT_EQ(d.pixel_format.kind, qd::Pixel_Format::kind_none);
    EXPECT_EQ(d.pixel_format.bits_per_channel, -1);

    // Pixels are fetched by check-out id, the input first and then the extra layers in list order,
    // and once each; the layer without a world is asked for as well.
    EXPECT_EQ(f.call.pixel_checkouts, (std::vector<A_long>{0, 2, 3}));
    EXPECT_EQ(f.call.output_checkouts, 1);
}

TEST(SmartRender, OfTwoLayerParametersWithOneKeyTheLaterIsServed) {
    Fixture f;
    f.layer(0, 4, 4, World_Format::argb_8);
    f.layer(2, 4, 4, World_Format::argb_8);
    PF_EffectWorld* later = f.layer(3, 4, 4, World_Format::argb_8);
    f.call.output = f.worlds.blank_world(4, 4, World_Format::argb_8);
    // Both parameters share a key and the map has room for one view, so the second, at index 3,
    // takes the place of the first.
    f.plugin.add_layer("matte", &f.in_data, 2);
    f.plugin.add_layer("matte", &f.in_data, 3);
    f.pre_render(PF_LRect{0, 0, 4, 4});
    f.smart_render();
    ASSERT_EQ(f.plugin.extra_layers.size(), 1u);
    EXPECT_EQ(f.plugin.extra_layers.at("matte").data, later->data);
}

TEST(SmartRender, PremiereWorldsAreServedInTheirBgraFormat) {
    Fixture f(qdh::App::premiere);
    f.layer(0, 4, 4, World_Format::bgra_16);
    f.call.output = f.worlds.blank_world(4, 4, World_Format::bgra_16);
    f.pre_render(PF_LRect{0, 0, 4, 4});
    f.smart_render();
    // Same kind and depth as argb_16, but the channel list is {2, 1, 0, 3} where argb has {1, 2,
    // 3, 0}; a plug-in that assumed the argb order would mix up its channels here.
    EXPECT_EQ(f.plugin.input.pixel_format, (qd::Pixel_Format{1, 16, {2, 1, 0, 3}}));
    EXPECT_EQ(f.plugin.output.pixel_format, f.plugin.input.pixel_format);
}

TEST(SmartRender, WithoutAWorldToReadOrWriteRendersNothingAndTouchesNothing) {
    const struct Case {
        const char* what;
        bool no_input;
        bool no_output;
        bool empty_output;
    } cases[] = {
        {"no input world", true, false, false},
        {"no output world", false, true, false},
        {"an empty result rectangle", false, false, true},
    };
    for (const auto& c : cases) {
        // Both memory paths must give up in the same way. The device run also gets the empty
        // context, so the early return may not depend on host callbacks or a timing table.
        for (bool device : {false, true}) {
            Fixture f;
            f.layer(0, 8, 8, World_Format::argb_8);
            f.call.output = c.empty_output ? f.worlds.blank_world(0, 0, World_Format::argb_8)
                                           : f.worlds.blank_world(8, 8, World_Format::argb_8);
            f.call.faults.no_input_pixels = c.no_input;
            f.call.faults.no_output = c.no_output;
            // Reports a render at the moment it happens; the count below then confirms that there
            // was none.
            f.plugin.body = [](qd::Render_Context) { ADD_FAILURE() << "rendered"; };
            f.pre_render(PF_LRect{0, 0, 8, 8});
            EXPECT_NO_THROW(f.smart_render(device, device)) << c.what;
            EXPECT_EQ(f.plugin.renders, 0) << c.what;
            // Giving up early must leave nothing open in the host's books.
            EXPECT_TRUE(f.host.ledger_problems().empty()) << c.what;
        }
    }
}

TEST(SmartRender, WithoutItsRecordsRendersNothing) {
    Fixture f;
    const qd::Plugin_Context context = qd::plugin_context(&f.in_data, nullptr, &f.plugin);
    EXPECT_NO_THROW(qd::ae::smart_render(&f.in_data, nullptr, &f.plugin, qd::Render_Context{}, context, false));
    // Here the extra record exists but its callbacks are null, so there is no way to fetch a
    // world.
    PF_SmartRenderExtra no_callbacks{&f.smart_input, nullptr};
    EXPECT_NO_THROW(qd::ae::smart_render(&f.in_data, &no_callbacks, &f.plugin, qd::Render_Context{}, context, false));
    EXPECT_EQ(f.plugin.renders, 0);
}

TEST(SmartRender, ARefusedCheckOutIsAHostErrorWithItsCode) {
    const struct Case {
        PF_Err pixels;
        PF_Err output;
        std::int64_t output_checkouts;
    } cases[] = {{PF_Err_OUT_OF_MEMORY, PF_Err_NONE, 0}, {PF_Err_NONE, PF_Err_BAD_CALLBACK_PARAM, 0}};
    for (const auto& c : cases) {
        Fixture f;
        f.layer(0, 4, 4, World_Format::argb_8);
        f.call.output = f.worlds.blank_world(4, 4, World_Format::argb_8);
        f.pre_render(PF_LRect{0, 0, 4, 4});
        f.call.faults.checkout_layer_pixels = c.pixels;
        f.call.faults.checkout_output = c.output;
        try {
            f.smart_render();
            ADD_FAILURE() << "no error";
        } catch (const qd::Exception_After_Effects& e) {
            // One refusal is set per case, so the expected code is that of whichever step failed.
            EXPECT_EQ(e.code, c.pixels != PF_Err_NONE ? c.pixels : c.output);
        }
        EXPECT_EQ(f.plugin.renders, 0);
        // Zero for two reasons: in the first case the input fails before the output is asked for,
        // in the second the output's own check-out is refused and a refused one does not count.
        EXPECT_EQ(f.call.output_checkouts, c.output_checkouts);
    }
}

TEST(SmartRender, TimesItsThreeStepsAndReportsTheInputsBytes) {
    qd::Log::instance().reset();
    qd::Log::instance().set_active(true);
    Fixture f;
    PF_EffectWorld* input = f.layer(0, 10, 7, World_Format::argb_32f);
    f.call.output = f.worlds.blank_world(10, 7, World_Format::argb_32f);
    f.pre_render(PF_LRect{0, 0, 10, 7});
    // The entry ends with the lambda. It is listed beside the three steps and not inside one of
    // them, which shows that they are over before the plug-in's render begins; the context adds "
    // (Cpu)" to the name.
    f.plugin.body = [](qd::Render_Context rc) { auto entry = rc.timing_entry("kernel", 1); };
    f.smart_render();
    EXPECT_EQ(f.entry_names(), (std::vector<std::string>{"getting input layer (Cpu)", "getting output layer (Cpu)",
                                                         "getting extra layers (Cpu)", "kernel (Cpu)"}));
    const auto& children = f.table.root()->children;
    // The workload is row length times height, padding included. Ten pixels of four 32-bit
    // channels need 160 bytes a row, so seven rows make at least 1120. The cast keeps the product
    // in 64 bits.
    EXPECT_EQ(children[0]->workload, static_cast<std::int64_t>(input->rowbytes) * 7);
    EXPECT_EQ(children[1]->workload, 0);
    EXPECT_EQ(children[2]->workload, 0);
    qd::Log::instance().reset();
}

TEST(SmartRender, WithDeviceMemoryTheViewsPointAtTheDevicePixels) {
    Fixture f;
    PF_EffectWorld* input = f.layer(0, 4, 4, World_Format::argb_32f);
    PF_EffectWorld* matte = f.layer(2, 4, 4, World_Format::argb_32f);
    f.call.output = f.worlds.blank_world(4, 4, World_Format::argb_32f);
    f.plugin.add_layer("matte", &f.in_data, 2);
    f.pre_render(PF_LRect{0, 0, 4, 4});
    // Drops what the set-up and the pre-render acquired, so that the counts below belong to the
    // smart render alone.
    f.host.broker().reset_counts();
    // The device command runs on a context without callbacks.
    f.smart_render(true, true);
    ASSERT_EQ(f.plugin.renders, 1);
    EXPECT_EQ(f.plugin.input.data, input->data); // the simulated device memory
    EXPECT_EQ(f.plugin.output.data, f.call.output->data);
    EXPECT_EQ(f.plugin.extra_layers.at("matte").data, matte->data);
    // One acquire and one release for each of the three views: input, output and "matte".
    EXPECT_EQ(f.host.broker().acquire_count(kPFGPUDeviceSuite, 1), 3);
    EXPECT_EQ(f.host.broker().release_count(kPFGPUDeviceSuite, 1), 3);
    // The fixture's table stays empty because the empty context does not know it, so device runs
    // add no entries here.
    EXPECT_TRUE(f.table.root()->children.empty());
}

TEST(SmartRender, WithoutTheDeviceSuiteTheDeviceRenderFailsAndReleasesEverything) {
    qd::Log::instance().reset();
    Fixture f;
    f.layer(0, 4, 4, World_Format::argb_32f);
    f.call.output = f.worlds.blank_world(4, 4, World_Format::argb_32f);
    f.pre_render(PF_LRect{0, 0, 4, 4});
    // Taken away only after the pre-render, so the failure comes from the smart render's search
    // for device pixels.
    f.host.broker().remove(kPFGPUDeviceSuite, 1);
    EXPECT_THROW(f.smart_render(true, true), qd::Exception_Ae_Suite);
    EXPECT_EQ(f.plugin.renders, 0);
    // The exception must not leave a suite acquired.
    EXPECT_EQ(f.host.broker().outstanding(), 0);
}

TEST(SmartRender, AStopInsideThePluginsRenderPassesThrough) {
    Fixture f;
    f.layer(0, 4, 4, World_Format::argb_8);
    f.call.output = f.worlds.blank_world(4, 4, World_Format::argb_8);
    f.pre_render(PF_LRect{0, 0, 4, 4});
    // The host answers stop at the first progress call, which the plug-in's own abort_check makes.
    // The exception has to leave smart_render with its type unchanged, and the abort flag that was
    // lent to the context stays set.
    f.render.stop_at_progress_call(1);
    f.plugin.body = [](qd::Render_Context rc) { rc.abort_check(); };
    EXPECT_THROW(f.smart_render(), qd::Exception_Abort);
    EXPECT_TRUE(f.abort.load());
}

// ---- plain render ----

// Layer parameters 2 and 3 hold worlds; every other parameter names none.
struct Plain_Host {
    // Static because the host's callbacks are plain function pointers and carry no object. All
    // plain-render tests therefore share this state, and each fixture has to clear it.
    static inline std::map<PF_ParamIndex, PF_EffectWorld*> layers;
    // Check-outs not yet checked in.
    static inline int out = 0;
    static PF_Err checkout(PF_ProgPtr, PF_ParamIndex index, A_long, A_long, A_u_long, PF_ParamDef* def) {
        *def = PF_ParamDef{};
        def->param_type = PF_Param_LAYER;
        // Copies the world's record but not its pixels, so data still points into the registered
        // world. An index without a world keeps the zeroed record and with it a null data pointer.
        if (layers.count(index) != 0) def->u.ld = *layers[index];
        // Counts a parameter that names no layer too, since it also has to be checked in.
        ++out;
        return PF_Err_NONE;
    }
    static PF_Err checkin(PF_ProgPtr, PF_ParamDef*) {
        --out;
        return PF_Err_NONE;
    }
};

struct Plain_Fixture : Fixture {
    Plain_Fixture() {
        // The plug-in was built with the address of this in_data, so replacing the callbacks here
        // reaches its layer parameters as well.
        in_data.inter.checkout_param = &Plain_Host::checkout;
        in_data.inter.checkin_param = &Plain_Host::checkin;
        Plain_Host::layers.clear();
        Plain_Host::out = 0;
    }
    // Only the input, index 0, is passed in the array; extra layers are fetched through the
    // check-out callback instead.
    void plain_render(PF_LayerDef* output) {
        PF_ParamDef* array[] = {&input_param};
        const qd::Render_Context rc = qd::render_context_ae_cpu(&table, &in_data, pthread_self(), pool, abort);
        qd::ae::plain_render(&in_data, array, output, &plugin, rc, qd::plugin_context(&in_data, nullptr, &plugin));
    }
    PF_ParamDef input_param{};
};

TEST(PlainRender, CentresExtraLayersOnTheOutputAndHoldsThemUntilTheRenderReturns) {
    qd::Log::instance().reset();
    qd::Log::instance().set_active(true);
    Plain_Fixture f;
    f.in_data.pixel_aspect_ratio = {4, 3};
    PF_EffectWorld* input = f.worlds.make_world(qdh::Picture(100, 20), World_Format::argb_8);
    f.input_param.u.ld = *input;
    PF_EffectWorld* output = f.worlds.blank_world(100, 20, World_Format::argb_8);
    Plain_Host::layers[2] = f.worlds.make_world(qdh::Picture(51, 11), World_Format::argb_8);
    Plain_Host::layers[3] = f.worlds.make_world(qdh::Picture(103, 25), World_Format::argb_8);
    f.plugin.add_layer("narrow", &f.in_data, 2);
    f.plugin.add_layer("wide", &f.in_data, 3);
    f.plugin.add_layer("none", &f.in_data, 4);
    // Starts at a value the counter should not have, so a body that did not run cannot pass for
    // one that saw no check-outs.
    int out_during_render = -1;
    f.plugin.body = [&](qd::Render_Context) { out_during_render = Plain_Host::out; };
    f.plain_render(output);

    ASSERT_EQ(f.plugin.renders, 1);
    EXPECT_EQ(out_during_render, 2); // the layer naming none went back at once
    EXPECT_EQ(Plain_Host::out, 0);
    EXPECT_EQ(f.plugin.input.data, input->data);
    EXPECT_EQ(f.plugin.input.pixel_format, qd::pixel_format_argb_8u);
    EXPECT_EQ(f.plugin.output.data, output->data);
    const qd::Layer_Typeless& narrow = f.plugin.extra_layers.at("narrow");
    // Half the difference in size, cut to a whole number: (100 - 51) / 2 = 24 across and (20 - 11)
    // / 2 = 4 down.
    EXPECT_EQ(narrow.origin_x, 24);
    EXPECT_EQ(narrow.origin_y, 4);
    // Extra layers take the call's aspect in a plain render, whereas the smart render gives them
    // the one stored in their world.
    EXPECT_EQ(narrow.pixel_aspect, 4.0f / 3.0f);
    const qd::Layer_Typeless& wide = f.plugin.extra_layers.at("wide");
    EXPECT_EQ(wide.origin_x, -1); // -3 / 2 truncates toward zero
    // (20 - 25) / 2 is -2.5 and also truncates toward zero.
    EXPECT_EQ(wide.origin_y, -2);
    EXPECT_EQ(f.plugin.extra_layers.at("none").data, nullptr);
    // There is no entry for the input: its world arrives in the parameter array, so there is no
    // step to time.
    EXPECT_EQ(f.entry_names(),
              (std::vector<std::string>{"getting output layer (Cpu)", "getting extra layers (Cpu)"}));
    qd::Log::instance().reset();
}

TEST(PlainRender, WithoutAnInputOrAnOutputWithPixelsRendersNothing) {
    Plain_Fixture f;
    PF_EffectWorld* input = f.worlds.make_world(qdh::Picture(4, 4), World_Format::argb_8);
    PF_EffectWorld* output = f.worlds.blank_world(4, 4, World_Format::argb_8);
    PF_EffectWorld* empty = f.worlds.blank_world(0, 0, World_Format::argb_8);
    const qd::Render_Context rc = qd::render_context_ae_cpu(&f.table, &f.in_data, pthread_self(), f.pool, f.abort);
    const qd::Plugin_Context pc = qd::plugin_context(&f.in_data, nullptr, &f.plugin);

    PF_ParamDef with_input{};
    with_input.u.ld = *input;
    PF_ParamDef without_input{};
    PF_ParamDef* good[] = {&with_input};
    PF_ParamDef* no_pixels[] = {&without_input};
    PF_ParamDef* no_entry[] = {nullptr};
    // Each call lacks one thing: the array, its first entry, the input's pixels, the output, and
    // last the output's pixels.
    qd::ae::plain_render(&f.in_data, nullptr, output, &f.plugin, rc, pc);
    qd::ae::plain_render(&f.in_data, no_entry, output, &f.plugin, rc, pc);
    qd::ae::plain_render(&f.in_data, no_pixels, output, &f.plugin, rc, pc);
    qd::ae::plain_render(&f.in_data, good, nullptr, &f.plugin, rc, pc);
    qd::ae::plain_render(&f.in_data, good, empty, &f.plugin, rc, pc);
    EXPECT_EQ(f.plugin.renders, 0);
    // The same objects render once they are all present, so each refusal above came from the one
    // thing it lacked.
    qd::ae::plain_render(&f.in_data, good, output, &f.plugin, rc, pc);
    EXPECT_EQ(f.plugin.renders, 1);
}

// ---- timing report ----

TEST(TimingReport, IsLoggedWhenTheCommandEndsByAnException) {
    qd::Log::instance().reset();
    try {
        qd::Timing_Table table;
        // The order of declaration matters. Unwinding destroys entry first, then the guard, then
        // the table, so the entry is closed when the report is written and the table is still
        // alive.
        qd::ae::Timing_Report_Guard report(&table);
        auto entry = table.scope("getting input layer (Cpu)", 0, nullptr, 0.0);
        throw qd::Exception_Abort();
    } catch (const qd::Exception_Abort&) {
    }
    const auto lines = qd::Log::instance().kept_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("getting input layer (Cpu)"), std::string::npos);
    EXPECT_NE(lines[0].find("duration (s)"), std::string::npos);
    ASSERT_GE(lines[0].size(), 2u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "\n\n"); // the report's own end and the line's
    // A null table adds no line, so the count stays at one.
    qd::ae::log_timing_report(nullptr);
    EXPECT_EQ(qd::Log::instance().kept_lines().size(), 1u);
}

} // namespace
