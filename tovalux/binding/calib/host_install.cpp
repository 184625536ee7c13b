#include "binding/calib/host_install.h"

#include "binding/choose.h"
#include "binding/fp_warnings.h"
#include "binding/host_levelling.h"
#include "binding/host_number.h"
#include "binding/line_calls.h"
#include "binding/numpy_api.h"
#include "binding/numpy_numerics.h"
#include "binding/point_data.h"
#include "calib/install.h"

#include <optional>

namespace tovalux::calib {

namespace {

using py::check;
using py::HostNumber;
using py::PyRef;

constexpr const char* kKb = "tovalux.ai_laser_install_factory.kb";
constexpr const char* kTransformedShow = "tovalux.ai_laser_install_factory.transformed_show";
constexpr const char* kTransformed = "tovalux.ai_laser_install_factory.transformed";

// What kb hands the point windows: the line scan's x and z columns and the bed
// line, each as doubles where float64 holds them exactly, else as numpy's objects.
struct Scans {
    std::optional<std::vector<double>> xs, zs;
    PyRef host_xs, host_zs;
    std::optional<LineKb> bed;
    PyRef k, b;
};

// The kinds of array whose values numpy's float64 arithmetic takes exactly.
bool float64_exact(PyObject* array, bool single_precision_too) {
    if (!PyArray_CheckExact(array)) return false;
    PyArray_Descr* descr = PyArray_DESCR(reinterpret_cast<PyArrayObject*>(array));
    switch (descr->kind) {
        case 'b':
        case 'i':
        case 'u': return true;
        case 'f': return descr->type_num == NPY_DOUBLE || (single_precision_too && descr->elsize < 8);
    }
    return false;
}

// a[first:last, column] of a host array.
PyRef rows_of_column(PyObject* array, long long first, long long last, long long column) {
    PyRef from = py::new_int(first), to = py::new_int(last), at = py::new_int(column);
    PyRef rows = check(PySlice_New(from.get(), to.get(), nullptr));
    PyRef key = py::new_tuple({rows.get(), at.get()});
    return py::item(array, key.get());
}

// A coefficient of the bed line as a double, where it is numpy's float64 (or the
// host's float).
std::optional<double> float64_coefficient(PyObject* v) {
    if (PyFloat_CheckExact(v) || Py_TYPE(v) == &PyDoubleArrType_Type) return PyFloat_AS_DOUBLE(v);
    return std::nullopt;
}

// The line scan's columns and the table's bed line, from plain points.
Scans plain_scans(const PointList& table, const PointList& line) {
    Scans scans;
    scans.xs = x_column(line);
    scans.zs = z_column(line);
    scans.bed = py::bed_line_fit(table);
    return scans;
}

// p1 = np.array(json_data1), p2 = np.array(json_data2), then the line's columns
// and the table's, as the device's code selects them.
Scans host_scans(PyObject* table_data, PyObject* line_data) {
    Scans scans;
    PyRef p1 = py::np_call("array", {table_data});
    PyRef p2 = py::np_call("array", {line_data});
    scans.host_xs = py::column(p2.get(), 0);
    py::column(p2.get(), 1);
    scans.host_zs = py::column(p2.get(), 2);
    for (int column = 0; column < 3; ++column) py::column(p1.get(), column);
    if (float64_exact(p1.get(), false)) {
        scans.bed = py::bed_line_fit(py::point_array(p1.get()));
    } else {
        PyRef xs = rows_of_column(p1.get(), 50, -50, 0), zs = rows_of_column(p1.get(), 50, -50, 2);
        PyRef one = py::new_int(1);
        PyRef coefficients = py::np_call("polyfit", {xs.get(), zs.get(), one.get()});
        scans.k = py::point_entry(coefficients.get(), 0);
        scans.b = py::point_entry(coefficients.get(), 1);
        const std::optional<double> k = float64_coefficient(scans.k.get()), b = float64_coefficient(scans.b.get());
        if (k && b) scans.bed = LineKb{*k, *b};
    }
    if (float64_exact(p2.get(), true)) {
        scans.xs = py::number_list(scans.host_xs.get());
        scans.zs = py::number_list(scans.host_zs.get());
    }
    return scans;
}

Scans kb(const py::PointListFile& table, const py::PointListFile& line) {
    return py::choose(
        table.fast() && !table.fast()->empty() && line.fast() && !line.fast()->empty(),
        [&] { return plain_scans(table.fast()->points(), line.fast()->points()); },
        [&] {
            PyRef table_data = table.host(), line_data = line.host();
            // Lists of points of plain numbers, all of one length: numpy's arrays of
            // them are float64 or int64 and every column selection succeeds.
            std::optional<PointList> table_rows, line_rows;
            return py::choose(
                (table_rows = py::plain_point_rows(table_data.get(), 3)) &&
                    (line_rows = py::plain_point_rows(line_data.get(), 3)),
                [&] { return plain_scans(*table_rows, *line_rows); },
                [&] { return host_scans(table_data.get(), line_data.get()); });
        });
}

// x' and z' of the line scan: doubles, or numpy's objects.
struct Levelled {
    std::optional<LevelledColumns> columns;
    py::HostLevelled host;
};

Levelled transformed(const Scans& scans) {
    return py::choose(
        scans.xs && scans.bed,
        [&] {
            py::NumpyNumerics numpy;
            LevelledColumns columns = tovalux::transformed(*scans.xs, *scans.zs, scans.bed->k, scans.bed->b, numpy);
            py::issue_fp_warnings(columns.warnings);
            return Levelled{std::move(columns), {}};
        },
        [&] {
            PyRef xs = scans.host_xs ? scans.host_xs : py::float64_array(*scans.xs);
            PyRef zs = scans.host_zs ? scans.host_zs : py::float64_array(*scans.zs);
            PyRef k = scans.k ? scans.k : py::np_float64(scans.bed->k);
            PyRef b = scans.b ? scans.b : py::np_float64(scans.bed->b);
            return Levelled{std::nullopt, py::host_transformed(xs.get(), zs.get(), k.get(), b.get())};
        });
}

// zip(xs2t, zs2t) of numpy's columns, walked with the host's comparisons.
struct HostPairs {
    using Num = HostNumber;
    PyObject* xs;
    PyObject* zs;
    template <class Each>
    void each(Each&& f) const {
        PyRef pairs = py::call(py::builtin(py::Builtin::zip), {xs, zs});
        py::Iteration iteration(pairs.get());
        while (PyRef pair = iteration.next()) {
            const std::vector<PyRef> xz = py::unpack(pair.get(), 2);
            f(HostNumber(xz[0]), HostNumber(xz[1]));
        }
    }
};

WindowCounts count_levelled(const Levelled& levelled) {
    if (levelled.columns) return count_windows(*levelled.columns);
    std::optional<std::vector<double>> xs = py::float64_values(levelled.host.xs.get()),
                                       zs = py::float64_values(levelled.host.zs.get());
    return py::choose(
        xs && zs, [&] { return count_windows(LevelledColumns{std::move(*xs), std::move(*zs)}); },
        [&] {
            const HostPairs pairs{levelled.host.xs.get(), levelled.host.zs.get()};
            return count_in_windows(pairs);
        });
}

}  // namespace

PyRef installation_verdict(const py::PointListFile& table, const py::PointListFile& line) {
    const Scans scans = py::nested(kKb, [&] { return kb(table, line); });
    const WindowCounts counts = py::nested(kTransformedShow, [&] {
        const Levelled levelled = py::nested(kTransformed, [&] { return transformed(scans); });
        return count_levelled(levelled);
    });
    return py::new_int(install_verdict(counts));
}

}  // namespace tovalux::calib
