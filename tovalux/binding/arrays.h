// numpy arrays of any dtype, byte order, memory order and writability, as the
// analyses take them: the values of an array whose host arithmetic is the kernels'
// double arithmetic, and nothing for any other array or object, whose analysis then
// takes the host's own steps. For those steps, the host's subscripts, comparisons,
// truth tests and keyword calls on arrays and their items. Kernels never include this.
#pragma once

#include "binding/binding.h"
#include "core/points.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tovalux::py {

// ---- plain arrays in ---------------------------------------------------------

// An array's values as doubles in C order, with its shape.
struct PlainArray {
    std::vector<std::size_t> shape;
    std::vector<double> values;
};

// The values of `obj` when it is an ndarray (the type itself: subclasses index and
// compute as they choose) whose elements compute as the kernels' doubles: float64 of
// either byte order, or 8-byte signed ints (either byte order) none of which exceeds
// `int_limit` in magnitude. Any memory order, writable or not. Nothing for any other
// object or dtype (float32, float16, longdouble, complex, object, bool, text, other
// ints), whose arithmetic is its own; numpy's conversion runs no host code.
std::optional<PlainArray> plain_array(PyObject* obj, long long int_limit);

// The rows of a plain N x 3 array, or none of an empty one-dimensional one (what
// np.array([]) gives); nothing for any other object.
std::optional<PointList> plain_point_rows(PyObject* obj, long long int_limit);

// The entries of a one-dimensional ndarray of non-negative ints of any size and byte
// order (row positions, as np.where gives them); nothing for any other object.
std::optional<std::vector<std::size_t>> plain_positions(PyObject* obj);

// ---- the host's steps on arrays and their items ------------------------------

// obj[i] of an int i, negative ones counting from the end as the host counts them.
PyRef item_at(PyObject* obj, long long i, int line = __builtin_LINE());
// obj[start:stop]; a null bound is left out ([start:], [:stop]).
PyRef rows_of(PyObject* obj, PyObject* start, PyObject* stop, int line = __builtin_LINE());
// The object of a comparison `a <op> b` (Py_LT, ...): an array of truths for arrays.
PyRef compared(PyObject* a, PyObject* b, int op, int line = __builtin_LINE());
// bool(value), as an `if` or `and` tests it.
bool truth(PyObject* value, int line = __builtin_LINE());
// callable(*args, keyword=value).
PyRef call_with_keyword(PyObject* callable, std::initializer_list<PyObject*> args, const char* keyword, PyObject* value,
                        int line = __builtin_LINE());

}  // namespace tovalux::py
