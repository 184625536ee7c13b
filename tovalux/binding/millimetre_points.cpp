// Host point lists in the working unit (MillimetrePoints, point_data.h).
#include "binding/numpy_api.h"
#include "binding/point_data.h"

#include <limits>

namespace tovalux::py {

namespace {
double& coordinate(Point& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
}  // namespace

bool MillimetrePoints::numpy_float64() const {
    if (numpy_rows) return true;
    if (host.size() != 3 * mm.size() || host.empty()) return false;
    for (const PyRef& quotient : host)
        if (!quotient || Py_TYPE(quotient.get()) != &PyDoubleArrType_Type) return false;
    return true;
}

PyRef MillimetrePoints::object(std::size_t point, int axis) const {
    if (!host.empty() && host[3 * point + axis]) return host[3 * point + axis];
    const double value = coordinate(const_cast<Point&>(mm[point]), axis);
    return numpy_rows ? np_float64(value) : new_float(value);
}

namespace {

// The first three columns of a numpy array (the ndarray type itself) of float64,
// ints or bools with at least three columns, as doubles: p[j] / 1000 of its rows is
// numpy's float64 division of each value's double, which the kernel's division
// gives; reading them runs no host code. Nothing for any other object.
std::optional<PointList> numpy_number_rows(PyObject* obj, int line) {
    if (!PyArray_CheckExact(obj)) return std::nullopt;
    auto* a = reinterpret_cast<PyArrayObject*>(obj);
    const PyArray_Descr* descr = PyArray_DESCR(a);
    const bool numbers =
        descr->type_num == NPY_DOUBLE || descr->kind == 'i' || descr->kind == 'u' || descr->kind == 'b';
    if (!numbers || PyArray_NDIM(a) != 2 || PyArray_DIM(a, 1) < 3) return std::nullopt;
    PyRef doubles = check(PyArray_FROMANY(obj, NPY_DOUBLE, 2, 2, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST), line);
    auto* d = reinterpret_cast<PyArrayObject*>(doubles.get());
    const npy_intp rows = PyArray_DIM(d, 0), width = PyArray_DIM(d, 1);
    const double* data = static_cast<const double*>(PyArray_DATA(d));
    PointList points(static_cast<std::size_t>(rows));
    for (npy_intp i = 0; i < rows; ++i)
        points[static_cast<std::size_t>(i)] = {data[i * width], data[i * width + 1], data[i * width + 2]};
    return points;
}

}  // namespace

MillimetrePoints millimetre_points(PyObject* point_list, HostQuotients quotients, int line) {
    MillimetrePoints out;
    if (auto rows = numpy_number_rows(point_list, line)) {
        out.raw = std::move(*rows);
        out.mm = to_working_unit_elementwise(out.raw);
        out.numpy_rows = true;
        return out;
    }
    // Read as the host's for loop reads it: a division that changes the list is
    // seen at the next point.
    Iteration points(point_list, line);
    if (PyList_CheckExact(point_list)) out.raw.reserve(static_cast<std::size_t>(PyList_GET_SIZE(point_list)));
    PyRef thousand = new_int(1000);
    for (std::size_t k = 0; PyRef point = points.next(); ++k) {
        out.raw.emplace_back();
        // A list or tuple of plain numbers is read in place: no host code runs.
        if (plain_point(point.get(), out.raw[k])) continue;
        for (int i = 0; i < 3; ++i) {
            PyRef entry = point_entry(point.get(), i, line);
            if (plain_number(entry.get(), coordinate(out.raw[k], i), kExactInt, Float64Scalars::Host)) continue;
            out.host.resize(3 * (k + 1));
            out.host[3 * k + i] = check(PyNumber_TrueDivide(entry.get(), thousand.get()), line);
        }
    }
    if (!out.host.empty()) out.host.resize(3 * out.raw.size());
    out.mm = to_working_unit_elementwise(out.raw);
    for (std::size_t j = 0; j < out.host.size(); ++j) {
        if (!out.host[j]) continue;
        PyObject* quotient = out.host[j].get();
        double& mm = coordinate(out.mm[j / 3], static_cast<int>(j % 3));
        if (quotients == HostQuotients::Doubles)
            mm = as_double(quotient, line);
        else
            mm = PyFloat_Check(quotient) ? PyFloat_AS_DOUBLE(quotient) : std::numeric_limits<double>::quiet_NaN();
    }
    return out;
}

}  // namespace tovalux::py
