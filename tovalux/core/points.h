// Laser point data as every analysis of the module sees it: points, profiles,
// the raw and working units, the rule that drops points without a reading, and
// how a profile is found in a keyed scan file.
//
// Plain C++: no host types. The host-side conversions (a host point list into a
// PointList, the profiles of a parsed keyed scan file) are in binding/point_data.h and binding/keyed_scans.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tovalux {

// One laser point. x runs along the laser line, y is the scan position, z the
// scanner's distance reading: material on the bed is nearer to the emitter, so a
// printed line has a smaller z than the bare bed.
struct Point {
    double x = 0;
    double y = 0;
    double z = 0;
};

inline bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A point cloud in stored order: a point list, or the rows of an N x 3 point
// array. A scanned profile runs along the laser line with x ascending; the
// analyses that look at neighbours or at the first and last 50 points rely on it.
using PointList = std::vector<Point>;
// One scanned laser line: the point list under one key of a keyed scan file.
using Profile = PointList;

// A point cloud as three parallel lists [xs, ys, zs].
struct XyzColumns {
    std::vector<double> xs, ys, zs;
};

// A column of doubles read in place: `size` values `stride` bytes apart from `data`
// (one column of an array, in any memory order).
struct DoubleColumn {
    const char* data = nullptr;
    std::ptrdiff_t stride = sizeof(double);
    std::size_t size = 0;

    static DoubleColumn of(const std::vector<double>& values) {
        return {reinterpret_cast<const char*>(values.data()), sizeof(double), values.size()};
    }
    double operator[](std::size_t i) const {
        double v;
        std::memcpy(&v, data + static_cast<std::ptrdiff_t>(i) * stride, sizeof v);
        return v;
    }
    std::vector<double> values() const {
        std::vector<double> out(size);
        for (std::size_t i = 0; i < size; ++i) out[i] = (*this)[i];
        return out;
    }
};

// Runs body(read), read(i) giving value i of `column`: loaded as a double where the
// column is aligned (as numpy's arrays are), copied bytewise otherwise. Loops
// written inside `body` keep their operands in registers.
template <class Body>
void with_column_reader(const DoubleColumn& column, Body&& body) {
    constexpr auto kSize = static_cast<std::ptrdiff_t>(sizeof(double));
    if (reinterpret_cast<std::uintptr_t>(column.data) % alignof(double) == 0 && column.stride % kSize == 0) {
        const double* values = reinterpret_cast<const double*>(column.data);
        const std::ptrdiff_t step = column.stride / kSize;
        body([values, step](std::size_t i) { return values[static_cast<std::ptrdiff_t>(i) * step]; });
    } else {
        body([column](std::size_t i) { return column[i]; });
    }
}

// The x and the z column, the two that the bed line and the levelling use.
std::vector<double> x_column(const PointList& points);
std::vector<double> z_column(const PointList& points);
struct XzColumns {
    std::vector<double> xs, zs;
};
XzColumns xz_columns(const PointList& points);

// ---- raw unit (thousandths of a millimetre) to working unit (millimetres) ------
//
// Four forms, one per family of analyses. Each divides by 1000 with one correctly
// rounded double division, which is what the host's true division of an int or a
// float (and numpy's float64 division) gives, so the element-wise and the float
// form return the same doubles; they differ in what the host side accepts and
// hands back (lists of floats, numeric strings, arrays), which the binding layer
// handles (binding/point_data.h).

// Element-wise form: each coordinate p[i] / 1000, point by point into new lists.
Point to_working_unit_elementwise(const Point& p);
PointList to_working_unit_elementwise(const PointList& points);
// The same, converting `points` in place.
PointList to_working_unit_elementwise(PointList&& points);
// Float form: float(v) / 1000 (the host side also accepts numeric strings).
// Rounded array form: np.round(np.array(points) / 1000, 3), halves to even at the
// third decimal of the binary value, as numpy rounds.
PointList to_working_unit_rounded(const PointList& points);
// Absolute-z form: abs(z) / 1000 of a point's last entry, for any number type
// with its own `abs` (the host's values take the host's abs and an int 1000).
template <class Num, class Abs>
Num to_working_unit_abs_z(const Num& z, Abs&& abs) {
    return abs(z) / 1000;
}
double to_working_unit_abs_z(double z);

// ---- points without a reading ------------------------------------------------

// A point whose z is 0 (0.0 or -0.0) carries no reading; a point whose z is NaN
// has one (NaN != 0).
inline bool has_reading(const Point& p) { return p.z != 0; }
// The points with a reading, in order.
PointList filter_nonzero_z(const PointList& points);

// The shape of the host array that a filter hands back when nothing is kept: the
// analyses that build a new array from the kept rows get a one-dimensional (0,)
// array, the one that selects rows with a boolean mask keeps the (0, 3) shape.
enum class EmptyPointArray {
    Flat,  // shape (0,): readXYZ, offsetDxDy's filter
    Rows,  // shape (0, 3): the offset correction's table reader
};

// ---- keyed scan files --------------------------------------------------------

// The prefixes of the two kinds of keyed scan file.
inline constexpr std::string_view kTablePrefix = "table";  // profiles over the bare bed
inline constexpr std::string_view kScanPrefix = "scan";    // the same positions over the print

// The key of profile `index`: the prefix followed by the index in decimal ("table12").
// Readers find profiles only by building keys: the order of the keys in the file
// means nothing, and a key of another form is counted but never read.
std::string profile_key(std::string_view prefix, std::size_t index);

}  // namespace tovalux
