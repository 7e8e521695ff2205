// The box blur on all nine layer types: against a plain double-precision
// reference, bit for bit against the line-by-line reading of the running-sum
// reader, and its edge cases, timing entries and refusals.
#include "kernels/box_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "tests/kernels/instruction_sets.h"
#include "tests/kernels/ran_sets.h"
#include "tests/kernels/render_context_fixture.h"
#include "util/views/sum_table_helper.h"

namespace {

using qd::Implementation_Cpu;

template <class L>
using Traits = qd::Pixel_Traits<typename L::core_type>;
template <class L>
using Component = typename Traits<L>::component_type;
template <class L>
constexpr int components = Traits<L>::components;
// A plane has one component per pixel. Besides choosing how a component is reached, this decides
// the rounding below: planes truncate an average, four-channel integers add a half first.
template <class L>
constexpr bool is_plane = components<L> == 1;

// Returns a reference, so the same loops can read and write planes and four-channel pixels alike.
// The choice has to be made at compile time, because a plane's pixel is a bare number that cannot
// be indexed by c.
template <class L>
Component<L>& component(qd_test::Image<L>& image, std::int64_t x, std::int64_t y, int c) {
    if constexpr (is_plane<L>)
        return image(x, y);
    else
        return image(x, y)[c];
}

// Random values over the component's range; float layers also get values
// outside 0..1, which the blur passes on.
template <class L>
qd_test::Image<L> random_image(std::int64_t width, std::int64_t height, unsigned seed) {
    qd_test::Image<L> image(width, height);
    // The generator is seeded from the argument alone, so a case that fails gives the same samples
    // on the next run, and two calls with equal sizes and seeds give equal layers.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            for (int c = 0; c < components<L>; ++c) {
                // Integer samples are a remainder by max_value plus one, which keeps the top value
                // itself reachable: with a max_value of 255 the remainder runs from 0 to 255. The
                // sum is formed in unsigned, where it cannot wrap for a component of 16 bits or
                // fewer.
                if constexpr (std::is_same_v<Component<L>, float>)
                    component(image, x, y, c) = unit(random);
                else
                    component(image, x, y, c) =
                        static_cast<Component<L>>(random() % (static_cast<unsigned>(Traits<L>::max_value) + 1));
            }
    return image;
}

// Fills a layer with one colour. The parameter is a reference to an array of exactly four floats,
// so a shorter list of colours cannot be passed as a pointer; a plane reads just the first of
// them. Fractions are cut off when L holds integers, so callers give whole values for those.
template <class L>
qd_test::Image<L> flat_image(std::int64_t width, std::int64_t height, const float (&value)[4]) {
    qd_test::Image<L> image(width, height);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            for (int c = 0; c < components<L>; ++c)
                component(image, x, y, c) = static_cast<Component<L>>(value[c]);
    return image;
}

// Runs the whole blur, rows and then columns, through the public kernel. Source and destination
// may be the same image, and the radius is the unscaled one: the kernel applies the downsample and
// pixel aspect of the source view itself.
template <class L>
void blur(qd_test::Image<L>& source, qd_test::Image<L>& destination, float radius,
          std::int64_t passes, long threads = 0) {
    qd_test::Cpu_Render render;
    render.threads = threads;
    qd::Kernel_Box_Blur<L, Implementation_Cpu> kernel;
    kernel.source = source.view;
    kernel.destination = destination.view;
    kernel.radius = radius;
    kernel.passes = passes;
    kernel.run(render.context());
}

// One pass of L along the rows (Rows) or down the columns, from source into
// destination (the same layer for a pass in place).
template <bool Rows, class L>
void one_pass(const L& source, const L& destination, float radius, std::int64_t passes = 1, long threads = 0) {
    qd_test::Cpu_Render render;
    render.threads = threads;
    // Both passes take the same inputs through their member in, so choosing the type here is
    // enough and the lines below serve either direction. The radius goes to the pass as it stands,
    // in samples along its own line.
    std::conditional_t<Rows, qd::KernelBoxBlurHorizontalFull<L, Implementation_Cpu>,
                       qd::KernelBoxBlurVerticalFull<L, Implementation_Cpu>>
        pass;
    pass.in.source = source;
    pass.in.destination = destination;
    pass.in.radius = radius;
    pass.in.passes = passes;
    pass.run(render.context());
}

// ---- the plain reference: doubles, the mirrored line summed sample by sample

std::int64_t mirrored(std::int64_t k, std::int64_t n) {
    while (k < 0 || k >= n) k = k < 0 ? -k - 1 : 2 * n - 1 - k;
    // Reflection repeats the edge sample: with n = 5, k = -1 gives 0 and k = 5 gives 4. The loop
    // goes on for indices several copies away, as k = -7 becomes 6 and then 3. It needs n of at
    // least 1, since an empty line has no index to arrive at.
    return k;
}

// Adds up the full window anew for each sample, which is slow but owes nothing to running sums, so
// an error in those cannot hide in the reference as well. For a radius of 3.25 the seven samples
// within 3 count fully and the two at distance 4 count a quarter, 7.5 in total, which is the
// divisor 2 * 3.25 + 1.
std::vector<double> box_line(const std::vector<double>& a, double radius) {
    const std::int64_t n = static_cast<std::int64_t>(a.size());
    const std::int64_t whole = static_cast<std::int64_t>(std::floor(radius));
    // Zero for a whole radius, where the two outer samples are still read through the mirror but
    // add nothing.
    const double fraction = radius - static_cast<double>(whole);
    std::vector<double> out(a.size());
    for (std::int64_t x = 0; x < n; ++x) {
        double sum = 0.0;
        for (std::int64_t d = -whole; d <= whole; ++d) sum += a[mirrored(x + d, n)];
        sum += fraction * (a[mirrored(x - whole - 1, n)] + a[mirrored(x + whole + 1, n)]);
        out[x] = sum / (2.0 * radius + 1.0);
    }
    return out;
}

// What a destination component holds for an average: four-channel integers
// round half up within range, planes truncate within range, floats pass.
template <class L>
double stored(double v) {
    // Float layers keep averages below 0 and above 1 unchanged. For integers the half goes in
    // before the bounds, so 254.6 becomes 255.1 and stores 255 in a pixel, while a plane stores
    // 254; 255.4 becomes 255.9 and is held at 255 in both.
    if constexpr (std::is_same_v<Component<L>, float>) return v;
    const double top = Traits<L>::max_value;
    if (!is_plane<L>) v += 0.5;
    return std::floor(std::min(std::max(v, 0.0), top));
}

// One direction over every line of a double image of w x h x components.
template <class L>
void reference_pass(std::vector<double>& image, std::int64_t w, std::int64_t h, bool vertical,
                    double radius, std::int64_t passes) {
    // Repeated passes along one direction stay in doubles, and the component format is applied
    // once, after the last of them. Rounding between passes would make the reference drift away
    // from a blur that keeps its intermediate averages as floats.
    const int cs = components<L>;
    const std::int64_t lines = vertical ? w : h, n = vertical ? h : w;
    for (std::int64_t line = 0; line < lines; ++line)
        for (int c = 0; c < cs; ++c) {
            // Each component of a line is gathered into its own array, so box_line needs no
            // knowledge of direction or channel count, and the samples it reads are not disturbed
            // by results written back to the image.
            std::vector<double> a(n);
            auto at = [&](std::int64_t k) -> double& {
                const std::int64_t x = vertical ? line : k, y = vertical ? k : line;
                return image[(y * w + x) * cs + c];
            };
            for (std::int64_t k = 0; k < n; ++k) a[k] = at(k);
            // A pass count below 1 still blurs once, as the kernel is expected to do.
            for (std::int64_t p = 0; p < std::max<std::int64_t>(passes, 1); ++p) a = box_line(a, radius);
            for (std::int64_t k = 0; k < n; ++k) at(k) = stored<L>(a[k]);
        }
}

// Flattens by row, then column, then component. reference_pass relies on that order when it finds
// a sample at (y * w + x) * cs + c, and so does the index reported for a mismatch.
template <class L>
std::vector<double> as_doubles(qd_test::Image<L>& image) {
    std::vector<double> out;
    for (std::int64_t y = 0; y < image.view.height; ++y)
        for (std::int64_t x = 0; x < image.view.width; ++x)
            for (int c = 0; c < components<L>; ++c) out.push_back(component(image, x, y, c));
    return out;
}

// ---- the line-by-line reading: every sample from qd::box_average, one whole
// line (row, then column) at a time

template <class L>
Component<L> literal_store(float v) {
    // The same rule as stored, but in single precision, because the results are compared bit for
    // bit and a double could fall on the other side of a whole number. The bounds come before the
    // conversion to int, since converting a float that int cannot hold is undefined.
    if constexpr (std::is_same_v<Component<L>, float>) {
        return v;
    } else {
        const float top = Traits<L>::max_value;
        if (!is_plane<L>) v = v + 0.5f;
        return static_cast<Component<L>>(static_cast<int>(std::min(std::max(v, 0.0f), top)));
    }
}

// Expects both layers to have the same size. They may be the same layer: a line is summed
// completely before its first result is written, and lines do not read one another, so no sample
// is overwritten while it is still needed.
template <class L>
void literal_pass(qd_test::Image<L>& source, qd_test::Image<L>& destination, bool vertical,
                  float radius, std::int64_t passes) {
    using E = typename Traits<L>::float_core;
    const int cs = components<L>;
    const std::int64_t lines = vertical ? source.view.width : source.view.height;
    const std::int64_t n = vertical ? source.view.height : source.view.width;
    // Sums holds the running totals that the reader works from, and previous holds the averages of
    // the pass before. Both are reused from line to line, which is sound because each is filled
    // from index 0 before it is read.
    std::vector<E> sums(n), previous(n);
    auto lane = [](E& e, int c) -> float& {
        if constexpr (is_plane<L>) return e; else return e[c];
    };
    for (std::int64_t line = 0; line < lines; ++line) {
        auto x_of = [&](std::int64_t k) { return vertical ? line : k; };
        auto y_of = [&](std::int64_t k) { return vertical ? k : line; };
        // Totals are built strictly from the first sample to the last in float. Float addition is
        // not associative, so adding in another order or restarting partway could change the last
        // bits and break the exact comparison.
        for (int c = 0; c < cs; ++c) {
            float s = 0.0f;
            for (std::int64_t k = 0; k < n; ++k)
                lane(sums[k], c) = s += static_cast<float>(component(source, x_of(k), y_of(k), c));
        }
        // Counts of 1, 0 and below all give a single pass, which then is also the last one and
        // stores its averages directly.
        const std::int64_t last = passes < 2 ? 1 : passes;
        for (std::int64_t p = 1; p <= last; ++p) {
            // A later pass sums the float averages of the one before, not the stored components,
            // so an integer layer is rounded once per direction. The first pass skips this, since
            // its totals were already taken from the source.
            if (p > 1)
                for (int c = 0; c < cs; ++c) {
                    float s = 0.0f;
                    for (std::int64_t k = 0; k < n; ++k) lane(sums[k], c) = s += lane(previous[k], c);
                }
            const qd::Array_View<E> view{n, sums.data()};
            for (std::int64_t k = 0; k < n; ++k) {
                E v = qd::box_average(view, k, qd::Edge_Mode::mirror, radius);
                // The reader looks at sums alone, so overwriting previous while this pass is still
                // running does no harm; it is next read when the following pass builds its totals.
                if (p < last)
                    previous[k] = v;
                else
                    for (int c = 0; c < cs; ++c)
                        component(destination, x_of(k), y_of(k), c) = literal_store<L>(lane(v, c));
            }
        }
    }
}

// Holds no state of its own. Each test builds its layers from TypeParam, so the nine
// instantiations share nothing but the constants below.
template <class L>
class Box_Blur_Test : public ::testing::Test {};

using Layer_Types =
    ::testing::Types<qd::Layer_Argb_8u, qd::Layer_Bgra_8u, qd::Layer_Argb_16u, qd::Layer_Bgra_16u,
                     qd::Layer_Argb_32f, qd::Layer_Bgra_32f, qd::Layer<unsigned char>,
                     qd::Layer<unsigned short>, qd::Layer<float>>;
TYPED_TEST_SUITE(Box_Blur_Test, Layer_Types);

// Widths with whole column blocks and a remainder for every type; radii
// within the lines, beyond one mirrored copy and far beyond.
constexpr std::int64_t test_width = 150;
// Smaller than several of the radii on purpose. The window of radius 30 spans 61 samples, more
// than two copies of a 23-sample column, while it still fits inside a 150-sample row.
constexpr std::int64_t test_height = 23;
// The radii mix whole and fractional values, and the pass counts go from one to three. At radius
// 400 the window of 801 samples runs over more than five copies of a row and more than thirty of a
// column, so the mirror has to repeat.
const struct {
    float radius;
    std::int64_t passes;
} blur_cases[] = {{0.0f, 1}, {0.7f, 1}, {3.25f, 2}, {11.5f, 3}, {30.0f, 1}, {64.6f, 2}, {400.0f, 1}};

TYPED_TEST(Box_Blur_Test, MatchesThePlainReferenceForWholeAndFractionalRadiiAndPasses) {
    using L = TypeParam;
    for (const auto& c : blur_cases) {
        auto source = random_image<L>(test_width, test_height, 11);
        qd_test::Image<L> destination(test_width, test_height);
        blur(source, destination, c.radius, c.passes);

        std::vector<double> expected = as_doubles(source);
        // Rows come before columns, and the averages are stored in between. For integer layers the
        // order matters, because the columns read values that the rows have already rounded.
        reference_pass<L>(expected, test_width, test_height, false, c.radius, c.passes);
        reference_pass<L>(expected, test_width, test_height, true, c.radius, c.passes);
        const std::vector<double> got = as_doubles(destination);
        // The blur works in floats and the reference in doubles, so an average close to a rounding
        // boundary may land on either side of it. That costs an integer format one unit; a float
        // component is not rounded and has to agree closely.
        const double tolerance = std::is_same_v<Component<L>, float> ? 1e-4 : 1.0;
        std::int64_t mismatches = 0;
        // The counter goes up just for values out of tolerance, because the left side of the
        // condition is tested first. Five are printed and the rest are still counted, so a blur
        // that is wrong throughout does not flood the log.
        for (std::size_t i = 0; i < got.size(); ++i)
            if (std::abs(got[i] - expected[i]) > tolerance && mismatches++ < 5)
                ADD_FAILURE() << "radius " << c.radius << " passes " << c.passes << " value " << i
                              << ": " << got[i] << " expected " << expected[i];
        EXPECT_EQ(mismatches, 0);
    }
}

TYPED_TEST(Box_Blur_Test, GivesBitForBitTheLineByLineReadingOfTheRunningSums) {
    using L = TypeParam;
    for (const auto& c : blur_cases) {
        auto source = random_image<L>(test_width, test_height, 5);
        qd_test::Image<L> destination(test_width, test_height);
        blur(source, destination, c.radius, c.passes);

        qd_test::Image<L> expected(test_width, test_height);
        // The rows go from source to expected, and the columns then run in place over that result.
        // This gives the intermediate layer the component format, just as in the two-step
        // reference above, but with no tolerance to absorb a difference.
        literal_pass(source, expected, false, c.radius, c.passes);
        literal_pass(expected, expected, true, c.radius, c.passes);
        EXPECT_EQ(destination.pixel_bytes(), expected.pixel_bytes())
            << "radius " << c.radius << " passes " << c.passes;
    }
}

TYPED_TEST(Box_Blur_Test, GivesBitForBitTheLineByLineReadingOnLongLines) {
    // Long lines cross many binary orders of magnitude of the window ends,
    // and tall layers keep only the latest running sums of a column block.
    using L = TypeParam;
    // Float holds whole numbers exactly up to 2^24, or 16,777,216. A byte row of 3000 samples sums
    // to at most 765,000 and stays exact in its first pass, whereas 16-bit samples near 30,000
    // pass that limit after about 560 of them. From there the totals round, and the blur has to
    // round them in the same way.
    const struct {
        std::int64_t width, height;
        float radius;
        std::int64_t passes;
    } cases[] = {{3000, 4, 0.3f, 2}, {3000, 4, 3.65f, 2}, {3000, 4, 17.1f, 1},
                 {70, 1500, 0.3f, 1}, {70, 1500, 3.65f, 2}, {70, 1500, 17.1f, 3},
                 {70, 1500, 300.0f, 1}, {70, 1500, 700.0f, 2}};
    for (const auto& c : cases) {
        auto source = random_image<L>(c.width, c.height, 21);
        qd_test::Image<L> destination(c.width, c.height);
        blur(source, destination, c.radius, c.passes);
        qd_test::Image<L> expected(c.width, c.height);
        literal_pass(source, expected, false, c.radius, c.passes);
        literal_pass(expected, expected, true, c.radius, c.passes);
        EXPECT_EQ(destination.pixel_bytes(), expected.pixel_bytes())
            << c.width << "x" << c.height << " radius " << c.radius << " passes " << c.passes;
    }
}

using qd::simd::Set;

class Box_Blur_On_Each_Set : public ::testing::TestWithParam<Set> {};
INSTANTIATE_TEST_SUITE_P(Sets, Box_Blur_On_Each_Set, ::testing::ValuesIn(qd_test::every_set), qd_test::Set_Name());

// How a pass of L goes for lines of n samples: streamed in wide or narrow
// groups, or one plain line at a time.
enum class Path { wide, narrow, plain };

// Asks the planner itself which route it would take, so the coverage check follows its rules
// without copying them. The length n is the layer's width for rows and its height for columns.
template <class L>
Path path_of(std::int64_t n, float radius, std::int64_t passes, bool rows) {
    // The runs are collected completely before windows is built, because windows keeps a bare
    // pointer into this vector. Adding a run afterwards could move the storage, and the vector has
    // to outlive the call to plan_for.
    std::vector<qd::box_blur::Window_Run> runs;
    qd::box_blur::for_each_window_run(n, radius, [&](const qd::box_blur::Window_Run& r) { runs.push_back(r); });
    const qd::box_blur::Windows windows{runs.data(), static_cast<std::int64_t>(runs.size())};
    const qd::box_blur::Plan plan = qd::box_blur::plan_for<L>(n, radius, passes, windows, rows);
    using F = qd::box_blur::Format<L>;
    // A plan without lanes means the plain path and is tested first. Otherwise the lane count is
    // compared with the wide count for this direction, since rows and columns have their own, and
    // a different count is taken as narrow.
    if (plan.lanes == 0) return Path::plain;
    return plan.lanes == (rows ? F::row_wide : F::column_wide) ? Path::wide : Path::narrow;
}

// Wide and narrow groups of rows and of columns with a part group at the
// end, one to three streamed passes, windows beyond the smallest ring,
// passes that go line by line, lines whose last piece ends in single
// pixels, on the set the dispatch allows now.
template <class L>
void expect_every_path_bit_for_bit(const char* type) {
    const struct {
        std::int64_t width, height;
        float radius;
        std::int64_t passes;
    } cases[] = {{200, 260, 0.0f, 1},  {200, 260, 0.0f, 3},  {200, 260, 3.25f, 1}, {200, 260, 3.25f, 2},
                 {200, 260, 3.25f, 3}, {200, 260, 40.0f, 1}, {200, 260, 40.0f, 2}, {200, 260, 2.5f, 9},
                 {100, 1100, 3.25f, 1}, {100, 1100, 0.6f, 2}, {200, 260, 3.0f, 2}, {100, 1100, 3.0f, 2},
                 {202, 262, 3.25f, 2}, {100, 1100, 45.0f, 1},
                 // One pass over lines whose groups keep the ring of upper
                 // ends: a radius of whole and half, ends of equal weight
                 // read from that ring across its turns, and byte lines
                 // at, and just past, the longest whose conversion needs no
                 // bounds.
                 {100, 1100, 2.5f, 1}, {100, 1100, 7.0f, 1}, {4096, 6, 0.3f, 1}, {4097, 6, 1.5f, 1},
                 {6, 4097, 0.7f, 1}, {6, 4096, 12.5f, 1}};
    // Indexed by direction, rows then columns, and by the value of Path. Matching bytes alone
    // would not show that a path had dropped out of the cases, for instance after a change to the
    // planner's thresholds, so the table is checked once the loop is done.
    bool seen[2][3] = {};
    for (const auto& c : cases) {
        seen[0][static_cast<int>(path_of<L>(c.width, c.radius, c.passes, true))] = true;
        seen[1][static_cast<int>(path_of<L>(c.height, c.radius, c.passes, false))] = true;
        auto source = random_image<L>(c.width, c.height, 31);
        qd_test::Image<L> expected(c.width, c.height);
        literal_pass(source, expected, false, c.radius, c.passes);
        literal_pass(expected, expected, true, c.radius, c.passes);
        qd_test::Image<L> destination(c.width, c.height);
        // With three workers the lines are shared out, so the ends of the groups and the seams
        // between shares are covered along with the paths themselves.
        blur(source, destination, c.radius, c.passes, 3);
        EXPECT_EQ(destination.pixel_bytes(), expected.pixel_bytes())
            << type << " " << c.width << "x" << c.height << " radius " << c.radius << " passes " << c.passes;
        // The blur's columns go in place; a column pass may also go into
        // another layer.
        qd_test::Image<L> columns_expected(c.width, c.height), columns(c.width, c.height);
        // Reads the untouched source and not the result of the rows, so this check stands by
        // itself and a failure here points to the column pass alone.
        literal_pass(source, columns_expected, true, c.radius, c.passes);
        one_pass<false>(source.view, columns.view, c.radius, c.passes, 3);
        EXPECT_EQ(columns.pixel_bytes(), columns_expected.pixel_bytes())
            << type << " columns into another layer " << c.width << "x" << c.height << " radius " << c.radius
            << " passes " << c.passes;
    }
    for (int direction = 0; direction < 2; ++direction)
        for (int path = 0; path < 3; ++path)
            EXPECT_TRUE(seen[direction][path])
                << type << " " << (direction == 0 ? "rows" : "columns") << " path " << path;
}

TEST_P(Box_Blur_On_Each_Set, GivesBitForBitTheLineByLineReadingOnEveryPath) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    // Lives until the end of the test, so the blurs below and the path planning they are compared
    // with both run while the dispatch is limited to this set.
    const qd_test::Set_Scope scope(set);
    qd::simd::take_ran_record();
    // A function template cannot be passed as an argument by its bare name. The lambda with its
    // own template parameter carries it, so the two helpers below can call it once for each layer
    // type they go through.
    const auto check = []<class L>(const char* type) { expect_every_path_bit_for_bit<L>(type); };
    qd_test::for_each_host_layer(check);
    qd_test::for_each_plane(check);
    qd_test::expect_ran_no_wider_than(set, "the blur");
}

// A sweep of bytes writes the averages of a line of at most
// small_byte_line samples without bounding them first (bounds the widest
// set's conversions need, where the narrower sets' saturate): every average
// inside such a line must come out within the range, whatever its samples
// and radius, read as the reader reads it.
TEST(BoxBlur, AveragesInsideTheLongestUnboundedByteLineStayWithinTheRange) {
    const std::int64_t n = qd::box_blur::small_byte_line;
    std::mt19937 random(17);
    // The six lines are full white, black, the sharpest alternation, white with a rare black
    // sample, noise, and white that turns into a ramp. Flat stretches at 0 and 255 matter most,
    // because there the true average sits exactly on the bound and a rounding error of either sign
    // leaves the range.
    std::vector<std::vector<float>> lines(6, std::vector<float>(static_cast<std::size_t>(n)));
    for (std::int64_t k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        lines[0][i] = 255.0f;
        lines[1][i] = 0.0f;
        lines[2][i] = k % 2 == 0 ? 255.0f : 0.0f;
        lines[3][i] = k % 97 == 0 ? 0.0f : 255.0f;
        lines[4][i] = static_cast<float>(random() % 256);
        lines[5][i] = k < n / 2 ? 255.0f : static_cast<float>(k % 256);
    }
    const float radii[] = {1e-3f, 0.01f, 0.1f, 0.3f, 0.49f, 0.5f, 0.51f, 0.99f, 1.7f, 5.5f, 63.3f, 1000.01f, 2047.4f};
    for (std::size_t which = 0; which < lines.size(); ++which) {
        std::vector<float> sums(lines[which].size());
        float s = 0.0f;
        // Totals of bytes are whole numbers, and a line of 4096 samples at 255 reaches 1,044,480,
        // well within what a float holds exactly. Errors in the averages then come from weighting
        // the fractional ends and from the division, which is why the radii include values close
        // to 0, 0.5 and 1.
        for (std::size_t k = 0; k < sums.size(); ++k) sums[k] = s += lines[which][k];
        for (const float radius : radii) {
            const qd::sum_table::Divisor divisor(radius);
            // Starting from 0 lets one pair collect the extremes of both kinds of average over the
            // whole line. The assertions then run once per line and radius instead of once per
            // sample.
            float worst_low = 0.0f, worst_high = 0.0f;
            for (std::int64_t x = 0; x < n; ++x) {
                const qd::sum_table::Window w = qd::sum_table::window_at(x, radius);
                // Positions whose window meets an end of the line are left out, as the claim under
                // test covers the averages inside it.
                if (!(w.j >= 1 && w.i + 2 <= n)) continue;
                // Pixels multiply by the divisor's reciprocal, planes divide.
                float pixel[1], plane[1];
                qd::sum_table::average<1, true>(qd::sum_table::Sum_Line<1>{sums.data()}, n, x, radius, divisor, pixel);
                qd::sum_table::average<1, false>(qd::sum_table::Sum_Line<1>{sums.data()}, n, x, radius, divisor, plane);
                worst_low = std::min({worst_low, pixel[0], plane[0]});
                worst_high = std::max({worst_high, pixel[0], plane[0]});
            }
            // Four-channel bytes add a half and truncate, planes truncate.
            EXPECT_GT(worst_low, -0.5f) << "line " << which << " radius " << radius;
            // An average of 255.49 plus the half is 255.99 and truncates to 255, but from 255.5 on
            // a pixel would reach 256, which a byte cannot hold. At the low end -0.49 plus the
            // half gives 0.01, and -0.49 alone truncates towards zero, so both store 0.
            EXPECT_LT(worst_high, 255.5f) << "line " << which << " radius " << radius;
        }
    }
}

// Runs a pass's execute without its lines and gives the largest block it
// takes from the context; each worker's share must stay within four times
// its two plain lines (line 2t of running sums, line 2t + 1 of averages).
template <class Pass, class L>
std::int64_t scratch_of(std::int64_t width, std::int64_t height, float radius, std::int64_t passes,
                        long threads) {
    qd_test::Cpu_Render render;
    render.threads = threads;
    qd::Render_Context rc = render.context();
    // Shared ownership, because the lambda is stored in a std::function and may be copied. The
    // copies write to the same counter that is read after the run.
    auto largest = std::make_shared<std::int64_t>(0);
    // Kept before the member is replaced. The new function calls this copy; calling through rc
    // instead would lead back into itself.
    auto allocate_2d = rc.allocate_2d;
    rc.allocate_2d = [=](long w, long h) {
        *largest = std::max<std::int64_t>(*largest, static_cast<std::int64_t>(w) * h);
        return allocate_2d(w, h);
    };
    // Replaced by a function that does nothing, so the pass makes its plan and its allocations but
    // works on no line. This is what allows a layer with dimensions and no pixels, and frames of
    // full size at no cost.
    rc.iterate = [](long, std::function<void(const qd::Iteration&)>) {};
    Pass pass;
    L layer;
    layer.width = width;
    layer.height = height;
    pass.in.source = pass.in.destination = layer;
    pass.in.radius = radius;
    pass.in.passes = passes;
    pass.run(rc);
    // The size of the largest single request, as width times height, and not the total of the
    // requests.
    return *largest;
}

TYPED_TEST(Box_Blur_Test, KeepsEachPassScratchWithinFourTimesTwoPlainLinesPerWorker) {
    using L = TypeParam;
    using Rows = qd::KernelBoxBlurHorizontalFull<L, Implementation_Cpu>;
    using Columns = qd::KernelBoxBlurVerticalFull<L, Implementation_Cpu>;
    // A line of running sums or averages holds floats whatever the layer's own type is, so a
    // four-channel pixel takes 16 bytes and a plane's takes 4, even for bytes.
    const std::int64_t float_pixel = components<L> * static_cast<std::int64_t>(sizeof(float));
    for (auto frame : {std::pair<std::int64_t, std::int64_t>{3840, 2160}, {1024, 16384}, {40, 30}})
        for (long threads : {8L, 32L})
            for (float radius : {5.5f, 50.0f})
                for (std::int64_t passes : {1, 2, 3}) {
                    const auto [w, h] = frame;
                    const std::int64_t rows = scratch_of<Rows, L>(w, h, radius, passes, threads);
                    const std::int64_t columns = scratch_of<Columns, L>(w, h, radius, passes, threads);
                    // There can be no more busy workers than lines: 30 rows on 32 threads count as
                    // 30 workers and 60 plain lines. For 3840 x 2160 on 8 threads there are 16
                    // lines, and a four-channel layer may take 4 * 16 * 3840 * 16 = 3,932,160
                    // bytes.
                    const std::int64_t row_lines = 2 * std::min<std::int64_t>(h, threads);
                    const std::int64_t column_lines = 2 * std::min<std::int64_t>(w, threads);
                    EXPECT_LE(rows, 4 * row_lines * w * float_pixel)
                        << w << "x" << h << " threads " << threads << " radius " << radius;
                    EXPECT_LE(columns, 4 * column_lines * h * float_pixel)
                        << w << "x" << h << " threads " << threads << " radius " << radius;
                }
}

TYPED_TEST(Box_Blur_Test, BlursInPlaceAsIntoASeparateLayer) {
    using L = TypeParam;
    auto source = random_image<L>(70, 31, 3);
    qd_test::Image<L> separate(70, 31);
    // Has to come before the blur in place, which overwrites the source that both results start
    // from.
    blur(source, separate, 2.5f, 2);
    blur(source, source, 2.5f, 2);
    EXPECT_EQ(source.pixel_bytes(), separate.pixel_bytes());
}

// A layer whose first pixel lies anywhere in a cache line, and one narrower
// than the block that brings the blocks onto lines: every column is blurred
// once and whole, in place, and the columns around the layer are left alone.
TYPED_TEST(Box_Blur_Test, BlursEveryColumnOnceWhereverTheLayerStartsInACacheLine) {
    using L = TypeParam;
    // One more start than there are pixels in 64 bytes. Four-byte pixels give 17 starts, from
    // offset 0 to offset 64, so the last one lies in the same position within a cache line as the
    // first.
    const std::int64_t height = 70, room = 64 / L::pixel_size + 1;
    for (const std::int64_t width : {std::int64_t{3}, std::int64_t{45}}) {
        const auto around = random_image<L>(width + room, height, 14);
        for (std::int64_t x = 0; x < room; ++x) {
            // A fresh copy for each start, so one blur does not feed the next and around can serve
            // as the record of what the margins held.
            auto image = around;
            L layer = image.view;
            // The layer is a window into the larger image. It keeps the row step of the full view
            // and changes just its first pixel and its width, so its rows are not contiguous and
            // writing past its right edge would land in the margin.
            layer.data = &image(x, 0);
            layer.width = width;
            qd_test::Image<L> part(width, height), expected(width, height);
            // Takes the rows out of the window into a compact image that can be compared as a
            // whole. It is called twice, before the blur to give the reference its input and after
            // it to fetch the result, and expected has to be computed between the first call and
            // the blur.
            const auto copy_layer = [&] {
                for (std::int64_t y = 0; y < height; ++y)
                    std::memcpy(part.view.row(y), layer.row(y), static_cast<std::size_t>(width * L::pixel_size));
            };
            copy_layer();
            literal_pass(part, expected, true, 2.5f, 1);
            one_pass<false>(layer, layer, 2.5f, 1, 3);
            copy_layer();
            EXPECT_EQ(part.pixel_bytes(), expected.pixel_bytes()) << "width " << width << " from column " << x;
            for (std::int64_t y = 0; y < height; ++y) {
                const auto* row = reinterpret_cast<const unsigned char*>(image.view.row(y));
                const auto* was = reinterpret_cast<const unsigned char*>(around.view.row(y));
                // Byte offsets into a full row: x columns lie before the layer and room - x after
                // it. Since x stays below room there is at least one column on the right to catch
                // an overrun; at x = 0 the left comparison covers no bytes and passes.
                const std::size_t before = static_cast<std::size_t>(x * L::pixel_size);
                const std::size_t after = static_cast<std::size_t>((x + width) * L::pixel_size);
                const std::size_t end = static_cast<std::size_t>((width + room) * L::pixel_size);
                EXPECT_EQ(std::memcmp(row, was, before), 0) << "width " << width << " from column " << x;
                EXPECT_EQ(std::memcmp(row + after, was + after, end - after), 0)
                    << "width " << width << " from column " << x;
            }
        }
    }
}

TYPED_TEST(Box_Blur_Test, RunsTheSameOnOneWorkerAsOnMany) {
    using L = TypeParam;
    auto source = random_image<L>(test_width, test_height, 8);
    // How the lines are divided among workers must not show in the result. A group of lines cut
    // short at the end of a share has to give the same bits as one in the middle.
    qd_test::Image<L> one(test_width, test_height), many(test_width, test_height);
    blur(source, one, 4.5f, 2, 1);
    blur(source, many, 4.5f, 2, 8);
    EXPECT_EQ(one.pixel_bytes(), many.pixel_bytes());
}

TYPED_TEST(Box_Blur_Test, TakesPassesBelowTwoAsOnePass) {
    using L = TypeParam;
    auto source = random_image<L>(40, 12, 4);
    std::vector<std::vector<unsigned char>> results;
    // The two passes at the end are a counter-check. Their result has to differ from the others,
    // otherwise the equalities would also hold for a kernel that ignored the count.
    for (std::int64_t passes : {1, 0, -3, 2}) {
        qd_test::Image<L> destination(40, 12);
        blur(source, destination, 1.5f, passes);
        results.push_back(destination.pixel_bytes());
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
    EXPECT_NE(results[3], results[0]);
}

TYPED_TEST(Box_Blur_Test, KeepsAFlatLayerFlatWhateverTheRadiusAndTheLineLength) {
    using L = TypeParam;
    // Whole numbers up to 255 fit both integer formats, and the components differ so that a mix-up
    // of channels shows. The 255 sits at the top of the byte range, where an average slightly too
    // high must not wrap.
    const float value[4] = {10, 100, 200, 255};
    const float unit[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const bool floats = std::is_same_v<Component<L>, float>;
    struct Shape {
        std::int64_t width, height;
        float radius;
    };
    // The shapes cover long rows, where errors add up, and lines shorter than their window. A
    // single pixel is its own mirror on both sides, and radius 7 on five samples spans 15, exactly
    // three copies of the line.
    for (const Shape& s : {Shape{4000, 3, 0.3f}, Shape{4000, 3, 3.7f}, Shape{1, 1, 0.5f},
                           Shape{5, 1, 7.0f}, Shape{3, 5, 1000.25f}}) {
        auto source = flat_image<L>(s.width, s.height, floats ? unit : value);
        qd_test::Image<L> destination(s.width, s.height);
        blur(source, destination, s.radius, 2);
        std::int64_t off = 0;
        for (std::int64_t y = 0; y < s.height; ++y)
            for (std::int64_t x = 0; x < s.width; ++x)
                for (int c = 0; c < components<L>; ++c) {
                    const double expected = floats ? unit[c] : value[c];
                    const double got = component(destination, x, y, c);
                    // Float running sums lose precision along a line; planes
                    // truncate, so that rounding may cost them one unit.
                    const double rounding = 1e-5 + 2.5e-7 * static_cast<double>(s.width);
                    // Adding a half absorbs a small error, so four-channel integers have to match
                    // exactly. A plane may store one less, as 200 computed as 199.9999 truncates
                    // to 199, but not one more. Floats get a margin that grows with the width:
                    // about 0.001 at 4000 samples and 0.00001 at one.
                    const double below = floats ? rounding : is_plane<L> ? 1.0 : 0.0;
                    const double above = floats ? rounding : 0.0;
                    if ((got < expected - below || got > expected + above) && off++ < 3)
                        ADD_FAILURE() << s.width << "x" << s.height << " radius " << s.radius << " at "
                                      << x << "," << y << "," << c << ": " << got;
                }
    }
}

// A slider can hand any finite radius; one far wider than the frame makes
// every sample the mean of its mirrored line, and the window arithmetic must
// stay inside integers for that as for small radii.
TYPED_TEST(Box_Blur_Test, BlursAHugeFiniteRadiusToTheMeanOfTheFrame) {
    using L = TypeParam;
    const bool floats = std::is_same_v<Component<L>, float>;
    const std::int64_t width = 7, height = 5;
    auto source = random_image<L>(width, height, 21);
    // Summed in doubles over the whole frame. Averaging the rows and then the columns gives the
    // same mean, because the rows have equal length.
    double mean[4] = {};
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            for (int c = 0; c < components<L>; ++c)
                mean[c] += component(source, x, y, c) / static_cast<double>(width * height);
    // At 4.0e7 the window is already wider than the whole numbers a float holds exactly, so adding
    // 1 to twice the radius is lost in rounding. 1.0e18 is far beyond 32-bit integers, while twice
    // its value still fits in 64 bits.
    for (const float radius : {4.0e7f, 1.0e18f}) {
        qd_test::Image<L> destination(width, height);
        auto copy = source;
        blur(copy, destination, radius, 1);
        std::int64_t off = 0;
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = 0; x < width; ++x)
                for (int c = 0; c < components<L>; ++c) {
                    // Integer formats round (planes truncate) after each pass.
                    const double got = component(destination, x, y, c);
                    // Truncation loses less than one unit in each of the two directions, hence the
                    // allowance of two for integer layers. A window that ends partway through a
                    // copy of the line shifts the mean by a share too small to matter at these
                    // radii.
                    if (std::fabs(got - mean[c]) > (floats ? 1e-3 : 2.0) && off++ < 3)
                        ADD_FAILURE() << "radius " << radius << " at " << x << "," << y << "," << c << ": "
                                      << got << " against the mean " << mean[c];
                }
    }
}

TYPED_TEST(Box_Blur_Test, RefusesLayersOfDifferentSizeBeforeWritingAnything) {
    using L = TypeParam;
    auto source = random_image<L>(10, 10, 1);
    // One row short, one column short and one column over. Both dimensions have to be compared,
    // and a larger destination is refused like a smaller one although it would have room.
    for (auto size : {std::pair<std::int64_t, std::int64_t>{10, 9}, {9, 10}, {11, 10}}) {
        auto destination = flat_image<L>(size.first, size.second, {1, 1, 1, 1});
        // The snapshot makes the order of events testable: if the size check came after the rows
        // had been written, the exception would still arrive but the bytes would differ.
        const auto before = destination.pixel_bytes();
        EXPECT_THROW(blur(source, destination, 2.0f, 1), qd::Exception_Assert);
        EXPECT_EQ(destination.pixel_bytes(), before);
    }
}

TYPED_TEST(Box_Blur_Test, RefusesARadiusThatIsNotFiniteOrNegativeBeforeWritingAnything) {
    using L = TypeParam;
    auto source = random_image<L>(10, 10, 1);
    // NaN fails every ordered comparison, so a check written just as radius < 0 would let it
    // through. Infinity and a negative number cover the other two ways to be out of range.
    for (float radius : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f}) {
        auto destination = flat_image<L>(10, 10, {1, 1, 1, 1});
        const auto before = destination.pixel_bytes();
        EXPECT_THROW(blur(source, destination, radius, 1), qd::Exception_Assert) << radius;
        EXPECT_EQ(destination.pixel_bytes(), before);
    }
    // A pixel aspect of 0 makes the horizontal radius infinite.
    source.view.pixel_aspect = 0.0f;
    auto destination = flat_image<L>(10, 10, {1, 1, 1, 1});
    const auto before = destination.pixel_bytes();
    // The radius passed in is a valid 2, so the refusal has to look at the scaled radius, after
    // the division by the aspect, and still come before the destination is touched.
    EXPECT_THROW(blur(source, destination, 2.0f, 1), qd::Exception_Assert);
    EXPECT_EQ(destination.pixel_bytes(), before);
}

// Integer samples read a whole radius's windows from one sum per end; a
// float line with an infinite sample must still get the full reading, in
// which inf - inf turns the window ends past it into NaN.
template <class L>
void expect_infinities_read_in_full() {
    const struct {
        std::int64_t width, height;
    } sizes[] = {{200, 260}, {100, 1100}};
    // Both the wide and the tall layer are needed, as the length and number of the lines decide
    // which path the rows and the columns take. Radius 0 and radius 3 are both whole, the case in
    // which a shortcut with one sum per end is possible.
    for (const auto& size : sizes)
        for (float radius : {0.0f, 3.0f}) {
            auto source = random_image<L>(size.width, size.height, 41);
            // Apart, so that the NaNs they make leave finite windows around.
            const float infinity = std::numeric_limits<float>::infinity();
            // Samples 1, inf, 2 have the running sums 1, inf, inf. A window over the 2 alone
            // subtracts inf from inf and gives NaN, although the sample is finite. The effect
            // therefore reaches to the end of the line and not just as far as the radius.
            component(source, size.width / 2, size.height / 2, 0) = infinity;
            component(source, size.width / 4, size.height / 4, 0) = -infinity;
            qd_test::Image<L> expected(size.width, size.height);
            literal_pass(source, expected, false, radius, 2);
            literal_pass(expected, expected, true, radius, 2);
            qd_test::Image<L> destination(size.width, size.height);
            blur(source, destination, radius, 2, 3);
            // Compared as bytes, because a NaN is not equal to itself and a comparison of floats
            // would reject even identical layers.
            EXPECT_EQ(destination.pixel_bytes(), expected.pixel_bytes())
                << size.width << "x" << size.height << " radius " << radius;
        }
}

TEST_P(Box_Blur_On_Each_Set, ReadsWholeRadiiPastAnInfiniteFloatSampleInFull) {
    const Set set = GetParam();
    QD_SKIP_WITHOUT(set);
    const qd_test::Set_Scope scope(set);
    qd::simd::take_ran_record();
    // Float layers are the ones that can hold an infinity. One four-channel layer and one plane
    // cover both ways of averaging, by the reciprocal and by division.
    expect_infinities_read_in_full<qd::Layer_Argb_32f>();
    expect_infinities_read_in_full<qd::Layer<float>>();
    qd_test::expect_ran_no_wider_than(set, "the blur");
}

TEST(BoxBlur, RadiusZeroReproducesEightBitLayersAndPlanesExactly) {
    auto layer = random_image<qd::Layer_Argb_8u>(33, 17, 2);
    qd_test::Image<qd::Layer_Argb_8u> layer_out(33, 17);
    // A radius of 0 leaves a window of one sample and a divisor of 1. The totals of such short
    // byte lines are exact, at most 90 * 255 = 22,950, so the difference of two neighbours gives
    // the sample back without error, three times over in both directions.
    blur(layer, layer_out, 0.0f, 3);
    EXPECT_EQ(layer_out.pixel_bytes(), layer.pixel_bytes());

    auto plane = random_image<qd::Layer<unsigned char>>(90, 17, 2);
    qd_test::Image<qd::Layer<unsigned char>> plane_out(90, 17);
    blur(plane, plane_out, 0.0f, 3);
    EXPECT_EQ(plane_out.pixel_bytes(), plane.pixel_bytes());
}

TEST(BoxBlur, WritesAveragesIntoComponentsByTheirConversion) {
    // The limits show where the half and the bounds take effect: 0.5 rounds up to 1 in a pixel but
    // stays 0 in a plane, and 300 is held at 255 in a byte yet fits a 16-bit component. The 16-bit
    // top is 32768, so 32767.6 reaches it in a pixel and 40000 is cut down to it. NaN has to give
    // 0.
    const struct {
        float v;
        int argb_8, plane_8, argb_16, plane_16;
    } cases[] = {
        {254.6f, 255, 254, 255, 254}, {255.4f, 255, 255, 255, 255}, {0.49f, 0, 0, 0, 0},
        {0.5f, 1, 0, 1, 0},           {-3.0f, 0, 0, 0, 0},          {300.0f, 255, 255, 300, 300},
        {32767.6f, 255, 255, 32768, 32767}, {40000.0f, 255, 255, 32768, 32768},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0},
    };
    using qd::box_blur::to_component;
    for (const auto& c : cases) {
        EXPECT_EQ((to_component<unsigned char, false>(c.v)), c.argb_8) << c.v;
        EXPECT_EQ((to_component<unsigned char, true>(c.v)), c.plane_8) << c.v;
        EXPECT_EQ((to_component<unsigned short, false>(c.v)), c.argb_16) << c.v;
        EXPECT_EQ((to_component<unsigned short, true>(c.v)), c.plane_16) << c.v;
    }
    // Float components take the average unbounded in both forms, so values below 0 and above 1 get
    // through.
    EXPECT_EQ((to_component<float, false>(-7.5f)), -7.5f);
    EXPECT_EQ((to_component<float, true>(1.75f)), 1.75f);
}

TEST(BoxBlur, AveragesNearTheTopAsTheirFormatRounds) {
    // Five samples 255, 255, 255, 255, 253 average to 254.6 at the middle.
    const float row[9] = {255, 255, 255, 255, 255, 255, 253, 255, 255};
    qd_test::Image<qd::Layer_Bgra_8u> layer(9, 1), layer_out(9, 1);
    qd_test::Image<qd::Layer<unsigned char>> plane(9, 1), plane_out(9, 1);
    for (int x = 0; x < 9; ++x) {
        const auto v = static_cast<unsigned char>(row[x]);
        layer(x, 0) = {{v, v, v, v}};
        plane(x, 0) = v;
    }
    qd_test::Cpu_Render render;
    // The row pass runs alone, so the value read below has gone through one conversion. The full
    // blur would convert a second time after the columns.
    qd::KernelBoxBlurHorizontalFull<qd::Layer_Bgra_8u, Implementation_Cpu> rows;
    rows.in.source = layer.view;
    rows.in.destination = layer_out.view;
    rows.in.radius = 2.0f;
    rows.run(render.context());
    qd::KernelBoxBlurHorizontalFull<qd::Layer<unsigned char>, Implementation_Cpu> plane_rows;
    plane_rows.in.source = plane.view;
    plane_rows.in.destination = plane_out.view;
    plane_rows.in.radius = 2.0f;
    plane_rows.run(render.context());
    // The window of radius 2 around column 4 covers columns 2 to 6, and 1273 / 5 is 254.6. The
    // pixel adds a half and stores 255, the plane cuts it to 254.
    EXPECT_EQ(layer_out(4, 0)[0], 255);
    EXPECT_EQ(plane_out(4, 0), 254);
}

TEST(BoxBlur, ScalesItsRadiusByDownsampleAndPixelAspect) {
    using L = qd::Layer_Argb_16u;
    auto source = random_image<L>(60, 40, 9);
    // The radius of 4 is multiplied by the downsample of its direction, and the horizontal one is
    // also divided by the pixel aspect. In the third case that is 4 * 0.25 / 0.5 = 2 across and 4
    // * 1 = 4 down.
    const struct {
        float downsample_x, downsample_y, aspect, horizontal, vertical;
    } cases[] = {{0.5f, 0.5f, 1.0f, 2.0f, 2.0f}, {1.0f, 1.0f, 2.0f, 2.0f, 4.0f}, {0.25f, 1.0f, 0.5f, 2.0f, 4.0f}};
    for (const auto& c : cases) {
        source.view.downsample_x = c.downsample_x;
        source.view.downsample_y = c.downsample_y;
        source.view.pixel_aspect = c.aspect;
        qd_test::Image<L> blurred(60, 40);
        blur(source, blurred, 4.0f, 2);

        qd_test::Image<L> expected(60, 40);
        // The passes get radii that are already scaled, while the source view still carries its
        // downsample and aspect. The results agree only if the scaling happens once, in the
        // kernel, and the passes leave those fields alone.
        one_pass<true>(source.view, expected.view, c.horizontal, 2);
        one_pass<false>(expected.view, expected.view, c.vertical, 2);
        EXPECT_EQ(blurred.pixel_bytes(), expected.pixel_bytes()) << c.downsample_x << " " << c.aspect;
    }
}

TEST(BoxBlur, VerticalPassInPlaceGivesTheSameAsIntoASeparateLayer) {
    using L = qd::Layer_Bgra_32f;
    auto source = random_image<L>(37, 29, 6);
    // Copied before either pass runs, so both start from identical pixels.
    auto in_place = source;
    qd_test::Image<L> separate(37, 29);
    one_pass<false>(source.view, separate.view, 3.5f);
    one_pass<false>(in_place.view, in_place.view, 3.5f);
    EXPECT_EQ(in_place.pixel_bytes(), separate.pixel_bytes());
}

TEST(BoxBlur, NestsItsPassesTimingEntriesWithTheirWorkloads) {
    qd_test::Cpu_Render render;
    qd_test::Image<qd::Layer_Argb_8u> layer(30, 20);
    qd_test::Image<qd::Layer<float>> plane(30, 20);
    qd::Kernel_Box_Blur<qd::Layer_Argb_8u, Implementation_Cpu> kernel;
    kernel.source = kernel.destination = layer.view;
    kernel.radius = 1.0f;
    kernel.run(render.context());
    qd::Kernel_Box_Blur<qd::Layer<float>, Implementation_Cpu> plane_kernel;
    plane_kernel.source = plane_kernel.destination = plane.view;
    plane_kernel.run(render.context());

    const auto root = render.table.root();
    // A fatal assertion, because the loop below indexes the children and must not run past a
    // shorter list. The same holds for the count of children inside each blur.
    ASSERT_EQ(root->children.size(), 2u);
    // Every pixel counts twice, once read and once written. The horizontal workload multiplies
    // this by the pixel size, which is 4 bytes for both layers here, and the vertical one by twice
    // the pixel size: 4800 and 9600.
    const std::int64_t pixels = 2 * 30 * 20;
    const struct {
        std::int64_t horizontal, vertical;
    } expected[] = {{pixels * 4, pixels * 8}, {pixels * 4, pixels * 8}};
    for (int k = 0; k < 2; ++k) {
        const auto& blur_entry = root->children[k];
        EXPECT_EQ(blur_entry->name, "Box Blur (Cpu)");
        EXPECT_EQ(blur_entry->workload, 0);
        ASSERT_EQ(blur_entry->children.size(), 2u);
        EXPECT_EQ(blur_entry->children[0]->name, "horizontal box blur full (Cpu)");
        EXPECT_EQ(blur_entry->children[0]->workload, expected[k].horizontal);
        EXPECT_EQ(blur_entry->children[1]->name, "vertical box blur full (Cpu)");
        EXPECT_EQ(blur_entry->children[1]->workload, expected[k].vertical);
    }
    // Here just the sizes are set, which is enough for work_size as it is called without a run.
    // The pixel sizes now differ: 2 * 3 * 2 = 12 pixels times 8 bytes for the rows, and 12 times
    // twice 2 bytes for the columns of the plane.
    qd::KernelBoxBlurHorizontalFull<qd::Layer_Argb_16u, Implementation_Cpu> rows;
    rows.in.source.width = rows.in.destination.width = 3;
    rows.in.source.height = rows.in.destination.height = 2;
    EXPECT_EQ(rows.work_size(), 12 * 8);
    qd::KernelBoxBlurVerticalFull<qd::Layer<unsigned short>, Implementation_Cpu> columns;
    columns.in.source.width = columns.in.destination.width = 3;
    columns.in.source.height = columns.in.destination.height = 2;
    EXPECT_EQ(columns.work_size(), 12 * 4);
}

TEST(BoxBlur, StopRequestEndsTheBlurWithAbort) {
    auto source = random_image<qd::Layer_Argb_8u>(64, 200, 1);
    qd_test::Cpu_Render render;
    // A single worker takes the lines in one sequence, so the outcome does not depend on how
    // threads happen to be scheduled.
    render.threads = 1;
    render.stop_after = 20;
    qd::Kernel_Box_Blur<qd::Layer_Argb_8u, Implementation_Cpu> kernel;
    kernel.source = kernel.destination = source.view;
    kernel.radius = 3.0f;
    // The stop has to leave run as an exception rather than as a quiet early return, so a caller
    // cannot take a partly blurred layer for a finished one. The pixels are not examined, because
    // the blur goes in place and may have changed some of them.
    EXPECT_THROW(kernel.run(render.context()), qd::Exception_Abort);
}

TEST(BoxBlur, EmptyLayersAreLeftAlone) {
    // Covers no pixels at all, rows without samples and columns without samples. A line of length
    // 0 has nothing to mirror, so the kernel has to get through without reading a window, and it
    // must not treat the size as an error.
    for (auto size : {std::pair<std::int64_t, std::int64_t>{0, 0}, {0, 5}, {5, 0}}) {
        qd_test::Image<qd::Layer_Argb_32f> source(size.first, size.second), destination(size.first, size.second);
        EXPECT_NO_THROW(blur(source, destination, 3.0f, 2));
    }
}

} // namespace
