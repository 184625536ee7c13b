// Process-wide state of the module, shared by the start-up and the binding layer.
#pragma once

#include "binding.h"

namespace tovalux::py::state {

inline PyObject* module = nullptr;     // held from a successful start-up on
inline PyObject* globals = nullptr;    // the module's namespace (borrowed from `module`)
inline PyObject* builtins = nullptr;   // the builtins module, held
inline PyObject* taken_builtins[static_cast<int>(Builtin::count)] = {};
inline PyObject* print_function = nullptr;
inline PyObject* functions[static_cast<int>(EntryId::count)] = {};
inline PyObject* entry_names[static_cast<int>(EntryId::count)] = {};

// Loads numpy's C interface; numpy must already be imported.
bool import_numpy_api();

}  // namespace tovalux::py::state
