// Laser points into the bed frame: millimetres, shifted in x and y by where the
// nozzle stands; z is the scanner's reading and stays as it is.
#pragma once

#include "core/points.h"

#include <cstddef>
#include <vector>

namespace tovalux::first_layer {

// The bed-frame columns of n points, written once for doubles and for values that
// take the host's arithmetic (`Num`, see binding/host_number.h): `mm(i, axis)` is
// coordinate `axis` of point i in millimetres, `nozzle(axis)` the nozzle
// position's entry, read anew for every point as the analysis reads it.
template <class Num>
struct BedColumns {
    std::vector<Num> xs, ys, zs;
};

template <class Num, class Millimetres, class Nozzle>
BedColumns<Num> into_bed_frame_with(std::size_t n, Millimetres&& mm, Nozzle&& nozzle) {
    BedColumns<Num> bed;
    bed.xs.reserve(n);
    bed.ys.reserve(n);
    bed.zs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Num nozzle_x = nozzle(0);
        bed.xs.push_back(mm(i, 0) + nozzle_x);
        const Num nozzle_y = nozzle(1);
        bed.ys.push_back(mm(i, 1) + nozzle_y);
        bed.zs.push_back(mm(i, 2));
    }
    return bed;
}

// One raw point in the bed frame: in millimetres, x and y shifted by the nozzle.
inline Point bed_point(const Point& raw, double nozzle_x, double nozzle_y) {
    const Point mm = to_working_unit_elementwise(raw);
    return {mm.x + nozzle_x, mm.y + nozzle_y, mm.z};
}

// Points in millimetres (to_working_unit_elementwise of the raw points) shifted by
// the nozzle position, `nozzle_x` and `nozzle_y` in millimetres.
XyzColumns millimetres_into_bed_frame(const PointList& mm, double nozzle_x, double nozzle_y);

}  // namespace tovalux::first_layer
