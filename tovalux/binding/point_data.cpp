/*
 * Reads point data from host objects into PointLists. Each reader tries the plain row reader first
 * and falls back to numpy's own conversion, raising numpy's IndexError and TypeError messages
 * where numpy would. The file also decides which integer widths array sums use, finds rows the
 * kernels can take exactly, builds numpy keys for columns, and reads flat number lists.
 */
#include "binding/point_data.h"

#include "binding/arrays.h"
#include "binding/fp_warnings.h"
#include "binding/item_readers.h"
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

// The first listed column at or past width raises; columns {0, 1, 2} with width 2 give "index 2 is
// out of bounds for axis 1 with size 2".
void check_columns(std::initializer_list<int> columns, Py_ssize_t width, int line) {
    for (int column : columns)
        if (column >= width)
            index_error(
                "index " + std::to_string(column) + " is out of bounds for axis 1 with size " + std::to_string(width),
                line);
}

// The numpy kinds taken as numbers: bool, signed int, unsigned int, float and object.
bool numeric_kind(char kind) { return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f' || kind == 'O'; }

// The number reader of the point lists numpy converts: floats, ints as numpy stores
// an int64, numpy's float64 scalars as the host computes with them.
constexpr PlainNumberOf kArrayNumber{kAnyInt64, Float64Scalars::Host};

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
    // An empty 1-D array is an empty point list only when empty_ok is set; otherwise it raises the
    // 1-dimensional IndexError below.
    if (ndim == 1 && PyArray_DIM(a, 0) == 0 && empty_ok) return points;
    if (ndim < 2) too_many_indices(ndim, line);
    if (ndim > 2) raise(ErrorKind::TypeError, "a point must be a flat list of numbers", line);
    check_columns(columns, PyArray_DIM(a, 1), line);
    const char kind = PyArray_DESCR(a)->kind;
    // Returning nothing here lets number_point_array's caller handle object and non-numeric arrays
    // itself.
    if (!objects_are_numbers && (kind == 'O' || !numeric_kind(kind))) return std::nullopt;
    if (!numeric_kind(kind)) {
        PyErr_Format(PyExc_TypeError, "point coordinates must be numbers, not %R", PyArray_DESCR(a));
        throw HostError{line};
    }
    // FORCECAST converts any numeric or object dtype to float64; object entries that cannot
    // convert raise.
    PyRef doubles =
        check(PyArray_FROMANY(array.get(), NPY_DOUBLE, 2, 2, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST), line);
    auto* d = reinterpret_cast<PyArrayObject*>(doubles.get());
    const npy_intp rows = PyArray_DIM(d, 0), width = PyArray_DIM(d, 1);
    const double* data = static_cast<const double*>(PyArray_DATA(d));
    points.resize(static_cast<std::size_t>(rows));
    for (npy_intp i = 0; i < rows; ++i) {
        const double* row = data + i * width;
        // Coordinates past the array's width are filled with 0.
        points[static_cast<std::size_t>(i)] = {row[0], width > 1 ? row[1] : 0.0, width > 2 ? row[2] : 0.0};
    }
    return points;
}

}  // namespace

std::optional<PointList> plain_point_list(PyObject* cloud, std::initializer_list<int> columns, bool* ints, int line) {
    std::optional<PlainRows> rows = read_rows(cloud, kArrayNumber, 0);
    if (!rows) return std::nullopt;
    check_columns(columns, static_cast<Py_ssize_t>(rows->width), line);
    if (ints) *ints = rows->ints;
    return std::move(rows->points);
}

PyRef as_array(PyObject* values, int line) { return check(PyArray_FromAny(values, nullptr, 0, 0, 0, nullptr), line); }

// Both widths are the bits of a C long: 64 where long has 8 bytes, 32 where it has 4.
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
    // Bools sum in the default int.
    if (descr->kind == 'b') return ArrayArithmetic{false, {bits, long_bits}};
    // Unsigned ints, floats other than float64, and every other dtype give nothing.
    return std::nullopt;
}

PointList point_array(PyObject* cloud, std::initializer_list<int> columns, bool empty_ok, int line) {
    // With objects_are_numbers true, read_point_array never returns nothing; it gives points or
    // raises, so the dereference always has a value.
    return *read_point_array(cloud, columns, empty_ok, true, line);
}

std::optional<PointList> number_point_array(PyObject* cloud, std::initializer_list<int> columns, int line) {
    return read_point_array(cloud, columns, false, false, line);
}

std::optional<PointList> plain_point_rows(PyObject* cloud, std::size_t min_width) {
    std::optional<PlainRows> rows = read_rows(cloud, kArrayNumber, min_width);
    if (!rows) return std::nullopt;
    return std::move(rows->points);
}

PyRef point_entry(PyObject* point, Py_ssize_t i, int line) {
    // The direct read covers exact lists and tuples with a nonnegative index; negative indices go
    // through GetItem, so -1 counts from the end.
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

// array[:, index].
PyRef column(PyObject* array, Py_ssize_t index, int line) {
    PyRef all = check(PySlice_New(nullptr, nullptr, nullptr), line);
    PyRef at = check(PyLong_FromSsize_t(index), line);
    PyRef key = new_tuple({all.get(), at.get()});
    return item(array, key.get(), line);
}

// array[start:stop, index].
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

// A NaN fails every comparison, so it makes the list not small; 2^29 itself passes, 2^29 + 1 does
// not.
bool small_ints(const PointList& points) {
    constexpr auto bound = static_cast<double>(kExactIntBound);
    for (const Point& p : points)
        if (!(std::fabs(p.x) <= bound && std::fabs(p.y) <= bound && std::fabs(p.z) <= bound)) return false;
    return true;
}

}  // namespace

// An exact ndarray qualifies only when it is 2-D with three or more columns and every value is
// within the bound; its dtype is kept.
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
    // Exact floats, numpy's float64 scalars and exact ints within 64 bits (a larger
    // int makes objects or unsigned ints of numpy's array), three entries or more.
    std::optional<PlainRows> rows = read_rows(cloud, PlainNumberOf{kAnyInt64, Float64Scalars::Plain}, 3);
    // Integer rows beyond the bound are rejected, while float rows are taken at any size.
    if (!rows || (rows->ints && !small_ints(rows->points))) return std::nullopt;
    return ExactRows{std::move(rows->points), rows->ints ? NPY_LONG : NPY_DOUBLE};
}

// The ints check is skipped when the file's ints already fit 32 bits; otherwise every point's
// first three entries must be ints.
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

bool plain_leading_numbers(PyObject* values, double* out, std::size_t count, long long int_limit,
                           Float64Scalars float64) {
    return read_leading(values, PlainNumberOf{int_limit, float64}, out, count);
}

// A negative column means the whole 1-D array. The result points into the array's own buffer, so
// the array must outlive it.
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

// ints is set true only when no item was an exact float; a single non-number makes the whole read
// fail.
bool plain_numbers(PyObject* values, std::vector<double>& out, bool* ints) {
    const std::optional<FastItems> items = fast_items(values);
    if (!items) return false;
    const std::size_t n = items->size;
    PyObject* const* item = items->items;
    out.resize(n);
    double* numbers = out.data();
    bool any_float = false;
    for (std::size_t i = 0; i < n; ++i) {
        // Floats first, in place: every value of a long list takes this test.
        if (PyFloat_CheckExact(item[i])) {
            numbers[i] = PyFloat_AS_DOUBLE(item[i]);
            any_float = true;
        } else if (!kArrayNumber(item[i], numbers[i])) {
            return false;
        }
    }
    if (ints) *ints = !any_float;
    return true;
}

// Takes each point's first three entries, with plain numbers read directly and others through
// float(); extra entries are ignored, and a shorter point raises through point_entry.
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

// Arrays are flattened to float64 in C order, whatever their shape; other objects are read item by
// item with as_double.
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

}  // namespace tovalux::py
