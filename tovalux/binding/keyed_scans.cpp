#include "binding/keyed_scans.h"

namespace tovalux::py {

// ---- keyed scan files --------------------------------------------------------

std::size_t key_count(PyObject* scan_file, int line) {
    if (PyDict_CheckExact(scan_file)) return static_cast<std::size_t>(PyDict_GET_SIZE(scan_file));
    PyRef keys = check(PyObject_CallMethod(scan_file, "keys", nullptr), line);
    const Py_ssize_t n = PyObject_Size(keys.get());
    if (n < 0) throw HostError{line};
    return static_cast<std::size_t>(n);
}

PyRef profile_get(PyObject* scan_file, std::string_view prefix, std::size_t index, int line) {
    PyRef key = new_str(profile_key(prefix, index));
    if (PyDict_CheckExact(scan_file)) {
        PyObject* value = PyDict_GetItemWithError(scan_file, key.get());
        if (!value && PyErr_Occurred()) throw HostError{line};
        return PyRef::borrow(value ? value : Py_None);
    }
    return check(PyObject_CallMethod(scan_file, "get", "O", key.get()), line);
}

std::optional<ProfilePair> usable_profile_pair(PyObject* table_file, PyObject* scan_file, std::size_t index, int line) {
    PyRef table = profile_get(table_file, kTablePrefix, index, line);
    if (table.get() == Py_None) return std::nullopt;
    PyRef scan = profile_get(scan_file, kScanPrefix, index, line);
    if (scan.get() == Py_None) return std::nullopt;
    if (is_empty_list(table.get()) || is_empty_list(scan.get())) return std::nullopt;
    return ProfilePair{std::move(table), std::move(scan)};
}

}  // namespace tovalux::py
