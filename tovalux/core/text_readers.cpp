#include "text_readers.h"

#include "errors.h"

#include <charconv>
#include <system_error>

namespace tovalux {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

// Calls `use(piece)` for each piece of `text` between separators (str.split(sep)).
template <class Use>
void split_each(std::string_view text, char separator, Use&& use) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            use(text.substr(start));
            return;
        }
        use(text.substr(start, end - start));
        start = end + 1;
    }
}

// Up to `capacity` pieces of text.split(sep), and the total count.
template <std::size_t capacity>
std::size_t split_fields(std::string_view text, char separator, std::string_view (&fields)[capacity]) {
    std::size_t count = 0;
    split_each(text, separator, [&](std::string_view piece) {
        if (count < capacity) fields[count] = piece;
        ++count;
    });
    return count;
}

// The lines of a text-mode file, each with its line feed (readlines(), iteration).
template <class Use>
void each_line(std::string_view text, Use&& use) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
        use(text.substr(start, stop - start));
        start = stop;
    }
}

std::size_t line_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += c == '\n';
    return count + 1;
}

}  // namespace

bool parse_plain_decimal(std::string_view field, double& value) {
    std::size_t at = 0;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) ++at;
    if (at == field.size() || !(is_digit(field[at]) || field[at] == '.')) return false;
    // from_chars takes no '+' and reads only the C locale's plain decimal form.
    const char* first = field.data() + (field[0] == '+' ? 1 : 0);
    const char* last = field.data() + field.size();
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    return error == std::errc() && end == last;
}

double FieldParser::operator()(std::string_view field) const {
    double value;
    if (parse_plain_decimal(field, value)) return value;
    return fallback_(field);
}

std::string_view rstrip_host_whitespace(std::string_view text) {
    while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

std::string_view strip_host_whitespace(std::string_view text) {
    while (std::size_t n = leading_space(text)) text.remove_prefix(n);
    return rstrip_host_whitespace(text);
}

XyzColumns read_xyz_columns(std::string_view text, const FieldParser& parse) {
    XyzColumns columns;
    // Every piece but the last: the pieces before the last line feed.
    const std::size_t last_feed = text.rfind('\n');
    if (last_feed == std::string_view::npos) return columns;
    std::string_view lines = text.substr(0, last_feed);
    const std::size_t expected = line_count(lines);
    columns.xs.reserve(expected);
    columns.ys.reserve(expected);
    columns.zs.reserve(expected);
    split_each(lines, '\n', [&](std::string_view line) {
        std::string_view fields[3];
        check_unpack(split_fields(line, ' ', fields), 3);
        columns.xs.push_back(parse(fields[0]));
        columns.ys.push_back(parse(fields[1]));
        columns.zs.push_back(parse(fields[2]));
    });
    return columns;
}

PointList read_xyz_lines(std::string_view text, std::size_t skipped_lines, const FieldParser& parse) {
    PointList points;
    points.reserve(line_count(text));
    std::size_t index = 0;
    each_line(text, [&](std::string_view line) {
        if (index++ < skipped_lines) return;
        std::string_view fields[3];
        if (split_fields(rstrip_host_whitespace(line), ' ', fields) != 3) return;
        const double x = parse(fields[0]);
        const double y = parse(fields[1]);
        const double z = parse(fields[2]);
        points.push_back({x, y, z});
    });
    return points;
}

PointList read_xyz_csv(std::string_view text, const FieldParser& parse) {
    PointList points;
    points.reserve(line_count(text));
    each_line(text, [&](std::string_view line) {
        std::string_view fields[4];
        const std::size_t count = split_fields(strip_host_whitespace(line), ',', fields);
        double values[3] = {};
        for (std::size_t i = 0; i < count && i < 4; ++i) {
            const double value = parse(fields[i]);
            if (i < 3) values[i] = value;
        }
        check_unpack(count, 3);
        points.push_back({values[0], values[1], values[2]});
    });
    return points;
}

}  // namespace tovalux
