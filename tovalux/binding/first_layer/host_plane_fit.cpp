#include "binding/first_layer/host_plane_fit.h"

#include "binding/choose.h"
#include "binding/fp_warnings.h"
#include "binding/host_number.h"
#include "binding/numpy_linalg.h"

#include <cstdint>
#include <optional>

namespace tovalux::py {

namespace {

// np.linalg.lstsq(matrix, z, rcond=None)'s coefficient vector unpacked into a, b, c.
PyRef solve_plane(PyObject* matrix, PyObject* z) {
    PyRef solution = np_call("linalg.lstsq", {matrix, z, Py_None});
    std::vector<PyRef> parts = unpack(solution.get(), 4);
    std::vector<PyRef> abc = unpack(parts[0].get(), 3);
    return new_tuple({abc[0].get(), abc[1].get(), abc[2].get()});
}

// The plane through n points given by coordinate: the design matrix rows
// [x, y, 1] built here, as np.column_stack builds them from lists of numbers
// (lstsq computes in float64 whether the lists held floats or ints).
template <class Coordinate>
PyRef fit_plane_through(std::size_t n, Coordinate&& coordinate) {
    std::vector<double> matrix(3 * n), z(n);
    for (std::size_t i = 0; i < n; ++i) {
        matrix[3 * i] = coordinate(i, 0);
        matrix[3 * i + 1] = coordinate(i, 1);
        matrix[3 * i + 2] = 1.0;
        z[i] = coordinate(i, 2);
    }
    return choose(
        direct_lstsq(matrix.data(), n, 3, z.data(), std::nullopt),
        [](const LstsqSolution& direct) {
            PyRef a = np_float64(direct.x[0]), b = np_float64(direct.x[1]), c = np_float64(direct.x[2]);
            return new_tuple({a.get(), b.get(), c.get()});
        },
        [&] {
            PyRef design = np_array(matrix.data(), {static_cast<std::int64_t>(n), 3});
            PyRef heights = np_array(z.data(), {static_cast<std::int64_t>(n)});
            return solve_plane(design.get(), heights.get());
        });
}

// A number of the plane distance that the kernel computes with as the host would:
// a float, numpy's float64 (the result is numpy's float64 either way, from
// np.sqrt), or an int small enough that the host's exact products and sums of
// ints are exact doubles too (and numpy still takes their squares as int64):
// a*x + b*y + c - z and a*a + b*b + 1 of such ints stay below 2**53.
constexpr long long kExactDistanceInt = 1LL << 24;

// xs, ys and zs of both scans, joined, as lists of the host's values.
struct JoinedLists {
    PyRef xs, ys, zs;
};

// The kinds of a plain plane's coefficients [a, b, c] and of a print point's
// coordinates (host floats, from the scan's plain points).
void kinds_of_plane(PyObject* coefficients, ScalarKind (&kinds)[6]) {
    for (int axis = 0; axis < 3; ++axis) {
        kinds[axis] = scalar_kind(PyList_GET_ITEM(coefficients, axis));
        kinds[3 + axis] = ScalarKind::Host;
    }
}

JoinedLists joined_lists(const MillimetrePoints& before, const MillimetrePoints& after) {
    std::vector<PyRef> columns[3];
    for (const MillimetrePoints* scan : {&before, &after})
        for (std::size_t i = 0; i < scan->size(); ++i)
            for (int axis = 0; axis < 3; ++axis) columns[axis].push_back(scan->object(i, axis));
    return {new_list(std::move(columns[0])), new_list(std::move(columns[1])), new_list(std::move(columns[2]))};
}

}  // namespace

PyRef fit_plane_of(PyObject* x_list, PyObject* y_list, PyObject* z_list) {
    std::vector<double> xs, ys, zs;
    return choose(
        plain_numbers(x_list, xs) && plain_numbers(y_list, ys) && plain_numbers(z_list, zs) && !xs.empty() &&
            xs.size() == ys.size() && xs.size() == zs.size(),
        [&] {
            const std::vector<double>* columns[] = {&xs, &ys, &zs};
            return fit_plane_through(xs.size(), [&](std::size_t i, int axis) { return (*columns[axis])[i]; });
        },
        [&] {
            PyRef ones = np_call("ones_like", {x_list});
            PyRef columns = new_tuple({x_list, y_list, ones.get()});
            PyRef matrix = np_call("column_stack", {columns.get()});
            return solve_plane(matrix.get(), z_list);
        });
}

PyRef plane_distance(PyObject* test_point, PyObject* coefficients) {
    PyRef abc[3], xyz[3];
    unpack_into(coefficients, abc, 3);
    unpack_into(test_point, xyz, 3);
    double v[6];
    ScalarKind kinds[6];
    bool plain = true;
    for (int i = 0; i < 6 && plain; ++i) {
        PyObject* value = (i < 3 ? abc[i] : xyz[i - 3]).get();
        plain = plain_number(value, v[i], kExactDistanceInt);
        kinds[i] = scalar_kind(value);
    }
    return choose(
        plain,
        [&] {
            const Point point{v[3], v[4], v[5]};
            const first_layer::Plane plane{v[0], v[1], v[2]};
            const double d = first_layer::point_to_plane_distance(point, plane);
            if (!first_layer::plane_distance_may_warn(plane, d)) return np_float64(d);
            const first_layer::NumpyPlaneDistance checked = first_layer::point_to_plane_distance(point, plane, kinds);
            issue_fp_warnings(checked.warnings);
            return np_float64(checked.value);
        },
        [&] {
            return first_layer::plane_distance(HostNumber(abc[0]), HostNumber(abc[1]), HostNumber(abc[2]),
                                               HostNumber(xyz[0]), HostNumber(xyz[1]), HostNumber(xyz[2]),
                                               [](const HostNumber& v) { return abs(v); }, HostFunction("np", "sqrt"))
                .ref();
        });
}

void HostPlaneHeight::fit_plane() {
    // One plane through both scans, the printed points included.
    PyRef fitted = call_entry(
        EntryId::fit_plane,
        [&] {
            return choose(
                before_.plain() && after_.plain(),
                [&] {
                    const std::size_t n = before_.size();
                    return fit_plane_through(n + after_.size(), [&](std::size_t i, int axis) {
                        const Point& p = i < n ? before_.mm[i] : after_.mm[i - n];
                        return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
                    });
                },
                [&] {
                    // Quotients the host made (fractions, numpy scalars) decide the matrix's type.
                    JoinedLists lists = joined_lists(before_, after_);
                    return fit_plane_of(lists.xs.get(), lists.ys.get(), lists.zs.get());
                });
        },
        [&](PyObject* fit) {
            JoinedLists lists = joined_lists(before_, after_);
            return call(fit, {lists.xs.get(), lists.ys.get(), lists.zs.get()});
        });
    coefficients_ = new_list(unpack(fitted.get(), 3));
}

PyRef HostPlaneHeight::host_point(std::size_t i) const {
    return new_list({after_.object(i, 0), after_.object(i, 1), after_.object(i, 2)});
}

HostPlaneHeight::Distance HostPlaneHeight::distance(std::size_t i) {
    if (i >= run_first_ && i - run_first_ < run_.size()) return {run_[i - run_first_], PyRef()};
    // One call through the namespace per print point. While the name is the
    // module's own function and the plane and points are plain numbers, nothing the
    // kernel does can rebind it, so the rest of the points are measured at once.
    return call_entry(
        EntryId::point_to_plane_distance,
        [&] {
            double plane[3];
            return choose(
                after_.plain() &&
                    plain_leading_numbers(coefficients_.get(), plane, 3, kExactDistanceInt, Float64Scalars::Plain),
                [&] { return measure_run(i, {plane[0], plane[1], plane[2]}); },
                [&] {
                    PyRef point = host_point(i);
                    return Distance{0, plane_distance(point.get(), coefficients_.get())};
                });
        },
        [&](PyObject* distance_of) -> Distance {
            PyRef point = host_point(i);
            return {0, call(distance_of, {point.get(), coefficients_.get()})};
        });
}

HostPlaneHeight::Distance HostPlaneHeight::measure_run(std::size_t i, const first_layer::Plane& abc) {
    run_first_ = i;
    run_.clear();
    run_.reserve(after_.size() - i);
    for (std::size_t j = i; j < after_.size(); ++j) {
        const double d = first_layer::point_to_plane_distance(after_.mm[j], abc);
        if (!first_layer::plane_distance_may_warn(abc, d)) {
            run_.push_back(d);
            continue;
        }
        // Each point's warnings come as it is measured, as the host's calls give them.
        ScalarKind kinds[6];
        kinds_of_plane(coefficients_.get(), kinds);
        const first_layer::NumpyPlaneDistance checked = first_layer::point_to_plane_distance(after_.mm[j], abc, kinds);
        issue_fp_warnings(checked.warnings);
        run_.push_back(checked.value);
    }
    return {run_[0], PyRef()};
}

bool HostPlaneHeight::is_far(const Distance& distance) const {
    return distance.host ? first_layer::is_far_from_plane(HostNumber(distance.host))
                         : first_layer::is_far_from_plane(distance.value);
}

}  // namespace tovalux::py
