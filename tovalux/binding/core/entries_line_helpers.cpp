// Host face of the line helpers: laser_level, linear_fit,
// first_layer_detect_linear_fit, euclidean_distance, euclidean_distance_jiasu and
// straight_line_equation_for_y. Plain host values go to the double kernels (lines.h);
// values of other kinds (numpy float32, object arrays, host subclasses, ints whose
// numpy arithmetic wraps) take the host's own arithmetic through the same algorithms
// (binding/host_number.h, core/host_lines.h), so the result is what the host
// computes for them.
#include "binding/binding.h"
#include "binding/choose.h"
#include "binding/fp_warnings.h"
#include "binding/host_number.h"
#include "binding/numpy_numerics.h"
#include "binding/point_data.h"
#include "binding/core/host_lines.h"
#include "core/lines.h"

#include <optional>
#include <vector>

namespace tovalux::entry {

using py::HostFunction;
using py::HostNumber;
using py::PyRef;

namespace {

// A float, numpy float64 or small int: the host's arithmetic on it gives exactly
// the double arithmetic of the kernels, every product and sum of such ints
// staying exact in a double as the host's ints are.
bool plain_real(PyObject* value, double& out) { return py::plain_number(value, out, py::kExactProduct); }

}  // namespace

PyRef laser_level(EntryArgs args) {
    return py::choose(
        py::plain_last_entries(args[0]),
        [](const std::vector<double>& last_entries) { return py::new_float(tovalux::laser_level(last_entries)); },
        [&] { return py::host_laser_level(args[0]); });
}

PyRef euclidean_distance(EntryArgs args) {
    PyRef x = py::point_entry(args[2], 0), y = py::point_entry(args[2], 1);
    double k, h, xv, yv;
    return py::choose(
        plain_real(args[0], k) && plain_real(args[1], h) && plain_real(x.get(), xv) && plain_real(y.get(), yv),
        [&] { return py::new_float(tovalux::euclidean_distance(k, h, xv, yv)); },
        [&] {
            return line_distance(HostNumber::of(args[0]), HostNumber::of(args[1]), HostNumber(x), HostNumber(y),
                                 HostFunction("math", "fabs"), HostFunction("math", "sqrt"))
                .ref();
        });
}

PyRef euclidean_distance_jiasu(EntryArgs args) {
    double k, h;
    std::optional<DoubleColumn> xs, ys;
    return py::choose(
        plain_real(args[0], k) && plain_real(args[1], h) && (xs = py::float64_column(args[2], 0)) &&
            (ys = py::float64_column(args[2], 1)),
        [&] {
            double* out;
            PyRef distances = py::new_float64_array(xs->size, out);
            py::issue_fp_warnings(tovalux::euclidean_distance_jiasu(k, h, *xs, *ys, py::scalar_kind(args[0]), out));
            return distances;
        },
        [&] {
            HostNumber x(py::column(args[2], 0)), y(py::column(args[2], 1));
            return line_distance(HostNumber::of(args[0]), HostNumber::of(args[1]), x, y, HostFunction("np", "abs"),
                                 HostFunction("np", "sqrt"))
                .ref();
        });
}

PyRef linear_fit(EntryArgs args) {
    py::NumpyNumerics math;
    return py::choose(
        py::linear_fit_columns(args[0], args[1]),
        [&](const py::FitColumns& columns) {
            return py::line_fit_tuple(tovalux::linear_fit(columns.xs, columns.ys, math));
        },
        [&] { return py::host_linear_fit(args[0], args[1]); });
}

PyRef first_layer_detect_linear_fit(EntryArgs args) {
    py::NumpyNumerics math;
    // A float64 array of at least three columns: x and z read in place; else lists
    // or an array numpy builds whose numbers fit, read as points.
    std::optional<DoubleColumn> xs, zs;
    return py::choose(
        (xs = py::float64_column(args[0], 0)) && (zs = py::float64_column(args[0], 2)),
        [&] { return py::line_fit_tuple(tovalux::first_layer_detect_linear_fit(*xs, *zs, math)); },
        [&] {
            PyRef array;
            return py::choose(
                py::detect_fit_points(args[0], array),
                [&](const PointList& points) {
                    return py::line_fit_tuple(tovalux::first_layer_detect_linear_fit(points, math));
                },
                [&] { return py::host_first_layer_detect_linear_fit(array.get()); });
        });
}

PyRef straight_line_equation_for_y(EntryArgs args) {
    PyObject *k = args[0], *b = args[1], *x = args[2];
    // Host floats times a float or an int give a host float; plain numbers times a
    // float64 array a float64 array.
    std::optional<double> kf, bf, xv;
    double kv, bv;
    std::optional<DoubleColumn> xs;
    return py::choose(
        (kf = py::exact_float(k)) && (bf = py::exact_float(b)) &&
            (xv = py::plain_number(x, py::kAnyInt64, py::Float64Scalars::Host)),
        [&] { return py::new_float(tovalux::straight_line_equation_for_y(*kf, *bf, *xv)); },
        [&] {
            return py::choose(
                plain_real(k, kv) && plain_real(b, bv) && (xs = py::float64_column(x)),
                [&] {
                    double* out;
                    PyRef heights = py::new_float64_array(xs->size, out);
                    py::issue_fp_warnings(tovalux::straight_line_equation_for_y_array(kv, bv, *xs, out));
                    return heights;
                },
                [&] { return line_height(HostNumber::of(k), HostNumber::of(b), HostNumber::of(x)).ref(); });
        });
}

}  // namespace tovalux::entry
