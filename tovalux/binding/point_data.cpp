#include "binding/point_data.h"

#include "binding/arrays.h"
#include "binding/fp_warnings.h"
#include "binding/numpy_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace tovalux::py {

namespace {

[[noreturn]] void index_error(const std::string& message, int line) { raise(ErrorKind::IndexError, message, line); }

[[noreturn]] void too_many_indices(int ndim, int line) {
    index_error("too many indices for array: array is " + std::to_string(ndim) + "-dimensional, but 2 were indexed",
                line);
}

void check_columns(std::initializer_list<int> columns, Py_ssize_t width, int line) {
    for (int column : columns)
        if (column >= width)
            index_error(
                "index " + std::to_string(column) + " is out of bounds for axis 1 with size " + std::to_string(width),
                line);
}

bool numeric_kind(char kind) { return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f' || kind == 'O'; }

// Fast reading of a list or tuple of equally long lists or tuples of plain numbers;
// `ints` tells whether every entry was an int.
bool read_plain_rows(PyObject* cloud, std::initializer_list<int> columns, PointList& points, int line,
                     bool* ints = nullptr) {
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(cloud);
    PyObject** rows = PySequence_Fast_ITEMS(cloud);
    Py_ssize_t width = -1;
    bool all_ints = true;
    points.resize(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* row = rows[i];
        if (!PyList_CheckExact(row) && !PyTuple_CheckExact(row)) return false;
        const Py_ssize_t w = PySequence_Fast_GET_SIZE(row);
        if (width == -1) width = w;
        if (w != width) return false;  // numpy's ragged-array error
        PyObject** items = PySequence_Fast_ITEMS(row);
        double values[3] = {0, 0, 0};
        for (Py_ssize_t j = 0; j < w; ++j) {
            double v;
            if (!plain_number(items[j], v, kAnyInt64, Float64Scalars::Host)) return false;
            all_ints = all_ints && PyLong_CheckExact(items[j]);
            if (j < 3) values[j] = v;
        }
        points[static_cast<std::size_t>(i)] = {values[0], values[1], values[2]};
    }
    check_columns(columns, width, line);
    if (ints) *ints = all_ints;
    return true;
}

}  // namespace

// ---- point data in -----------------------------------------------------------

namespace {

// point_array, or nothing for an array of another kind than numbers when
// `objects_are_numbers` is false (object arrays are then not numbers either).
std::optional<PointList> read_point_array(PyObject* cloud, std::initializer_list<int> columns, bool empty_ok,
                                          bool objects_are_numbers, int line) {
    if (auto points = plain_point_list(cloud, columns, nullptr, line)) return points;
    PointList points;
    PyRef array = check(PyArray_FromAny(cloud, nullptr, 0, 0, 0, nullptr), line);
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    const int ndim = PyArray_NDIM(a);
    if (ndim == 1 && PyArray_DIM(a, 0) == 0 && empty_ok) return points;
    if (ndim < 2) too_many_indices(ndim, line);
    if (ndim > 2) raise(ErrorKind::TypeError, "a point must be a flat list of numbers", line);
    check_columns(columns, PyArray_DIM(a, 1), line);
    const char kind = PyArray_DESCR(a)->kind;
    if (!objects_are_numbers && (kind == 'O' || !numeric_kind(kind))) return std::nullopt;
    if (!numeric_kind(kind)) {
        PyErr_Format(PyExc_TypeError, "point coordinates must be numbers, not %R", PyArray_DESCR(a));
        throw HostError{line};
    }
    PyRef doubles =
        check(PyArray_FROMANY(array.get(), NPY_DOUBLE, 2, 2, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST), line);
    auto* d = reinterpret_cast<PyArrayObject*>(doubles.get());
    const npy_intp rows = PyArray_DIM(d, 0), width = PyArray_DIM(d, 1);
    const double* data = static_cast<const double*>(PyArray_DATA(d));
    points.resize(static_cast<std::size_t>(rows));
    for (npy_intp i = 0; i < rows; ++i) {
        const double* row = data + i * width;
        points[static_cast<std::size_t>(i)] = {row[0], width > 1 ? row[1] : 0.0, width > 2 ? row[2] : 0.0};
    }
    return points;
}

}  // namespace

std::optional<PointList> plain_point_list(PyObject* cloud, std::initializer_list<int> columns, bool* ints, int line) {
    PointList points;
    if ((PyList_CheckExact(cloud) || PyTuple_CheckExact(cloud)) && PySequence_Fast_GET_SIZE(cloud) > 0 &&
        read_plain_rows(cloud, columns, points, line, ints))
        return points;
    return std::nullopt;
}

PyRef as_array(PyObject* values, int line) { return check(PyArray_FromAny(values, nullptr, 0, 0, 0, nullptr), line); }

IntWidths default_int_widths() {
    constexpr int kLongBits = 8 * NPY_SIZEOF_LONG;
    return {kLongBits, kLongBits};
}

std::optional<ArrayArithmetic> array_arithmetic(PyObject* array, int ndim) {
    if (!PyArray_Check(array)) return std::nullopt;
    auto* a = reinterpret_cast<PyArrayObject*>(array);
    if (PyArray_NDIM(a) != ndim) return std::nullopt;
    const PyArray_Descr* descr = PyArray_DESCR(a);
    if (descr->type_num == NPY_DOUBLE) return ArrayArithmetic{true, {}};
    // Sums of ints narrower than numpy's default int are taken in the default int.
    const int bits = 8 * descr->elsize, long_bits = default_int_widths().sum_bits;
    // Unsigned ints would wrap where a difference of the fit is negative.
    if (descr->kind == 'i') return ArrayArithmetic{false, {bits, std::max(bits, long_bits)}};
    if (descr->kind == 'b') return ArrayArithmetic{false, {bits, long_bits}};
    return std::nullopt;
}

PointList point_array(PyObject* cloud, std::initializer_list<int> columns, bool empty_ok, int line) {
    return *read_point_array(cloud, columns, empty_ok, true, line);
}

std::optional<PointList> number_point_array(PyObject* cloud, std::initializer_list<int> columns, int line) {
    return read_point_array(cloud, columns, false, false, line);
}

std::optional<PointList> plain_point_rows(PyObject* cloud, std::size_t min_width) {
    if ((!PyList_CheckExact(cloud) && !PyTuple_CheckExact(cloud)) || PySequence_Fast_GET_SIZE(cloud) == 0)
        return std::nullopt;
    PyObject* first = PySequence_Fast_ITEMS(cloud)[0];
    if ((!PyList_CheckExact(first) && !PyTuple_CheckExact(first)) ||
        static_cast<std::size_t>(PySequence_Fast_GET_SIZE(first)) < min_width)
        return std::nullopt;
    PointList points;
    if (!read_plain_rows(cloud, {}, points, __LINE__)) return std::nullopt;
    return points;
}

PointList point_entries(PyObject* cloud, int line) {
    // Read as the host's for loop reads it: a conversion that changes the list is
    // seen at the next step.
    Iteration items(cloud, line);
    PointList points;
    while (PyRef point = items.next()) {
        PyObject* p = point.get();
        double values[3];
        for (Py_ssize_t j = 0; j < 3; ++j) {
            PyRef entry;
            if (PyList_CheckExact(p) && j < PyList_GET_SIZE(p)) {
                entry = PyRef::borrow(PyList_GET_ITEM(p, j));
            } else {
                PyRef index = new_int(j);
                entry = check(PyObject_GetItem(p, index.get()), line);
            }
            values[j] = as_double(entry.get(), line);
        }
        points.push_back({values[0], values[1], values[2]});
    }
    return points;
}

PyRef point_entry(PyObject* point, Py_ssize_t i, int line) {
    if ((PyList_CheckExact(point) || PyTuple_CheckExact(point)) && i >= 0) {
        if (i >= Py_SIZE(point)) {
            PyErr_SetString(PyExc_IndexError,
                            PyList_CheckExact(point) ? "list index out of range" : "tuple index out of range");
            throw HostError{line};
        }
        return PyRef::borrow(PySequence_Fast_GET_ITEM(point, i));
    }
    PyRef index = new_int(i);
    return check(PyObject_GetItem(point, index.get()), line);
}

PyRef record_field(PyObject* record, const char* key, int line) { return item(record, interned_str(key), line); }

PyRef column(PyObject* array, Py_ssize_t index, int line) {
    PyRef all = check(PySlice_New(nullptr, nullptr, nullptr), line);
    PyRef at = check(PyLong_FromSsize_t(index), line);
    PyRef key = new_tuple({all.get(), at.get()});
    return item(array, key.get(), line);
}

PyRef rows_column(PyObject* array, Py_ssize_t start, Py_ssize_t stop, Py_ssize_t index, int line) {
    PyRef first = check(PyLong_FromSsize_t(start), line), last = check(PyLong_FromSsize_t(stop), line);
    PyRef rows = check(PySlice_New(first.get(), last.get(), nullptr), line);
    PyRef at = check(PyLong_FromSsize_t(index), line);
    PyRef key = new_tuple({rows.get(), at.get()});
    return item(array, key.get(), line);
}

namespace {

// Integers within this bound keep numpy's integer arithmetic of 32 bits exact in
// the differences a kernel takes.
constexpr long long kExactIntBound = 1LL << 29;

bool small_ints(const PointList& points) {
    constexpr auto bound = static_cast<double>(kExactIntBound);
    for (const Point& p : points)
        if (!(std::fabs(p.x) <= bound && std::fabs(p.y) <= bound && std::fabs(p.z) <= bound)) return false;
    return true;
}

// The rows of a list or tuple of equally long lists or tuples, three entries or
// more, of exact floats, numpy float64 scalars and exact ints within 64 bits, in
// one pass; `ints` whether every entry is an int. Only exact containers and numbers
// are looked at, so no host code runs.
std::optional<PointList> number_rows(PyObject* cloud, bool& ints) {
    if ((!PyList_CheckExact(cloud) && !PyTuple_CheckExact(cloud)) || PySequence_Fast_GET_SIZE(cloud) == 0)
        return std::nullopt;
    PyObject** rows = PySequence_Fast_ITEMS(cloud);
    const Py_ssize_t width = PyList_CheckExact(rows[0]) || PyTuple_CheckExact(rows[0]) ? Py_SIZE(rows[0]) : -1;
    if (width < 3) return std::nullopt;
    PointList points(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(cloud)));
    ints = true;
    for (std::size_t i = 0; i < points.size(); ++i) {
        PyObject* row = rows[i];
        if ((!PyList_CheckExact(row) && !PyTuple_CheckExact(row)) || Py_SIZE(row) != width) return std::nullopt;
        PyObject** entries = PySequence_Fast_ITEMS(row);
        double values[3];
        for (Py_ssize_t j = 0; j < width; ++j) {
            double v;
            if (PyLong_CheckExact(entries[j])) {
                if (!plain_number(entries[j], v, kAnyInt64)) return std::nullopt;  // objects or unsigned to numpy
            } else if (plain_number(entries[j], v, kAnyInt64, Float64Scalars::Plain)) {
                ints = false;
            } else {
                return std::nullopt;
            }
            if (j < 3) values[j] = v;
        }
        points[i] = {values[0], values[1], values[2]};
    }
    return points;
}

}  // namespace

std::optional<ExactRows> exact_rows(PyObject* cloud) {
    if (PyArray_CheckExact(cloud)) {
        std::optional<PlainArray> array = plain_array(cloud, kExactIntBound);
        if (!array || array->shape.size() != 2 || array->shape[1] < 3) return std::nullopt;
        const std::size_t width = array->shape[1];
        ExactRows out{PointList(array->shape[0]), PyArray_TYPE(reinterpret_cast<PyArrayObject*>(cloud))};
        for (std::size_t i = 0; i < out.points.size(); ++i) {
            const double* v = &array->values[width * i];
            out.points[i] = {v[0], v[1], v[2]};
        }
        return out;
    }
    bool ints = false;
    std::optional<PointList> rows = number_rows(cloud, ints);
    if (!rows || (ints && !small_ints(*rows))) return std::nullopt;
    return ExactRows{std::move(*rows), ints ? NPY_LONG : NPY_DOUBLE};
}

std::optional<ExactRows> exact_rows(const JsonPoints& points) {
    if (points.empty()) return std::nullopt;
    bool ints = true;
    if (!points.ints_of_32_bits())
        for (std::size_t i = 0; i < points.size() && ints; ++i)
            for (int j = 0; j < 3; ++j) ints = ints && points.is_int(i, j);
    ExactRows out{points.points(), ints ? NPY_LONG : NPY_DOUBLE};
    if (ints && !small_ints(out.points)) return std::nullopt;
    return out;
}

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

bool plain_leading_numbers(PyObject* values, double* out, std::size_t count, long long int_limit,
                           Float64Scalars float64) {
    if (!(PyList_CheckExact(values) || PyTuple_CheckExact(values)) || static_cast<std::size_t>(Py_SIZE(values)) < count)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!plain_number(PySequence_Fast_GET_ITEM(values, static_cast<Py_ssize_t>(i)), out[i], int_limit, float64))
            return false;
    return true;
}

std::optional<DoubleColumn> float64_column(PyObject* array, int column) {
    if (!PyArray_CheckExact(array)) return std::nullopt;
    auto* a = reinterpret_cast<PyArrayObject*>(array);
    const int ndim = column < 0 ? 1 : 2;
    if (PyArray_NDIM(a) != ndim || PyArray_TYPE(a) != NPY_DOUBLE || !PyArray_ISNOTSWAPPED(a)) return std::nullopt;
    if (column >= 0 && PyArray_DIM(a, 1) <= column) return std::nullopt;
    const char* data = static_cast<const char*>(PyArray_DATA(a)) + (column < 0 ? 0 : column * PyArray_STRIDE(a, 1));
    return DoubleColumn{data, PyArray_STRIDE(a, 0), static_cast<std::size_t>(PyArray_DIM(a, 0))};
}

std::optional<std::vector<double>> float64_values(PyObject* array, int column) {
    if (auto values = float64_column(array, column)) return values->values();
    return std::nullopt;
}

bool plain_numbers(PyObject* values, std::vector<double>& out, bool* ints) {
    if (!PyList_CheckExact(values) && !PyTuple_CheckExact(values)) return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(values);
    PyObject** items = PySequence_Fast_ITEMS(values);
    out.resize(static_cast<std::size_t>(n));
    bool any_float = false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        double& v = out[static_cast<std::size_t>(i)];
        if (PyFloat_CheckExact(items[i])) {
            v = PyFloat_AS_DOUBLE(items[i]);
            any_float = true;
        } else if (!plain_number_other_than_float(items[i], v, kAnyInt64, Float64Scalars::Host)) {
            return false;
        }
    }
    if (ints) *ints = !any_float;
    return true;
}

PointList point_entries_float(PyObject* cloud, int line) {
    // Read as the host's for loop reads it, every point and entry held while in use.
    Iteration iteration(cloud, line);
    PointList points;
    if (PyList_CheckExact(cloud)) points.reserve(static_cast<std::size_t>(PyList_GET_SIZE(cloud)));
    for (PyRef point; (point = iteration.next());) {
        double values[3];
        for (Py_ssize_t j = 0; j < 3; ++j) {
            PyRef entry = point_entry(point.get(), j, line);
            if (plain_number(entry.get(), values[j])) continue;
            values[j] = float_of(entry.get(), line);
        }
        points.push_back({values[0], values[1], values[2]});
    }
    return points;
}

std::vector<double> number_list(PyObject* values, int line) {
    if (PyArray_Check(values)) {
        PyRef doubles =
            check(PyArray_FROMANY(values, NPY_DOUBLE, 0, 0, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST), line);
        auto* d = reinterpret_cast<PyArrayObject*>(doubles.get());
        const double* data = static_cast<const double*>(PyArray_DATA(d));
        return std::vector<double>(data, data + PyArray_SIZE(d));
    }
    Items items(values, line);
    std::vector<double> out(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) out[i] = as_double(items[i], line);
    return out;
}

// ---- point data out ----------------------------------------------------------

namespace {

// Host floats of a run of values, where a value equal in every bit to the one
// before it is the same float again: a float is immutable, so the host may hand
// out any float of that value, and a column of a point file often repeats
// (a profile's y), which then costs no new float.
class FloatRun {
public:
    // A new reference to a float of `v`.
    PyObject* make(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        if (last_ && bits == bits_) {
            Py_INCREF(last_);
            return last_;
        }
        PyObject* f = check(PyFloat_FromDouble(v)).release();
        bits_ = bits;
        last_ = f;  // held by the list it goes into
        return f;
    }

private:
    PyObject* last_ = nullptr;
    std::uint64_t bits_ = 0;
};

}  // namespace

PyRef float_list(const std::vector<double>& values) {
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(values.size())));
    FloatRun run;
    for (std::size_t i = 0; i < values.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), run.make(values[i]));
    return list;
}

PyRef point_list(const PointList& points) {
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(points.size())));
    FloatRun xs, ys, zs;
    for (std::size_t i = 0; i < points.size(); ++i) {
        PyObject* point = check(PyList_New(3)).release();
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), point);
        PyList_SET_ITEM(point, 0, xs.make(points[i].x));
        PyList_SET_ITEM(point, 1, ys.make(points[i].y));
        PyList_SET_ITEM(point, 2, zs.make(points[i].z));
    }
    return list;
}

PyRef xyz_column_lists(const XyzColumns& columns) {
    PyRef xs = float_list(columns.xs), ys = float_list(columns.ys), zs = float_list(columns.zs);
    return new_list({xs, ys, zs});
}

PyRef float64_array(const std::vector<double>& values) {
    return np_array(values.data(), {static_cast<std::int64_t>(values.size())});
}

PyRef new_float64_array(std::size_t n, double*& data) {
    npy_intp length = static_cast<npy_intp>(n);
    PyRef array = check(PyArray_SimpleNew(1, &length, NPY_DOUBLE));
    data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
    return array;
}

PyRef float64_array(const NumpyValues& values, int line) {
    issue_fp_warnings(values.warnings, line);
    return float64_array(values.values);
}

PyRef point_xyz_array(const PointList& points, EmptyPointArray empty) {
    if (points.empty() && empty == EmptyPointArray::Flat) return np_array(static_cast<const double*>(nullptr), {0});
    std::vector<double> flat;
    flat.reserve(points.size() * 3);
    for (const Point& p : points) flat.insert(flat.end(), {p.x, p.y, p.z});
    return np_array(flat.data(), {static_cast<std::int64_t>(points.size()), 3});
}

PyRef np_scalar(double v, int dtype) {
    if (dtype == NPY_DOUBLE) return np_float64(v);
    union {
        int i;
        unsigned u;
        long l;
        unsigned long ul;
        long long ll;
        unsigned long long ull;
    } value;
    switch (dtype) {
        case NPY_INT: value.i = static_cast<int>(v); break;
        case NPY_UINT: value.u = static_cast<unsigned>(v); break;
        case NPY_LONG: value.l = static_cast<long>(v); break;
        case NPY_ULONG: value.ul = static_cast<unsigned long>(v); break;
        case NPY_LONGLONG: value.ll = static_cast<long long>(v); break;
        case NPY_ULONGLONG: value.ull = static_cast<unsigned long long>(v); break;
        default: raise(ErrorKind::RuntimeError, "np_scalar: no numbers of type " + std::to_string(dtype));
    }
    PyArray_Descr* descr = PyArray_DescrFromType(dtype);
    PyRef scalar(PyArray_Scalar(&value, descr, nullptr));
    Py_DECREF(descr);
    return check(scalar.release());
}

PyRef line_kb_tuple(const LineKb& line) {
    PyRef k = np_float64(line.k), b = np_float64(line.b);
    return new_tuple({k.get(), b.get()});
}

PyRef line_fit_tuple(const LineFit& fit, int line) {
    issue_fp_warnings(fit.warnings, line);
    return line_kb_tuple(fit.line);
}

}  // namespace tovalux::py
