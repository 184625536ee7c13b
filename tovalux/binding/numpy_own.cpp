#include "binding/numpy_own.h"

#include "binding/blas_choice.h"
#include "binding/state.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tovalux::py {

namespace {

// The names an analysis may ask about.
constexpr const char* kTaken[] = {"array",        "polyfit",     "arctan",       "cos", "sin",
                                  "column_stack", "dot",         "min",          "max", "linspace",
                                  "around",       "linalg.norm", "linalg.lstsq", "exp", "log", "linalg.svd",
                                  "linalg.solve", "mat"};
constexpr std::size_t kTakenCount = sizeof kTaken / sizeof kTaken[0];

PyObject* numpy_module = nullptr;
PyObject* taken[kTakenCount] = {};
LibmChoice libm;
bool blas_reference = false;

std::vector<std::string> strings_of(PyObject* sequence) {
    PyRef items = check(PySequence_Fast(sequence, "not a sequence"));
    std::vector<std::string> out;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
        out.push_back(as_string(PySequence_Fast_GET_ITEM(items.get(), i)));
    return out;
}

// numpy's record of its CPU targets (numpy 1.24 keeps it in `umath`); throws where it
// is not as numpy 1.24 keeps it.
NumpyRecord record_of(PyObject* umath, const std::string& version) {
    NumpyRecord record;
    record.version = version;
    record.baseline = strings_of(attr(umath, "__cpu_baseline__").get());
    record.dispatch = strings_of(attr(umath, "__cpu_dispatch__").get());
    PyRef features = attr(umath, "__cpu_features__");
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

// The real path of the shared object whose cblas_dgemm numpy's extension `umath`
// calls, as the dynamic linker binds it: a definition in the process's global scope
// (the interpreter, its libraries, those loaded RTLD_GLOBAL) before one among the
// extension's own dependencies. Empty where the extension's dependencies define
// none (a numpy without the BLAS, or with one of other symbol names).
std::string blas_library(PyObject* umath) {
    const std::string file = as_string(attr(umath, "__file__").get());
    void* extension = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!extension) return {};
    void* own = dlsym(extension, "cblas_dgemm");
    dlclose(extension);
    if (!own) return {};
    void* global = dlsym(RTLD_DEFAULT, "cblas_dgemm");
    Dl_info info;
    if (!dladdr(global ? global : own, &info) || !info.dli_fname) return {};
    char real[PATH_MAX];
    return realpath(info.dli_fname, real) ? std::string(real) : std::string();
}

std::size_t taken_index(const char* name) {
    for (std::size_t i = 0; i < kTakenCount; ++i)
        if (std::strcmp(kTaken[i], name) == 0) return i;
    raise(ErrorKind::RuntimeError, std::string("numpy's ") + name + " was not taken at start-up");
}

}  // namespace

void state::take_numpy(PyObject* np) {
    numpy_module = Py_NewRef(np);
    for (std::size_t i = 0; i < kTakenCount; ++i) {
        try {
            taken[i] = attr(np, kTaken[i]).release();
        } catch (const HostError&) {
            // A name this numpy lacks (numpy 2 has no np.mat) is never numpy's own.
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw;
            PyErr_Clear();
            taken[i] = nullptr;
        }
    }
    libm = LibmChoice();
    blas_reference = false;
    try {
        // The version first: another numpy's record and modules are not read (numpy 2
        // warns of numpy.core).
        const std::string version = as_string(attr(np, "__version__").get());
        if (!known_numpy_version(version)) return;
        PyRef umath = check(PyImport_ImportModule("numpy.core._multiarray_umath"));
        blas_reference = reference_blas(version, blas_library(umath.get()));
        libm = libm_choice(record_of(umath.get(), version));
    } catch (const HostError&) {
        // A record other than numpy's own: what is left undecided stays numpy's.
        PyErr_Clear();
    }
}

LibmChoice numpy_libm() { return libm; }

bool numpy_blas_reference() { return blas_reference; }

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
