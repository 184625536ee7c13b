#include "core/decimal_text.h"

namespace tovalux {

namespace {

// Length of the host white-space character that ends `text`, 0 if none.
std::size_t trailing_space(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0) return 0;
    const unsigned char last = static_cast<unsigned char>(text[n - 1]);
    if ((last >= 0x09 && last <= 0x0D) || (last >= 0x1C && last <= 0x20)) return 1;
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
std::size_t leading_space(std::string_view text) {
    if (text.empty()) return 0;
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if ((first >= 0x09 && first <= 0x0D) || (first >= 0x1C && first <= 0x20)) return 1;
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

}  // namespace

std::optional<DecimalNumber> read_stripped_decimal(std::string_view text, DecimalForm form) {
    const std::string_view inner = strip_host_whitespace(text);
    if (inner.size() == text.size()) return std::nullopt;
    return read_plain_decimal(inner, form);
}

std::string_view rstrip_host_whitespace(std::string_view text) {
    while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

std::string_view strip_host_whitespace(std::string_view text) {
    while (std::size_t n = leading_space(text)) text.remove_prefix(n);
    return rstrip_host_whitespace(text);
}

}  // namespace tovalux
