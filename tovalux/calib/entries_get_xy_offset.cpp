// Host face of the laser's x/y offset and of the two line functions it calls
// through the module namespace: linear_regression and
// get_distance_from_point_to_line_arrary. Conversions and calls only; the sums,
// the distances, the target run and the offsets are in regression.h and
// xy_offset.h, the 2x2 solve is numpy's.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/host_number.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/numpy_api.h"
#include "binding/numpy_numerics.h"
#include "binding/point_data.h"
#include "calib/regression.h"
#include "calib/xy_offset.h"

#include <cmath>
#include <optional>
#include <vector>

namespace tovalux::entry {

namespace {

using py::check;
using py::HostNumber;
using py::PyRef;

// float(v) of a point entry: exact floats and ints directly, anything else
// (numeric text, numpy scalars, objects with __float__) by the host's float().
double float_of(PyObject* v) {
    if (PyFloat_CheckExact(v)) return PyFloat_AS_DOUBLE(v);
    if (PyLong_CheckExact(v)) {
        const double d = PyLong_AsDouble(v);  // float(int): correctly rounded, OverflowError beyond
        if (d == -1.0 && PyErr_Occurred()) throw py::HostError{__LINE__};
        return d;
    }
    PyRef number = check(PyNumber_Float(v));
    return PyFloat_AS_DOUBLE(number.get());
}

// float(p[i]) / 1000 for every point: the float form of the working unit, which
// also takes numeric text. A point is converted whole before the next is read.
PointList float_millimetres(PyObject* scan) {
    py::Iteration points(scan);
    PointList out;
    while (PyRef point = points.next()) {
        double v[3];
        for (Py_ssize_t i = 0; i < 3; ++i) {
            PyRef entry = py::point_entry(point.get(), i);
            v[i] = to_working_unit_float(float_of(entry.get()));
        }
        out.push_back({v[0], v[1], v[2]});
    }
    return out;
}

// np.linalg.solve(np.mat([[N, Σx], [Σx, Σx²]]), np.array([Σy, Σxy])): the solve is
// numpy's LAPACK, which the result must match.
PyRef solve(const calib::NormalEquations& eq) {
    const double a[4] = {static_cast<double>(eq.n), eq.sum_x, eq.sum_x, eq.sum_x2};
    const double b[2] = {eq.sum_y, eq.sum_xy};
    PyRef matrix = py::np_array(a, {2, 2});
    matrix = py::np_call("mat", {matrix.get()});
    PyRef vector = py::np_array(b, {2});
    return py::np_call("linalg.solve", {matrix.get(), vector.get()});
}

// A one-dimensional float64 array as doubles; empty for anything else.
std::optional<std::vector<double>> float64_values(PyObject* v) {
    if (!PyArray_CheckExact(v)) return std::nullopt;
    auto* a = reinterpret_cast<PyArrayObject*>(v);
    if (PyArray_NDIM(a) != 1 || PyArray_TYPE(a) != NPY_DOUBLE || !PyArray_IS_C_CONTIGUOUS(a)) return std::nullopt;
    const double* data = static_cast<const double*>(PyArray_DATA(a));
    return std::vector<double>(data, data + PyArray_DIM(a, 0));
}

PyRef host_sum(PyObject* values) { return py::call(py::builtin(py::Builtin::sum), {values}); }

HostNumber host_power(const HostNumber& v, int exponent) { return pow(v, HostNumber(exponent)); }

// The distances of the target scan from the reference line (A = a11, B = -1,
// C = a10): the kernel, with a11 ** 2 from the host's numpy.
std::vector<double> target_distances(const PointList& target, PyObject* a11, PyObject* a10) {
    double a11_squared;
    if (PyArray_IsScalar(a11, Double)) {
        py::NumpyNumerics math;
        a11_squared = math.power(PyFloat_AS_DOUBLE(a11), 2);
    } else {
        a11_squared = py::as_double(host_power(HostNumber::of(a11), 2).get());
    }
    const double norm = std::sqrt(a11_squared + 1);  // (-1) ** 2 is the int 1; np.sqrt is IEEE's
    return calib::line_distances(x_column(target), z_column(target), py::as_double(a11), -1, py::as_double(a10), norm);
}

}  // namespace

py::PyRef linear_regression(EntryArgs args) {
    std::optional<std::vector<double>> x = float64_values(args[0]), y = float64_values(args[1]);
    if (x && y && x->size() == y->size()) return solve(calib::normal_equations(*x, *y));
    // Other inputs take the host's own steps: len, the builtin sum, numpy's
    // element-wise power and product.
    const Py_ssize_t n = PyObject_Size(args[0]);
    if (n < 0) throw py::HostError{__LINE__};
    PyRef count = py::new_int(n);
    PyRef sum_x = host_sum(args[0]);
    PyRef sum_y = host_sum(args[1]);
    PyRef sum_x2 = host_sum(host_power(HostNumber::of(args[0]), 2).get());
    PyRef sum_xy = host_sum((HostNumber::of(args[0]) * HostNumber::of(args[1])).get());
    PyRef rows = py::new_list({py::new_list({count, sum_x}), py::new_list({sum_x, sum_x2})});
    PyRef matrix = py::np_call("mat", {rows.get()});
    PyRef sums = py::new_list({sum_y, sum_xy});
    PyRef vector = py::np_call("array", {sums.get()});
    return py::np_call("linalg.solve", {matrix.get(), vector.get()});
}

py::PyRef get_distance_from_point_to_line_arrary(EntryArgs args) {
    const py::HostFunction sqrt("np", "sqrt");
    return calib::signed_line_distance(HostNumber::of(args[0]), HostNumber::of(args[1]), HostNumber::of(args[2]),
                                       HostNumber::of(args[3]), HostNumber::of(args[4]), host_power, sqrt)
        .ref();
}

py::PyRef get_xy_offset(EntryArgs args) {
    const PointList reference = float_millimetres(args[0]);
    const PointList target = float_millimetres(args[1]);

    PyRef line = py::call_entry(
        EntryId::linear_regression,
        [&] { return solve(calib::normal_equations(x_column(reference), z_column(reference))); },
        [&](PyObject* callee) {
            PyRef xs = py::float64_array(x_column(reference)), zs = py::float64_array(z_column(reference));
            return py::call(callee, {xs.get(), zs.get()});
        });
    const std::vector<PyRef> a = py::unpack(line.get(), 2);
    PyObject *a10 = a[0].get(), *a11 = a[1].get();

    const std::vector<double> distances = py::call_entry(
        EntryId::get_distance_from_point_to_line_arrary, [&] { return target_distances(target, a11, a10); },
        [&](PyObject* callee) {
            PyRef xs = py::float64_array(x_column(target)), zs = py::float64_array(z_column(target));
            PyRef minus_one = py::new_int(-1);
            PyRef result = py::call(callee, {xs.get(), zs.get(), a11, minus_one.get(), a10});
            return py::number_list(result.get());
        });

    const std::optional<calib::TargetRun> run = calib::target_run(target, distances);
    if (!run) {
        PyRef zero = py::new_int(0);
        return py::new_tuple({zero.get(), zero.get(), zero.get()});
    }
    // 90 - cx and cy - 90 in the caller's own number types (text fails here).
    const HostNumber x_g = HostNumber(calib::kTargetPosition) - HostNumber::of(args[2]);
    const HostNumber cy_less_90 = HostNumber::of(args[3]) - HostNumber(calib::kTargetPosition);
    const calib::XyOffset offset = calib::xy_offset(*run, py::as_double(x_g.get()), py::as_double(cy_less_90.get()));
    PyRef x = py::np_float64(offset.x_offset), y = py::np_float64(offset.y_offset);
    PyRef confidence = py::np_float64(offset.confidence);
    return py::new_tuple({x.get(), y.get(), confidence.get()});
}

}  // namespace tovalux::entry
