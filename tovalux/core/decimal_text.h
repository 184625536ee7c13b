// Decimal numbers written as text, read as the host reads them. One reader serves
// the scan files (a JSON number: an int where the text has neither fraction nor
// exponent, as json.loads takes it), the point text files and the flow keys (the
// host's float() of a field); the forms differ only in the parameters below.
//
// Only the plain decimal form is read here: an optional sign, ASCII digits with at
// most one point and digits on at least one side of it, and (for a float) an
// optional exponent. Anything else (underscores, nan, inf, hex, digits of other
// scripts, a float beyond the double range) is left to the caller, which takes
// the host's way for it.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

namespace tovalux {

// What the text must be.
enum class DecimalForm : std::uint8_t {
    Float,       // float(text): always a float, correctly rounded
    IntOrFloat,  // a JSON number: an int where the text has no fraction or exponent, else a float
    Int,         // int(text): digits only
};

// What may surround the number.
enum class DecimalBlanks : std::uint8_t {
    None,      // nothing: the text is the number
    Stripped,  // the white space that float() and int() pass over (str.strip()'s but \x1c to \x1f)
};

// Ints are read only while the host's int is exactly a double (|v| <= 2**53).
inline constexpr std::int64_t kExactDoubleInt = std::int64_t{1} << 53;

struct DecimalNumber {
    double value;
    bool is_int;  // the text was an int (never for DecimalForm::Float)
};

// The number that all of `text` writes in `form`, with nothing around it, or
// nothing. Inline: the readers call it for every number of a file, with a constant
// form.
inline std::optional<DecimalNumber> read_plain_decimal(std::string_view text, DecimalForm form) {
    const std::size_t n = text.size();
    std::size_t at = 0;
    if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
    // A digit or a point must follow the sign: from_chars would also read "inf",
    // "nan" and their kin, which are the host's to read.
    if (at == n || !((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) return std::nullopt;
    // from_chars takes no '+' and reads only the C locale's plain decimal form.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + n;
    if (form != DecimalForm::Float) {
        const std::size_t length = static_cast<std::size_t>(last - first);
        if (!std::memchr(first, '.', length) && !std::memchr(first, 'e', length) && !std::memchr(first, 'E', length)) {
            std::int64_t v;
            auto [end, error] = std::from_chars(first, last, v);
            if (error != std::errc() || end != last || v > kExactDoubleInt || v < -kExactDoubleInt) return std::nullopt;
            return DecimalNumber{static_cast<double>(v), true};
        }
        if (form == DecimalForm::Int) return std::nullopt;
    }
    double v;
    auto [end, error] = std::from_chars(first, last, v, std::chars_format::general);
    if (error != std::errc() || end != last) return std::nullopt;
    return DecimalNumber{v, false};
}

// The double of an integer of at most 2**53, which it holds exactly, made from its
// bits with integer steps alone.
inline double double_of_bits(std::uint64_t v) {
    if (v == 0) return 0.0;
    const int top = 63 - __builtin_clzll(v);  // the leading bit: the exponent
    const std::uint64_t significand = top <= 52 ? v << (52 - top) : v >> (top - 52);
    const std::uint64_t bits =
        (static_cast<std::uint64_t>(1023 + top) << 52) | (significand & ((std::uint64_t{1} << 52) - 1));
    double out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// The double of a 32-bit int, made from its bits with integer steps alone.
inline double word_double_of_bits(std::int32_t v) {
    if (v == 0) return 0.0;
    const std::uint32_t sign = v < 0 ? 0x80000000u : 0;
    const std::uint32_t magnitude = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    const int top = 31 - __builtin_clz(magnitude);  // the leading bit: the exponent
    // The bits below the leading one: the first 20 of them end the high word, any
    // others begin the low one.
    const std::uint32_t below = magnitude & ~(std::uint32_t{1} << top);
    const std::uint32_t high =
        sign | static_cast<std::uint32_t>(1023 + top) << 20 | (top > 20 ? below >> (top - 20) : below << (20 - top));
    const std::uint32_t low = top > 20 ? below << (52 - top) : 0;
    const std::uint64_t bits = static_cast<std::uint64_t>(high) << 32 | low;
    double out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// -v by its sign bit alone: the bits of the negation.
inline double sign_flipped(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits ^= std::uint64_t{1} << 63;
    double out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// The double of an integer of at most 2**53, and a negation, as the processor does
// them best: a 64-bit processor converts in one instruction, while a 32-bit one (the
// board) converts a 64-bit integer in a library routine of floating-point steps,
// each far dearer there than integer ones (dearer still where the unit is emulated);
// there the bits are made with integer steps.
// A 32-bit int converts in one instruction there, but the emulated unit runs that
// in software too.
#if UINTPTR_MAX > 0xFFFFFFFFu
inline double exact_double(std::uint64_t v) { return static_cast<double>(v); }
inline double word_double(std::int32_t v) { return static_cast<double>(v); }
inline double negated(double v) { return -v; }
#else
inline double exact_double(std::uint64_t v) { return double_of_bits(v); }
inline double word_double(std::int32_t v) { return word_double_of_bits(v); }
inline double negated(double v) { return sign_flipped(v); }
#endif

// The short plain decimal at `at` (an optional sign, at most 19 ASCII digits with
// at most one point and a digit on at least one side of it, no exponent), read
// without a general parser where the result is exact by construction: the digits
// as an integer of at most 2**53 divided by a power of ten of at most 10**22, both
// exact doubles, so the one correctly rounded division is the correctly rounded
// value of the text, as the host's float() gives it. Returns the end of the number
// (the caller checks what follows), or nullptr where the text is of another form
// or beyond these bounds: such text takes read_decimal.
inline const char* read_short_decimal(const char* at, const char* end, double& value) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = at != end && *at == '-';
    if (at != end && (*at == '-' || *at == '+')) ++at;
    // The digits are gathered without a bound on their count (an unsigned value
    // wraps), and the count is checked once after them.
    std::uint64_t digits = 0;
    const char* const first = at;
    while (at != end && static_cast<unsigned char>(*at - '0') < 10)
        digits = digits * 10 + static_cast<unsigned char>(*at++ - '0');
    std::ptrdiff_t count = at - first;
    std::ptrdiff_t fraction = 0;
    if (at != end && *at == '.') {
        const char* const point = ++at;
        while (at != end && static_cast<unsigned char>(*at - '0') < 10)
            digits = digits * 10 + static_cast<unsigned char>(*at++ - '0');
        fraction = at - point;
        count += fraction;
    }
    if (count == 0 || count > 19 || digits > static_cast<std::uint64_t>(kExactDoubleInt)) return nullptr;
    if (at != end && (*at == 'e' || *at == 'E' || *at == '_')) return nullptr;
    const double whole = exact_double(digits);
    const double magnitude = fraction ? whole / kPowersOfTen[fraction] : whole;
    value = negative ? negated(magnitude) : magnitude;
    return at;
}

// The same with the host's white space around the number allowed.
std::optional<DecimalNumber> read_stripped_decimal(std::string_view text, DecimalForm form);

// The number that all of `text` writes in `form`, or nothing.
inline std::optional<DecimalNumber> read_decimal(std::string_view text, DecimalForm form,
                                                 DecimalBlanks blanks = DecimalBlanks::None) {
    if (auto number = read_plain_decimal(text, form)) return number;
    // Blanks are rare around a number: they are looked for only when it fails.
    return blanks == DecimalBlanks::Stripped ? read_stripped_decimal(text, form) : std::nullopt;
}

// The host's str.strip() / str.rstrip() without arguments on UTF-8 text: every
// character the host counts as white space, not only ASCII.
std::string_view strip_host_whitespace(std::string_view text);
std::string_view rstrip_host_whitespace(std::string_view text);

}  // namespace tovalux
