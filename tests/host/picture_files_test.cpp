// The host tool's picture files and colour chart.
#include "host/tool/picture_files.h"
#include "host/tool/chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/test_support.h"

namespace {

using qdh::Picture;

Picture small_picture() {
    Picture p(5, 3);
    for (std::int64_t y = 0; y < 3; ++y)
        for (std::int64_t x = 0; x < 5; ++x) {
            float* q = p.at(x, y);
            q[0] = static_cast<float>(x) / 4.0f;
            q[1] = static_cast<float>(y) / 2.0f;
            q[2] = 0.25f;
            q[3] = 1.0f - static_cast<float>(x) / 8.0f;
        }
    return p;
}

struct Round_Trip_Case {
    const char* name;
    int bits;
    float tolerance;
};

TEST(PictureFiles, RoundTripWithinTheFilesPrecision) {
    const Round_Trip_Case cases[] = {
        {"a.png", 8, 0.5f / 255.0f + 1e-6f},
        {"a16.png", 16, 0.5f / 65535.0f + 1e-6f},
        {"a.tif", 16, 0.5f / 65535.0f + 1e-6f},
        {"a.exr", 32, 0.0f},
    };
    qd_test::Temp_Dir dir;
    const Picture original = small_picture();
    for (const auto& c : cases) {
        const auto path = (dir.path() / c.name).string();
        qdh::tool::write_picture(original, path, c.bits);
        const Picture back = qdh::tool::read_picture(path);
        ASSERT_EQ(back.width, 5);
        ASSERT_EQ(back.height, 3);
        for (std::size_t i = 0; i < original.rgba.size(); ++i)
            ASSERT_NEAR(back.rgba[i], original.rgba[i], c.tolerance) << c.name << " at " << i;
    }
    // Nothing but the outputs is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

TEST(PictureFiles, AMissingOrBrokenFileIsNamedInTheError) {
    qd_test::Temp_Dir dir;
    const auto missing = (dir.path() / "missing.png").string();
    try {
        qdh::tool::read_picture(missing);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    }
    const auto broken = dir.path() / "broken.png";
    qd_test::write_file(broken, "not an image");
    EXPECT_THROW(qdh::tool::read_picture(broken.string()), std::runtime_error);
}

TEST(PictureFiles, AFailedWriteLeavesNoFileBehind) {
    qd_test::Temp_Dir dir;
    EXPECT_THROW(qdh::tool::write_picture(small_picture(), (dir.path() / "x.unknownext").string(), 8),
                 std::runtime_error);
    EXPECT_THROW(qdh::tool::write_picture(small_picture(), (dir.path() / "no/such/dir/x.png").string(), 8),
                 std::runtime_error);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST(ColourChart, HoldsRampsAndAHueWheel) {
    const Picture chart = qdh::tool::colour_chart(200, 200);
    // Grey ramp: black on the left, white on the right, in the first band.
    EXPECT_FLOAT_EQ(chart.at(0, 5)[0], 0.0f);
    EXPECT_FLOAT_EQ(chart.at(199, 5)[1], 1.0f);
    // Red ramp band: only red.
    EXPECT_FLOAT_EQ(chart.at(199, 25)[0], 1.0f);
    EXPECT_FLOAT_EQ(chart.at(199, 25)[1], 0.0f);
    // The wheel's rim right of centre is saturated; its centre is grey.
    const float* rim = chart.at(140, 150);
    EXPECT_GT(std::fabs(rim[0] - rim[2]) + std::fabs(rim[1] - rim[2]), 0.3f);
    const float* centre = chart.at(100, 150);
    EXPECT_NEAR(centre[0], centre[1], 0.05f);
    EXPECT_NEAR(centre[1], centre[2], 0.05f);
    for (float v : chart.rgba) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

} // namespace
