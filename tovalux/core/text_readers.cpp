#include "core/text_readers.h"

#include "core/errors.h"

namespace tovalux {

namespace {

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

double FieldParser::operator()(std::string_view field) const {
    if (auto number = read_decimal(field, DecimalForm::Float, DecimalBlanks::Stripped)) return number->value;
    return fallback_(field);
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
