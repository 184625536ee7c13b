// The three calling forms of the entry functions and their argument errors.
#pragma once

#include "binding/binding.h"

#include <array>

namespace tovalux::py {

enum class Form {
    NoArgs,   // no arguments at all
    One,      // exactly one positional argument, never a keyword
    PosOrKw,  // each parameter by position or by its name
};

// The most parameters an entry function has.
inline constexpr std::size_t kMaxParams = 5;

// One entry function, as a PyMethodDef describes a function of an extension
// module: its name, how it is called, its docstring and the C++ that runs it.
struct EntryDef {
    const char* name;
    const char* qualname;  // "tovalux.<name>", the traceback entry
    Form form;
    const char* doc;                             // null: no docstring
    std::array<const char*, kMaxParams> params;  // unused slots are null
    py::PyRef (*impl)(EntryArgs);
    // The parameter names as interned host strs, made at the first keyword call:
    // the keywords of a call written in Python are interned, so most compare by
    // identity.
    mutable std::array<PyObject*, kMaxParams> interned_params{};

    std::size_t param_count() const {
        std::size_t n = 0;
        while (n < params.size() && params[n]) ++n;
        return n;
    }
};

// Binds the host's arguments to `def`'s parameters and runs it; an exception that
// leaves the function gets its traceback entry.
PyObject* call_entry_function(const EntryDef& def, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace tovalux::py
