// The layer's errors and traceback entries, the names of the module namespace and
// calls into the host (binding.h); host values in and out are in values.cpp.
#include "binding/binding.h"

#include "binding/state.h"

#include <string_view>
#include <unordered_map>

namespace tovalux::py {

namespace {

PyObject* exception_type(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::ValueError: return PyExc_ValueError;
        case ErrorKind::IndexError: return PyExc_IndexError;
        case ErrorKind::KeyError: return PyExc_KeyError;
        case ErrorKind::TypeError: return PyExc_TypeError;
        case ErrorKind::ZeroDivisionError: return PyExc_ZeroDivisionError;
        case ErrorKind::RuntimeError: return PyExc_RuntimeError;
        case ErrorKind::NameError: return PyExc_NameError;
        case ErrorKind::UnboundLocalError: return PyExc_UnboundLocalError;
        case ErrorKind::OverflowError: return PyExc_OverflowError;
        case ErrorKind::MemoryError: return PyExc_MemoryError;
    }
    return PyExc_SystemError;
}

// The host str of a name the layer looks up (a namespace name, an attribute), made
// once and kept for the life of the process: looking a name up then costs no new
// object. Names are few and fixed (texts in the code), so the table stays small.
PyObject* interned(std::string_view name) {
    static std::unordered_map<std::string_view, PyObject*> names;
    auto found = names.find(name);
    if (found != names.end()) return found->second;
    PyObject* text = check(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))).release();
    PyUnicode_InternInPlace(&text);
    // The key views the kept str's own UTF-8, which lives as long as the str.
    names.emplace(std::string_view(PyUnicode_AsUTF8(text), name.size()), text);
    return text;
}

}  // namespace

PyObject* interned_str(std::string_view name) { return interned(name); }

namespace {

PyRef lookup(PyObject* name) {
    if (PyObject* found = PyDict_GetItemWithError(state::globals, name)) return PyRef::borrow(found);
    if (PyErr_Occurred()) throw HostError{__LINE__};
    if (PyObject* found = PyObject_GetAttr(state::builtins, name)) return PyRef(found);
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    }
    throw HostError{__LINE__};
}

}  // namespace

PyRef check(PyObject* result, int line) {
    if (!result) throw HostError{line};
    return PyRef(result);
}

void check_status(int status, int line) {
    if (status == -1) throw HostError{line};
}

int set_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (const HostError& e) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "host call failed without an exception");
        return e.line;
    } catch (const Error& e) {
        PyErr_SetString(exception_type(e.kind()), e.what());
        return e.line();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
    return 0;
}

// _PyTraceback_Add is the host's private call for a traceback entry of a function
// that has no Python frame; the host's own C modules use it for the same purpose.
// The entry functions are C++, so this is the only way to give an exception the
// entry "tovalux.<name>" (file "tovalux", the line of the failing statement) that
// a Python function of that name would add.
void add_traceback(const char* qualname, int line) noexcept { _PyTraceback_Add(qualname, "tovalux", line); }

PyRef global(const char* name) { return lookup(interned(name)); }

PyRef global(EntryId id) { return lookup(state::entry_names[static_cast<int>(id)]); }

bool bound_to_own(EntryId id) {
    try {
        return global(id).get() == own_function(id);
    } catch (const HostError&) {
        if (!PyErr_ExceptionMatches(PyExc_NameError)) throw;
        PyErr_Clear();
        return false;
    }
}

PyObject* own_function(EntryId id) { return state::functions[static_cast<int>(id)]; }

PyObject* builtin(Builtin which) { return state::taken_builtins[static_cast<int>(which)]; }

PyRef call(PyObject* callable, std::initializer_list<PyObject*> args, int line) {
    return check(PyObject_Vectorcall(callable, args.begin(), args.size(), nullptr), line);
}

PyRef attr(PyObject* obj, const char* dotted, int line) {
    PyRef current = PyRef::borrow(obj);
    for (std::string_view rest = dotted;;) {
        const std::size_t dot = rest.find('.');
        current = check(PyObject_GetAttr(current.get(), interned(rest.substr(0, dot))), line);
        if (dot == std::string_view::npos) return current;
        rest.remove_prefix(dot + 1);
    }
}

PyRef np_call(const char* dotted, std::initializer_list<PyObject*> args, int line) {
    PyRef np = global("np");
    return call(attr(np.get(), dotted, line).get(), args, line);
}

void print(PyObject* obj) {
    if (!state::print_function)
        state::print_function = check(PyObject_GetAttrString(state::builtins, "print")).release();
    call(state::print_function, {obj});
}

void warn(PyObject* category, const char* message, int stacklevel, int line) {
    check_status(PyErr_WarnEx(category, message, stacklevel), line);
}

}  // namespace tovalux::py
