// Process-wide state of the module, shared by the start-up and the binding layer.
//
// The module keeps this in process-global variables, not in per-module state, on
// purpose: it serves one interpreter per process (the create slot refuses a
// second one) and one module object for the life of the process (a second import
// gets the same object back), as a single-phase module of the host would. So
// there is exactly one namespace, one set of taken builtins and one print function
// to keep, and the entry functions reach them without a module argument; the
// module's definition declares no per-module state (size 0).
#pragma once

#include "binding/builtins.h"
#include "binding/entries.h"

namespace tovalux::py::state {

inline PyObject* module = nullptr;    // held from a successful start-up on
inline PyObject* globals = nullptr;   // the module's namespace (borrowed from `module`)
inline PyObject* builtins = nullptr;  // the builtins module, held
inline PyObject* taken_builtins[static_cast<int>(Builtin::count)] = {};
inline PyObject* print_function = nullptr;
inline PyObject* functions[static_cast<int>(EntryId::count)] = {};
inline PyObject* entry_names[static_cast<int>(EntryId::count)] = {};

// Keeps the host's json.load and what it calls, from the json module imported at
// start-up: the module reads scan files itself only while they are unchanged.
void take_host_json(PyObject* json);

// Keeps numpy's module and the functions the analyses call from it, as imported at
// start-up (binding/numpy_own.h).
void take_numpy(PyObject* np);

// Loads numpy's C interface; numpy must already be imported.
bool import_numpy_api();

}  // namespace tovalux::py::state
