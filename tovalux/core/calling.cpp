/*
 * Checks the host's vectorcall arguments against an entry's calling form, places them in a
 * five-slot array in parameter order, and runs the entry's implementation on that array. Argument
 * errors set a TypeError and return null; for PosOrKw they also add a traceback entry. A C++
 * exception from the implementation becomes the host's error plus a traceback entry instead of
 * escaping into the host.
 */
#include "calling.h"

namespace tovalux::py {

namespace {

bool has_keywords(PyObject* kwnames) { return kwnames && PyTuple_GET_SIZE(kwnames) > 0; }

// Always returns false, so binding can return its result directly.
bool count_error(const EntrySpec& spec, std::size_t given) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", spec.name,
                 "exactly", static_cast<Py_ssize_t>(spec.param_count()), "s", static_cast<Py_ssize_t>(given));
    return false;
}

// A non-string key matches no parameter and is left for the leftover check in bind.
bool names_param(PyObject* key, const char* param) {
    return PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, param) == 0;
}

// Positional-or-keyword binding: positional arguments fill the first parameters,
// keywords the rest in parameter order; leftovers are reported in the order given.
bool bind(const EntrySpec& spec, PyObject* const* args, std::size_t n, PyObject* kwnames, PyObject** bound) {
    const std::size_t count = spec.param_count();
    if (!has_keywords(kwnames)) {
        if (n != count) return count_error(spec, n);
        std::copy(args, args + n, bound);
        return true;
    }
    // Too many positionals is an error even when keywords are given.
    if (n > count) return count_error(spec, n);
    std::copy(args, args + n, bound);
    const std::size_t keywords = static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames));
    // In vectorcall, the keyword values follow the positional ones in args, in kwnames order.
    PyObject* const* values = args + n;
    for (std::size_t p = n; p < count; ++p) {
        bound[p] = nullptr;
        // Every keyword is scanned, so if a name occurs twice the later one wins.
        for (std::size_t k = 0; k < keywords; ++k)
            if (names_param(PyTuple_GET_ITEM(kwnames, k), spec.params[p])) bound[p] = values[k];
        // The count reported is p, the parameters filled so far; for three parameters, one
        // positional and a keyword for only the third, the message says 1 given.
        if (!bound[p]) return count_error(spec, p);
    }
    // Each matched keyword fills one of the count - n remaining slots, so only a surplus can hold
    // a stray; two parameters, one positional and two keywords give 2 > 1.
    if (keywords > count - n) {
        for (std::size_t k = 0; k < keywords; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            bool later = false;
            for (std::size_t p = n; p < count && !later; ++p) later = names_param(key, spec.params[p]);
            if (later) continue;
            if (!PyUnicode_Check(key)) {
                PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", spec.name);
                return false;
            }
            // A stray key that names a positionally filled parameter gets the multiple-values
            // message rather than the unexpected one.
            bool earlier = false;
            for (std::size_t p = 0; p < n && !earlier; ++p) earlier = names_param(key, spec.params[p]);
            PyErr_Format(PyExc_TypeError,
                         earlier ? "%s() got multiple values for keyword argument '%U'"
                                 : "%s() got an unexpected keyword argument '%U'",
                         spec.name, key);
            return false;
        }
    }
    return true;
}

}  // namespace

PyObject* call_entry_function(const EntrySpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Five slots match the size of `params`; slots the form does not use stay null.
    PyObject* bound[5] = {};
    switch (spec.form) {
        case Form::NoArgs:
            if (has_keywords(kwnames))
                return PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", spec.name);
            if (nargs != 0)
                return PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)", spec.name, nargs);
            break;
        case Form::One:
            if (has_keywords(kwnames))
                return PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", spec.name);
            if (nargs != 1)
                return PyErr_Format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)", spec.name,
                                    nargs);
            bound[0] = args[0];
            break;
        case Form::PosOrKw:
            if (!bind(spec, args, static_cast<std::size_t>(nargs), kwnames, bound)) {
                add_traceback(spec.qualname, 1);
                return nullptr;
            }
            break;
    }
    try {
        // release() hands the owned reference to the host as the call's result.
        return spec.impl(bound).release();
    } catch (...) {
        add_traceback(spec.qualname, set_error_from_current_exception());
        return nullptr;
    }
}

}  // namespace tovalux::py
