// The stored-text tokenizer: bounded words, nested blocks and checked numbers.
#include "util/text_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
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
    EXPECT_EQ(writer.text(), "1 10 0.1 1.5e-05 1.23457e+06 1234 -0.5");
}

} // namespace
