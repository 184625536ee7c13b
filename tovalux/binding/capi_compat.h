// The host's C API as the module writes it, on every host version it builds for.
//
// The printer's host is Python 3.8; the module is also built and tested against
// newer headers. The module is written with the current names; where the headers
// at hand predate a name, it is spelled here the way those headers have it. This is
// the only file of the module that tests the host version, and the only one that
// includes <Python.h>.
//
// Each block below is guarded by the first version that has its names, in the form
// `#if PY_VERSION_HEX < 0xMMmm0000`, and defines only those names; the host API test
// (tovalux/tests/test_host_api.py) reads these guards.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if PY_VERSION_HEX < 0x03090000
// 3.8's module init function carries no visibility of its own, so a module built with
// hidden symbols would hide it from the loader; 3.9 and later export it themselves.
#undef PyMODINIT_FUNC
#define PyMODINIT_FUNC extern "C" __attribute__((visibility("default"))) PyObject*

// 3.8 ships the vectorcall protocol under provisional names.
static inline PyObject* PyObject_Vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf,
                                            PyObject* kwnames) {
    return _PyObject_Vectorcall(callable, args, nargsf, kwnames);
}

// Functions of a defining class (METH_METHOD) arrive with 3.9, so 3.8 has only the
// plain form; a class is refused as 3.9 refuses it without METH_METHOD.
static inline PyObject* PyCMethod_New(PyMethodDef* def, PyObject* self, PyObject* module, PyTypeObject* cls) {
    if (cls) {
        PyErr_SetString(PyExc_SystemError, "attempting to create PyCFunction with class but no METH_METHOD flag");
        return NULL;
    }
    return PyCFunction_NewEx(def, self, module);
}
#endif

#if PY_VERSION_HEX < 0x030A0000
static inline PyObject* Py_NewRef(PyObject* obj) {
    Py_INCREF(obj);
    return obj;
}
static inline PyObject* Py_XNewRef(PyObject* obj) {
    Py_XINCREF(obj);
    return obj;
}
#endif

#if PY_VERSION_HEX < 0x030B0000
// Before 3.11 the with statement raises AttributeError with the name of the context
// manager's missing method; later hosts raise TypeError naming the manager's type.
#define TOVALUX_WITH_NAMES_THE_MISSING_METHOD 1
#endif
