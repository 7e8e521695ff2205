// The tokenizer behind every reader of stored texts (curves, selections, the
// plug-ins' data and panel states), and the matching helpers for writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace qd {

// Splits a text that came from a project file into words. The text is never
// trusted: a token is a view into the text, at most `max_token_length`
// characters long (a longer word is handed out in pieces of that length, as a
// "%1000s" scan does), and every read stays inside the text.
class Text_Reader {
public:
    static constexpr std::size_t max_token_length = 1000;

    explicit Text_Reader(std::string_view text) noexcept : _text(text) {}

    // The next run of up to max_token_length characters that are not white
    // space, after any white space; nothing when the text is used up.
    std::optional<std::string_view> token() noexcept;

    // A nested block "<length token><one separator><length bytes>": reads the
    // length token, moves past it and one more character and hands out the
    // next bytes. The length counts as a decimal integer as far as the token
    // forms one (0 when it does not); it is bounded by what the text still
    // holds, so a block never reaches past the text. Nothing when the length
    // token is missing.
    std::optional<std::string_view> block() noexcept;

    // The same block, taken only when its length is exact: a length that is
    // negative or names more bytes than the text still holds (as well as a
    // missing length token) gives nothing and moves the reader to the end of
    // the text, so a reader loop ends there and keeps what it had read. A
    // length token that is no number counts as 0, as in block().
    std::optional<std::string_view> exact_block() noexcept;

    // True when only white space (or nothing) is left.
    bool at_end() const noexcept;

    // Bytes consumed so far.
    std::size_t position() const noexcept { return _position; }

private:
    std::string_view _text;
    std::size_t _position = 0;
};

// White space as the C locale counts it: blank, tab, line feed, vertical tab,
// form feed, carriage return.
constexpr bool is_text_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Numbers of a token. Only the plain decimal forms are numbers: an optional
// sign, digits, and for the decimal numbers an optional point with digits and
// an optional exponent; "inf", "nan" and hexadecimal forms are not. No
// conversion depends on the process locale.
//
// The "leading" forms read a token as far as it forms a number and give
// nothing when the token does not begin with one; the "whole" forms also give
// nothing when anything follows the number.

// Integers beyond the range of int64 are clamped to it.
std::optional<std::int64_t> leading_integer(std::string_view token) noexcept;
std::optional<std::int64_t> whole_integer(std::string_view token) noexcept;

// Only finite values come back: a number too large for a double gives
// nothing, one too small for a double gives zero of its sign.
std::optional<double> leading_number(std::string_view token) noexcept;
std::optional<double> whole_number(std::string_view token) noexcept;

// The same, finite also after narrowing to single precision.
std::optional<float> leading_float(std::string_view token) noexcept;
std::optional<float> whole_float(std::string_view token) noexcept;

// int64 clamped to the range of int32.
constexpr std::int32_t clamp_to_int32(std::int64_t value) noexcept {
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

// A float as every stored text writes it: the text that the readers above
// (whole_float, leading_float) take back to the same float, bit for bit. It
// is the general form with six significant digits, as a standard stream
// writes a float by default, wherever that reads back, so every value that
// six digits hold is written as texts always wrote it; otherwise the
// shortest decimal that reads back, with more digits where the readers'
// way through a double needs them. Either way in the same notation: the
// exponent form (a sign and at least two exponent digits) when the decimal
// exponent is below -4 or at least 6, trailing zeros dropped. Infinities
// and no-numbers, which no reader takes, are written as a stream writes
// them.
class Stored_Float {
public:
    explicit Stored_Float(float value) noexcept;

    std::string_view text() const noexcept { return std::string_view(_text, _size); }

private:
    // Room for the longest form the writer may try: a float's exact decimal
    // value, which has at most 112 significant digits.
    char _text[128];
    std::size_t _size = 0;
};

// Builds a stored text. Floats go through Stored_Float; everything else
// through a standard stream in the classic locale, so the host
// application's locale never changes what is written.
class Text_Writer {
public:
    Text_Writer();

    template <class T>
    Text_Writer& operator<<(const T& value) {
        _stream << value;
        return *this;
    }
    Text_Writer& operator<<(float value);
    // No stored text holds a double: the readers narrow every number to a
    // float, and a double's text would not read back as it was.
    Text_Writer& operator<<(double value) = delete;
    Text_Writer& operator<<(long double value) = delete;

    // A nested block: key, one blank, the byte length of the body in decimal,
    // a line feed, then the body as it is.
    void block(std::string_view key, std::string_view body);

    std::string text() const { return _stream.str(); }

private:
    std::ostringstream _stream;
};

} // namespace qd
