// getOffsetXYbyICP on profiles the kernels cannot take as they are: arrays of
// float32, float16, longdouble, complex, objects, bools or texts, other shapes, array
// subclasses, lists and anything else, and plain arrays whose values are not finite
// or so large that numpy's products overflow and warn. Each step of the measurement is made by the
// host on the objects given, in the measurement's order, with numpy's own operations
// (so its dtype rules, results, errors and warnings), in the frames of its nested
// functions. Where the first resampling has made plain N x 3 arrays of both
// profiles (binding/arrays.h), the kernels go on from there.
#pragma once

#include "binding/binding.h"
#include "offset/host_ops.h"

namespace tovalux::offset {

// (dx, dy), or the ints (0, 0).
py::PyRef measure_host_profiles(PyObject* pts_t, PyObject* pts_s, HostOps& host);

}  // namespace tovalux::offset
