/*
 * Gives the analyses plain columns and working-unit copies of a point list, keeps only points with
 * a reading, and builds profile keys. The column readers copy one coordinate in stored order. Each
 * unit conversion divides every coordinate by 1000: into a new list, in place on a moved-in list,
 * or followed by np_round to three decimals.
 */
#include "points.h"

#include "numeric.h"

#include <cmath>
#include <utility>

namespace tovalux {

std::vector<double> x_column(const PointList& points) {
    std::vector<double> xs;
    xs.reserve(points.size());
    for (const Point& p : points) xs.push_back(p.x);
    return xs;
}

std::vector<double> z_column(const PointList& points) {
    std::vector<double> zs;
    zs.reserve(points.size());
    for (const Point& p : points) zs.push_back(p.z);
    return zs;
}

// Both columns are read in the same stored order, so xs[i] and zs[i] always belong to the same
// point.
XzColumns xz_columns(const PointList& points) { return {x_column(points), z_column(points)}; }

namespace {
constexpr double kRawPerMillimetre = 1000.0;

template <class Convert>
PointList convert_all(const PointList& points, Convert&& convert) {
    PointList out;
    out.reserve(points.size());
    for (const Point& p : points) out.push_back(convert(p));
    return out;
}
}  // namespace

Point to_working_unit_elementwise(const Point& p) {
    return {p.x / kRawPerMillimetre, p.y / kRawPerMillimetre, p.z / kRawPerMillimetre};
}

PointList to_working_unit_elementwise(PointList&& points) {
    for (Point& p : points) p = to_working_unit_elementwise(p);
    // The moved-in vector's storage is reused, so no new list is allocated.
    return std::move(points);
}

PointList to_working_unit_elementwise(const PointList& points) { return to_working_unit_elementwise(PointList(points)); }

PointList to_working_unit_rounded(const PointList& points) {
    return convert_all(points, [](const Point& p) {
        // Each coordinate is divided first and only then rounded, so rounding works on the double
        // quotient.
        return Point{np_round(p.x / kRawPerMillimetre, 3), np_round(p.y / kRawPerMillimetre, 3),
                     np_round(p.z / kRawPerMillimetre, 3)};
    });
}

double to_working_unit_abs_z(double z) {
    // With a double z the int 1000 is converted to double: -25300 gives 25300 / 1000.0 = 25.3.
    return to_working_unit_abs_z(z, [](double v) { return std::fabs(v); });
}

PointList filter_nonzero_z(const PointList& points) {
    PointList kept;
    kept.reserve(points.size());
    for (const Point& p : points)
        if (has_reading(p)) kept.push_back(p);
    return kept;
}

std::string profile_key(std::string_view prefix, std::size_t index) {
    return std::string(prefix) + std::to_string(index);
}

}  // namespace tovalux
