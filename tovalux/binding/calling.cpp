#include "binding/calling.h"

namespace tovalux::py {

namespace {

// An argument error of the positional-or-keyword form is raised inside the
// function, so it carries the function's traceback entry; it has no statement of
// its own, so the entry points at the function's first line.
constexpr int kBindingLine = 1;

bool has_keywords(PyObject* kwnames) { return kwnames && PyTuple_GET_SIZE(kwnames) > 0; }

bool count_error(const EntryDef& def, std::size_t given) {
    // Every entry of this form has at least two parameters and no defaults: the
    // message always reads "exactly" and "arguments".
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", def.name, "exactly",
                 static_cast<Py_ssize_t>(def.param_count()), "s", static_cast<Py_ssize_t>(given));
    return false;
}

// Whether keyword `key` names parameter `p` of `def`.
bool names_param(PyObject* key, const EntryDef& def, std::size_t p) {
    PyObject*& name = def.interned_params[p];
    if (!name) {
        name = PyUnicode_InternFromString(def.params[p]);  // kept for the life of the process
        if (!name) PyErr_Clear();                          // compared by its text below
    }
    if (key == name) return true;
    if (!PyUnicode_Check(key)) return false;
    if (name && PyUnicode_CHECK_INTERNED(key)) return false;  // two interned strs are equal only when identical
    return PyUnicode_CompareWithASCIIString(key, def.params[p]) == 0;
}

// Positional-or-keyword binding: positional arguments fill the first parameters,
// keywords the rest in parameter order; leftovers are reported in the order given.
bool bind(const EntryDef& def, PyObject* const* args, std::size_t n, PyObject* kwnames, PyObject** bound) {
    const std::size_t count = def.param_count();
    if (!has_keywords(kwnames)) {
        if (n != count) return count_error(def, n);
        std::copy(args, args + n, bound);
        return true;
    }
    if (n > count) return count_error(def, n);
    std::copy(args, args + n, bound);
    const std::size_t keywords = static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames));
    PyObject* const* values = args + n;
    for (std::size_t p = n; p < count; ++p) {
        bound[p] = nullptr;
        for (std::size_t k = 0; k < keywords; ++k)
            if (names_param(PyTuple_GET_ITEM(kwnames, k), def, p)) bound[p] = values[k];
        if (!bound[p]) return count_error(def, p);
    }
    if (keywords > count - n) {
        for (std::size_t k = 0; k < keywords; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            bool later = false;
            for (std::size_t p = n; p < count && !later; ++p) later = names_param(key, def, p);
            if (later) continue;
            if (!PyUnicode_Check(key)) {
                PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", def.name);
                return false;
            }
            bool earlier = false;
            for (std::size_t p = 0; p < n && !earlier; ++p) earlier = names_param(key, def, p);
            PyErr_Format(PyExc_TypeError,
                         earlier ? "%s() got multiple values for keyword argument '%U'"
                                 : "%s() got an unexpected keyword argument '%U'",
                         def.name, key);
            return false;
        }
    }
    return true;
}

}  // namespace

PyObject* call_entry_function(const EntryDef& def, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* bound[kMaxParams] = {};
    switch (def.form) {
        case Form::NoArgs:
            if (has_keywords(kwnames))
                return PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", def.name);
            if (nargs != 0)
                return PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)", def.name, nargs);
            break;
        case Form::One:
            if (has_keywords(kwnames))
                return PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", def.name);
            if (nargs != 1)
                return PyErr_Format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)", def.name,
                                    nargs);
            bound[0] = args[0];
            break;
        case Form::PosOrKw:
            if (!bind(def, args, static_cast<std::size_t>(nargs), kwnames, bound)) {
                add_traceback(def.qualname, kBindingLine);
                return nullptr;
            }
            break;
    }
    try {
        return def.impl(bound).release();
    } catch (...) {
        add_traceback(def.qualname, set_error_from_current_exception());
        return nullptr;
    }
}

}  // namespace tovalux::py
