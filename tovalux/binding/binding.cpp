/*
 * Connects the C++ side to the host interpreter. Failed host calls become HostError carrying a
 * source line. set_error_from_current_exception turns any C++ exception back into the host's error
 * indicator, which callers pair with add_traceback. Names are found in state::globals first, then
 * state::builtins, through a process-wide cache of interned strs. The rest are thin conversions,
 * calls, unpacking and numpy constructors, each checking its host result the same way.
 */
#include "binding/binding.h"

#include "binding/state.h"

#define TOVALUX_NUMPY_API_OWNER
#include "binding/numpy_api.h"

#include <numpy/arrayscalars.h>

#include <cstring>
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
    // Reached only for a kind value outside the enumerated ones.
    return PyExc_SystemError;
}

// The host str of a name the layer looks up (a namespace name, an attribute), made
// once and kept for the life of the process: looking a name up then costs no new
// object. Names are few and fixed (texts in the code), so the table stays small.
PyObject* interned(std::string_view name) {
    // Process-wide and never trimmed; the strs it holds are never released, so its keys stay
    // valid.
    static std::unordered_map<std::string_view, PyObject*> names;
    auto found = names.find(name);
    // Lookup compares text, so a caller's temporary view finds the entry made from an earlier one.
    if (found != names.end()) return found->second;
    PyObject* text = check(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))).release();
    // Interning may swap text for an existing equal str, taking over the reference either way.
    PyUnicode_InternInPlace(&text);
    // The key views the kept str's own UTF-8, which lives as long as the str.
    names.emplace(std::string_view(PyUnicode_AsUTF8(text), name.size()), text);
    return text;
}

}  // namespace

PyObject* interned_str(std::string_view name) { return interned(name); }

namespace {

PyRef lookup(PyObject* name) {
    // PyDict_GetItemWithError returns a borrowed item or null, and null without an error only
    // means the name is absent.
    if (PyObject* found = PyDict_GetItemWithError(state::globals, name)) return PyRef::borrow(found);
    if (PyErr_Occurred()) throw HostError{__LINE__};
    if (PyObject* found = PyObject_GetAttr(state::builtins, name)) return PyRef(found);
    // Only a missing attribute becomes the host's NameError; any other failure from the builtins
    // propagates unchanged.
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    }
    throw HostError{__LINE__};
}

}  // namespace

PyRef check(PyObject* result, int line) {
    // A null result means the host already set its error indicator; the line defaults to the
    // caller's.
    if (!result) throw HostError{line};
    return PyRef(result);
}

void check_status(int status, int line) {
    // Only -1 counts as failure, so the 0 and 1 results of truth tests and comparisons pass.
    if (status == -1) throw HostError{line};
}

int set_error_from_current_exception() noexcept {
    try {
        // Rethrowing the active exception sorts it by type; called with none active,
        // std::terminate follows.
        throw;
    } catch (const HostError& e) {
        // HostError keeps the indicator the host set; a SystemError is set only when it is
        // missing.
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

// Entry names are strs made at start-up, indexed by the entry's enum value.
PyRef global(EntryId id) { return lookup(state::entry_names[static_cast<int>(id)]); }

bool bound_to_own(EntryId id) {
    try {
        // Identity, not equality: a wrapper or copy under the same name counts as not the module's
        // own.
        return global(id).get() == own_function(id);
    } catch (const HostError&) {
        // Any error other than NameError propagates with its indicator still set.
        if (!PyErr_ExceptionMatches(PyExc_NameError)) throw;
        PyErr_Clear();
        return false;
    }
}

bool is_empty_list(PyObject* value) {
    // An exact list is judged by size alone; anything else compares itself with a fresh empty list
    // through its own __eq__.
    if (PyList_CheckExact(value)) return PyList_GET_SIZE(value) == 0;
    PyRef empty = check(PyList_New(0));
    int equal = PyObject_RichCompareBool(value, empty.get(), Py_EQ);
    check_status(equal);
    return equal == 1;
}

bool plain_number_other_than_float(PyObject* value, double& out, long long int_limit, Float64Scalars float64) {
    // Only the exact float64 scalar type qualifies; PyFloat_AS_DOUBLE reads it because numpy's
    // float64 subclasses the host float.
    if (float64 == Float64Scalars::Plain && Py_TYPE(value) == &PyDoubleArrType_Type) {
        out = PyFloat_AS_DOUBLE(value);
        return true;
    }
    if (!PyLong_CheckExact(value)) return false;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    // For example 2**53 + 1 with kExactInt exceeds the limit and takes the host's arithmetic.
    if (overflow || v > int_limit || v < -int_limit) return false;
    out = static_cast<double>(v);
    return true;
}

PyObject* own_function(EntryId id) { return state::functions[static_cast<int>(id)]; }

PyObject* builtin(Builtin which) { return state::taken_builtins[static_cast<int>(which)]; }

PyRef call(PyObject* callable, std::initializer_list<PyObject*> args, int line) {
    // The count carries no offset flag, so the callee may not borrow the slot before args.
    return check(PyObject_Vectorcall(callable, args.begin(), args.size(), nullptr), line);
}

PyRef attr(PyObject* obj, const char* dotted, int line) {
    PyRef current = PyRef::borrow(obj);
    // For "linalg.lstsq": "linalg" is fetched first, then the rest "lstsq" has no dot and its
    // attribute is returned.
    for (std::string_view rest = dotted;;) {
        const std::size_t dot = rest.find('.');
        // Each segment goes through the interned cache, so dotted paths must be fixed texts of the
        // code.
        current = check(PyObject_GetAttr(current.get(), interned(rest.substr(0, dot))), line);
        if (dot == std::string_view::npos) return current;
        rest.remove_prefix(dot + 1);
    }
}

PyRef np_call(const char* dotted, std::initializer_list<PyObject*> args, int line) {
    // Looked up at each call, so rebinding np in the module namespace takes effect immediately.
    PyRef np = global("np");
    return call(attr(np.get(), dotted, line).get(), args, line);
}

void print(PyObject* obj) {
    // Fetched lazily on the first print and cached in state, unlike builtin(), whose values are
    // fixed at start-up.
    if (!state::print_function)
        state::print_function = check(PyObject_GetAttrString(state::builtins, "print")).release();
    call(state::print_function, {obj});
}

void warn(PyObject* category, const char* message, int stacklevel, int line) {
    // PyErr_WarnEx gives -1 when a warnings filter turns the warning into an exception.
    check_status(PyErr_WarnEx(category, message, stacklevel), line);
}

std::vector<PyRef> unpack(PyObject* value, std::size_t n, int line) {
    std::vector<PyRef> items;
    items.reserve(n);
    if (PyTuple_CheckExact(value) || PyList_CheckExact(value)) {
        std::size_t size = static_cast<std::size_t>(Py_SIZE(value));
        // Exact tuples and lists are checked by size before any item is touched.
        if (size != n) raise_unpack(size, n, line);
        for (std::size_t i = 0; i < n; ++i) items.push_back(PyRef::borrow(PySequence_Fast_GET_ITEM(value, i)));
        return items;
    }
    PyRef iterator(PyObject_GetIter(value));
    if (!iterator) {
        // The host's own message for a value that cannot be iterated at all.
        if (PyErr_ExceptionMatches(PyExc_TypeError) && !Py_TYPE(value)->tp_iter && !PySequence_Check(value)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(value)->tp_name);
        }
        throw HostError{line};
    }
    for (;;) {
        PyRef item(PyIter_Next(iterator.get()));
        if (!item) {
            if (PyErr_Occurred()) throw HostError{line};
            if (items.size() < n) raise_unpack(items.size(), n, line);
            return items;
        }
        // Stops at the first extra item and reports n + 1, so an endless iterator still ends.
        if (items.size() == n) raise_unpack(n + 1, n, line);
        items.push_back(std::move(item));
    }
}

void unpack_into(PyObject* value, PyRef* out, std::size_t n, int line) {
    if (PyTuple_CheckExact(value) || PyList_CheckExact(value)) {
        const std::size_t size = static_cast<std::size_t>(Py_SIZE(value));
        if (size != n) raise_unpack(size, n, line);
        // Writes into the caller's fixed slots without building a vector; other iterables go
        // through unpack.
        for (std::size_t i = 0; i < n; ++i) out[i] = PyRef::borrow(PySequence_Fast_GET_ITEM(value, i));
        return;
    }
    std::vector<PyRef> items = unpack(value, n, line);
    for (std::size_t i = 0; i < n; ++i) out[i] = std::move(items[i]);
}

PyRef new_float(double v) { return check(PyFloat_FromDouble(v)); }
PyRef new_int(long long v) { return check(PyLong_FromLongLong(v)); }
PyRef new_str(std::string_view text) {
    return check(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyRef new_tuple(std::initializer_list<PyObject*> items) {
    PyRef tuple = check(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    for (PyObject* item : items) {
        Py_INCREF(item);
        // PyTuple_SET_ITEM takes over a reference, so each item gets its own and the caller's stay
        // borrowed.
        PyTuple_SET_ITEM(tuple.get(), i++, item);
    }
    return tuple;
}

PyRef new_list(std::vector<PyRef> items) {
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    // release() hands each reference to the list, since PyList_SET_ITEM takes one over.
    for (std::size_t i = 0; i < items.size(); ++i) PyList_SET_ITEM(list.get(), i, items[i].release());
    return list;
}

double as_double(PyObject* obj, int line) {
    double v = PyFloat_AsDouble(obj);
    // -1.0 is also a legitimate value, so only an error that has been set counts as failure.
    if (v == -1.0 && PyErr_Occurred()) throw HostError{line};
    return v;
}

double float_of(PyObject* value, int line) {
    PyRef number = check(PyNumber_Float(value), line);
    return PyFloat_AS_DOUBLE(number.get());
}

double float_of_text(std::string_view text, int line) {
    // Text that is not valid UTF-8 fails here with the host's decoding error before any number is
    // parsed.
    PyRef str = check(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr), line);
    PyRef value = check(PyFloat_FromString(str.get()), line);
    return PyFloat_AS_DOUBLE(value.get());
}

std::size_t length(PyObject* obj, int line) {
    const Py_ssize_t n = PyObject_Size(obj);
    // PyObject_Size gives -1 with an error set for objects without a length.
    if (n < 0) throw HostError{line};
    return static_cast<std::size_t>(n);
}

bool equal(PyObject* a, PyObject* b, int line) {
    const int result = PyObject_RichCompareBool(a, b, Py_EQ);
    check_status(result, line);
    return result == 1;
}

PyRef item(PyObject* obj, PyObject* key, int line) { return check(PyObject_GetItem(obj, key), line); }

std::string_view str_view(PyObject* str, int line) {
    if (!PyUnicode_Check(str)) {
        PyErr_Format(PyExc_TypeError, "expected str, got %.200s", Py_TYPE(str)->tp_name);
        throw HostError{line};
    }
    Py_ssize_t size = 0;
    // The UTF-8 form is cached inside the str, which is why the returned view lives as long as the
    // str.
    const char* text = PyUnicode_AsUTF8AndSize(str, &size);
    if (!text) throw HostError{line};
    return std::string_view(text, static_cast<std::size_t>(size));
}

std::string as_string(PyObject* str, int line) { return std::string(str_view(str, line)); }

Items::Items(PyObject* seq, int line) {
    // An exact tuple is used as is; anything else is copied into a new tuple, so later changes to
    // the source do not affect these items.
    held_ = PyTuple_CheckExact(seq) ? PyRef::borrow(seq) : check(PySequence_Tuple(seq), line);
    // items_ points into held_'s storage, which stays alive as long as held_ does.
    items_ = &PyTuple_GET_ITEM(held_.get(), 0);
    size_ = static_cast<std::size_t>(PyTuple_GET_SIZE(held_.get()));
}

Iteration::Iteration(PyObject* iterable, int line) : line_(line) {
    if (PyList_CheckExact(iterable))
        list_ = PyRef::borrow(iterable);
    else
        iterator_ = check(PyObject_GetIter(iterable), line);
}

PyRef Iteration::next() {
    if (list_) {
        // The size is reread at each step, so items appended during the loop are reached and a
        // shortened list ends early.
        if (index_ >= PyList_GET_SIZE(list_.get())) return PyRef();
        return PyRef::borrow(PyList_GET_ITEM(list_.get(), index_++));
    }
    PyRef item(PyIter_Next(iterator_.get()));
    // PyIter_Next returns null both at the end and on error; only a set error is thrown.
    if (!item && PyErr_Occurred()) throw HostError{line_};
    return item;
}

PyRef np_float64(double v) {
    PyArray_Descr* descr = PyArray_DescrFromType(NPY_DOUBLE);
    PyObject* result = PyArray_Scalar(&v, descr, nullptr);
    // PyArray_Scalar leaves the descriptor's reference with the caller, hence the release here.
    Py_DECREF(descr);
    return check(result);
}

PyRef np_float32(float v) {
    PyObject* scalar = PyArrayScalar_New(Float);
    // Reports a line of this file, not the caller's.
    if (!scalar) throw HostError{__LINE__};
    PyArrayScalar_ASSIGN(scalar, Float, v);
    return PyRef(scalar);
}

std::optional<float> np_float32_value(PyObject* value) {
    // PyArray_IsScalar also accepts subclasses of np.float32.
    if (!PyArray_IsScalar(value, Float)) return std::nullopt;
    return PyArrayScalar_VAL(value, Float);
}

PyRef np_array(const double* data, std::initializer_list<std::int64_t> shape) {
    npy_intp dims[NPY_MAXDIMS] = {};
    npy_intp count = 1;
    int nd = 0;
    // Shape {4, 3} gives nd 2 and count 12, so 96 bytes are copied.
    for (std::int64_t d : shape) count *= (dims[nd++] = static_cast<npy_intp>(d));
    PyRef result = check(PyArray_SimpleNew(nd, dims, NPY_DOUBLE));
    // A dimension of zero skips the copy, so data may then be null.
    if (count) std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(result.get())), data, sizeof(double) * count);
    return result;
}

// _import_array returns 0 once numpy's C API table is loaded; numpy calls here need it first.
bool state::import_numpy_api() { return _import_array() == 0; }

}  // namespace tovalux::py
