#include "binding/core/host_lines.h"

#include "binding/host_number.h"
#include "binding/point_data.h"

#include <algorithm>

namespace tovalux::py {

namespace {

// The closed-form fit computed by the host's numpy, step for step, for inputs the
// kernel does not take as doubles (float32 arrays, object arrays, other shapes).
PyRef host_closed_form_fit(PyObject* x, PyObject* y, bool float32_sums) {
    HostNumber m(static_cast<long long>(length(x)));
    HostNumber sx(np_call("sum", {x}));
    HostNumber sy(np_call("sum", {y}));
    HostNumber sxy(np_call("sum", {(HostNumber::of(x) * HostNumber::of(y)).get()}));
    HostNumber sxx(np_call("sum", {pow(HostNumber::of(x), HostNumber(2)).get()}));
    if (float32_sums) {
        PyRef float32 = attr(global("np").get(), "float32");
        for (HostNumber* sum : {&sx, &sy, &sxy, &sxx})
            *sum = HostNumber(call(attr(sum->get(), "astype").get(), {float32.get()}));
    }
    const auto [k, b] =
        closed_form_line(m, sx, sy, sxy, sxx, [](const HostNumber& s) { return pow(s, HostNumber(2)); });
    return new_tuple({k.get(), b.get()});
}

}  // namespace

std::optional<std::vector<double>> plain_last_entries(PyObject* point_xyz) {
    if (!PyList_CheckExact(point_xyz) && !PyTuple_CheckExact(point_xyz)) return std::nullopt;
    // Only exact lists, tuples, floats and ints are looked at: no host code runs.
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(point_xyz);
    PyObject** points = PySequence_Fast_ITEMS(point_xyz);
    std::vector<double> last_entries;
    last_entries.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* p = points[i];
        if (!(PyList_CheckExact(p) || PyTuple_CheckExact(p)) || PySequence_Fast_GET_SIZE(p) == 0) return std::nullopt;
        PyObject* z = PySequence_Fast_ITEMS(p)[PySequence_Fast_GET_SIZE(p) - 1];
        // Ints up to 2**53 divide exactly as the host's int true division does.
        double value;
        if (!plain_number(z, value, kExactInt, Float64Scalars::Host)) return std::nullopt;
        last_entries.push_back(value);
    }
    return last_entries;
}

PyRef host_laser_level(PyObject* point_xyz) {
    Iteration points(point_xyz);
    std::vector<HostNumber> values;
    while (PyRef p = points.next())
        values.push_back(
            to_working_unit_abs_z(HostNumber(point_entry(p.get(), -1)), [](const HostNumber& v) { return abs(v); }));
    auto sum = [](const std::vector<HostNumber>& window) {
        return HostNumber(call(builtin(Builtin::sum), {host_list(window).get()}));
    };
    auto round = [](const HostNumber& v, int digits) {
        return HostNumber(call(builtin(Builtin::round), {v.get(), HostNumber(digits).get()}));
    };
    return laser_level_mean(values, sum, round).ref();
}

std::optional<FitColumns> linear_fit_columns(PyObject* x_list, PyObject* y_list) {
    FitColumns columns;
    bool x_ints = false, y_ints = false;
    if (plain_numbers(x_list, columns.xs, &x_ints) && plain_numbers(y_list, columns.ys, &y_ints)) {
        // Lists of ints make int arrays, whose sums (and the closed form's products
        // of them) numpy takes in ints, whatever the other column holds.
        if (!(x_ints || y_ints) || int_fit_exact(columns.xs, columns.ys, default_int_widths(), true)) return columns;
        return std::nullopt;
    }
    PyRef x = as_array(x_list);
    auto x_arithmetic = array_arithmetic(x.get(), 1);
    if (!x_arithmetic) return std::nullopt;
    PyRef y = as_array(y_list);
    auto y_arithmetic = array_arithmetic(y.get(), 1);
    if (!y_arithmetic) return std::nullopt;
    columns.xs = number_list(x.get());
    columns.ys = number_list(y.get());
    if (x_arithmetic->doubles && y_arithmetic->doubles) return columns;
    // The narrower of the int columns' widths bounds both.
    IntWidths widths{64, 64};
    for (const ArrayArithmetic* a : {&*x_arithmetic, &*y_arithmetic}) {
        if (a->doubles) continue;
        widths.element_bits = std::min(widths.element_bits, a->ints.element_bits);
        widths.sum_bits = std::min(widths.sum_bits, a->ints.sum_bits);
    }
    if (int_fit_exact(columns.xs, columns.ys, widths, true)) return columns;
    return std::nullopt;
}

PyRef host_linear_fit(PyObject* x_list, PyObject* y_list) {
    PyRef x = np_call("array", {x_list}), y = np_call("array", {y_list});
    return host_closed_form_fit(x.get(), y.get(), false);
}

std::optional<PointList> detect_fit_points(PyObject* cloud, PyRef& array) {
    // Lists of plain numbers make a float64 or int array; anything else is looked
    // at as numpy builds it.
    bool ints = false;
    if (auto points = plain_point_list(cloud, {0, 2}, &ints)) {
        if (!ints || int_fit_exact(x_column(*points), z_column(*points), default_int_widths(), false)) return points;
    }
    array = as_array(cloud);
    auto arithmetic = array_arithmetic(array.get(), 2);
    if (!arithmetic) return std::nullopt;
    PointList points = point_array(array.get(), {0, 2});
    if (arithmetic->doubles || int_fit_exact(x_column(points), z_column(points), arithmetic->ints, false))
        return points;
    return std::nullopt;
}

PyRef host_first_layer_detect_linear_fit(PyObject* array) {
    PyRef x = column(array, 0), y = column(array, 2);
    return host_closed_form_fit(x.get(), y.get(), true);
}

}  // namespace tovalux::py
