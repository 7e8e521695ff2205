// The stored-text tokenizer (bounded words, checked numbers and bounded nested
// blocks, so no text taken from a project file can overrun, overflow or hang)
// and the stored texts' float writer, whose every float reads back as it was.
#include "util/text_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <system_error>

namespace qd {

std::optional<std::string_view> Text_Reader::token() noexcept {
    std::size_t p = _position;
    while (p < _text.size() && is_text_space(_text[p])) ++p;
    if (p == _text.size()) {
        _position = p;
        return std::nullopt;
    }
    std::size_t end = p;
    while (end < _text.size() && end - p < max_token_length && !is_text_space(_text[end])) ++end;
    _position = end;
    return _text.substr(p, end - p);
}

std::optional<std::string_view> Text_Reader::block() noexcept {
    std::optional<std::string_view> length_token = token();
    if (!length_token) return std::nullopt;
    // The writer puts exactly one line feed between the length and the body.
    if (_position < _text.size()) ++_position;
    std::int64_t length = leading_integer(*length_token).value_or(0);
    const std::size_t remaining = _text.size() - _position;
    std::size_t taken = 0;
    if (length > 0) {
        taken = static_cast<std::uint64_t>(length) < remaining ? static_cast<std::size_t>(length) : remaining;
    }
    std::string_view body = _text.substr(_position, taken);
    _position += taken;
    return body;
}

std::optional<std::string_view> Text_Reader::exact_block() noexcept {
    std::optional<std::string_view> length_token = token();
    if (length_token) {
        if (_position < _text.size()) ++_position;
        const std::int64_t length = leading_integer(*length_token).value_or(0);
        const std::size_t remaining = _text.size() - _position;
        if (length >= 0 && static_cast<std::uint64_t>(length) <= remaining) {
            std::string_view body = _text.substr(_position, static_cast<std::size_t>(length));
            _position += static_cast<std::size_t>(length);
            return body;
        }
    }
    _position = _text.size();
    return std::nullopt;
}

bool Text_Reader::at_end() const noexcept {
    for (std::size_t p = _position; p < _text.size(); ++p) {
        if (!is_text_space(_text[p])) return false;
    }
    return true;
}

namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The extent of the integer at the start of a token: optional sign, digits.
std::size_t integer_extent(std::string_view token) noexcept {
    std::size_t p = 0;
    if (p < token.size() && (token[p] == '+' || token[p] == '-')) ++p;
    const std::size_t digits_start = p;
    while (p < token.size() && is_digit(token[p])) ++p;
    return p == digits_start ? 0 : p;
}

std::optional<std::int64_t> parse_integer(std::string_view token, bool whole) noexcept {
    const std::size_t extent = integer_extent(token);
    if (extent == 0 || (whole && extent != token.size())) return std::nullopt;
    const bool negative = token[0] == '-';
    // Accumulate toward the negative side, which has the larger range.
    std::int64_t value = 0;
    bool clamped = false;
    for (std::size_t p = (token[0] == '+' || token[0] == '-') ? 1 : 0; p < extent; ++p) {
        const int digit = token[p] - '0';
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
            clamped = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (clamped) return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    if (negative) return value;
    if (value == std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::max();
    return -value;
}

struct Decimal_Extent {
    std::size_t length = 0;   // 0 when the token does not begin with a number
    std::int64_t magnitude = 0; // decimal exponent of the leading significant digit
};

// The extent of the decimal number at the start of a token, and the decimal
// magnitude of its first significant digit (for telling overflow from
// underflow when the conversion is out of range).
Decimal_Extent decimal_extent(std::string_view token) noexcept {
    Decimal_Extent result;
    std::size_t p = 0;
    if (p < token.size() && (token[p] == '+' || token[p] == '-')) ++p;
    std::int64_t integer_significant = 0;
    bool seen_significant = false;
    bool any_digit = false;
    while (p < token.size() && is_digit(token[p])) {
        any_digit = true;
        if (token[p] != '0') seen_significant = true;
        if (seen_significant) ++integer_significant;
        ++p;
    }
    std::int64_t fraction_zeros = 0;
    if (p < token.size() && token[p] == '.') {
        std::size_t q = p + 1;
        bool fraction_digit = false;
        while (q < token.size() && is_digit(token[q])) {
            fraction_digit = true;
            if (!seen_significant) {
                if (token[q] == '0') {
                    ++fraction_zeros;
                } else {
                    seen_significant = true;
                }
            }
            ++q;
        }
        if (any_digit || fraction_digit) {
            any_digit = true;
            p = q;
        }
    }
    if (!any_digit) return result;
    std::int64_t exponent = 0;
    if (p < token.size() && (token[p] == 'e' || token[p] == 'E')) {
        std::size_t q = p + 1;
        bool exponent_negative = false;
        if (q < token.size() && (token[q] == '+' || token[q] == '-')) {
            exponent_negative = token[q] == '-';
            ++q;
        }
        const std::size_t digits_start = q;
        while (q < token.size() && is_digit(token[q])) {
            if (exponent < 1000000000) exponent = exponent * 10 + (token[q] - '0');
            ++q;
        }
        if (q != digits_start) {
            p = q;
            if (exponent_negative) exponent = -exponent;
        } else {
            exponent = 0;
        }
    }
    result.length = p;
    result.magnitude = (integer_significant > 0 ? integer_significant - 1 : -(fraction_zeros + 1)) + exponent;
    return result;
}

std::optional<double> parse_number(std::string_view token, bool whole) noexcept {
    const Decimal_Extent extent = decimal_extent(token);
    if (extent.length == 0 || (whole && extent.length != token.size())) return std::nullopt;
    std::string_view text = token.substr(0, extent.length);
    const bool negative = text[0] == '-';
    if (text[0] == '+') text.remove_prefix(1); // from_chars takes no plus sign
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value,
                                                     std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        if (extent.magnitude > 0) return std::nullopt;
        return negative ? -0.0 : 0.0;
    }
    if (r.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int64_t> leading_integer(std::string_view token) noexcept { return parse_integer(token, false); }
std::optional<std::int64_t> whole_integer(std::string_view token) noexcept { return parse_integer(token, true); }
std::optional<double> leading_number(std::string_view token) noexcept { return parse_number(token, false); }
std::optional<double> whole_number(std::string_view token) noexcept { return parse_number(token, true); }

namespace {

std::optional<float> narrow_finite(std::optional<double> value) noexcept {
    if (!value || std::fabs(*value) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(*value);
}

} // namespace

std::optional<float> leading_float(std::string_view token) noexcept { return narrow_finite(leading_number(token)); }
std::optional<float> whole_float(std::string_view token) noexcept { return narrow_finite(whole_number(token)); }

namespace {

bool reads_back(std::string_view text, float value) noexcept {
    const std::optional<float> read = whole_float(text);
    return read && std::bit_cast<std::uint32_t>(*read) == std::bit_cast<std::uint32_t>(value);
}

// The value rounded to `digits` significant digits, in the notation of the
// six-digit and the shortest forms: exponent form when the rounded value's
// decimal exponent is below -4 or at least 6. (The general form at a
// precision above 6 would move that switch to the precision.) Called with
// ever more digits until a text reads back, it never writes a trailing zero:
// one would mean that a digit fewer gives the same number, which did not
// read back.
std::to_chars_result write_digits(char* first, char* last, float value, int digits) noexcept {
    const std::to_chars_result scientific =
        std::to_chars(first, last, value, std::chars_format::scientific, digits - 1);
    if (scientific.ec != std::errc()) return scientific;
    const char* e = std::find(first, scientific.ptr, 'e');
    const char* exponent_first = e + 1 < scientific.ptr && e[1] == '+' ? e + 2 : e + 1;
    int exponent = 0;
    std::from_chars(exponent_first, scientific.ptr, exponent);
    if (exponent < -4 || exponent >= 6) return scientific;
    // Fixed, since the exponent is below the precision.
    return std::to_chars(first, last, value, std::chars_format::general, digits);
}

} // namespace

Stored_Float::Stored_Float(float value) noexcept {
    char* const last = _text + sizeof _text;
    auto take = [this](std::to_chars_result r) {
        _size = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - _text) : 0;
        return text();
    };
    if (!std::isfinite(value)) {
        take(std::to_chars(_text, last, value, std::chars_format::general, 6));
        return;
    }
    // Six digits where they hold the value, the shortest form where they do
    // not. Where six digits read back the two differ only for denormals
    // (1.4013e-45 against 1e-45), which keep their six-digit texts.
    if (reads_back(take(std::to_chars(_text, last, value, std::chars_format::general, 6)), value)) return;
    if (reads_back(take(std::to_chars(_text, last, value, std::chars_format::general)), value)) return;
    // The shortest decimal reads back as a float directly, but the readers
    // round it to a double first, and that can round it once more to
    // another float (7.038531e-26 gives the float above 0x1.5c87fap-84);
    // and the shortest text of the largest float lies beyond it, where the
    // readers refuse it. More digits come ever closer to the value; its
    // exact decimal, at most 112 digits, reads back.
    for (int digits = 7; digits <= 112; ++digits)
        if (reads_back(take(write_digits(_text, last, value, digits)), value)) return;
}

Text_Writer::Text_Writer() { _stream.imbue(std::locale::classic()); }

Text_Writer& Text_Writer::operator<<(float value) {
    const Stored_Float stored(value);
    const std::string_view text = stored.text();
    _stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    return *this;
}

void Text_Writer::block(std::string_view key, std::string_view body) {
    _stream << key << ' ' << body.size() << '\n';
    _stream.write(body.data(), static_cast<std::streamsize>(body.size()));
}

} // namespace qd
