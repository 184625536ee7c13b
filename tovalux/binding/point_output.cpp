// Point data out: the kernels' values as the host's floats, lists and numpy arrays.
#include "binding/fp_warnings.h"
#include "binding/numpy_api.h"
#include "binding/point_data.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace tovalux::py {

// Turns the kernels' doubles into host results: float lists built through FloatRun, so a value
// repeating the one before it reuses the same float object, and triples of such column lists. It
// also makes 1-D and N x 3 float64 arrays, with N x 3 arrays flattened row by row for np_array.
// Numpy scalars of a given type number are built from a union the scalar constructor reads. The
// (k, b) fit tuples are returned only after the fit's floating-point warnings are issued.
PyRef float_list(const std::vector<double>& values) {
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(values.size())));
    FloatRun run;
    for (std::size_t i = 0; i < values.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), run.make(values[i]));
    return list;
}

PyRef xyz_column_lists(const XyzColumns& columns) {
    PyRef xs = float_list(columns.xs), ys = float_list(columns.ys), zs = float_list(columns.zs);
    return new_list({xs, ys, zs});
}

PyRef float64_array(const std::vector<double>& values) {
    return np_array(values.data(), {static_cast<std::int64_t>(values.size())});
}

// The array's values are not set here: the caller must write all n doubles through `data`, which
// points into the array's buffer and stays valid while the array lives.
PyRef new_float64_array(std::size_t n, double*& data) {
    npy_intp length = static_cast<npy_intp>(n);
    PyRef array = check(PyArray_SimpleNew(1, &length, NPY_DOUBLE));
    data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
    return array;
}

PyRef point_xyz_array(const PointList& points, EmptyPointArray empty) {
    // Only the Flat kind gives shape (0,); any other empty kind falls through and gives shape (0,
    // 3) from the general path.
    if (points.empty() && empty == EmptyPointArray::Flat) return np_array(static_cast<const double*>(nullptr), {0});
    std::vector<double> flat;
    flat.reserve(points.size() * 3);
    // Row-major x, y, z per point, which is what the {n, 3} shape passed to np_array reads.
    for (const Point& p : points) flat.insert(flat.end(), {p.x, p.y, p.z});
    return np_array(flat.data(), {static_cast<std::int64_t>(points.size()), 3});
}

PyRef np_scalar(double v, int dtype) {
    if (dtype == NPY_DOUBLE) return np_float64(v);
    // PyArray_Scalar reads the number from the union's address in the width the type's descriptor
    // gives, so each supported integer type has its own member.
    union {
        int i;
        unsigned u;
        long l;
        unsigned long ul;
        long long ll;
        unsigned long long ull;
    } value;
    switch (dtype) {
        // The cast truncates toward zero, so 3.0 gives 3 and -2.0 gives -2.
        case NPY_INT: value.i = static_cast<int>(v); break;
        case NPY_UINT: value.u = static_cast<unsigned>(v); break;
        case NPY_LONG: value.l = static_cast<long>(v); break;
        case NPY_ULONG: value.ul = static_cast<unsigned long>(v); break;
        case NPY_LONGLONG: value.ll = static_cast<long long>(v); break;
        case NPY_ULONGLONG: value.ull = static_cast<unsigned long long>(v); break;
        // Any other type number raises before a descriptor is made.
        default: raise(ErrorKind::RuntimeError, "np_scalar: no numbers of type " + std::to_string(dtype));
    }
    // The descriptor's new reference is held by `descr` for the call and released when it goes out
    // of scope.
    const PyRef descr(reinterpret_cast<PyObject*>(PyArray_DescrFromType(dtype)));
    return check(PyArray_Scalar(&value, reinterpret_cast<PyArray_Descr*>(descr.get()), nullptr));
}

PyRef line_kb_tuple(const LineKb& line) {
    PyRef k = np_float64(line.k), b = np_float64(line.b);
    return new_tuple({k.get(), b.get()});
}

PyRef line_fit_tuple(const LineFit& fit, int line) {
    // The warnings are issued at the caller's line before the tuple is built.
    issue_fp_warnings(fit.warnings, line);
    return line_kb_tuple(fit.line);
}

}  // namespace tovalux::py
