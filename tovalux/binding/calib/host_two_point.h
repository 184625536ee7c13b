// The edge search of both two-point calibrations on the host's working lists, and
// the steps of the calibration on two fused scans.
#pragma once

#include "binding/binding.h"
#include "binding/host_number.h"
#include "binding/point_data.h"
#include "binding/calib/host_record_clouds.h"
#include "calib/raw_values.h"

#include <vector>

namespace tovalux::calib {

// The edge search and its result, (mediaX, mediaY) as numpy float64 scalars or one
// of the sentinels (200, 200) and (-200, -200), on a scan in millimetres: the host's
// floats are searched in C++, any other quotient with the host's arithmetic; the
// rows are numpy's float64 rows either way.
py::PyRef edge_point(const py::MillimetrePoints& scan);
py::PyRef edge_point(const std::vector<Record<py::HostNumber>>& scan);

// The calibration on two scans, given as their point records: pointcloud_fusion and
// then fill_pointcloud through the module namespace, the filled cloud in
// millimetres, its edge search. While both names are the module's own and every
// value is a RawValue, the clouds never become host records.
py::PyRef fused_edge_point(const PointRecords& first, const PointRecords& second);

}  // namespace tovalux::calib
