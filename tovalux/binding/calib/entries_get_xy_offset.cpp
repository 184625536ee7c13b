// Host face of the laser's x/y offset and of the two line functions it calls
// through the module namespace: linear_regression and
// get_distance_from_point_to_line_arrary. Conversions and calls only: the
// adapters are in host_xy_offset.h; the sums, the distances, the target run and
// the offsets in regression.h and xy_offset.h, the 2x2 solve is numpy's.
#include "binding/point_data.h"
#include "binding/calib/host_xy_offset.h"

namespace tovalux::entry {

py::PyRef linear_regression(EntryArgs args) { return calib::regression_line(args[0], args[1]); }

py::PyRef get_distance_from_point_to_line_arrary(EntryArgs args) {
    return calib::line_distance(args[0], args[1], args[2], args[3], args[4]);
}

py::PyRef get_xy_offset(EntryArgs args) {
    // float(p[i]) / 1000 of every entry, the reference scan in full before the target scan.
    const PointList reference = to_working_unit_elementwise(py::point_entries_float(args[0]));
    const PointList target = to_working_unit_elementwise(py::point_entries_float(args[1]));
    return calib::xy_offset(reference, target, args[2], args[3]);
}

}  // namespace tovalux::entry
