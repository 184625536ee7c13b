/*
 * Connects the line-fitting and distance kernels to the host. polyfit's steps run through
 * NumpyNumerics. Each shared helper goes through call_entry, which runs either the C++ kernel or
 * whatever the host has bound under the entry's name. On the kernel path, floating-point warnings
 * gathered by a fit are raised at the caller's line. On the host path, arguments are built as
 * lists of floats, float64 scalars or arrays of the shapes the host functions take, and results
 * are read back as a (k, b) pair, a float or a list of numbers.
 */
#include "binding/line_calls.h"

#include "binding/fp_warnings.h"
#include "binding/numpy_numerics.h"
#include "binding/point_data.h"

namespace tovalux::py {

LineKb polyfit_line(const std::vector<double>& xs, const std::vector<double>& zs) {
    NumpyNumerics numerics;
    return tovalux::polyfit_line(xs, zs, numerics);
}

LineKb bed_line_fit(const PointList& profile) {
    // With no rows to fit, np.polyfit is called on two empty arrays with degree 1, so the error
    // the host sees, and its frames, are numpy's own.
    if (bed_line_rows(profile).xs.empty()) {
        // Nothing to fit: numpy's own polyfit raises its error, with its frames.
        PyRef none = np_array(nullptr, {0}), one = new_int(1);
        np_call("polyfit", {none.get(), none.get(), one.get()});
    }
    NumpyNumerics numerics;
    return tovalux::bed_line_fit(profile, numerics);
}

// ---- the shared line helpers, called through the module namespace ------------

namespace {

LineKb read_line_kb(PyObject* result, int line) {
    // The host result must unpack to exactly two values, k then b, and each is converted to a
    // double at the caller's line.
    std::vector<PyRef> kb = unpack(result, 2, line);
    return {as_double(kb[0].get(), line), as_double(kb[1].get(), line)};
}

PyRef xz_array(const std::vector<double>& xs, const std::vector<double>& ys) {
    std::vector<double> flat;
    flat.reserve(xs.size() * 2);
    // Pairs are taken up to the shorter vector, so 3 xs and 2 ys give a 2 x 2 array; flat holds
    // the (x, y) pairs row by row.
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) flat.insert(flat.end(), {xs[i], ys[i]});
    return np_array(flat.data(), {static_cast<std::int64_t>(flat.size() / 2), 2});
}

}  // namespace

LineKb call_linear_fit(const std::vector<double>& xs, const std::vector<double>& ys, int line) {
    return call_entry(
        EntryId::linear_fit,
        [&] {
            NumpyNumerics math;
            LineFit fit = tovalux::linear_fit(xs, ys, math);
            // Warnings the kernel recorded are raised at the caller's line before the fitted line
            // is returned.
            issue_fp_warnings(fit.warnings, line);
            return fit.line;
        },
        [&](PyObject* callee) {
            PyRef x = float_list(xs), y = float_list(ys);
            return read_line_kb(call(callee, {x.get(), y.get()}, line).get(), line);
        });
}

LineKb call_first_layer_detect_linear_fit(const PointList& points, int line) {
    return call_entry(
        EntryId::first_layer_detect_linear_fit,
        [&] {
            NumpyNumerics math;
            LineFit fit = tovalux::first_layer_detect_linear_fit(points, math);
            issue_fp_warnings(fit.warnings, line);
            return fit.line;
        },
        [&](PyObject* callee) {
            PyRef array = point_xyz_array(points, EmptyPointArray::Flat);
            return read_line_kb(call(callee, {array.get()}, line).get(), line);
        });
}

double call_euclidean_distance(double k, double h, double x, double y, int line) {
    return call_entry(
        EntryId::euclidean_distance, [&] { return tovalux::euclidean_distance(k, h, x, y); },
        [&](PyObject* callee) {
            // The host function gets k and h as numpy float64 scalars and the point as a
            // two-element list of floats.
            PyRef kk = np_float64(k), hh = np_float64(h), point = float_list({x, y});
            return as_double(call(callee, {kk.get(), hh.get(), point.get()}, line).get(), line);
        });
}

std::vector<double> call_euclidean_distance_jiasu(double k, double h, const std::vector<double>& xs,
                                                  const std::vector<double>& ys, int line) {
    return call_entry(
        EntryId::euclidean_distance_jiasu, [&] { return tovalux::euclidean_distance_jiasu(k, h, xs, ys); },
        [&](PyObject* callee) {
            PyRef kk = np_float64(k), hh = np_float64(h), rows = xz_array(xs, ys);
            return number_list(call(callee, {kk.get(), hh.get(), rows.get()}, line).get(), line);
        });
}

double call_straight_line_equation_for_y(double k, double b, double x, int line) {
    return call_entry(
        EntryId::straight_line_equation_for_y, [&] { return tovalux::straight_line_equation_for_y(k, b, x); },
        [&](PyObject* callee) {
            PyRef kk = np_float64(k), bb = np_float64(b), xx = new_float(x);
            return as_double(call(callee, {kk.get(), bb.get(), xx.get()}, line).get(), line);
        });
}

std::vector<double> call_straight_line_equation_for_y(double k, double b, const std::vector<double>& xs, int line) {
    return call_entry(
        EntryId::straight_line_equation_for_y, [&] { return tovalux::straight_line_equation_for_y(k, b, xs); },
        [&](PyObject* callee) {
            PyRef kk = np_float64(k), bb = np_float64(b), xx = float64_array(xs);
            return number_list(call(callee, {kk.get(), bb.get(), xx.get()}, line).get(), line);
        });
}

}  // namespace tovalux::py
