#include "binding/numpy_own.h"

#include "binding/state.h"

#include <cstring>
#include <string>

namespace tovalux::py {

namespace {

// The names an analysis may ask about.
constexpr const char* kTaken[] = {"array",        "polyfit",     "arctan",       "cos", "sin",
                                  "column_stack", "dot",         "min",          "max", "linspace",
                                  "around",       "linalg.norm", "linalg.lstsq", "exp", "log"};
constexpr std::size_t kTakenCount = sizeof kTaken / sizeof kTaken[0];

PyObject* numpy_module = nullptr;
PyObject* taken[kTakenCount] = {};
LibmChoice libm;

std::vector<std::string> strings_of(PyObject* sequence) {
    PyRef items = check(PySequence_Fast(sequence, "not a sequence"));
    std::vector<std::string> out;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
        out.push_back(as_string(PySequence_Fast_GET_ITEM(items.get(), i)));
    return out;
}

// numpy's record of its version and CPU targets; throws where it is not as numpy
// 1.24 keeps it.
NumpyRecord record_of(PyObject* np) {
    NumpyRecord record;
    record.version = as_string(attr(np, "__version__").get());
    PyRef umath = check(PyImport_ImportModule("numpy.core._multiarray_umath"));
    record.baseline = strings_of(attr(umath.get(), "__cpu_baseline__").get());
    record.dispatch = strings_of(attr(umath.get(), "__cpu_dispatch__").get());
    PyRef features = attr(umath.get(), "__cpu_features__");
    if (!PyDict_Check(features.get())) {
        PyErr_SetString(PyExc_TypeError, "__cpu_features__ is not a dict");
        throw HostError{__LINE__};
    }
    PyObject *name, *offered;
    Py_ssize_t position = 0;
    while (PyDict_Next(features.get(), &position, &name, &offered)) {
        record.features.push_back(as_string(name));
        const int yes = PyObject_IsTrue(offered);
        check_status(yes);
        if (yes) record.available.push_back(record.features.back());
    }
    return record;
}

std::size_t taken_index(const char* name) {
    for (std::size_t i = 0; i < kTakenCount; ++i)
        if (std::strcmp(kTaken[i], name) == 0) return i;
    raise(ErrorKind::RuntimeError, std::string("numpy's ") + name + " was not taken at start-up");
}

}  // namespace

void state::take_numpy(PyObject* np) {
    numpy_module = Py_NewRef(np);
    for (std::size_t i = 0; i < kTakenCount; ++i) taken[i] = attr(np, kTaken[i]).release();
    try {
        libm = libm_choice(record_of(np));
    } catch (const HostError&) {
        // A record other than numpy's own: every function stays numpy's.
        PyErr_Clear();
        libm = LibmChoice();
    }
}

LibmChoice numpy_libm() { return libm; }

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
