/*
 * Counts a parsed keyed scan file's keys and fetches its profiles by key. A plain dict is read
 * directly through the C API; any other object goes through its own keys() and get() methods, so
 * host code runs only for those.
 */
#include "binding/keyed_scans.h"

namespace tovalux::py {

// ---- keyed scan files --------------------------------------------------------

std::size_t key_count(PyObject* scan_file, int line) {
    if (PyDict_CheckExact(scan_file)) return static_cast<std::size_t>(PyDict_GET_SIZE(scan_file));
    PyRef keys = check(PyObject_CallMethod(scan_file, "keys", nullptr), line);
    return length(keys.get(), line);
}

PyRef profile_get(PyObject* scan_file, std::string_view prefix, std::size_t index, int line) {
    PyRef key = new_str(profile_key(prefix, index));
    if (PyDict_CheckExact(scan_file)) {
        PyObject* value = PyDict_GetItemWithError(scan_file, key.get());
        if (!value && PyErr_Occurred()) throw HostError{line};
        // A missing key gives None, as obj.get would.
        return PyRef::borrow(value ? value : Py_None);
    }
    return check(PyObject_CallMethod(scan_file, "get", "O", key.get()), line);
}

}  // namespace tovalux::py
