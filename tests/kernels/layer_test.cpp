// The pixel and layer model: pixel layouts, bounds tests, typed views of
// host layers and temporary layers from the render context.
#include "kernels/layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "kernels/layer_resource.h"
#include "tests/kernels/render_context_fixture.h"
#include "util/views/array_view.h"

namespace {

// Where each channel lies in a stored pixel, read from its bytes: the
// channel order the host delivers (ARGB in After Effects, BGRA in Premiere)
// and the panel's RGBA and RGB.
template <class Pixel>
std::string stored_order() {
    using T = typename Pixel::component_type;
    // The values 1 to 4 mark red, green, blue and alpha, so each stored component tells which
    // channel it holds.
    Pixel pixel;
    if constexpr (Pixel::has_alpha) {
        pixel = Pixel::from_rgba(T(1), T(2), T(3), T(4));
    } else {
        pixel = Pixel::from_rgb(T(1), T(2), T(3));
    }
    // Without padding, a component's place in the copied bytes is its place in the pixel, and the
    // copy fits the four elements of stored.
    static_assert(sizeof(Pixel) == sizeof(T) * Pixel::component_count, "no padding");
    T stored[4] = {};
    std::memcpy(stored, &pixel, sizeof pixel);
    std::string order;
    // A BGRA pixel is stored as 3, 2, 1, 4 and reads back as "BGRA". A component left at zero
    // would show as a question mark.
    for (int k = 0; k < Pixel::component_count; ++k) order += "?RGBA"[static_cast<int>(stored[k])];
    return order + " " + std::to_string(sizeof(T));
}

TEST(Layer, PlacesEachChannelWhereItsFormatStoresIt) {
    const struct {
        const char* format;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"Pixel_Argb_8u", stored_order<qd::Pixel_Argb_8u>(), "ARGB 1"},
        {"Pixel_Argb_16u", stored_order<qd::Pixel_Argb_16u>(), "ARGB 2"},
        {"Pixel_Argb_32f", stored_order<qd::Pixel_Argb_32f>(), "ARGB 4"},
        {"Pixel_Bgra_8u", stored_order<qd::Pixel_Bgra_8u>(), "BGRA 1"},
        {"Pixel_Bgra_16u", stored_order<qd::Pixel_Bgra_16u>(), "BGRA 2"},
        {"Pixel_Bgra_32f", stored_order<qd::Pixel_Bgra_32f>(), "BGRA 4"},
        {"Pixel_Rgba_8u", stored_order<qd::Pixel_Rgba_8u>(), "RGBA 1"},
        {"Color_Rgb_32f", stored_order<qd::Color_Rgb_32f>(), "RGB 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.stored, c.expected) << c.format;
}

// The scale factors and the pixel aspect start at 1 rather than 0, so a view that nobody filled in
// scales nothing and divides by nothing that is zero.
TEST(Layer, DefaultViewIsAnEmptyPlaceholder) {
    const qd::Layer_Argb_32f view;
    EXPECT_EQ(view.width, 0);
    EXPECT_EQ(view.height, 0);
    EXPECT_EQ(view.origin_x, 0);
    EXPECT_EQ(view.origin_y, 0);
    EXPECT_EQ(view.downsample_x, 1.0f);
    EXPECT_EQ(view.downsample_y, 1.0f);
    EXPECT_EQ(view.pixel_aspect, 1.0f);
    EXPECT_FALSE(view.flag);
    EXPECT_EQ(view.data, nullptr);
    EXPECT_EQ(view.row_bytes, 0);
}

// The last pixel (2, 1) is inside and one step further on either axis is outside. Negative
// coordinates are tried because they are signed, and a test of the upper bound alone would let
// them through.
TEST(Layer, IsInsideOnlyForCoordinatesWithinWidthAndHeight) {
    qd::Layer<float> layer;
    layer.width = 3;
    layer.height = 2;
    const struct {
        long x, y;
        bool inside;
    } cases[] = {{0, 0, true}, {2, 1, true}, {3, 0, false}, {0, 2, false},
                 {-1, 0, false}, {0, -1, false}, {-5, -5, false}};
    for (const auto& c : cases) EXPECT_EQ(layer.is_inside({c.x, c.y}), c.inside) << c.x << ", " << c.y;

    qd::Layer<unsigned char> one;
    one.width = one.height = 1;
    EXPECT_TRUE(one.is_inside({0, 0}));
    // A layer of no size contains no pixel, not even its origin.
    EXPECT_FALSE(qd::Layer<unsigned char>().is_inside({0, 0}));

    // The data pointer is null, so the bounds test has to answer from the count alone.
    const qd::Array_View<int> line{4, nullptr};
    EXPECT_TRUE(line.is_inside(3));
    EXPECT_FALSE(line.is_inside(4));
    EXPECT_FALSE(line.is_inside(-1));
}

// Finds the pixel at (2, 1) by hand: one pitch down and two pixels of 8 bytes along. Red 1, green
// 2, blue 3 and alpha 4 lie there in BGRA order, so blue comes first, red third and alpha last.
TEST(Layer, AddressesPixelsThroughRowBytes) {
    qd_test::Image<qd::Layer_Bgra_16u> image(3, 2, 40);
    image(2, 1) = qd::Pixel_Bgra_16u::from_rgba(1, 2, 3, 4);
    const auto* bytes = image.bytes.data();
    const auto* stored = reinterpret_cast<const unsigned short*>(bytes + image.pitch + 2 * 8);
    EXPECT_EQ(stored[0], 3);
    EXPECT_EQ(stored[2], 1);
    EXPECT_EQ(stored[3], 4);
}

// Paired fields get different values, so that a mix-up of width and height or of the two axes
// would show. The buffer is there for its address; it is smaller than three rows of 64 bytes, so
// its pixels must not be read through the view.
TEST(Layer, TypedViewOfAHostLayerCarriesItsGeometryUnchanged) {
    unsigned char pixels[64];
    qd::Layer_Typeless host;
    host.width = 7;
    host.height = 3;
    host.origin_x = -4;
    host.origin_y = 9;
    host.downsample_x = 0.5f;
    host.downsample_y = 0.25f;
    host.pixel_aspect = 2.0f;
    host.flag = true;
    host.data = pixels;
    host.row_bytes = 64;
    host.pixel_format = qd::pixel_format_argb_8u;
    const auto view = qd::typed_layer<qd::Layer_Argb_8u>(host);
    EXPECT_EQ(view.width, 7);
    EXPECT_EQ(view.height, 3);
    EXPECT_EQ(view.origin_x, -4);
    EXPECT_EQ(view.origin_y, 9);
    EXPECT_EQ(view.downsample_x, 0.5f);
    EXPECT_EQ(view.downsample_y, 0.25f);
    EXPECT_EQ(view.pixel_aspect, 2.0f);
    EXPECT_TRUE(view.flag);
    EXPECT_EQ(static_cast<void*>(view.data), static_cast<void*>(pixels));
    EXPECT_EQ(view.row_bytes, 64);
}

// Five pixels of 8 bytes make 40, which is rounded up to 64, and the fixture adds 128 of padding:
// row_bytes is 192 while the width of the memory stays 40. Code that steps through rows must
// therefore use row_bytes and not the width.
TEST(Layer, ResourceGivesAViewOfTheSizeAskedForWhateverThePitch) {
    qd_test::Cpu_Render render;
    render.row_padding = 128;
    const qd::Layer_Resource<qd::Pixel_Argb_16u> resource(render.context(), 5, 3, true, {4, -2},
                                                          {0.5f, 0.25f}, 1.5f);
    const auto view = resource.layer();
    EXPECT_EQ(view.width, 5);
    EXPECT_EQ(view.height, 3);
    EXPECT_EQ(view.row_bytes, 64 + 128);
    EXPECT_EQ(view.origin_x, 4);
    EXPECT_EQ(view.origin_y, -2);
    EXPECT_EQ(view.downsample_x, 0.5f);
    EXPECT_EQ(view.downsample_y, 0.25f);
    EXPECT_EQ(view.pixel_aspect, 1.5f);
    EXPECT_TRUE(view.flag);
    EXPECT_EQ(resource.memory->width(), 5 * 8);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(view.data) % 64, 0u);

    // A width of zero is no error: the resource is made and its view keeps the height asked for.
    const qd::Layer_Resource<float> empty(render.context(), 0, 4, false, {0, 0}, {1, 1}, 1);
    EXPECT_EQ(empty.layer().width, 0);
    EXPECT_EQ(empty.layer().height, 4);
}

TEST(Layer, ResourceWithoutAnAllocatorIsNotMade) {
    qd::Render_Context empty;
    // The inner parentheses keep the macro from splitting its argument at the commas inside the
    // braces. The default context holds no allocator to call, which is what throws.
    EXPECT_THROW((qd::Layer_Resource<float>(empty, 4, 4, false, {0, 0}, {1, 1}, 1)),
                 std::bad_function_call);
}

// INT64_MAX / 8 pixels of 16 bytes would need nearly 2^64 bytes, more than a signed 64-bit width
// can hold; wrapped around, it would come out as -16.
TEST(Layer, ResourceWhoseByteWidthOverflowsRunsOutOfMemory) {
    qd_test::Cpu_Render render;
    EXPECT_THROW((qd::Layer_Resource<qd::Pixel_Argb_32f>(render.context(), INT64_MAX / 8, 1, false,
                                                         {0, 0}, {1, 1}, 1)),
                 std::bad_alloc);
    // The overflow has to be noticed before the allocator is asked, so that it never sees a
    // wrapped size.
    EXPECT_EQ(render.allocations, 0);
}

} // namespace
