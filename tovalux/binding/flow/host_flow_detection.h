// flow_detection on the host's own values, for the profiles the kernel does not
// measure (coordinates of other number types, points in arrays of other kinds, a
// line function the host rebound): the measurement step by step with the host's
// arithmetic, comparisons, max, min, round and str, the line functions called
// through the module namespace at each use. Host-side code, compiled into the
// module; kernels never include it.
#pragma once

#include "binding/binding.h"
#include "binding/point_data.h"

namespace tovalux::py {

// Measures, prints the line of widths and heights, and returns (width1, width2, 0),
// from the points already in millimetres as the host divided them.
PyRef host_flow_detection(const MillimetrePoints& points);

}  // namespace tovalux::py
