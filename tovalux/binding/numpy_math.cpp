/*
 * Evaluates math functions by calling numpy through the host interpreter, so results carry numpy's
 * own rounding. The scalar overloads build a numpy float64 or float32 scalar, call numpy and read
 * back one double. The vector overloads build a 1-D array and copy the result back over the input
 * in place through read_back. numpy_name turns each Function into the attribute name np_call looks
 * up.
 */
#include "binding/numpy_math.h"

#include "binding/numpy_api.h"

#include <numpy/arrayscalars.h>

#include <cstring>

namespace tovalux::py {

namespace {

const char* numpy_name(NumpyMath::Function function) {
    switch (function) {
        case NumpyMath::Function::arctan: return "arctan";
        case NumpyMath::Function::arccos: return "arccos";
        case NumpyMath::Function::sin: return "sin";
        case NumpyMath::Function::cos: return "cos";
        case NumpyMath::Function::tan: return "tan";
        case NumpyMath::Function::exp: return "exp";
        case NumpyMath::Function::log: return "log";
    }
    return "";
}

// Copies the elements of a numpy result of `count` elements into `out`, as `type`.
template <class T>
void read_back(PyObject* result, int type, T* out, std::size_t count) {
    // FORCECAST lets a result of another dtype be cast to `type`; the read-only C-array flags give
    // contiguous data for the memcpy.
    PyRef array = check(PyArray_FROMANY(result, type, 0, 0, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST));
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    // The size check keeps the memcpy from writing past `out`.
    if (static_cast<std::size_t>(PyArray_SIZE(a)) != count)
        raise(ErrorKind::RuntimeError, "numpy changed the length of an array");
    if (count) std::memcpy(out, PyArray_DATA(a), count * sizeof(T));
}

}  // namespace

void HostNumpyMath::apply(Function function, std::vector<double>& values) {
    // values is overwritten with numpy's results.
    PyRef array = np_array(values.data(), {static_cast<std::int64_t>(values.size())});
    PyRef result = np_call(numpy_name(function), {array.get()});
    read_back(result.get(), NPY_DOUBLE, values.data(), values.size());
}

double HostNumpyMath::apply(Function function, double v) {
    PyRef scalar = np_float64(v);
    return as_double(np_call(numpy_name(function), {scalar.get()}).get());
}

double HostNumpyMath::power(double v, int exponent) {
    PyRef base = np_float64(v), power = new_int(exponent);
    // A numpy float64 scalar raised to a Python int runs numpy's scalar power, so the result is
    // what np.float64(v) ** exponent gives; Py_None is the absent modulus.
    return as_double(check(PyNumber_Power(base.get(), power.get(), Py_None)).get());
}

double HostNumpyMath::power(float v, int exponent) {
    // A np.float32 scalar, so the power is computed in single precision before the result is
    // widened to double.
    PyRef base = check(PyArrayScalar_New(Float));
    PyArrayScalar_ASSIGN(base.get(), Float, v);
    PyRef power = new_int(exponent);
    return as_double(check(PyNumber_Power(base.get(), power.get(), Py_None)).get());
}

void HostNumpyMath::power(std::vector<float>& values, int exponent) {
    npy_intp length = static_cast<npy_intp>(values.size());
    // A fresh C-contiguous float32 array, so one memcpy fills it when length is nonzero.
    PyRef array = check(PyArray_SimpleNew(1, &length, NPY_FLOAT));
    if (length)
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), values.data(),
                    values.size() * sizeof(float));
    PyRef power = new_int(exponent);
    PyRef result = check(PyNumber_Power(array.get(), power.get(), Py_None));
    // The float32 results overwrite values in place.
    read_back(result.get(), NPY_FLOAT, values.data(), values.size());
}

}  // namespace tovalux::py
