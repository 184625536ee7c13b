// The line regression, the signed line distance and the x/y offset between host
// values and the kernels of regression.h and xy_offset.h.
#pragma once

#include "binding/binding.h"
#include "core/points.h"

namespace tovalux::calib {

// linear_regression(x, y): native float64 arrays of one length are summed in C++
// (numpy's 2x2 solve), anything else takes the host's own steps (len, the builtin
// sum, numpy's element-wise power and product), and so does an array on whose sums
// a flag rose.
py::PyRef regression_line(PyObject* x, PyObject* y);

// get_distance_from_point_to_line_arrary(pointX, pointY, A, B, C): the host's
// arithmetic, numpy's sqrt.
py::PyRef line_distance(PyObject* x, PyObject* y, PyObject* a, PyObject* b, PyObject* c);

// get_xy_offset on the two scans in millimetres (float(p[i]) / 1000 of each entry)
// and the caller's cx and cy: linear_regression and then
// get_distance_from_point_to_line_arrary through the module namespace, the target
// run and its offsets.
py::PyRef xy_offset(const PointList& reference, const PointList& target, PyObject* cx, PyObject* cy);

}  // namespace tovalux::calib
