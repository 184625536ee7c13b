// The edge search of the two-point calibration: the calibration target shows in a
// scan as a first fall and a first rise of the distance reading, and the position
// worked out from the nearer point of each edge is the calibration result.
#pragma once

#include "core/errors.h"
#include "core/points.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovalux::calib {

inline constexpr double kEdgeStep = 0.3;   // mm of z between neighbours that makes an edge
inline constexpr int kMinEdgeSpacing = 2;  // mm along x between the two nearer points
inline constexpr int kMaxEdgeWidth = 1;    // mm along x between the two points of one edge

// Row 0 of the edge rows belongs to the rise, row 1 to the fall.
inline constexpr int kRiseRow = 0;
inline constexpr int kFallRow = 1;

struct EdgesFound {
    bool fall = false;
    bool rise = false;
};

// The edge search over a scan in millimetres, in scan order: `scan` is a non-empty
// sequence of points with x, y and z of a number type that subtracts and compares
// with the threshold (double for the host's floats; the host's own numbers
// otherwise). The first fall and the first rise win; the search stops once it has
// both. `rows.write(row, farther, nearer)` records an edge as the device's code
// does, pointsL[row] = farther and then pointsH[row] = nearer: the farther point
// has the larger z.
template <class Scan, class Rows>
EdgesFound search_edges(const Scan& scan, Rows& rows) {
    using Num = std::decay_t<decltype(scan[0].z)>;
    const Num step(kEdgeStep);
    bool fall = false, rise = false;
    const auto* previous = &scan[0];
    for (const auto& point : scan) {
        const Num fall_by = previous->z - point.z;
        if (fall_by > step && !fall) {
            rows.write(kFallRow, *previous, point);
            fall = true;
        }
        const Num rise_by = point.z - previous->z;
        if (rise_by > step && !rise) {
            rows.write(kRiseRow, point, *previous);
            rise = true;
        }
        if (fall && rise) break;
        previous = &point;
    }
    return {fall, rise};
}

// The decision on the edges' rows, as float64 numbers R (double, or numpy's
// float64 scalars where numpy must compute): `rows.nearer(row, column)` and
// `rows.farther(row, column)` read pointsH and pointsL. Nothing when the edges
// fail a test, else (mediaX, mediaY) = ((h0.x + h1.x) + 1) / 2 and
// (((h0.y + 1) + h1.y) + 1) / 2, the mean x of the two nearer points plus 0.5 and
// their mean y plus 1.
template <class R, class Rows>
std::optional<std::pair<R, R>> edge_position(Rows& rows) {
    using std::abs;
    {
        const R h0 = rows.nearer(kRiseRow, 0);
        const R h1 = rows.nearer(kFallRow, 0);
        if (abs(h0 - h1) < R(kMinEdgeSpacing)) return std::nullopt;
    }
    for (int row : {kRiseRow, kFallRow}) {
        const R h = rows.nearer(row, 0);
        const R l = rows.farther(row, 0);
        if (abs(h - l) > R(kMaxEdgeWidth)) return std::nullopt;
    }
    const R x = (rows.nearer(kRiseRow, 0) + rows.nearer(kFallRow, 0) + R(1)) / R(2);
    const R y0 = rows.nearer(kRiseRow, 1) + R(1);
    const R y = (y0 + rows.nearer(kFallRow, 1) + R(1)) / R(2);
    return std::pair<R, R>{x, y};
}

// The rows of the edges held in C++: each write copies the point's three values,
// as numpy's float64 rows hold them.
struct PlainEdgeRows {
    double high[2][3] = {};
    double low[2][3] = {};

    template <class Point>
    void write(int row, const Point& farther, const Point& nearer) {
        set(low[row], farther);
        set(high[row], nearer);
    }
    double nearer(int row, int column) const { return high[row][column]; }
    double farther(int row, int column) const { return low[row][column]; }

private:
    template <class Point>
    static void set(double (&to)[3], const Point& p) {
        to[0] = value(p.x), to[1] = value(p.y), to[2] = value(p.z);
    }
    static double value(double v) { return v; }
    template <class V>
    static double value(const V& v) {
        return v.v;
    }
};

struct TwoPointResult {
    enum class Kind {
        NoFall,    // (200, 200): no fall, whether or not there is a rise
        Rejected,  // (-200, -200): a fall without a rise, or edges of the wrong shape
        Found,     // (x, y)
    } kind;
    double x = 0;
    double y = 0;
};

// The whole search and decision on a scan of the host's floats; `scan` must not be
// empty.
TwoPointResult two_point_edges(const PointList& scan);

}  // namespace tovalux::calib
