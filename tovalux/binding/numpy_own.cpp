#include "binding/numpy_own.h"

#include "binding/state.h"

#include <cstring>
#include <string>

namespace tovalux::py {

namespace {

// The names an analysis may ask about.
constexpr const char* kTaken[] = {"array", "polyfit", "arctan",   "cos",    "sin",         "column_stack", "dot",
                                  "min",   "max",     "linspace", "around", "linalg.norm", "linalg.lstsq"};
constexpr std::size_t kTakenCount = sizeof kTaken / sizeof kTaken[0];

PyObject* numpy_module = nullptr;
PyObject* taken[kTakenCount] = {};

std::size_t taken_index(const char* name) {
    for (std::size_t i = 0; i < kTakenCount; ++i)
        if (std::strcmp(kTaken[i], name) == 0) return i;
    raise(ErrorKind::RuntimeError, std::string("numpy's ") + name + " was not taken at start-up");
}

}  // namespace

void state::take_numpy(PyObject* np) {
    numpy_module = Py_NewRef(np);
    for (std::size_t i = 0; i < kTakenCount; ++i) taken[i] = attr(np, kTaken[i]).release();
}

bool numpy_own(std::initializer_list<const char*> names) {
    PyRef np = global("np");
    if (np.get() != numpy_module) return false;
    for (const char* name : names) {
        PyObject* original = taken[taken_index(name)];
        try {
            if (attr(np.get(), name).get() != original) return false;
        } catch (const HostError&) {
            // A function deleted from numpy: the analysis meets the host's error itself.
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw;
            PyErr_Clear();
            return false;
        }
    }
    return true;
}

}  // namespace tovalux::py
