#include "binding/calib/host_xy_offset.h"

#include "binding/choose.h"
#include "binding/host_number.h"
#include "binding/numpy_api.h"
#include "binding/numpy_linalg.h"
#include "binding/numpy_numerics.h"
#include "binding/numpy_own.h"
#include "binding/point_data.h"
#include "calib/regression.h"
#include "calib/xy_offset.h"

#include <cmath>
#include <optional>
#include <vector>

namespace tovalux::calib {

namespace {

using py::check;
using py::HostNumber;
using py::PyRef;

PyRef host_sum(PyObject* values) { return py::call(py::builtin(py::Builtin::sum), {values}); }

HostNumber host_power(const HostNumber& v, int exponent) { return pow(v, HostNumber(exponent)); }

// np.linalg.solve(np.mat([[N, Σx], [Σx, Σx²]]), np.array([Σy, Σxy])): the solve is
// numpy's LAPACK, which the result must match.
PyRef solve(const NormalEquations& eq) {
    const double a[4] = {static_cast<double>(eq.n), eq.sum_x, eq.sum_x, eq.sum_x2};
    const double b[2] = {eq.sum_y, eq.sum_xy};
    PyRef matrix = py::np_array(a, {2, 2});
    matrix = py::np_call("mat", {matrix.get()});
    std::optional<std::vector<double>> x;
    return py::choose(
        py::numpy_own({"mat"}) && (x = py::direct_solve(a, b, 2)), [&] { return py::float64_array(*x); },
        [&] {
            PyRef vector = py::np_array(b, {2});
            return py::np_call("linalg.solve", {matrix.get(), vector.get()});
        });
}

// The regression's own steps on host values.
PyRef host_regression(PyObject* x, PyObject* y) {
    PyRef count = py::new_int(static_cast<long long>(py::length(x)));
    PyRef sum_x = host_sum(x);
    PyRef sum_y = host_sum(y);
    PyRef sum_x2 = host_sum(host_power(HostNumber::of(x), 2).get());
    PyRef sum_xy = host_sum((HostNumber::of(x) * HostNumber::of(y)).get());
    PyRef rows = py::new_list({py::new_list({count, sum_x}), py::new_list({sum_x, sum_x2})});
    PyRef matrix = py::np_call("mat", {rows.get()});
    PyRef sums = py::new_list({sum_y, sum_xy});
    PyRef vector = py::np_call("array", {sums.get()});
    return py::np_call("linalg.solve", {matrix.get(), vector.get()});
}

// The normal equations of float64 samples, solved, while no flag rises on their
// sums (numpy warns of an overflow or an invalid value of a scalar sum).
PyRef solved(PlainRun<NormalEquations>& sums) { return solve(sums.take()); }

PyRef regression_line(const std::vector<double>& xs, const std::vector<double>& ys) {
    return py::choose(true, py::unflagged([&] { return normal_equations(xs, ys); }, solved), [&] {
        PyRef x = py::float64_array(xs), y = py::float64_array(ys);
        return host_regression(x.get(), y.get());
    });
}

// A coefficient of the fitted line that C++ computes with as the host does: the
// host's float or numpy's float64, small enough that its square and the norm
// cannot overflow.
std::optional<double> plain_coefficient(PyObject* v) {
    if (!PyFloat_CheckExact(v) && Py_TYPE(v) != &PyDoubleArrType_Type) return std::nullopt;
    const double d = PyFloat_AS_DOUBLE(v);
    if (!(std::fabs(d) < 1e100)) return std::nullopt;
    return d;
}

// The signed distances of the target scan from the reference line (A = a11,
// B = -1, C = a10), as the module's own function gives them: in C++ while the
// coefficients are plain and no flag rises, else the host's own steps on the
// arrays (a host object then).
struct Distances {
    std::vector<double> values;
    PyRef host;
};

Distances own_distances(const std::vector<double>& xs, const std::vector<double>& zs, PyObject* a11, PyObject* a10) {
    const std::optional<double> a = plain_coefficient(a11), c = plain_coefficient(a10);
    return py::choose(
        a && c,
        py::unflagged(
            [&] {
                std::vector<double> d(xs.size());
                line_numerators(DoubleColumn::of(xs), DoubleColumn::of(zs), *a, -1.0, *c, d.data());
                return d;
            },
            [&](auto& numerators) {
                // a11 ** 2 as the host computes it; (-1) ** 2 is the int 1; np.sqrt is IEEE's.
                double a2;
                if (PyFloat_CheckExact(a11)) {
                    a2 = py::as_double(host_power(HostNumber::of(a11), 2).get());
                } else {
                    py::NumpyNumerics numpy;
                    a2 = numpy.power(*a, 2);
                }
                Distances out{numerators.take(), {}};
                divide_all(out.values.data(), out.values.size(), std::sqrt(a2 + 1));
                return out;
            }),
        [&] {
            PyRef x = py::float64_array(xs), z = py::float64_array(zs), minus_one = py::new_int(-1);
            return Distances{{}, line_distance(x.get(), z.get(), a11, minus_one.get(), a10)};
        });
}

// The selected target points: list(np.array(X_list2)[distance > 0.05]) and the
// same of the y values, their x and y as doubles (only once there are enough).
struct Selected {
    std::size_t count = 0;
    std::vector<double> xs, ys;
};

Selected select_plain(const PointList& target, const std::vector<double>& distances) {
    Selected out;
    TargetPoints points = target_points(target, distances);
    out.count = points.xs.size();
    out.xs = std::move(points.xs);
    out.ys = std::move(points.ys);
    return out;
}

// The selection with numpy's steps, for distances a host object gave.
Selected select_host(const PointList& target, PyObject* distances) {
    PyRef clearance = py::new_float(kTargetClearance);
    PyRef mask = check(PyObject_RichCompare(distances, clearance.get(), Py_GT));
    std::vector<PyRef> selected;
    for (double Point::*axis : {&Point::x, &Point::y, &Point::z}) {
        std::vector<double> column(target.size());
        for (std::size_t i = 0; i < target.size(); ++i) column[i] = target[i].*axis;
        PyRef values = py::float64_array(column);
        PyRef chosen = py::item(values.get(), mask.get());
        selected.push_back(check(PySequence_List(chosen.get())));
    }
    Selected out;
    out.count = py::length(selected[0].get());
    if (out.count >= kMinTargetPoints) {
        out.xs = py::number_list(selected[0].get());
        out.ys = py::number_list(selected[1].get());
    }
    return out;
}

// 90 - cx and cy - 90 in C++: the host's floats and ints up to 2**53, numpy's float64.
std::optional<double> plain_position(PyObject* v) {
    return py::plain_number(v, py::kExactInt, py::Float64Scalars::Plain);
}

PyRef offset_tuple(const HostNumber& x, const HostNumber& y, const HostNumber& confidence) {
    return py::new_tuple({x.get(), y.get(), confidence.get()});
}

// The target run and its offsets: in C++ while cx and cy are plain and no flag
// rises, else with numpy's float64 scalars and the caller's own cx and cy.
PyRef target_offsets(const Selected& selected, double first_x, double last_x, PyObject* cx, PyObject* cy) {
    if (selected.count < kMinTargetPoints) {
        PyRef zero = py::new_int(0);
        return py::new_tuple({zero.get(), zero.get(), zero.get()});
    }
    const std::optional<double> plain_cx = plain_position(cx), plain_cy = plain_position(cy);
    return py::choose(
        plain_cx && plain_cy,
        py::unflagged(
            [&] {
                const std::optional<TargetRun> figures = run_figures(selected.xs, selected.ys, first_x, last_x);
                return offsets(
                    *figures, [&] { return kTargetPosition - *plain_cx; },
                    [&] { return *plain_cy - kTargetPosition; });
            },
            [](auto& run) {
                const XyOffset o = run.take();
                return offset_tuple(HostNumber(py::np_float64(o.x_offset)), HostNumber(py::np_float64(o.y_offset)),
                                    HostNumber(py::np_float64(o.confidence)));
            }),
        [&] {
            std::vector<HostNumber> xs, ys;
            xs.reserve(selected.xs.size());
            ys.reserve(selected.ys.size());
            for (double x : selected.xs) xs.emplace_back(py::np_float64(x));
            for (double y : selected.ys) ys.emplace_back(py::np_float64(y));
            const std::optional<RunFigures<HostNumber>> figures =
                run_figures(xs, ys, HostNumber(py::new_float(first_x)), HostNumber(py::new_float(last_x)));
            const Offsets<HostNumber> o = offsets(
                *figures, [&] { return HostNumber(kTargetPosition) - HostNumber::of(cx); },
                [&] { return HostNumber::of(cy) - HostNumber(kTargetPosition); });
            return offset_tuple(o.x_offset, o.y_offset, o.confidence);
        });
}

}  // namespace

PyRef regression_line(PyObject* x, PyObject* y) {
    std::optional<std::vector<double>> xs = py::float64_values(x), ys = py::float64_values(y);
    return py::choose(xs && ys && xs->size() == ys->size(),
                      py::unflagged([&] { return normal_equations(*xs, *ys); }, solved),
                      [&] { return host_regression(x, y); });
}

namespace {

// The numerators' distances divided by the norm: a**2 + b**2 the host's own (the
// C library's pow of a float, numpy's of a float64 scalar) and its square root
// IEEE's, as np.sqrt's of a finite sum; the division in C++ while no flag rises.
PyRef divided_by_norm(PyRef distances, double* out, const DoubleColumn& xs, const DoubleColumn& ys, double av,
                      double bv, double cv, PyObject* a, PyObject* b) {
    PyRef two = py::new_int(2);
    PyRef a2 = check(PyNumber_Power(a, two.get(), Py_None));
    PyRef b2 = check(PyNumber_Power(b, two.get(), Py_None));
    PyRef sum = check(PyNumber_Add(a2.get(), b2.get()));
    const std::optional<double> squares = py::plain_number(sum.get());
    if (squares && std::isfinite(*squares)) {
        const double norm = std::sqrt(*squares);
        const std::size_t n = xs.size;
        if (!fp_status_of([&] { divide_all(out, n, norm); }).any()) return distances;
        line_numerators(xs, ys, av, bv, cv, out);  // numpy's division, for its warnings
        PyRef norm_scalar = py::np_float64(norm);
        return check(PyNumber_TrueDivide(distances.get(), norm_scalar.get()));
    }
    PyRef norm = py::np_call("sqrt", {sum.get()});
    return check(PyNumber_TrueDivide(distances.get(), norm.get()));
}

}  // namespace

// The distances of two float64 arrays of one length from a line whose coefficients
// are plain numbers: the numerators in C++ while no flag rises, before anything the
// host can see happened; else the host's steps.
PyRef line_distance(PyObject* x, PyObject* y, PyObject* a, PyObject* b, PyObject* c) {
    std::optional<DoubleColumn> xs, ys;
    std::optional<double> av, bv, cv;
    double* out = nullptr;
    return py::choose(
        (xs = py::float64_column(x)) && (ys = py::float64_column(y)) && xs->size == ys->size &&
            (av = py::plain_number(a, py::kExactProduct)) && (bv = py::plain_number(b, py::kExactProduct)) &&
            (cv = py::plain_number(c, py::kExactProduct)),
        py::unflagged(
            [&] {
                PyRef distances = py::new_float64_array(xs->size, out);
                line_numerators(*xs, *ys, *av, *bv, *cv, out);
                return distances;
            },
            [&](auto& numerators) { return divided_by_norm(numerators.take(), out, *xs, *ys, *av, *bv, *cv, a, b); }),
        [&] {
            const py::HostFunction sqrt("np", "sqrt");
            return signed_line_distance(HostNumber::of(x), HostNumber::of(y), HostNumber::of(a), HostNumber::of(b),
                                        HostNumber::of(c), host_power, sqrt)
                .ref();
        });
}

PyRef xy_offset(const PointList& reference, const PointList& target, PyObject* cx, PyObject* cy) {
    const std::vector<double> xs1 = x_column(reference), zs1 = z_column(reference);
    PyRef line = py::call_entry(
        EntryId::linear_regression, [&] { return regression_line(xs1, zs1); },
        [&](PyObject* callee) {
            PyRef x = py::float64_array(xs1), z = py::float64_array(zs1);
            return py::call(callee, {x.get(), z.get()});
        });
    const std::vector<PyRef> a = py::unpack(line.get(), 2);
    PyObject *a10 = a[0].get(), *a11 = a[1].get();

    const std::vector<double> xs2 = x_column(target), zs2 = z_column(target);
    const Distances distances = py::call_entry(
        EntryId::get_distance_from_point_to_line_arrary, [&] { return own_distances(xs2, zs2, a11, a10); },
        [&](PyObject* callee) {
            PyRef x = py::float64_array(xs2), z = py::float64_array(zs2), minus_one = py::new_int(-1);
            return Distances{{}, py::call(callee, {x.get(), z.get(), a11, minus_one.get(), a10})};
        });
    const Selected selected =
        distances.host ? select_host(target, distances.host.get()) : select_plain(target, distances.values);
    const double first_x = target.empty() ? 0 : target.front().x, last_x = target.empty() ? 0 : target.back().x;
    return target_offsets(selected, first_x, last_x, cx, cy);
}

}  // namespace tovalux::calib
