/*
 * Turns exact numpy ndarrays into plain C++ values, or nothing when the host's arithmetic could
 * differ. Only float64 or int64 arrays qualify, and ints above the caller's limit reject the whole
 * array. plain_point_rows reads an N x 3 result of plain_array as rows, and plain_positions takes
 * index arrays. The remaining functions wrap single host calls (subscript, slice, comparison,
 * truth test, keyword call) and throw HostError at the caller's line on failure.
 */
#include "binding/arrays.h"

#include "binding/numpy_api.h"

#include <cstdint>
#include <cstring>

namespace tovalux::py {

namespace {

// A native, C-ordered copy (or the array itself, when it is one already) of an array
// converted to `type_num`; only byte order and memory order change, no value.
PyRef native_c_array(PyArrayObject* a, int type_num) {
    // PyArray_FromArray takes over the reference to the descriptor; the native-order descriptor
    // with C-contiguous aligned flags makes numpy copy only when order, alignment or byte order
    // differ.
    return check(PyArray_FromArray(a, PyArray_DescrFromType(type_num), NPY_ARRAY_CARRAY_RO));
}

}  // namespace

// ---- plain arrays in ---------------------------------------------------------

std::optional<PlainArray> plain_array(PyObject* obj, long long int_limit) {
    // Subclasses are refused, because their indexing and arithmetic may differ from the values
    // read here.
    if (!PyArray_CheckExact(obj)) return std::nullopt;
    auto* a = reinterpret_cast<PyArrayObject*>(obj);
    const PyArray_Descr* descr = PyArray_DESCR(a);
    const bool doubles = descr->type_num == NPY_DOUBLE;
    // The kind and size ignore byte order, so a big-endian int64 qualifies too.
    const bool ints = descr->kind == 'i' && descr->elsize == 8;
    if (!doubles && !ints) return std::nullopt;
    PlainArray out;
    out.shape.assign(PyArray_DIMS(a), PyArray_DIMS(a) + PyArray_NDIM(a));
    const auto count = static_cast<std::size_t>(PyArray_SIZE(a));
    out.values.resize(count);
    // An empty array skips the conversion; its shape, such as (0, 3), is still reported.
    if (count == 0) return out;
    if (doubles) {
        PyRef native = native_c_array(a, NPY_DOUBLE);
        std::memcpy(out.values.data(), PyArray_DATA(reinterpret_cast<PyArrayObject*>(native.get())),
                    count * sizeof(double));
        return out;
    }
    PyRef native = native_c_array(a, NPY_INT64);
    const auto* data = static_cast<const std::int64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(native.get())));
    for (std::size_t i = 0; i < count; ++i) {
        // One entry out of range rejects the whole array. With kAnyInt64 only INT64_MIN fails,
        // because -int_limit is one above it.
        if (data[i] > int_limit || data[i] < -int_limit) return std::nullopt;
        out.values[i] = static_cast<double>(data[i]);
    }
    return out;
}

std::optional<PointList> plain_point_rows(PyObject* obj, long long int_limit) {
    std::optional<PlainArray> array = plain_array(obj, int_limit);
    if (!array) return std::nullopt;
    const std::vector<std::size_t>& shape = array->shape;
    // np.array([]) has shape (0,), so it is taken as zero rows rather than refused.
    if (shape.size() == 1 && shape[0] == 0) return PointList();
    if (shape.size() != 2 || shape[1] != 3) return std::nullopt;
    PointList rows(shape[0]);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Values are in C order, so row i of a (N, 3) array starts at 3 * i; for example row 2
        // starts at index 6.
        const double* v = &array->values[3 * i];
        rows[i] = {v[0], v[1], v[2]};
    }
    return rows;
}

std::optional<std::vector<std::size_t>> plain_positions(PyObject* obj) {
    if (!PyArray_CheckExact(obj)) return std::nullopt;
    auto* a = reinterpret_cast<PyArrayObject*>(obj);
    const PyArray_Descr* descr = PyArray_DESCR(a);
    // Unsigned 64-bit entries may not fit int64, so only narrower unsigned kinds are converted.
    const bool ints = descr->kind == 'i' || (descr->kind == 'u' && descr->elsize < 8);
    if (!ints || PyArray_NDIM(a) != 1) return std::nullopt;
    const auto count = static_cast<std::size_t>(PyArray_SIZE(a));
    std::vector<std::size_t> positions(count);
    if (count == 0) return positions;
    PyRef native = check(PyArray_FromArray(a, PyArray_DescrFromType(NPY_INT64), NPY_ARRAY_CARRAY_RO));
    const auto* data = static_cast<const std::int64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(native.get())));
    for (std::size_t i = 0; i < count; ++i) {
        // One negative entry rejects the whole array rather than counting from the end.
        if (data[i] < 0) return std::nullopt;
        positions[i] = static_cast<std::size_t>(data[i]);
    }
    return positions;
}

// ---- the host's steps on arrays and their items ------------------------------

PyRef item_at(PyObject* obj, long long i, int line) {
    // Negative i is passed on as is; the object's own indexing decides what it means.
    PyRef index = new_int(i);
    return item(obj, index.get(), line);
}

PyRef rows_of(PyObject* obj, PyObject* start, PyObject* stop, int line) {
    // A null bound becomes None in the slice, as an omitted bound does in Python.
    PyRef slice = check(PySlice_New(start, stop, nullptr), line);
    return item(obj, slice.get(), line);
}

PyRef compared(PyObject* a, PyObject* b, int op, int line) { return check(PyObject_RichCompare(a, b, op), line); }

bool truth(PyObject* value, int line) {
    const int result = PyObject_IsTrue(value);
    // PyObject_IsTrue gives -1 on error, such as numpy's ValueError for the truth of a
    // multi-element array.
    check_status(result, line);
    return result == 1;
}

PyRef call_with_keyword(PyObject* callable, std::initializer_list<PyObject*> args, const char* keyword, PyObject* value,
                        int line) {
    PyRef positional = new_tuple(args);
    PyRef keywords = check(PyDict_New(), line);
    // PyDict_SetItemString does not take over value, so the caller keeps its reference.
    check_status(PyDict_SetItemString(keywords.get(), keyword, value), line);
    return check(PyObject_Call(callable, positional.get(), keywords.get()), line);
}

}  // namespace tovalux::py
