// The host tool's picture files and colour chart.
#include "host/tool/picture_files.h"
#include "host/tool/chart.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using qdh::Picture;

// A picture in which every pixel differs: red rises with x, green with y, and alpha falls from 1
// to 0.5. Swapped axes, a flipped picture, exchanged channels or colours multiplied by alpha would
// all show in a comparison.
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

// One file to write and read back; the ending of the name selects the format, and the tolerance is
// the largest difference allowed in a channel.
struct Round_Trip_Case {
    const char* name;
    int bits;
    float tolerance;
};

TEST(PictureFiles, RoundTripWithinTheFilesPrecision) {
    // Rounding to whole steps errs by at most half a step, plus a little for float arithmetic. At
    // 8 bits, 0.25 becomes 63.75, is stored as 64 and comes back as 0.25098, which is 0.00098 off
    // where 0.00196 is allowed. Floats in the EXR must come back exactly.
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
    // This file exists, so the failure has to come from its content rather than from opening it.
    qd_test::write_file(broken, "not an image");
    EXPECT_THROW(qdh::tool::read_picture(broken.string()), std::runtime_error);
}

TEST(PictureFiles, AFailedWriteLeavesNoFileBehind) {
    qd_test::Temp_Dir dir;
    EXPECT_THROW(qdh::tool::write_picture(small_picture(), (dir.path() / "x.unknownext").string(), 8),
                 std::runtime_error);
    EXPECT_THROW(qdh::tool::write_picture(small_picture(), (dir.path() / "no/such/dir/x.png").string(), 8),
                 std::runtime_error);
    // Neither failure may leave a temporary file or create the missing folders.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

// The checksum that ends each PNG chunk, worked out bit by bit with the reflected polynomial. It
// starts from all ones and is inverted at the end. It lets the tests build headers whose only
// fault is the one they mean to show.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores numbers with the highest byte first: 13 becomes 00 00 00 0D.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG's signature and header, and pixel data of a byte or so.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    // Two sizes of 4 bytes and five single bytes make the 13 written as the chunk's length. The
    // single bytes ask for 8 bits a channel and RGB colour.
    const std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};
    // The length of 9 is given because the data holds zero bytes, at which a plain literal would
    // end.
    const std::string idat = "IDAT" + std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    // A chunk is its length, its type and data, then a checksum over type and data but not over
    // the length.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(9) + idat +
           be32(crc32(idat)) + be32(0) + "IEND" + be32(crc32("IEND"));
}

// Gives the reader's message, or a fixed word when the file was read, so that an unexpected
// success fails the comparison and shows in its output.
std::string error_of(const std::string& path) {
    try {
        qdh::tool::read_picture(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(read)";
}

// BMP stores numbers with the lowest byte first: 54 becomes 36 00 00 00.
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A BMP's file and information headers, with no palette.
std::string bmp_header(std::int32_t width, std::int32_t height, int bits, int compression) {
    // The pixels start at byte 54, after 14 bytes of file header and 40 of information header. A
    // negative height, which in a BMP means rows from the top down, passes through the cast with
    // its bits unchanged.
    std::string h = "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(static_cast<std::uint32_t>(width)) +
                    le32(static_cast<std::uint32_t>(height));
    // One plane and the bits per pixel, each a 16-bit number; the depths used here fit the low
    // byte.
    h += std::string{1, 0, static_cast<char>(bits), 0};
    return h + le32(static_cast<std::uint32_t>(compression)) + std::string(20, '\0');
}

struct Claim_Case {
    const char* name;
    std::string bytes;
    const char* message; // what the one line says after the file's name
};

TEST(PictureFiles, AHeaderClaimingMorePixelsThanTheFileHoldsIsRefusedNamingTheSize) {
    // The sizes follow from each format: 100000 x 100000 x 3 bytes for the first, and 22 bytes a
    // row for 170 one-bit pixels, so 440 for 20 rows. Plain text needs at least a byte for each
    // value, hence 900. The BMP's height of -30000 is reported as 30000.
    const Claim_Case cases[] = {
        {"huge.ppm", "P6\n100000 100000\n255\n",
         "the header claims a picture of 100000x100000 pixels (30000000000 bytes of pixels) but the file holds 21 bytes"},
        {"big.ppm", "P6\n20000 20000\n255\n", "20000x20000 pixels (1200000000 bytes of pixels)"},
        {"short.pfm", "Pf\n2 2\n-1.0\n", "2x2 pixels (16 bytes of pixels) but the file holds 12 bytes"},
        {"short.pbm", "P4\n170 20\n\x01\x02\x03", "170x20 pixels (440 bytes of pixels)"},
        {"text.pgm", "P2\n30 30\n255\n1 2 3\n", "30x30 pixels (900 bytes of pixels)"},
        {"huge.bmp", bmp_header(30000, -30000, 24, 0), "30000x30000 pixels (2700000000 bytes of pixels)"},
    };
    qd_test::Temp_Dir dir;
    for (const auto& c : cases) {
        const auto path = (dir.path() / c.name).string();
        qd_test::write_file(path, c.bytes);
        // Position 0 means that the message begins with the path.
        EXPECT_EQ(error_of(path).find(path + ": " ), 0u) << c.name;
        EXPECT_NE(error_of(path).find(c.message), std::string::npos) << error_of(path);
    }
}

TEST(PictureFiles, AHeaderClaimingMoreThanTheToolHoldsIsRefusedBeforeTheReaderAllocates) {
    // A run-length coded BMP is decoded whole as it is opened; a PNG's
    // pixels can be squeezed into a few bytes, so only the size can tell.
    const Claim_Case cases[] = {
        {"rle.bmp", bmp_header(50000, 50000, 8, 1) + std::string(1024, '\0') + std::string("\0\1", 2),
         "the header claims a picture of 50000x50000 pixels, larger than the host tool reads"},
        {"wide.png", png_header(70000, 1), "70000x1 pixels, larger than the host tool reads"},
        {"square.png", png_header(16385, 16385), "16385x16385 pixels, larger than the host tool reads"},
    };
    qd_test::Temp_Dir dir;
    for (const auto& c : cases) {
        const auto path = (dir.path() / c.name).string();
        qd_test::write_file(path, c.bytes);
        EXPECT_NE(error_of(path).find(c.message), std::string::npos) << error_of(path);
    }
}

TEST(PictureFiles, PlainFilesThatHoldTheirPixelsAreRead) {
    struct Case {
        const char* name;
        std::string bytes;
        std::int64_t width, height;
        float red; // of the first pixel
    };
    // In a PBM a set bit is black, so the first pixel gives 0; 17 pixels take 3 bytes a row. The
    // PFM's negative scale marks floats with the lowest byte first. Rows of the BMP are 9 bytes
    // padded to 12, which makes 24 for two rows.
    const Case cases[] = {
        // Eight pixels to a byte, rows padded to whole bytes.
        {"bits.pbm", std::string("P4\n17 2\n\x80\0\0\0\0\0", 15), 17, 2, 0.0f},
        {"grey.pfm", "Pf\n2 1\n-1.0\n" + std::string("\0\0\x80\x3e\0\0\0\0", 8), 2, 1, 0.25f},
        {"text.pgm", "P2\n2 2\n255\n255 0 0 0\n", 2, 2, 1.0f},
        {"rgb.bmp", bmp_header(3, 2, 24, 0) + std::string(24, '\x7f'), 3, 2, 127.0f / 255.0f},
    };
    qd_test::Temp_Dir dir;
    for (const auto& c : cases) {
        const auto path = (dir.path() / c.name).string();
        qd_test::write_file(path, c.bytes);
        // Caught here so that one unreadable file is reported and the others are still tried.
        try {
            const Picture p = qdh::tool::read_picture(path);
            EXPECT_EQ(p.width, c.width) << c.name;
            EXPECT_EQ(p.height, c.height) << c.name;
            EXPECT_NEAR(p.at(0, 0)[0], c.red, 1e-6f) << c.name;
            // None of these files has an alpha channel, so the reader must fill in opaque.
            EXPECT_EQ(p.at(0, 0)[3], 1.0f) << c.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(PictureFiles, AFileCutShortInItsPixelsGivesAReason) {
    qd_test::Temp_Dir dir;
    const auto path = (dir.path() / "cut.pfm").string();
    // The pixels need 16 bytes and the whole file has 18, header included, so it is not refused
    // for its size as short.pfm is. The fault shows only when the pixels are read.
    qd_test::write_file(path, "Pf\n2 2\n-1.0\n" + std::string(6, '\0'));
    EXPECT_EQ(error_of(path), path + ": cannot read image: its pixels cannot be read (cut short or damaged)");
}

TEST(PictureFiles, WhatTheImageLibrariesPrintGoesIntoTheErrorNotOntoStandardError) {
    qd_test::Temp_Dir dir;
    const auto path = (dir.path() / "empty.png").string();
    // A width of 0, which libpng refuses with a line of its own.
    qd_test::write_file(path, png_header(0, 1));
    // Capturing starts before the read, so a line printed by a library during it would be found
    // below.
    testing::internal::CaptureStderr();
    const std::string error = error_of(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(error.find(path + ": cannot read image: "), std::string::npos) << error;
    EXPECT_NE(error.find("Invalid IHDR data"), std::string::npos) << error;
    // Whatever the library printed has to be folded into a message of one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// Files OpenImageIO writes in layouts other than the tool's own RGBA.
void write_layout(const std::string& path, OIIO::ImageSpec spec, const std::vector<float>& values) {
    // The format is picked from the ending of the path.
    auto out = OIIO::ImageOutput::create(path);
    // A failed assertion here leaves only this helper; the calling test goes on and then fails at
    // its read.
    ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
    // The values are handed over as floats, and OpenImageIO converts them to the type named in the
    // spec.
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, values.data())) << out->geterror();
    out->close();
}

TEST(PictureFiles, ReadsGreyColourTiledAndOffsetLayoutsIntoRgba) {
    struct Case {
        const char* name;
        int channels;
        OIIO::TypeDesc type;
        int tile;         // 0: scanlines
        int x, y;         // the data window's corner
        int alpha;        // the alpha channel, or -1
        float tolerance;
    };
    const Case cases[] = {
        {"grey.png", 1, OIIO::TypeDesc::UINT8, 0, 0, 0, -1, 0.5f / 255.0f},
        {"grey_alpha.png", 2, OIIO::TypeDesc::UINT8, 0, 0, 0, 1, 0.5f / 255.0f},
        {"rgb.tif", 3, OIIO::TypeDesc::UINT16, 0, 0, 0, -1, 0.5f / 65535.0f},
        {"tiled.tif", 4, OIIO::TypeDesc::FLOAT, 16, 0, 0, 3, 0.0f},
        {"tiled.exr", 4, OIIO::TypeDesc::HALF, 16, 0, 0, 3, 1e-3f},
        {"window.exr", 3, OIIO::TypeDesc::FLOAT, 0, 3, 5, -1, 0.0f},
    };
    // Sizes that are not whole tiles, and taller than one strip of rows.
    constexpr int width = 37, height = 300;
    qd_test::Temp_Dir dir;
    for (const auto& c : cases) {
        OIIO::ImageSpec spec(width, height, c.channels, c.type);
        spec.x = c.x;
        spec.y = c.y;
        // The display window is moved along with the data window, so both cover the same area and
        // the picture read back is still 37 x 300.
        spec.full_x = c.x;
        spec.full_y = c.y;
        spec.alpha_channel = c.alpha;
        // Declares the colours as not multiplied by alpha. The test values need this: the second
        // pixel of a four-channel file has colours 148, 185 and 222 with an alpha of 3.
        spec.attribute("oiio:UnassociatedAlpha", 1);
        // Tiles of 16 leave a last column 5 pixels wide and a last row 12 high, so the reader must
        // handle partly filled tiles.
        if (c.tile > 0) spec.tile_width = spec.tile_height = c.tile;
        std::vector<float> values(static_cast<std::size_t>(width * height * c.channels));
        // As 37 is odd, the values pass through all 256 levels before repeating, so neighbours
        // differ and a misplaced tile or channel shows. Whole steps of 1/255 also suit both
        // integer types; half floats need the wider tolerance.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((i * 37) % 256) / 255.0f;
        const auto path = (dir.path() / c.name).string();
        write_layout(path, spec, values);
        const Picture p = qdh::tool::read_picture(path);
        ASSERT_EQ(p.width, width) << c.name;
        ASSERT_EQ(p.height, height) << c.name;
        for (std::int64_t i = 0; i < width * height; ++i) {
            const float* v = &values[static_cast<std::size_t>(i * c.channels)];
            const float* q = &p.rgba[static_cast<std::size_t>(i * 4)];
            // With one or two channels the grey goes into all three colours. In the two-channel
            // file the second channel is alpha and must not be taken for green.
            const float red = v[0], green = c.channels >= 3 ? v[1] : v[0], blue = c.channels >= 3 ? v[2] : v[0];
            const float alpha = c.alpha >= 0 ? v[c.alpha] : 1.0f;
            ASSERT_NEAR(q[0], red, c.tolerance) << c.name << " pixel " << i;
            ASSERT_NEAR(q[1], green, c.tolerance) << c.name << " pixel " << i;
            ASSERT_NEAR(q[2], blue, c.tolerance) << c.name << " pixel " << i;
            ASSERT_NEAR(q[3], alpha, c.tolerance) << c.name << " pixel " << i;
        }
    }
}

TEST(OutputFile, TakesItsNameOnlyWhenCommitted) {
    qd_test::Temp_Dir dir;
    const auto path = (dir.path() / "out.txt").string();
    qd_test::write_file(path, "before");
    {
        // The block ends the object's life without a commit, which must discard the new text and
        // its temporary file.
        qdh::tool::Output_File file(path);
        qdh::tool::write_text("after", file);
        // The new text is already written, yet the old content is still what the path shows.
        EXPECT_EQ(qd_test::read_file(path), "before");
    }
    // Dropped uncommitted: nothing changed, nothing left.
    EXPECT_EQ(qd_test::read_file(path), "before");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    qdh::tool::Output_File file(path);
    qdh::tool::write_text("after", file);
    // Committing replaces the file that was there, and the count of 1 below shows that no
    // temporary file stays beside it.
    file.commit();
    EXPECT_EQ(qd_test::read_file(path), "after");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(OutputFile, AFolderOrAMissingFolderIsRefusedBeforeAnythingIsWritten) {
    qd_test::Temp_Dir dir;
    struct Case {
        std::string path;
        std::string message;
    };
    // The third row must name the folder that does not exist as well as the output wanted.
    const Case cases[] = {
        {dir.str(), dir.str() + ": a folder, not a file"},
        {dir.str() + "/", dir.str() + "/: a folder, not a file"},
        {dir.str() + "/none/out.png", dir.str() + "/none/out.png: cannot write: no folder " + dir.str() + "/none"},
    };
    for (const auto& c : cases) {
        try {
            // The constructor itself has to throw, before any picture has been worked out or
            // written.
            qdh::tool::Output_File file(c.path);
            ADD_FAILURE() << c.path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST(OutputFile, OutputsCommittedTogetherAreAllGoneWhenOneFails) {
    qd_test::Temp_Dir dir;
    // First in the list, so its own commit can succeed before the second one fails.
    qdh::tool::Output_File picture((dir.path() / "out.png").string());
    qdh::tool::write_picture(small_picture(), picture, 8);
    qdh::tool::Output_File data((dir.path() / "data.txt").string());
    qdh::tool::write_text("text", data);
    // The second's rename fails: its temporary file is gone.
    std::filesystem::remove(data.temporary());
    // The error must reach the caller, and out.png must be gone as well, so that nobody finds a
    // picture without its data.
    EXPECT_THROW(qdh::tool::commit_together({&picture, &data}), std::runtime_error);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST(ColourChart, HoldsRampsAndAHueWheel) {
    const Picture chart = qdh::tool::colour_chart(200, 200);
    // Grey ramp: black on the left, white on the right, in the first band.
    EXPECT_FLOAT_EQ(chart.at(0, 5)[0], 0.0f);
    // Column 199 is the last of 200, so the ramp must reach full white exactly at the edge.
    EXPECT_FLOAT_EQ(chart.at(199, 5)[1], 1.0f);
    // Red ramp band: only red.
    EXPECT_FLOAT_EQ(chart.at(199, 25)[0], 1.0f);
    EXPECT_FLOAT_EQ(chart.at(199, 25)[1], 0.0f);
    // The wheel's rim right of centre is saturated; its centre is grey.
    const float* rim = chart.at(140, 150);
    // The point lies 40 pixels right of the centre at (100, 150). For a grey the sum would be 0,
    // so 0.3 asks for a clear colour.
    EXPECT_GT(std::fabs(rim[0] - rim[2]) + std::fabs(rim[1] - rim[2]), 0.3f);
    const float* centre = chart.at(100, 150);
    EXPECT_NEAR(centre[0], centre[1], 0.05f);
    EXPECT_NEAR(centre[1], centre[2], 0.05f);
    // Covers alpha too: no channel of the chart may leave the range 0 to 1.
    for (float v : chart.rgba) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

} // namespace
