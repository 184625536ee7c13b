// Host face of the plane-fit height check: fit_plane, point_to_plane_distance and
// first_layer_detect_height. Conversions and calls only; the check is in plane.h.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/host_number.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/point_data.h"
#include "first_layer/plane.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tovalux::entry {

namespace {

using py::HostNumber;
using py::PyRef;

struct FittedPlane {
    std::vector<PyRef> coefficients;  // a, b, c as the fit returned them
};

// np.linalg.lstsq(matrix, z, rcond=None) and its coefficient vector unpacked into
// a, b, c.
FittedPlane solve_plane(PyObject* matrix, PyObject* z) {
    PyRef solution = py::np_call("linalg.lstsq", {matrix, z, Py_None});
    std::vector<PyRef> parts = py::unpack(solution.get(), 4);
    return {py::unpack(parts[0].get(), 3)};
}

// The plane through n points given by coordinate: the design matrix rows
// [x, y, 1] built here, as np.column_stack builds them from lists of numbers
// (lstsq computes in float64 whether the lists held floats or ints).
template <class Coordinate>
FittedPlane fit_plane_through(std::size_t n, Coordinate&& coordinate) {
    std::vector<double> matrix(3 * n), z(n);
    for (std::size_t i = 0; i < n; ++i) {
        matrix[3 * i] = coordinate(i, 0);
        matrix[3 * i + 1] = coordinate(i, 1);
        matrix[3 * i + 2] = 1.0;
        z[i] = coordinate(i, 2);
    }
    PyRef design = py::np_array(matrix.data(), {static_cast<std::int64_t>(n), 3});
    PyRef heights = py::np_array(z.data(), {static_cast<std::int64_t>(n)});
    return solve_plane(design.get(), heights.get());
}

FittedPlane fit_plane_through(const std::vector<Point>& points) {
    return fit_plane_through(points.size(), [&](std::size_t i, int axis) {
        return axis == 0 ? points[i].x : axis == 1 ? points[i].y : points[i].z;
    });
}

PyRef plane_tuple(const FittedPlane& plane) {
    return py::new_tuple({plane.coefficients[0].get(), plane.coefficients[1].get(), plane.coefficients[2].get()});
}

// fit_plane(x_list, y_list, z_list) of any host sequences: numpy builds the design
// matrix with np.column_stack((x_list, y_list, np.ones_like(x_list))). Equally
// long lists of plain numbers make the same float64 matrix here.
PyRef fit_plane_of(PyObject* x_list, PyObject* y_list, PyObject* z_list) {
    std::vector<double> xs, ys, zs;
    if (py::plain_numbers(x_list, xs) && py::plain_numbers(y_list, ys) && py::plain_numbers(z_list, zs) &&
        !xs.empty() && xs.size() == ys.size() && xs.size() == zs.size()) {
        const std::vector<double>* columns[] = {&xs, &ys, &zs};
        return plane_tuple(fit_plane_through(xs.size(), [&](std::size_t i, int axis) { return (*columns[axis])[i]; }));
    }
    PyRef ones = py::np_call("ones_like", {x_list});
    PyRef columns = py::new_tuple({x_list, y_list, ones.get()});
    PyRef matrix = py::np_call("column_stack", {columns.get()});
    return plane_tuple(solve_plane(matrix.get(), z_list));
}

// xs, ys and zs of both scans, joined, as lists of the host's values.
struct JoinedLists {
    PyRef xs, ys, zs;
};

JoinedLists joined_lists(const py::MillimetrePoints& before, const py::MillimetrePoints& after) {
    JoinedLists lists{py::check(PyList_New(0)), py::check(PyList_New(0)), py::check(PyList_New(0))};
    for (const py::MillimetrePoints* scan : {&before, &after})
        for (std::size_t i = 0; i < scan->size(); ++i) {
            py::check_status(PyList_Append(lists.xs.get(), scan->object(i, 0).get()));
            py::check_status(PyList_Append(lists.ys.get(), scan->object(i, 1).get()));
            py::check_status(PyList_Append(lists.zs.get(), scan->object(i, 2).get()));
        }
    return lists;
}

// A number of the plane distance that the kernel computes with as the host would:
// a float, numpy's float64 (the result is numpy's float64 either way, from
// np.sqrt), or an int small enough that the host's exact products and sums of
// ints are exact doubles too (and numpy still takes their squares as int64).
std::optional<double> distance_number(PyObject* v) {
    // a*x + b*y + c - z and a*a + b*b + 1 of such ints stay below 2**53.
    constexpr long long kExactDistanceInt = 1LL << 24;
    return py::plain_number(v, kExactDistanceInt);
}

// The distance of `test_point` from the plane `coefficients`, unpacked in the
// order coefficients, then point. Plain numbers go to the kernel; anything else
// is computed by the host's own arithmetic.
PyRef plane_distance(PyObject* test_point, PyObject* coefficients) {
    std::vector<PyRef> abc = py::unpack(coefficients, 3);
    std::vector<PyRef> xyz = py::unpack(test_point, 3);
    std::optional<double> v[6] = {distance_number(abc[0].get()), distance_number(abc[1].get()),
                                  distance_number(abc[2].get()), distance_number(xyz[0].get()),
                                  distance_number(xyz[1].get()), distance_number(xyz[2].get())};
    bool plain = true;
    for (const auto& x : v) plain = plain && x.has_value();
    if (plain) {
        first_layer::Plane plane{*v[0], *v[1], *v[2]};
        return py::np_float64(first_layer::point_to_plane_distance({*v[3], *v[4], *v[5]}, plane));
    }
    return first_layer::plane_distance(
               HostNumber(abc[0]), HostNumber(abc[1]), HostNumber(abc[2]), HostNumber(xyz[0]), HostNumber(xyz[1]),
               HostNumber(xyz[2]), [](const HostNumber& v) { return abs(v); }, py::HostFunction("np", "sqrt"))
        .ref();
}

// The coefficients [a, b, c] as plain numbers, when they are (see distance_number).
std::optional<first_layer::Plane> plain_plane(PyObject* coefficients) {
    if (!PyList_CheckExact(coefficients) || PyList_GET_SIZE(coefficients) != 3) return std::nullopt;
    double abc[3];
    for (Py_ssize_t i = 0; i < 3; ++i) {
        PyObject* v = PyList_GET_ITEM(coefficients, i);
        auto number = distance_number(v);
        if (!number) return std::nullopt;
        abc[i] = *number;
    }
    return first_layer::Plane{abc[0], abc[1], abc[2]};
}

PyRef host_point(const py::MillimetrePoints& points, std::size_t i) {
    return py::new_list({points.object(i, 0), points.object(i, 1), points.object(i, 2)});
}

}  // namespace

py::PyRef fit_plane(EntryArgs args) { return fit_plane_of(args[0], args[1], args[2]); }

py::PyRef point_to_plane_distance(EntryArgs args) { return plane_distance(args[0], args[1]); }

py::PyRef first_layer_detect_height(EntryArgs args) {
    const py::MillimetrePoints before = py::millimetre_points(args[0]);
    const py::MillimetrePoints after = py::millimetre_points(args[1]);
    py::millimetre_points(args[2]);  // only checked: a malformed G-code point fails as a scan point does

    // One plane through both scans, the printed points included.
    PointList joined(before.mm);
    joined.insert(joined.end(), after.mm.begin(), after.mm.end());
    PyRef fitted = py::call_entry(
        EntryId::fit_plane,
        [&] {
            if (!before.plain() || !after.plain()) {
                // Quotients the host made (fractions, numpy scalars) decide the matrix's type.
                JoinedLists lists = joined_lists(before, after);
                return fit_plane_of(lists.xs.get(), lists.ys.get(), lists.zs.get());
            }
            return plane_tuple(fit_plane_through(joined));
        },
        [&](PyObject* fit) {
            JoinedLists lists = joined_lists(before, after);
            return py::call(fit, {lists.xs.get(), lists.ys.get(), lists.zs.get()});
        });
    std::vector<PyRef> abc = py::unpack(fitted.get(), 3);
    PyRef coefficient_plane_fit = py::new_list(std::move(abc));

    // One call per print point through the namespace. While the name is the
    // module's own function and the plane and point are plain numbers, nothing the
    // kernel does can rebind it, so a run of points goes through in one pass.
    std::vector<double> plain_distances;
    std::vector<PyRef> host_distances;  // parallel; set where a host call measured
    plain_distances.reserve(after.size());
    host_distances.resize(after.size());
    std::size_t i = 0;
    while (i < after.size()) {
        py::call_entry(
            EntryId::point_to_plane_distance,
            [&] {
                if (auto plane = plain_plane(coefficient_plane_fit.get())) {
                    for (; i < after.size() && after.plain(); ++i)
                        plain_distances.push_back(first_layer::point_to_plane_distance(after.mm[i], *plane));
                    if (i == after.size()) return;
                }
                PyRef point = host_point(after, i);
                host_distances[i] = plane_distance(point.get(), coefficient_plane_fit.get());
                plain_distances.push_back(0);
                ++i;
            },
            [&](PyObject* distance_of) {
                PyRef point = host_point(after, i);
                host_distances[i] = py::call(distance_of, {point.get(), coefficient_plane_fit.get()});
                plain_distances.push_back(0);
                ++i;
            });
    }
    std::size_t far = 0;
    for (std::size_t j = 0; j < after.size(); ++j)
        far += host_distances[j] ? first_layer::is_far_from_plane(HostNumber(host_distances[j]))
                                 : first_layer::is_far_from_plane(plain_distances[j]);
    return py::new_int(first_layer::height_verdict(far));
}

}  // namespace tovalux::entry
