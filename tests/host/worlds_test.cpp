// The simulated host's worlds: the six formats, padded rows, conversion from
// and to float RGBA, and the world and pixel-format suites.
#include "host/worlds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/after_effects/helper/ae_suite.h"
#include "host/host.h"

namespace {

// Checks how float RGBA pictures become host worlds and come back: make_world lays a picture out
// in one of six formats, the tests look at the raw bytes, padding and flags, and read_world turns
// the world into a picture again. The World and Pixel Format suites, acquired through the same
// host's broker, work on the same worlds, so a world made on one side can be queried or disposed
// of on the other. The Worlds service is reached by reference through the Host, which has to stay
// alive while it is used. This helper supplies a 3x2 picture with a different colour in each
// pixel, so swapped pixels or channels show.
qdh::Picture sample_picture() {
    qdh::Picture p(3, 2);
    const float values[6][4] = {{1.0f, 0.5f, 0.0f, 1.0f}, {0.25f, 0.75f, 1.0f, 0.5f},
                                {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
                                {0.2f, 0.4f, 0.6f, 0.8f}, {0.1f, 0.9f, 0.3f, 0.7f}};
    // Fills row by row: index 4, for example, lands at x = 4 % 3 = 1, y = 4 / 3 = 1.
    for (int i = 0; i < 6; ++i) std::memcpy(p.at(i % 3, i / 3), values[i], sizeof values[i]);
    return p;
}

TEST(Worlds, RowsArePaddedPastTheirPixelsInEveryFormat) {
    for (auto format : qdh::all_world_formats())
        for (std::int64_t width : {0, 1, 7, 8, 100, 1920}) {
            // The comparison is strict, so even a row of width 0 must have some padding.
            const std::int64_t rowbytes = qdh::host_rowbytes(width, format);
            EXPECT_GT(rowbytes, width * qdh::pixel_bytes(format)) << qdh::format_name(format) << width;
        }
}

TEST(Worlds, PixelsAreStoredInTheHostsOrderAndRange) {
    qdh::Host host;
    auto& worlds = host.service<qdh::Worlds>();
    qdh::Picture p(1, 1);
    const float rgba[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    std::memcpy(p.at(0, 0), rgba, sizeof rgba);
    struct Case {
        qdh::World_Format format;
        // Integer formats scale by 255 or 32768 and round to nearest: alpha 0.25 gives 63.75,
        // stored as 64, or exactly 8192, and green 0.5 gives 127.5, stored as 128.
        double stored[4]; // components in memory order
    } cases[] = {
        {qdh::World_Format::argb_8, {64, 255, 128, 0}},
        {qdh::World_Format::bgra_8, {0, 128, 255, 64}},
        {qdh::World_Format::argb_16, {8192, 32768, 16384, 0}},
        {qdh::World_Format::bgra_16, {0, 16384, 32768, 8192}},
        {qdh::World_Format::argb_32f, {0.25, 1.0, 0.5, 0.0}},
        {qdh::World_Format::bgra_32f, {0.0, 0.5, 1.0, 0.25}},
    };
    for (const auto& c : cases) {
        PF_EffectWorld* world = worlds.make_world(p, c.format);
        const auto* data = static_cast<const unsigned char*>(world->data);
        for (int k = 0; k < 4; ++k) {
            double v;
            switch (qdh::bits_per_channel(c.format)) {
            case 8: v = data[k]; break;
            case 16: {
                std::uint16_t s;
                // Copying the bytes out avoids reading a 16-bit value through a pointer to bytes,
                // which would break the aliasing rules.
                std::memcpy(&s, data + 2 * k, 2);
                v = s;
                break;
            }
            default: {
                float f;
                std::memcpy(&f, data + 4 * k, 4);
                v = f;
            }
            }
            EXPECT_EQ(v, c.stored[k]) << qdh::format_name(c.format) << " component " << k;
        }
        // The deep flag marks 16-bit worlds only; a 32-bit float world must not carry it.
        EXPECT_EQ(world->world_flags & PF_WorldFlag_DEEP,
                  qdh::bits_per_channel(c.format) == 16 ? PF_WorldFlag_DEEP : 0);
    }
}

TEST(Worlds, APictureComesBackWithinOneStepOfEachFormat) {
    qdh::Host host;
    auto& worlds = host.service<qdh::Worlds>();
    const qdh::Picture p = sample_picture();
    for (auto format : qdh::all_world_formats()) {
        PF_EffectWorld* world = worlds.make_world(p, format);
        EXPECT_TRUE(worlds.padding_intact(*world));
        const qdh::Picture back = worlds.read_world(*world);
        const int bits = qdh::bits_per_channel(format);
        // Rounding to nearest may be off by half a step. In 8 bits 0.5 returns as 128/255, about
        // 0.50196, which is right at that limit, so the comparison adds 1e-7 for float error.
        // Float formats have step 0 and must come back practically exact.
        const double step = bits == 8 ? 1.0 / 255 : bits == 16 ? 1.0 / 32768 : 0.0;
        for (std::size_t i = 0; i < p.rgba.size(); ++i)
            EXPECT_LE(std::fabs(back.rgba[i] - p.rgba[i]), step / 2 + 1e-7) << qdh::format_name(format) << i;
        worlds.dispose_world(world);
    }
}

TEST(Worlds, AWriteIntoARowsPaddingIsSeen) {
    qdh::Host host;
    auto& worlds = host.service<qdh::Worlds>();
    PF_EffectWorld* world = worlds.blank_world(3, 2, qdh::World_Format::argb_8);
    EXPECT_TRUE(worlds.padding_intact(*world));
    // Three pixels of 4 bytes end at offset 12 of the row, so this is the first padding byte. The
    // write is noticed only because the padding did not already hold 0 there.
    static_cast<unsigned char*>(world->data)[world->rowbytes + 3 * 4] = 0; // just past row 1
    EXPECT_FALSE(worlds.padding_intact(*world));
}

TEST(Worlds, EachHostDeliversItsOwnChannelOrder) {
    {
        qdh::Host host(qdh::App::after_effects);
        EXPECT_EQ(host.service<qdh::Worlds>().host_format(16), qdh::World_Format::argb_16);
    }
    qdh::Host host(qdh::App::premiere);
    EXPECT_EQ(host.service<qdh::Worlds>().host_format(8), qdh::World_Format::bgra_8);
    EXPECT_EQ(host.service<qdh::Worlds>().host_format(32), qdh::World_Format::bgra_32f);
}

TEST(Worlds, TheSuitesNameTheFormatOfAWorld) {
    qdh::Host host;
    auto& worlds = host.service<qdh::Worlds>();
    const SPBasicSuite* basic = host.broker().basic();
    struct Case {
        qdh::World_Format format;
        PF_PixelFormat ae;
        PrPixelFormat premiere;
    } cases[] = {
        {qdh::World_Format::argb_8, PF_PixelFormat_ARGB32, PrPixelFormat_ARGB_4444_8u},
        {qdh::World_Format::argb_16, PF_PixelFormat_ARGB64, PF_FOURCC('b', '6', '4', 'a')},
        {qdh::World_Format::argb_32f, PF_PixelFormat_ARGB128, PF_FOURCC('b', '1', '2', '8')},
        {qdh::World_Format::bgra_8, PF_PixelFormat_INVALID, PrPixelFormat_BGRA_4444_8u},
        {qdh::World_Format::bgra_16, PF_PixelFormat_INVALID, PrPixelFormat_BGRA_4444_16u},
        {qdh::World_Format::bgra_32f, PF_PixelFormat_GPU_BGRA128, PrPixelFormat_BGRA_4444_32f},
    };
    qd::ae::Suite<PF_WorldSuite2> world_suite(basic, "PF World Suite", 2);
    qd::ae::Suite<PF_PixelFormatSuite1> format_suite(basic, "PF Pixel Format Suite", 1);
    for (const auto& c : cases) {
        PF_EffectWorld* world = worlds.blank_world(2, 2, c.format);
        PF_PixelFormat ae = 0;
        // Formats without an After Effects equivalent, such as bgra_8, still return success here,
        // with PF_PixelFormat_INVALID as the answer. Callers have to look at the format, not just
        // the error code.
        EXPECT_EQ(world_suite->PF_GetPixelFormat(world, &ae), PF_Err_NONE);
        EXPECT_EQ(ae, c.ae) << qdh::format_name(c.format);
        PrPixelFormat premiere = 0;
        EXPECT_EQ(format_suite->GetPixelFormat(world, &premiere), PF_Err_NONE);
        EXPECT_EQ(premiere, c.premiere) << qdh::format_name(c.format);
    }
    // This world did not come from the host, so the suite refuses it with an error, unlike a known
    // world whose format merely has no After Effects name.
    PF_EffectWorld stranger{};
    PF_PixelFormat ae = 0;
    EXPECT_EQ(world_suite->PF_GetPixelFormat(&stranger, &ae), PF_Err_BAD_CALLBACK_PARAM);
}

TEST(Worlds, WorldsThePluginMakesMustBeDisposedOf) {
    qdh::Host host;
    PF_InData in = host.in_data();
    PF_EffectWorld world{};
    {
        // The braces let the suite wrapper give its suite back before the ledger is read. A suite
        // still held would be reported too, and the ledger must list the world alone.
        qd::ae::Suite<PF_WorldSuite2> suite(in.pica_basicP, "PF World Suite", 2);
        EXPECT_EQ(suite->PF_NewWorld(in.effect_ref, 4, 3, 1, PF_PixelFormat_ARGB64, &world), PF_Err_NONE);
    }
    // A 16-bit ARGB pixel takes 8 bytes, so four pixels fill 32 and the rest is padding; worlds
    // made through the suite are padded like the host's own.
    EXPECT_GT(world.rowbytes, 4 * 8);
    const auto problems = host.ledger_problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "world 4x3 argb_16 not disposed");
    {
        qd::ae::Suite<PF_PixelFormatSuite1> suite(in.pica_basicP, "PF Pixel Format Suite", 1);
        // The world was made through the World Suite but is disposed of through the Pixel Format
        // Suite, so both must share one record of live worlds. The second call finds the world
        // gone and is refused.
        EXPECT_EQ(suite->DisposeWorld(in.effect_ref, &world), PF_Err_NONE);
        EXPECT_EQ(suite->DisposeWorld(in.effect_ref, &world), PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_TRUE(host.ledger_problems().empty());
}

TEST(Worlds, ThePixelFormatSuiteRecordsWhatThePluginSupports) {
    qdh::Host host(qdh::App::premiere);
    PF_InData in = host.in_data();
    qd::ae::Suite<PF_PixelFormatSuite1> suite(in.pica_basicP, "PF Pixel Format Suite", 1);
    suite->AddSupportedPixelFormat(in.effect_ref, PrPixelFormat_BGRA_4444_8u);
    // Clearing drops the 8-bit format added just before, so only the two added afterwards remain,
    // in the order they were added.
    suite->ClearSupportedPixelFormats(in.effect_ref);
    suite->AddSupportedPixelFormat(in.effect_ref, PrPixelFormat_BGRA_4444_32f);
    suite->AddSupportedPixelFormat(in.effect_ref, PrPixelFormat_BGRA_4444_16u);
    EXPECT_EQ(host.service<qdh::Worlds>().supported_formats(),
              (std::vector<PrPixelFormat>{PrPixelFormat_BGRA_4444_32f, PrPixelFormat_BGRA_4444_16u}));
}

} // namespace
