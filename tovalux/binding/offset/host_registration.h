// The host steps of the measurement shared by its files (host_measurement.cpp,
// host_registration.cpp): numpy as the measurement's code calls it, the resampling and
// the ICP registration on host objects.
#pragma once

#include "binding/arrays.h"
#include "binding/binding.h"
#include "binding/host_number.h"
#include "offset/host_ops.h"

namespace tovalux::offset {

// Every numpy function is looked up in the module's `np` at its call, as the
// measurement's code looks it up.
inline py::PyRef np_function(const char* dotted) { return py::attr(py::global("np").get(), dotted); }

inline py::PyRef np_array(PyObject* value) { return py::np_call("array", {value}); }

inline py::HostNumber host_item(PyObject* obj, long long i) { return py::HostNumber(py::item_at(obj, i)); }

// obj[a, b] for keys made of slices and ints.
inline py::PyRef pair_key(PyObject* a, PyObject* b) { return py::new_tuple({a, b}); }

inline py::PyRef up_to(long long stop) {
    py::PyRef end = py::new_int(stop);
    return py::check(PySlice_New(nullptr, end.get(), nullptr));
}

// interpolate_points(pts, target_length) on a host object.
py::PyRef interpolate_points(PyObject* pts, long long target_length);

// icp_registration(target_pts, source_pts, 1, 1e-06) on host objects, in the frames of
// its nested functions.
py::PyRef icp_registration(PyObject* target_pts, PyObject* source_pts, HostOps& host);

}  // namespace tovalux::offset
