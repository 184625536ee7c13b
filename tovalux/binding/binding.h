// The module's one binding layer: errors and traceback entries, nested functions,
// calls through the module namespace, plain host numbers, printing, unpacking and
// conversions. Entry files use these pieces; numeric kernels never include this
// header. The calling forms are in calling.h, host arithmetic in host_number.h,
// numpy's numerics for the kernels in numpy_numerics.h, text files in text_files.h.
#pragma once

#include "binding/builtins.h"
#include "binding/entries.h"
#include "binding/pyref.h"
#include "core/errors.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovalux::py {

// Thrown when a host call failed: the host's error indicator is set. `line` is the
// source line of the failing statement, for the traceback entry.
struct HostError {
    int line;
};

// Takes over the result of a host call, throwing HostError when it failed (null).
PyRef check(PyObject* result, int line = __builtin_LINE());
// Throws HostError when a host status call reported failure (-1).
void check_status(int status, int line = __builtin_LINE());

// Inside a catch block: turns the exception being handled (HostError, a kernel
// Error, bad_alloc, ...) into the host's error indicator. Returns its source line.
int set_error_from_current_exception() noexcept;

// Adds the traceback entry `qualname`, file "tovalux", at `line`.
void add_traceback(const char* qualname, int line) noexcept;

// Runs `body` as the nested function `qualname` ("tovalux.outer.inner"): an
// exception leaving it gets that function's traceback entry and goes on as a
// HostError raised at the caller's line.
template <class Body>
auto nested(const char* qualname, Body&& body, int call_line = __builtin_LINE()) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        add_traceback(qualname, set_error_from_current_exception());
        throw HostError{call_line};
    }
}

// The catch-all of an analysis that answers every error with a fallback result;
// KeyboardInterrupt, SystemExit and the other non-Exception signals still pass.
template <class Body, class Fallback>
PyRef catch_all(Body&& body, Fallback&& fallback) {
    try {
        return body();
    } catch (...) {
        int line = set_error_from_current_exception();
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw HostError{line};
        PyErr_Clear();
        return fallback();
    }
}

// ---- names of the module namespace -------------------------------------------

// What `name` is bound to now: the module namespace first, then the builtins;
// NameError "name '...' is not defined" otherwise.
PyRef global(const char* name);
PyRef global(EntryId id);
// The function object that the start-up made for `id`.
PyObject* own_function(EntryId id);
const char* qualname(EntryId id);

// Calls another entry function through the module namespace. While the name is
// still bound to the module's own function, `fast()` runs the kernel directly
// (under the callee's traceback entry); otherwise `slow(callable)` calls whatever
// the host bound there.
template <class Fast, class Slow>
auto call_entry(EntryId id, Fast&& fast, Slow&& slow) -> decltype(fast()) {
    PyRef callee = global(id);
    if (callee.get() == own_function(id)) return nested(qualname(id), fast);
    return slow(callee.get());
}

// Whether the module-level name of `id` refers to the module's own function now.
// While it does, a loop that runs only kernels may call the kernel for every item
// without looking the name up again: nothing in between can rebind it. A name
// bound nowhere is not the module's own: the call through the namespace then
// raises the host's NameError itself, at the moment the Python code would.
bool bound_to_own(EntryId id);

// value == [] as the host compares it (a list subclass or an object with its own
// __eq__ decides for itself).
bool is_empty_list(PyObject* value);

// The builtin `which` as taken at start-up (later replacements in the builtins are
// not seen).
PyObject* builtin(Builtin which);

// Releases the host's global interpreter lock for its lifetime, so the host's
// other threads run while a call parses files or runs kernels; nothing inside may
// touch a host object. The lock is taken back at the end of the scope, on every path.
class WithoutGil {
public:
    WithoutGil() : saved_(PyEval_SaveThread()) {}
    ~WithoutGil() { PyEval_RestoreThread(saved_); }
    WithoutGil(const WithoutGil&) = delete;
    WithoutGil& operator=(const WithoutGil&) = delete;

private:
    PyThreadState* saved_;
};

// ---- calls and attributes ----------------------------------------------------

PyRef call(PyObject* callable, std::initializer_list<PyObject*> args, int line = __builtin_LINE());
// getattr along a dotted path: attr(np, "linalg.lstsq").
PyRef attr(PyObject* obj, const char* dotted, int line = __builtin_LINE());
// np.<dotted>(args...) with `np` looked up in the namespace at each call.
PyRef np_call(const char* dotted, std::initializer_list<PyObject*> args, int line = __builtin_LINE());

// Prints one object through the host's print (taken from the builtins at first use).
void print(PyObject* obj);

// Issues a warning through the host's warnings machinery (may raise if filtered).
void warn(PyObject* category, const char* message, int stacklevel = 1, int line = __builtin_LINE());

// Unpacks `value` into exactly `n` items, with the module's unpacking messages.
std::vector<PyRef> unpack(PyObject* value, std::size_t n, int line = __builtin_LINE());
// The same into out[0..n), for a count fixed at the call (no allocation).
void unpack_into(PyObject* value, PyRef* out, std::size_t n, int line = __builtin_LINE());

// ---- plain host numbers ------------------------------------------------------

// A plain host number is one whose host arithmetic is the kernels' double
// arithmetic, so the kernel may compute with its double: an exact float, an exact
// int with |v| <= int_limit, and (when asked) numpy's float64 scalar. Anything
// else (bool, other subclasses, numpy's other scalars, fractions, strs) takes the
// host's arithmetic (host_number.h). The limit says which int arithmetic stays
// exact for the caller:
inline constexpr long long kAnyInt64 = 0x7fffffffffffffffLL;  // stored as numpy stores an int64
inline constexpr long long kExactInt = 1LL << 53;             // converts to double exactly
inline constexpr long long kExactProduct = 1LL << 26;         // products of two stay exact too
enum class Float64Scalars { Plain, Host };
bool plain_number_other_than_float(PyObject* value, double& out, long long int_limit, Float64Scalars float64);
// The double of a plain number in `out`; false for any other value. Inline, with
// the double passed back in place: entries classify every item of long lists.
inline bool plain_number(PyObject* value, double& out, long long int_limit = kExactInt,
                         Float64Scalars float64 = Float64Scalars::Plain) {
    if (PyFloat_CheckExact(value)) {
        out = PyFloat_AS_DOUBLE(value);
        return true;
    }
    if (PyLong_CheckExact(value)) {  // the scanner's files hold ints
        // A long first: on a 32-bit board a word converts to a double in one
        // instruction, a long long by the C library's 64-bit routine.
        int overflow = 0;
        const long word = PyLong_AsLongAndOverflow(value, &overflow);
        if (!overflow) {
            if (word > int_limit || word < -int_limit) return false;
            out = static_cast<double>(word);
            return true;
        }
        if (sizeof(long) == sizeof(long long)) return false;
        const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (overflow || v > int_limit || v < -int_limit) return false;
        out = static_cast<double>(v);
        return true;
    }
    return plain_number_other_than_float(value, out, int_limit, float64);
}
// The value of an exact host float (no subclass, no other number); nothing else.
inline std::optional<double> exact_float(PyObject* value) {
    if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
    return std::nullopt;
}
// The same as an optional, for single values.
inline std::optional<double> plain_number(PyObject* value, long long int_limit = kExactInt,
                                          Float64Scalars float64 = Float64Scalars::Plain) {
    double out;
    if (plain_number(value, out, int_limit, float64)) return out;
    return std::nullopt;
}

// ---- conversions -------------------------------------------------------------

PyRef new_float(double v);
PyRef new_int(long long v);
PyRef new_str(std::string_view text);
// The host str of a fixed name (a record's key, an attribute), made once and kept
// for the life of the process; borrowed. Only for the few texts written in the code.
PyObject* interned_str(std::string_view name);
PyRef new_tuple(std::initializer_list<PyObject*> items);  // items are borrowed
PyRef new_list(std::vector<PyRef> items);

// float(x) of a host number (int, float, numpy scalar, anything with __float__).
double as_double(PyObject* obj, int line = __builtin_LINE());
std::string as_string(PyObject* str, int line = __builtin_LINE());
// The same in place: the str's own UTF-8, valid while the str lives.
std::string_view str_view(PyObject* str, int line = __builtin_LINE());
// float(value) as the host's builtin float converts it (numeric strings included),
// with its TypeError and ValueError.
double float_of(PyObject* value, int line = __builtin_LINE());
// float(text) of a str made from the UTF-8 `text`: the host's own parse, with its
// ValueError for a text that is no number.
double float_of_text(std::string_view text, int line = __builtin_LINE());

// len(obj), the host's TypeError for an object without a length.
std::size_t length(PyObject* obj, int line = __builtin_LINE());
// a == b as the host compares them (either side's __eq__ may decide).
bool equal(PyObject* a, PyObject* b, int line = __builtin_LINE());
// obj[key] as the host indexes it, the result held.
PyRef item(PyObject* obj, PyObject* key, int line = __builtin_LINE());

// The items of a list, tuple or any other iterable as they are at construction,
// each held by this object: host code that runs while they are used (__float__,
// __index__, __getitem__, numpy conversions) may change or empty the container
// without pulling an item away. Throws the host's TypeError for non-iterables.
// Where the Python code iterates a list while host code may change it, use
// Iteration, which sees the changes as the host's for loop does.
class Items {
public:
    explicit Items(PyObject* seq, int line = __builtin_LINE());
    std::size_t size() const { return size_; }
    PyObject* operator[](std::size_t i) const { return items_[i]; }
    PyObject* const* begin() const { return items_; }
    PyObject* const* end() const { return items_ + size_; }

private:
    PyRef held_;  // a tuple: the same tuple, or a new one with the items
    PyObject* const* items_ = nullptr;
    std::size_t size_ = 0;
};

// Iterates a host iterable as the host's for loop does: a list is read by index
// at each step, so items that host code appends or removes during the loop are
// seen; every item is held while the caller uses it.
class Iteration {
public:
    explicit Iteration(PyObject* iterable, int line = __builtin_LINE());
    // The next item, or null at the end.
    PyRef next();

private:
    PyRef list_;      // a list, read live
    PyRef iterator_;  // any other iterable
    Py_ssize_t index_ = 0;
    int line_;
};

// numpy results.
PyRef np_float64(double v);
// A numpy float32 scalar holding `v` exactly (np.float32 of a value already rounded).
PyRef np_float32(float v);
// The value of a numpy float32 scalar (np.float32 and its subclasses): nothing for
// any other object.
std::optional<float> np_float32_value(PyObject* value);
PyRef np_array(const double* data, std::initializer_list<std::int64_t> shape);

// Text files: binding/text_files.h; json.load of a scan or point file:
// binding/json_files.h.

}  // namespace tovalux::py
