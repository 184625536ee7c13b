#include "core/text_readers.h"

#include "core/errors.h"

#include <cstring>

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

// The line at `at` when it is three short decimals split by `separator` and ends
// at a line feed or at `end`: the three values and the line's end (its line feed,
// or `end`). Every reader splits such a line into the same three fields and reads
// them as read_short_decimal does, whatever white space it strips first; any other
// line gives nullptr and takes the reader's general way.
const char* read_short_triple(const char* at, const char* end, char separator, double (&values)[3]) {
    for (int i = 0; i < 3; ++i) {
        at = read_short_decimal(at, end, values[i]);
        if (!at) return nullptr;
        if (i < 2) {
            if (at == end || *at != separator) return nullptr;
            ++at;
        }
    }
    return at == end || *at == '\n' ? at : nullptr;
}

// With `pieces`, the pieces of text.split('\n'); without, the lines of a text-mode
// file, each with its line feed, as readlines() and iteration give them. The lines
// of three short decimals split by `separator` go to `quick(values)`, all others
// to `use(line)`.
template <bool pieces, class Quick, class Use>
void each_triple_line(std::string_view text, char separator, Quick&& quick, Use&& use) {
    const char* at = text.data();
    const char* const end = at + text.size();
    if (!pieces && at == end) return;
    for (;;) {
        double values[3];
        const char* stop = read_short_triple(at, end, separator, values);
        if (stop) {
            quick(values);
        } else {
            stop = at == end ? nullptr
                             : static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            if (!stop) stop = end;
            const std::size_t feed = pieces || stop == end ? 0 : 1;
            use(std::string_view(at, static_cast<std::size_t>(stop - at) + feed));
        }
        if (stop == end || (!pieces && stop + 1 == end)) return;
        at = stop + 1;
    }
}

// Where the text after its first `count` lines starts.
std::size_t after_lines(std::string_view text, std::size_t count) {
    std::size_t start = 0;
    for (; count > 0 && start < text.size(); --count) {
        const std::size_t end = text.find('\n', start);
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    return start;
}

// Gathers a reader's points into the batches it hands over.
class Batcher {
public:
    explicit Batcher(PointBatches& out) : out_(out) {}
    Batcher(const Batcher&) = delete;
    Batcher& operator=(const Batcher&) = delete;

    void add(double x, double y, double z) {
        points_[count_++] = {x, y, z};
        if (count_ == PointBatches::kBatch) flush();
    }
    void flush() {
        if (count_ > 0) out_.add(points_, count_);
        count_ = 0;
    }

private:
    PointBatches& out_;
    Point points_[PointBatches::kBatch];
    std::size_t count_ = 0;
};

}  // namespace

double FieldParser::operator()(std::string_view field) const {
    if (auto number = read_decimal(field, DecimalForm::Float, DecimalBlanks::Stripped)) return number->value;
    return fallback_(field);
}

void read_xyz_columns(std::string_view text, const FieldParser& parse, PointBatches& out) {
    // Every piece but the last: the pieces before the last line feed.
    const std::size_t last_feed = text.rfind('\n');
    if (last_feed == std::string_view::npos) return;
    Batcher points(out);
    each_triple_line<true>(
        text.substr(0, last_feed), ' ', [&](const double(&values)[3]) { points.add(values[0], values[1], values[2]); },
        [&](std::string_view line) {
            std::string_view fields[3];
            check_unpack(split_fields(line, ' ', fields), 3);
            const double x = parse(fields[0]);
            const double y = parse(fields[1]);
            const double z = parse(fields[2]);
            points.add(x, y, z);
        });
    points.flush();
}

void read_xyz_lines(std::string_view text, std::size_t skipped_lines, const FieldParser& parse, PointBatches& out) {
    Batcher points(out);
    each_triple_line<false>(
        text.substr(after_lines(text, skipped_lines)), ' ',
        [&](const double(&values)[3]) { points.add(values[0], values[1], values[2]); },
        [&](std::string_view line) {
            std::string_view fields[3];
            if (split_fields(rstrip_host_whitespace(line), ' ', fields) != 3) return;
            const double x = parse(fields[0]);
            const double y = parse(fields[1]);
            const double z = parse(fields[2]);
            points.add(x, y, z);
        });
    points.flush();
}

void read_xyz_csv(std::string_view text, const FieldParser& parse, PointBatches& out) {
    Batcher points(out);
    each_triple_line<false>(
        text, ',', [&](const double(&values)[3]) { points.add(values[0], values[1], values[2]); },
        [&](std::string_view line) {
            std::string_view fields[4];
            const std::size_t count = split_fields(strip_host_whitespace(line), ',', fields);
            double values[3] = {};
            for (std::size_t i = 0; i < count && i < 4; ++i) {
                const double value = parse(fields[i]);
                if (i < 3) values[i] = value;
            }
            check_unpack(count, 3);
            points.add(values[0], values[1], values[2]);
        });
    points.flush();
}

}  // namespace tovalux
