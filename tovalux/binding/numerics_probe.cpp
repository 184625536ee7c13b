/*
 * Builds the module's `__numerics__` function, which runs the module's numerics on a test's inputs
 * and returns what an analysis would get. probe parses (name, values) and hands "lstsq", "svd",
 * "solve" and "polyfit" to linalg_probe. Any other name must be one of the kFunctions entries,
 * "power" or "float32 power", and is applied to each float of values through NumpyNumerics.
 * linalg_probe copies its float64 operands to C order and tries the direct_* loops when the shapes
 * fit, else calls np.linalg.<name>, tagging the result with the route taken.
 */
#include "binding/numerics_probe.h"

#include "binding/line_calls.h"
#include "binding/numpy_api.h"
#include "binding/numpy_linalg.h"
#include "binding/numpy_numerics.h"
#include "binding/numpy_own.h"

#include <cstring>
#include <string>
#include <utility>

namespace tovalux::py {

namespace {

// The float64 values of a C-ordered copy of `array` and its shape; a TypeError for
// another dtype.
std::vector<double> float64_values(PyObject* array, std::vector<npy_intp>& shape) {
    // Only an ndarray that is already float64 passes, so an int64 matrix raises TypeError here
    // instead of being cast by the conversion below.
    if (!PyArray_Check(array) || PyArray_TYPE(reinterpret_cast<PyArrayObject*>(array)) != NPY_DOUBLE)
        raise(ErrorKind::TypeError, "expected a float64 array");
    // NPY_ARRAY_CARRAY_RO gives C-contiguous, aligned data, so the flat values read below are
    // row-major, as the direct loops' steps expect; a Fortran-ordered or strided input comes back
    // rearranged.
    PyRef copy = check(PyArray_FROMANY(array, NPY_DOUBLE, 0, 0, NPY_ARRAY_CARRAY_RO));
    auto* a = reinterpret_cast<PyArrayObject*>(copy.get());
    // The shape is replaced, not appended to; a 0-d array gives an empty shape and one value.
    shape.assign(PyArray_DIMS(a), PyArray_DIMS(a) + PyArray_NDIM(a));
    const auto* data = static_cast<const double*>(PyArray_DATA(a));
    return std::vector<double>(data, data + PyArray_SIZE(a));
}

PyRef vector_of(const std::vector<double>& values) {
    return np_array(values.data(), {static_cast<std::int64_t>(values.size())});
}

// Pairs the route label, "direct" or "wrapper", with the result as the 2-tuple the tests read.
PyRef routed(const char* route, PyRef result) {
    PyRef name = new_str(route);
    return new_tuple({name.get(), result.get()});
}

// Accepts any sequence and converts each item with as_double, so polyfit's xs and zs may be plain
// lists.
std::vector<double> doubles_of(PyObject* values) {
    PyRef items = check(PySequence_Fast(values, "values must be a sequence"));
    std::vector<double> out;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
        out.push_back(as_double(PySequence_Fast_GET_ITEM(items.get(), i)));
    return out;
}

PyRef linalg_probe(const char* name, PyObject* values) {
    if (std::strcmp(name, "polyfit") == 0) {
        std::vector<PyRef> args = unpack(values, 2);
        // The route only reports whether the loops were taken and whether np.linalg.lstsq is
        // numpy's own; the result is [k, b] as a 2-element float64 array.
        const bool direct = numpy_linalg_direct() && numpy_own({"linalg.lstsq"});
        const LineKb line = polyfit_line(doubles_of(args[0].get()), doubles_of(args[1].get()));
        const double kb[] = {line.k, line.b};
        return routed(direct ? "direct" : "wrapper", np_array(kb, {2}));
    }
    std::vector<PyRef> args =
        unpack(values, std::strcmp(name, "lstsq") == 0 ? 3 : std::strcmp(name, "solve") == 0 ? 2 : 1);
    std::vector<npy_intp> a_shape, b_shape;
    const std::vector<double> a = float64_values(args[0].get(), a_shape);
    if (std::strcmp(name, "solve") == 0) {
        const std::vector<double> b = float64_values(args[1].get(), b_shape);
        // Direct only for an n x n matrix with an n-value vector, e.g. a (3, 3) with b (3,). A (3,
        // 2) b, or a nullopt from direct_solve, goes to np.linalg.solve with the caller's own
        // objects.
        if (a_shape.size() == 2 && a_shape[0] == a_shape[1] && b_shape.size() == 1 && b_shape[0] == a_shape[0])
            if (std::optional<std::vector<double>> x = direct_solve(a.data(), b.data(), b.size()))
                return routed("direct", vector_of(*x));
        return routed("wrapper", np_call("linalg.solve", {args[0].get(), args[1].get()}));
    }
    if (std::strcmp(name, "svd") == 0) {
        // direct_svd takes a single size n, so only square matrices go direct; a (2, 3) matrix
        // goes to np.linalg.svd.
        if (a_shape.size() == 2 && a_shape[0] == a_shape[1])
            if (std::optional<SvdFactors> f = direct_svd(a.data(), static_cast<std::size_t>(a_shape[0]))) {
                PyRef u = np_array(f->u.data(), {a_shape[0], a_shape[0]}), s = vector_of(f->s);
                PyRef vh = np_array(f->vh.data(), {a_shape[0], a_shape[0]});
                return routed("direct", new_tuple({u.get(), s.get(), vh.get()}));
            }
        return routed("wrapper", np_call("linalg.svd", {args[0].get()}));
    }
    // Only "lstsq" reaches here, so args has three entries and args[2] is rcond.
    const std::vector<double> b = float64_values(args[1].get(), b_shape);
    std::optional<double> rcond;
    // None stays nullopt, which direct_lstsq turns into eps times the larger dimension.
    if (args[2].get() != Py_None) rcond = as_double(args[2].get());
    // a may be any rows x columns matrix; b must be a vector with one value per row.
    if (a_shape.size() == 2 && b_shape.size() == 1 && b_shape[0] == a_shape[0])
        if (std::optional<LstsqSolution> s = direct_lstsq(a.data(), static_cast<std::size_t>(a_shape[0]),
                                                          static_cast<std::size_t>(a_shape[1]), b.data(), rcond)) {
            PyRef x = vector_of(s->x), residuals = vector_of(s->residuals), singular = vector_of(s->singular);
            // rank becomes a numpy int32 scalar, as numpy returns it, not a Python int.
            PyArray_Descr* int32 = PyArray_DescrFromType(NPY_INT);
            PyRef rank = check(PyArray_Scalar(&s->rank, int32, nullptr));
            Py_DECREF(int32);
            return routed("direct", new_tuple({x.get(), residuals.get(), rank.get(), singular.get()}));
        }
    // The wrapper gets the original objects, rcond as given, None included.
    return routed("wrapper", np_call("linalg.lstsq", {args[0].get(), args[1].get(), args[2].get()}));
}

PyObject* probe(PyObject*, PyObject* args) {
    const char* name = nullptr;
    PyObject* values = nullptr;
    // On a parse failure the Python error is already set, so returning NULL suffices.
    if (!PyArg_ParseTuple(args, "sO:__numerics__", &name, &values)) return nullptr;
    // Every C++ exception below becomes the pending Python error and a NULL return, so none
    // crosses into the interpreter.
    try {
        if (std::strcmp(name, "lstsq") == 0 || std::strcmp(name, "svd") == 0 || std::strcmp(name, "solve") == 0 ||
            std::strcmp(name, "polyfit") == 0)
            return linalg_probe(name, values).release();
        static const std::pair<const char*, HostNumerics::Function> kFunctions[] = {
            {"arctan", HostNumerics::Function::arctan},
            {"sin", HostNumerics::Function::sin},
            {"cos", HostNumerics::Function::cos},
            {"exp", HostNumerics::Function::exp},
            {"log", HostNumerics::Function::log}};
        // Neither name is in kFunctions; both square the value, "float32 power" after narrowing it
        // to float.
        const bool power = std::strcmp(name, "power") == 0, float32_power = std::strcmp(name, "float32 power") == 0;
        const HostNumerics::Function* function = nullptr;
        for (const auto& [known, f] : kFunctions)
            if (std::strcmp(known, name) == 0) function = &f;
        // E.g. "tan" raises ValueError "no function tan", since the table has no tan.
        if (!function && !power && !float32_power) raise(ErrorKind::ValueError, std::string("no function ") + name);
        PyRef items = check(PySequence_Fast(values, "values must be a sequence"));
        const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.get());
        // PyList_New leaves the slots empty; each is filled once below, and PyList_SET_ITEM takes
        // over the new float's reference.
        PyRef out = check(PyList_New(count));
        NumpyNumerics numerics;
        for (Py_ssize_t i = 0; i < count; ++i) {
            const double v = as_double(PySequence_Fast_GET_ITEM(items.get(), i));
            // For "float32 power", 0.1 is first rounded to the nearest float, so the square
            // carries float32 rounding.
            const double result = function        ? numerics.apply(*function, v)
                                  : float32_power ? numerics.power(static_cast<float>(v), 2)
                                                  : numerics.power(v, 2);
            PyList_SET_ITEM(out.get(), i, new_float(result).release());
        }
        return out.release();
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

// METH_VARARGS passes the positional arguments to probe as one tuple.
PyMethodDef probe_def = {"__numerics__", probe, METH_VARARGS, nullptr};

}  // namespace

PyRef numerics_probe() {
    PyRef module_name = new_str("tovalux");
    // With no self the result is a plain builtin function whose __module__ is "tovalux".
    return check(PyCMethod_New(&probe_def, nullptr, module_name.get(), nullptr));
}

}  // namespace tovalux::py
