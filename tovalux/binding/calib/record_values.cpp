/*
 * Converts between host values and the RawValues the kernels take, builds new x/y/z dict records,
 * and reads a whole cloud into a PlainCloud. PlainCloud::read walks each record once with
 * PyDict_Next, using key_of to map each key to a slot. It returns nothing as soon as it meets a
 * container, record, key or coordinate value it cannot read without running host code, so the
 * caller can take the host's own steps instead. new_record and key_of share the interned key strs.
 */
#include "binding/calib/record_values.h"

#include "binding/float32.h"
#include "binding/numpy_api.h"

namespace tovalux::calib {

using py::check;
using py::PyRef;

namespace {

// The host strs of the three keys, looked up once (the layer keeps them for good).
struct Keys {
    PyObject* key[3] = {py::interned_str(kKeys[0]), py::interned_str(kKeys[1]), py::interned_str(kKeys[2])};
};

// "x", "y" or "z" as 0, 1, 2; -1 for any other key (an exact str).
int key_of(PyObject* key) {
    static const Keys keys;
    for (int k = 0; k < 3; ++k)
        if (key == keys.key[k]) return k;  // the keys of literals and of the module's own records
    // A str that is equal to "x", "y" or "z" but is not the interned object still maps here, by
    // its single character.
    if (PyUnicode_GetLength(key) != 1) {
        PyErr_Clear();  // a str that cannot be read is no coordinate key either
        return -1;
    }
    switch (PyUnicode_ReadChar(key, 0)) {
        case 'x': return 0;
        case 'y': return 1;
        case 'z': return 2;
    }
    return -1;
}

}  // namespace

bool raw_scalar_value(PyObject* v, RawValue& out) {
    if (Py_TYPE(v) == &PyDoubleArrType_Type) {
        out = RawValue::of_float64(PyFloat_AS_DOUBLE(v));
        return true;
    }
    if (Py_TYPE(v) == &PyFloatArrType_Type) {
        out = raw_single(*py::np_float32_value(v));
        return true;
    }
    return false;
}

PyRef object_of(const RawValue& v) {
    // The checks run in this order, so a value with the single flag goes back as np.float32
    // whatever its other flags are.
    if (v.single) return py::np_float32(static_cast<float>(v.v));
    if (v.scalar) return py::np_float64(v.v);
    if (v.integer) return py::new_int(static_cast<long long>(v.v));
    return py::new_float(v.v);
}

PyRef new_record(PyObject* x, PyObject* y, PyObject* z) {
    static const Keys keys;
    PyRef record = check(PyDict_New());
    PyObject* values[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) py::check_status(PyDict_SetItem(record.get(), keys.key[k], values[k]));
    return record;
}

void append(const PyRef& list, PyObject* item) { py::check_status(PyList_Append(list.get(), item)); }

std::optional<PlainCloud> PlainCloud::read(PyObject* cloud, Values held) {
    if (!PyList_CheckExact(cloud) && !PyTuple_CheckExact(cloud)) return std::nullopt;
    PlainCloud out(cloud);
    // There are three slots per record; a slot left null means the key is missing, and value()
    // raises that later as KeyError.
    out.values_.assign(3 * out.records_.size(), nullptr);
    out.raw_.resize(out.values_.size());
    PyObject** values = out.values_.data();
    RawValue* raws = out.raw_.data();
    for (std::size_t i = 0; i < out.records_.size(); ++i) {
        PyObject* record = out.records_[i];
        if (!PyDict_CheckExact(record)) return std::nullopt;
        Py_ssize_t position = 0;
        PyObject *key, *value;
        while (PyDict_Next(record, &position, &key, &value)) {
            if (!PyUnicode_CheckExact(key)) return std::nullopt;
            const int k = key_of(key);
            // Keys other than x, y and z are skipped, not rejected.
            if (k < 0) continue;
            const std::size_t at = 3 * i + static_cast<std::size_t>(k);
            if (!raw_value(value, raws[at])) return std::nullopt;
            values[at] = value;
        }
    }
    // values_ only borrows from the records, so a value is held here only when the caller passes
    // it on.
    if (held == Values::Held) {
        out.held_values_.reserve(out.values_.size());
        for (PyObject* value : out.values_) out.held_values_.push_back(PyRef::borrow(value));
    }
    return out;
}

}  // namespace tovalux::calib
