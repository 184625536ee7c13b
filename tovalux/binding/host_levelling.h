// The levelling transform with numpy's own steps, for columns or a bed line that
// numpy does not level as float64 (texts, objects, complex or extended-precision
// numbers, a bed line of another number type): its results and errors are then
// numpy's. Kernels never include this; core/levelling.h is the float64 form.
#pragma once

#include "binding/binding.h"

namespace tovalux::py {

struct HostLevelled {
    PyRef xs, zs;  // x' and z', as numpy's columns of the product
};

// transformed(xs, zs, k, b): theta = np.arctan(k), the rotation matrix
// [[cos, -sin], [sin, cos]] of np.cos and np.sin, the translation np.array([0, -b]),
// np.column_stack((xs, zs)) plus the translation, np.dot with the matrix, and its
// columns [:, 0] and [:, 1]; each step numpy's, in that order.
HostLevelled host_transformed(PyObject* xs, PyObject* zs, PyObject* k, PyObject* b, int line = __builtin_LINE());

}  // namespace tovalux::py
