// The point text files the host hands over: blank-separated lines, ASCII PLY with a
// seven-line header, and comma-separated lines. The readers work on the text as
// the host's text-mode open delivers it (every line end already a line feed) and
// parse numbers as the host's float() does.
#pragma once

#include "core/decimal_text.h"
#include "core/points.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace tovalux {

// The host's float() of one field. Plain decimal fields (read_decimal's float form,
// the host's white space around them allowed) are parsed here, correctly rounded
// as the host parses them; any other field (underscores, nan, inf, other scripts'
// digits, or no number at all) goes to `fallback`, which in the module is the
// host's float() itself and raises its ValueError.
class FieldParser {
public:
    using Fallback = std::function<double(std::string_view field)>;
    explicit FieldParser(Fallback fallback) : fallback_(std::move(fallback)) {}
    double operator()(std::string_view field) const;

private:
    Fallback fallback_;
};

// Where a reader puts its points, in file order, a batch of at most kBatch at a
// time: the caller builds its own result from them as they come, and no list of
// the whole file's points is made in between. A reader that fails part way has
// handed over only the points before the batch it was filling.
class PointBatches {
public:
    static constexpr std::size_t kBatch = 256;
    virtual void add(const Point* points, std::size_t count) = 0;

protected:
    ~PointBatches() = default;
};

// open_point_xyz: the text split at every line feed, the last piece dropped
// whatever it holds (so a last line without a line end is not read), each piece
// split at every single blank into exactly three fields x, y, z. Throws ValueError
// "need more than N value(s) to unpack" / "too many values to unpack (expected 3)"
// for another field count; a field that is no number raises the fallback's error.
void read_xyz_columns(std::string_view text, const FieldParser& parse, PointBatches& out);

// readPoints (skipped_lines 0) and readPointsPly (skipped_lines 7): the lines after
// the first `skipped_lines`, each with trailing white space stripped and split at
// every single blank; lines of exactly three fields become points, others are
// passed over. A three-field line that is not numeric raises the fallback's error.
void read_xyz_lines(std::string_view text, std::size_t skipped_lines, const FieldParser& parse, PointBatches& out);

// readXYZ before its nonzero-z filter: each line stripped at both ends and split at
// every comma; the fields are converted left to right as they are unpacked into
// x, y, z, so a fourth field is converted before the count error. Errors as for
// read_xyz_columns; an empty line is an empty field, the fallback's ValueError.
void read_xyz_csv(std::string_view text, const FieldParser& parse, PointBatches& out);

}  // namespace tovalux
