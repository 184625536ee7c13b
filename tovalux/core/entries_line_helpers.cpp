// Host face of the line helpers: laser_level, linear_fit,
// first_layer_detect_linear_fit, euclidean_distance, euclidean_distance_jiasu and
// straight_line_equation_for_y. Host values are read once into plain C++ data for
// the kernels; values of other kinds (numpy float32, object arrays, host
// subclasses) take the host's own arithmetic through the same algorithms
// (binding/host_number.h), so the result is what the host computes for them.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/host_number.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/numpy_numerics.h"
#include "binding/point_data.h"
#include "core/lines.h"

#include "binding/numpy_api.h"

#include <vector>

namespace tovalux::entry {

using py::check;
using py::HostError;
using py::HostFunction;
using py::HostNumber;
using py::PyRef;

namespace {

// A float, numpy float64 or small int: the host's arithmetic on it gives exactly
// the double arithmetic of the kernels, every product and sum of such ints
// staying exact in a double as the host's ints are.
bool plain_real(PyObject* value, double& out) {
    auto number = py::plain_number(value, py::kExactProduct);
    if (number) out = *number;
    return number.has_value();
}

PyRef column(PyObject* array, long index) {
    PyRef all = check(PySlice_New(nullptr, nullptr, nullptr));
    PyRef at = py::new_int(index);
    PyRef key = py::new_tuple({all.get(), at.get()});
    return check(PyObject_GetItem(array, key.get()));
}

// The closed-form fit computed by the host's numpy, step for step, for inputs the
// kernel does not take as doubles (float32 arrays, object arrays, other shapes).
PyRef host_closed_form_fit(PyObject* x, PyObject* y, bool float32_sums) {
    Py_ssize_t length = PyObject_Size(x);
    if (length < 0) throw HostError{__LINE__};
    HostNumber m(static_cast<long long>(length));
    HostNumber sx(py::np_call("sum", {x}));
    HostNumber sy(py::np_call("sum", {y}));
    HostNumber sxy(py::np_call("sum", {(HostNumber::of(x) * HostNumber::of(y)).get()}));
    HostNumber sxx(py::np_call("sum", {pow(HostNumber::of(x), HostNumber(2)).get()}));
    if (float32_sums) {
        PyRef float32 = py::attr(py::global("np").get(), "float32");
        for (HostNumber* sum : {&sx, &sy, &sxy, &sxx})
            *sum = HostNumber(py::call(py::attr(sum->get(), "astype").get(), {float32.get()}));
    }
    const auto [k, b] =
        closed_form_line(m, sx, sy, sxy, sxx, [](const HostNumber& s) { return pow(s, HostNumber(2)); });
    return py::new_tuple({k.get(), b.get()});
}

// np.array(values) when it is a 1-D array the kernel reads as doubles without
// changing the sums: float64, ints or bools. Null otherwise.
PyRef kernel_column(PyObject* values) {
    PyRef array = check(PyArray_FromAny(values, nullptr, 0, 0, 0, nullptr));
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    const char kind = PyArray_DESCR(a)->kind;
    const bool doubles_exact = PyArray_TYPE(a) == NPY_DOUBLE || kind == 'i' || kind == 'u' || kind == 'b';
    if (PyArray_NDIM(a) != 1 || !doubles_exact) return PyRef();
    return check(PyArray_FROMANY(array.get(), NPY_DOUBLE, 1, 1, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST));
}

std::vector<double> doubles_of(PyObject* column) {
    auto* a = reinterpret_cast<PyArrayObject*>(column);
    const double* data = static_cast<const double*>(PyArray_DATA(a));
    return std::vector<double>(data, data + PyArray_DIM(a, 0));
}

// The fitted line as the fits hand it back, with numpy's warnings for a zero
// denominator.
PyRef fitted(const LineFit& fit) {
    py::issue_fp_warnings(fit.warnings);
    return py::line_kb_tuple(fit.line);
}

// laser_level for anything but lists of points with plain last entries: the
// host's abs, true division, builtin sum and round, step for step.
PyRef host_laser_level(PyObject* point_xyz) {
    py::Iteration points(point_xyz);
    PyRef minus_one = py::new_int(-1);
    std::vector<HostNumber> values;
    while (PyRef p = points.next()) {
        HostNumber last(check(PyObject_GetItem(p.get(), minus_one.get())));
        values.push_back(laser_level_value(last, [](const HostNumber& v) { return abs(v); }));
    }
    auto sum = [](const std::vector<HostNumber>& window) {
        return HostNumber(py::call(py::builtin(py::Builtin::sum), {py::host_list(window).get()}));
    };
    auto round = [](const HostNumber& v, int digits) {
        return HostNumber(py::call(py::builtin(py::Builtin::round), {v.get(), HostNumber(digits).get()}));
    };
    return laser_level_mean(values, sum, round).ref();
}

}  // namespace

PyRef laser_level(EntryArgs args) {
    std::vector<double> last_entries;
    PyObject* point_xyz = args[0];
    if (PyList_CheckExact(point_xyz) || PyTuple_CheckExact(point_xyz)) {
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(point_xyz);
        PyObject** points = PySequence_Fast_ITEMS(point_xyz);
        last_entries.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* p = points[i];
            if (!(PyList_CheckExact(p) || PyTuple_CheckExact(p)) || PySequence_Fast_GET_SIZE(p) == 0) break;
            PyObject* z = PySequence_Fast_ITEMS(p)[PySequence_Fast_GET_SIZE(p) - 1];
            // Ints up to 2**53 divide exactly as the host's int true division does.
            double value;
            if (!py::plain_number(z, value, py::kExactInt, py::Float64Scalars::Host)) break;
            last_entries.push_back(value);
        }
        if (last_entries.size() == static_cast<std::size_t>(n))
            return py::new_float(tovalux::laser_level(last_entries));
    }
    return host_laser_level(point_xyz);
}

PyRef euclidean_distance(EntryArgs args) {
    PyObject* point = args[2];
    PyRef x, y;
    if (PyList_CheckExact(point) && PyList_GET_SIZE(point) >= 2) {
        x = PyRef::borrow(PyList_GET_ITEM(point, 0));
        y = PyRef::borrow(PyList_GET_ITEM(point, 1));
    } else {
        x = check(PyObject_GetItem(point, py::new_int(0).get()));
        y = check(PyObject_GetItem(point, py::new_int(1).get()));
    }
    double k, h, xv, yv;
    if (plain_real(args[0], k) && plain_real(args[1], h) && plain_real(x.get(), xv) && plain_real(y.get(), yv))
        return py::new_float(tovalux::euclidean_distance(k, h, xv, yv));
    return line_distance(HostNumber::of(args[0]), HostNumber::of(args[1]), HostNumber(x), HostNumber(y),
                         HostFunction("math", "fabs"), HostFunction("math", "sqrt"))
        .ref();
}

PyRef euclidean_distance_jiasu(EntryArgs args) {
    PyObject* rows = args[2];
    double k, h;
    if (plain_real(args[0], k) && plain_real(args[1], h)) {
        auto xs = py::float64_values(rows, 0), ys = py::float64_values(rows, 1);
        if (xs && ys) return py::float64_array(tovalux::euclidean_distance_jiasu(k, h, *xs, *ys));
    }
    HostNumber x(column(rows, 0)), y(column(rows, 1));
    return line_distance(HostNumber::of(args[0]), HostNumber::of(args[1]), x, y, HostFunction("np", "abs"),
                         HostFunction("np", "sqrt"))
        .ref();
}

PyRef linear_fit(EntryArgs args) {
    std::vector<double> xs, ys;
    py::NumpyNumerics math;
    if (py::plain_numbers(args[0], xs) && py::plain_numbers(args[1], ys))
        return fitted(tovalux::linear_fit(xs, ys, math));
    PyRef x = kernel_column(args[0]);
    PyRef y = x ? kernel_column(args[1]) : PyRef();
    if (x && y) return fitted(tovalux::linear_fit(doubles_of(x.get()), doubles_of(y.get()), math));
    PyRef x_array = py::np_call("array", {args[0]}), y_array = py::np_call("array", {args[1]});
    return host_closed_form_fit(x_array.get(), y_array.get(), false);
}

PyRef first_layer_detect_linear_fit(EntryArgs args) {
    PyObject* cloud = args[0];
    py::NumpyNumerics math;
    if (!PyArray_Check(cloud) && (PyList_CheckExact(cloud) || PyTuple_CheckExact(cloud))) {
        // Lists of plain numbers make a float64 or int array; anything else is
        // looked at as numpy builds it.
        std::vector<double> first;
        bool plain = PySequence_Fast_GET_SIZE(cloud) > 0;
        for (Py_ssize_t i = 0; plain && i < PySequence_Fast_GET_SIZE(cloud); ++i)
            plain = py::plain_numbers(PySequence_Fast_ITEMS(cloud)[i], first);
        if (plain) return fitted(tovalux::first_layer_detect_linear_fit(py::point_array(cloud, {0, 2}), math));
    }
    PyRef array = check(PyArray_FromAny(cloud, nullptr, 0, 0, 0, nullptr));
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    const char kind = PyArray_DESCR(a)->kind;
    if (PyArray_NDIM(a) == 2 && (PyArray_TYPE(a) == NPY_DOUBLE || kind == 'i' || kind == 'u' || kind == 'b'))
        return fitted(tovalux::first_layer_detect_linear_fit(py::point_array(array.get(), {0, 2}), math));
    PyRef x = column(array.get(), 0), y = column(array.get(), 2);
    return host_closed_form_fit(x.get(), y.get(), true);
}

PyRef straight_line_equation_for_y(EntryArgs args) {
    PyObject *k = args[0], *b = args[1], *x = args[2];
    // Host floats times a float or an int give a host float.
    if (PyFloat_CheckExact(k) && PyFloat_CheckExact(b)) {
        if (auto xv = py::plain_number(x, py::kAnyInt64, py::Float64Scalars::Host))
            return py::new_float(
                tovalux::straight_line_equation_for_y(PyFloat_AS_DOUBLE(k), PyFloat_AS_DOUBLE(b), *xv));
    }
    double kv, bv;
    if (plain_real(k, kv) && plain_real(b, bv)) {
        if (auto xs = py::float64_values(x))
            return py::float64_array(tovalux::straight_line_equation_for_y(kv, bv, *xs));
    }
    return line_height(HostNumber::of(k), HostNumber::of(b), HostNumber::of(x)).ref();
}

}  // namespace tovalux::entry
