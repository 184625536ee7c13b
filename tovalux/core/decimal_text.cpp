#include "core/decimal_text.h"

namespace tovalux {

namespace {

// Which white space: str.strip()'s counts the information separators \x1c to \x1f,
// float()'s and int()'s do not (in a str of any characters, an ASCII character is
// white space to them only as C's isspace says).
enum class Blanks { strip, number };

bool ascii_space(unsigned char c, Blanks blanks) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || (blanks == Blanks::strip && c >= 0x1C && c <= 0x1F);
}

// Length of the host white-space character that ends `text`, 0 if none.
std::size_t trailing_space(std::string_view text, Blanks blanks) {
    const std::size_t n = text.size();
    if (n == 0) return 0;
    const unsigned char last = static_cast<unsigned char>(text[n - 1]);
    if (ascii_space(last, blanks)) return 1;
    if (last < 0x80) return 0;
    auto ends_with = [&](std::string_view tail) {
        return text.size() >= tail.size() && text.substr(n - tail.size()) == tail;
    };
    for (std::string_view tail : {"\xC2\x85", "\xC2\xA0"})
        if (ends_with(tail)) return 2;
    if (ends_with("\xE1\x9A\x80") || ends_with("\xE2\x81\x9F") || ends_with("\xE3\x80\x80")) return 3;
    if (n >= 3 && text[n - 3] == '\xE2' && text[n - 2] == '\x80') {
        const unsigned char c = last;
        if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;
    }
    return 0;
}

// Length of the host white-space character that starts `text`, 0 if none.
std::size_t leading_space(std::string_view text, Blanks blanks) {
    if (text.empty()) return 0;
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (ascii_space(first, blanks)) return 1;
    if (first < 0x80) return 0;
    for (std::string_view head : {"\xC2\x85", "\xC2\xA0"})
        if (text.substr(0, 2) == head) return 2;
    if (text.size() < 3) return 0;
    std::string_view head = text.substr(0, 3);
    if (head == "\xE1\x9A\x80" || head == "\xE2\x81\x9F" || head == "\xE3\x80\x80") return 3;
    if (text[0] == '\xE2' && text[1] == '\x80') {
        const unsigned char c = static_cast<unsigned char>(text[2]);
        if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;
    }
    return 0;
}

std::string_view rstrip(std::string_view text, Blanks blanks) {
    while (std::size_t n = trailing_space(text, blanks)) text.remove_suffix(n);
    return text;
}

std::string_view strip(std::string_view text, Blanks blanks) {
    while (std::size_t n = leading_space(text, blanks)) text.remove_prefix(n);
    return rstrip(text, blanks);
}

}  // namespace

std::optional<DecimalNumber> read_stripped_decimal(std::string_view text, DecimalForm form) {
    const std::string_view inner = strip(text, Blanks::number);
    if (inner.size() == text.size()) return std::nullopt;
    return read_plain_decimal(inner, form);
}

std::string_view rstrip_host_whitespace(std::string_view text) { return rstrip(text, Blanks::strip); }

std::string_view strip_host_whitespace(std::string_view text) { return strip(text, Blanks::strip); }

}  // namespace tovalux
