// The stored-text tokenizer (bounded words, nested blocks and checked numbers)
// and the writer of stored floats, whose every float reads back as it was.
#include "util/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> all_tokens(std::string_view text) {
    qd::Text_Reader reader(text);
    std::vector<std::string> tokens;
    while (std::optional<std::string_view> token = reader.token()) tokens.emplace_back(*token);
    return tokens;
}

TEST(TextReader, SplitsWordsAtEveryKindOfWhiteSpace) {
    EXPECT_EQ(all_tokens(" version 0\nloop\t1\r\n\v\fend "),
              (std::vector<std::string>{"version", "0", "loop", "1", "end"}));
    EXPECT_TRUE(all_tokens("").empty());
    EXPECT_TRUE(all_tokens(" \n\t ").empty());
    qd::Text_Reader reader("  \n");
    EXPECT_TRUE(reader.at_end());
    EXPECT_FALSE(reader.token());
    EXPECT_FALSE(reader.token());
}

TEST(TextReader, HandsOutALongWordInPiecesOfAtMostAThousandCharacters) {
    const std::string word(2500, 'x');
    const std::vector<std::string> tokens = all_tokens(word + " y");
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].size(), 1000u);
    EXPECT_EQ(tokens[1].size(), 1000u);
    EXPECT_EQ(tokens[2].size(), 500u);
    EXPECT_EQ(tokens[3], "y");
}

TEST(TextReader, ReadsNestedBlocksAsTheWriterWritesThem) {
    qd::Text_Writer writer;
    writer << "version " << 0 << '\n';
    writer.block("curve_red", "loop 0\npoint 1 2\n");
    writer.block("empty", "");
    writer << "after 1\n";
    const std::string text = writer.text();
    EXPECT_EQ(text, "version 0\ncurve_red 17\nloop 0\npoint 1 2\nempty 0\nafter 1\n");

    qd::Text_Reader reader(text);
    EXPECT_EQ(reader.token(), "version");
    EXPECT_EQ(reader.token(), "0");
    EXPECT_EQ(reader.token(), "curve_red");
    EXPECT_EQ(reader.block(), "loop 0\npoint 1 2\n");
    EXPECT_EQ(reader.token(), "empty");
    EXPECT_EQ(reader.block(), "");
    EXPECT_EQ(reader.token(), "after");
    EXPECT_EQ(reader.token(), "1");
    EXPECT_FALSE(reader.token());
}

TEST(TextReader, NeverLetsABlockReachPastTheText) {
    struct Case {
        const char* text;
        std::optional<std::string_view> block;
    };
    const Case cases[] = {
        {"1000 abc", "abc"},
        {"99999999999999999999999 abc", "abc"},
        {"-5 abc", ""},
        {"banana abc", ""},
        {"3", ""},
        {"", std::nullopt},
        {"2\nabcdef", "ab"},
    };
    for (const Case& c : cases) {
        qd::Text_Reader reader(c.text);
        EXPECT_EQ(reader.block(), c.block) << c.text;
        EXPECT_LE(reader.position(), std::string_view(c.text).size());
    }
    qd::Text_Reader reader("2\nabcdef");
    reader.block();
    EXPECT_EQ(reader.token(), "cdef");
}

TEST(TextReader, AnExactBlockWithAWrongLengthEndsTheText) {
    struct Case {
        const char* text;
        std::optional<std::string_view> block;
    };
    const Case cases[] = {
        {"3\nabc def", "abc"},
        {"0\nabc", ""},
        {"banana abc", ""},
        {"6\nabcdef", "abcdef"},
        {"7\nabcdef", std::nullopt},
        {"99999999999999999999999 abc", std::nullopt},
        {"-5 abc", std::nullopt},
        {"-1\n", std::nullopt},
        {"3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        qd::Text_Reader reader(c.text);
        EXPECT_EQ(reader.exact_block(), c.block) << c.text;
        if (!c.block) {
            EXPECT_EQ(reader.position(), std::string_view(c.text).size()) << c.text;
            EXPECT_FALSE(reader.token()) << c.text;
        }
    }
    qd::Text_Reader reader("3\nabc def");
    reader.exact_block();
    EXPECT_EQ(reader.token(), "def");
}

TEST(TextNumbers, IntegersAreReadAsFarAsTheyGoAndHeldInRange) {
    struct Case {
        const char* token;
        std::optional<std::int64_t> leading;
        std::optional<std::int64_t> whole;
    };
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {"42", 42, 42},
        {"-7", -7, -7},
        {"+7", 7, 7},
        {"12abc", 12, std::nullopt},
        {"1.5", 1, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"9223372036854775807", max, max},
        {"9223372036854775808", max, max},
        {"-9223372036854775808", min, min},
        {"-99999999999999999999999", min, min},
        {"000000000000000000000000000012", 12, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qd::leading_integer(c.token), c.leading) << c.token;
        EXPECT_EQ(qd::whole_integer(c.token), c.whole) << c.token;
    }
    EXPECT_EQ(qd::clamp_to_int32(max), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(qd::clamp_to_int32(min), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(qd::clamp_to_int32(-3), -3);
}

TEST(TextNumbers, DecimalNumbersAreFiniteAndPlainDecimal) {
    struct Case {
        const char* token;
        std::optional<double> leading;
        std::optional<double> whole;
    };
    const Case cases[] = {
        {"0.25", 0.25, 0.25},
        {"-1.5e-05", -1.5e-05, -1.5e-05},
        {"+2E3", 2000.0, 2000.0},
        {"1.23457e+06", 1234570.0, 1234570.0},
        {".5", 0.5, 0.5},
        {"5.", 5.0, 5.0},
        {"1e", 1.0, std::nullopt},
        {"1.5,", 1.5, std::nullopt},
        {"0x10", 0.0, std::nullopt},
        {".", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"-infinity", std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt},
        {"1e99999999999999999999", std::nullopt, std::nullopt},
        {"1e-400", 0.0, 0.0},
        {"0.000000000000000000001e-99999999999", 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qd::leading_number(c.token), c.leading) << c.token;
        EXPECT_EQ(qd::whole_number(c.token), c.whole) << c.token;
    }
    EXPECT_TRUE(std::signbit(*qd::whole_number("-1e-400")));
    EXPECT_EQ(qd::whole_float("3e38"), 3e38f);
    EXPECT_EQ(qd::whole_float("1e39"), std::nullopt);
    EXPECT_EQ(qd::whole_float("-1e39"), std::nullopt);
    EXPECT_EQ(qd::whole_float("0.1"), 0.1f);
    EXPECT_EQ(qd::leading_float("0.1x"), 0.1f);
    EXPECT_EQ(qd::leading_float("4e38x"), std::nullopt);
    const std::string many_digits = "0." + std::string(5000, '3');
    EXPECT_NEAR(*qd::whole_number(many_digits), 1.0 / 3.0, 1e-15);
}

TEST(TextWriter, WritesFloatsInTheStreamsDefaultFormWhateverTheGlobalLocale) {
    qd::Text_Writer writer;
    writer << 1.0f << ' ' << 10.0f << ' ' << 0.1f << ' ' << 0.000015f << ' ' << 1234567.0f << ' ' << 1234 << ' '
           << -0.5f;
    // Six digits do not hold 1234567; it takes its seventh.
    EXPECT_EQ(writer.text(), "1 10 0.1 1.5e-05 1.234567e+06 1234 -0.5");
}

// ---------------------------------------------------------------- stored floats

// What texts were written as before: a standard stream's default form (six
// significant digits) in the classic locale.
std::string six_digits(float v) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

std::string written(float v) {
    qd::Text_Writer writer;
    writer << v;
    return writer.text();
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Whether a decimal reads back as v, bit for bit, the way the stored texts'
// readers take a number: the nearest double, then the nearest float, and
// nothing beyond the largest float.
bool reads_back(const std::string& text, float v) {
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !(std::fabs(d) <= FLT_MAX)) return false;
    return bits(static_cast<float>(d)) == bits(v);
}

// The decimal exponent of a written number, and its significant digits.
int decimal_exponent(const std::string& text) {
    std::string t = text[0] == '-' ? text.substr(1) : text;
    if (const std::size_t e = t.find('e'); e != std::string::npos) return std::stoi(t.substr(e + 1));
    const std::size_t point = std::min(t.find('.'), t.size());
    if (t.substr(0, point) != "0") return static_cast<int>(point) - 1;
    const std::size_t first = t.find_first_not_of('0', point + 1);
    return -static_cast<int>(first - point);
}
int significant_digits(const std::string& text) {
    std::string digits;
    for (const char c : text.substr(0, text.find('e')))
        if (c >= '0' && c <= '9') digits += c;
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? 1 : static_cast<int>(digits.size() - first);
}

TEST(StoredFloat, WritesEachFloatSoThatItReadsBackBitForBit) {
    const float denormal = std::numeric_limits<float>::denorm_min();
    // The float nearest 7.0385307e-26, whose shortest decimal 7.038531e-26
    // lies so near the middle to the next float that its nearest double
    // rounds up to that float.
    const float double_rounding = std::ldexp(0x1.5c87fap0f, -84);
    const struct {
        float v;
        const char* text;
    } cases[] = {
        // Six digits hold these: written as before.
        {0.0f, "0"}, {-0.0f, "-0"}, {0.3f, "0.3"}, {0.5f, "0.5"}, {1.0f, "1"}, {1e-5f, "1e-05"}, {1e6f, "1e+06"},
        {0.0826f, "0.0826"},
        // Denormals that six digits hold keep their six digits, although
        // fewer would do (1e-45 reads back as the smallest too).
        {denormal, "1.4013e-45"}, {2 * denormal, "2.8026e-45"}, {1e-40f, "9.99995e-41"},
        // The shortest decimal that reads back, in the same notation.
        {0.123456789f, "0.12345679"}, {1234567.0f, "1.234567e+06"}, {123456.7f, "123456.7"},
        {0.00012345678f, "0.00012345678"}, {1.2345678e-5f, "1.2345678e-05"}, {0.99999994f, "0.99999994"},
        {FLT_MIN, "1.1754944e-38"}, {std::nextafter(0.2f, 1.0f), "0.20000002"},
        // A digit more where the nearest double of the shortest decimal
        // rounds to another float; the largest float's shortest decimal
        // lies beyond it, and the readers refuse it.
        {double_rounding, "7.0385307e-26"}, {-double_rounding, "-7.0385307e-26"},
        {FLT_MAX, "3.402823466e+38"}, {-FLT_MAX, "-3.402823466e+38"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.v), c.text) << std::hexfloat << c.v;
        EXPECT_TRUE(reads_back(c.text, c.v)) << c.text;
        const std::optional<float> read = qd::whole_float(c.text);
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(bits(*read), bits(c.v)) << c.text;
    }
    // The shortest decimals these would have been written as do not read
    // back through a double.
    EXPECT_FALSE(reads_back("7.038531e-26", double_rounding));
    EXPECT_FALSE(reads_back("3.4028235e+38", FLT_MAX));
    // No reader takes infinities or no-numbers; they are written as a
    // stream writes them.
    for (const float v : {INFINITY, -INFINITY, NAN}) EXPECT_EQ(written(v), six_digits(v));
}

// Random floats of every kind, and values typed with few digits: the text
// reads back bit for bit; it is the six-digit text wherever that reads back,
// and otherwise no digit longer than it must be, with the exponent form
// where the decimal exponent is below -4 or at least 6.
TEST(StoredFloat, KeepsTheSixDigitTextWhereItReadsBackAndElseWritesNoMoreDigitsThanNeeded) {
    std::mt19937 random(20261217);
    std::vector<float> values;
    for (int n = 0; n < 200000; ++n) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(v)) values.push_back(v);
    }
    std::uniform_real_distribution<double> near_one(-2.0, 2.0);
    std::uniform_int_distribution<int> digits(0, 999999), exponent(-12, 12);
    for (int n = 0; n < 100000; ++n) {
        values.push_back(static_cast<float>(near_one(random)));
        values.push_back(static_cast<float>(digits(random) * std::pow(10.0, exponent(random))));
    }
    int six = 0, longer = 0;
    for (const float v : values) {
        const std::string text = written(v);
        ASSERT_TRUE(reads_back(text, v)) << text;
        const std::string old = six_digits(v);
        if (reads_back(old, v)) {
            ASSERT_EQ(text, old);
            ++six;
            continue;
        }
        ++longer;
        // One significant digit fewer, rounded to nearest, does not read back.
        const int n = significant_digits(text);
        ASSERT_GT(n, 6) << text;
        char fewer[64];
        std::snprintf(fewer, sizeof fewer, "%.*e", n - 2, static_cast<double>(v));
        ASSERT_FALSE(reads_back(fewer, v)) << text << " against " << fewer;
        const int e = decimal_exponent(text);
        ASSERT_EQ(text.find('e') != std::string::npos, e < -4 || e >= 6) << text;
        const std::string mantissa = text.substr(0, text.find('e'));
        ASSERT_TRUE(mantissa.find('.') == std::string::npos || mantissa.back() != '0') << text;
    }
    // Both kinds are common.
    EXPECT_GT(six, 100000);
    EXPECT_GT(longer, 100000);
}

} // namespace
