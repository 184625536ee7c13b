// The three calling forms of the entry functions and their argument errors.
#pragma once

#include "binding.h"

#include <array>

namespace tovalux::py {

enum class Form { NoArgs, One, PosOrKw };

struct EntrySpec {
    const char* name;
    const char* qualname;  // "tovalux.<name>", the traceback entry
    Form form;
    const char* doc;  // null: no docstring
    std::array<const char*, 5> params;
    py::PyRef (*impl)(EntryArgs);

    std::size_t param_count() const {
        std::size_t n = 0;
        while (n < params.size() && params[n]) ++n;
        return n;
    }
};

// Binds the host's arguments to `spec`'s parameters and runs it; an exception that
// leaves the function gets its traceback entry.
PyObject* call_entry_function(const EntrySpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace tovalux::py
