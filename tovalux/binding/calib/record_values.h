// The record clouds' values between the host and the kernels: a host value as the
// RawValue the kernels take and back, new {"x", "y", "z"} records, and a cloud read
// whole without running host code (PlainCloud).
#pragma once

#include "binding/binding.h"
#include "calib/raw_values.h"

#include <optional>
#include <vector>

namespace tovalux::calib {

inline constexpr const char* kKeys[3] = {"x", "y", "z"};

// The RawValue of a numpy float64 or float32 scalar (never a subclass) into `out`;
// false for any other value.
bool raw_scalar_value(PyObject* v, RawValue& out);
// The RawValue of a host value of one of its four kinds (exact float or int, numpy
// float64 or float32 scalar; never a subclass, whose operators may be its own) into
// `out`; false for any other value. Inline: a cloud's every value is read by it.
inline bool raw_value(PyObject* v, RawValue& out) {
    if (PyFloat_CheckExact(v)) {
        out = raw(PyFloat_AS_DOUBLE(v));
        return true;
    }
    if (PyLong_CheckExact(v)) {
        double d;
        if (!py::plain_number(v, d)) return false;
        out = RawValue::of_int(d);
        return true;
    }
    return raw_scalar_value(v, out);
}
inline std::optional<RawValue> raw_value(PyObject* v) {
    RawValue out;
    if (!raw_value(v, out)) return std::nullopt;
    return out;
}
// The host object of a value the kernels computed.
py::PyRef object_of(const RawValue& v);
// {"x": x, "y": y, "z": z}, a new record.
py::PyRef new_record(PyObject* x, PyObject* y, PyObject* z);
// list.append(item) on a list the module made.
void append(const py::PyRef& list, PyObject* item);

// An exact list or tuple of exact dicts with str keys, whose "x", "y" and "z" (those
// present) hold RawValues. Reading it runs no host code, so it is read whole: every
// record held, its three values noted (and held too where the caller passes them
// on); a missing key fails when the walk reads it, as the host's KeyError.
class PlainCloud {
public:
    enum class Values { Read, Held };

    static std::optional<PlainCloud> read(PyObject* cloud, Values held);

    std::size_t size() const { return records_.size(); }
    // The position of cloud[i], as the host indexes a list or tuple.
    std::size_t index(long long i) const {
        const long long n = static_cast<long long>(records_.size());
        if (i < 0) i += n;
        if (i < 0 || i >= n)
            raise(ErrorKind::IndexError, tuple_ ? "tuple index out of range" : "list index out of range");
        return static_cast<std::size_t>(i);
    }
    RawValue x(std::size_t i) const { return value(i, 0); }
    RawValue y(std::size_t i) const { return value(i, 1); }
    RawValue z(std::size_t i) const { return value(i, 2); }
    RawRecord record(std::size_t i) const {
        const RawValue vx = x(i), vy = y(i), vz = z(i);
        return {vx, vy, vz};
    }

    PyObject* record_object(std::size_t i) const { return records_[i]; }
    PyObject* value_object(std::size_t i, int k) const { return values_[3 * i + static_cast<std::size_t>(k)]; }

private:
    explicit PlainCloud(PyObject* cloud) : records_(cloud), tuple_(PyTuple_CheckExact(cloud)) {}

    RawValue value(std::size_t i, int k) const {
        const std::size_t at = 3 * i + static_cast<std::size_t>(k);
        if (!values_[at]) raise(ErrorKind::KeyError, kKeys[k]);
        return raw_[at];
    }

    py::Items records_;               // the records, held
    std::vector<PyObject*> values_;   // x, y, z of each record (null: missing), held by their records
    std::vector<py::PyRef> held_values_;  // the same held here too, where they are passed on
    std::vector<RawValue> raw_;       // the same read, each once
    bool tuple_ = false;
};


}  // namespace tovalux::calib
