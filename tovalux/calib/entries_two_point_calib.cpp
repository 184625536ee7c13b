// Host face of the two-point calibration on one scan (TwoPointCalib) and on two
// (TwoPointCalibFuse), and of the fusion and the gap filling that the second calls
// through the module namespace (pointcloud_fusion, fill_pointcloud). Conversions
// and calls only; the edge search, the fusion walk and the filling are in
// two_point.h, fusion.h and gap_fill.h.
//
// Record clouds stay host objects wherever the host can see them: the fusion's
// records carry the very value objects of their source record, the gap filling
// passes kept records on as the same objects and makes its new values numpy
// float32 scalars. TwoPointCalibFuse keeps its clouds in C++ while both of its
// callees are the module's own.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/host_number.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/numpy_api.h"
#include "binding/point_data.h"
#include "calib/fusion.h"
#include "calib/gap_fill.h"
#include "calib/two_point.h"

#include <numpy/arrayscalars.h>

#include <optional>
#include <vector>

namespace tovalux::entry {

namespace {

using calib::RawRecord;
using calib::RawValue;
using py::check;
using py::PyRef;

// ---- numbers as the host holds them ----------------------------------------------

bool plain_number(PyObject* v) { return py::plain_number(v).has_value(); }

// A coordinate for the kernels: numpy float32 scalars keep their precision; every
// other number is taken by its float value.
RawValue raw_value(PyObject* v) {
    if (PyFloat_CheckExact(v)) return calib::raw(PyFloat_AS_DOUBLE(v));
    if (PyArray_IsScalar(v, Float)) return calib::raw_single(PyArrayScalar_VAL(v, Float));
    return calib::raw(py::as_double(v));
}

// A value whose host arithmetic the RawValue kernels reproduce.
bool raw_number(PyObject* v) {
    return plain_number(v) || Py_TYPE(v) == &PyFloatArrType_Type || Py_TYPE(v) == &PyDoubleArrType_Type;
}

// v / 1000 as the host divides a raw coordinate into millimetres.
double millimetres(PyObject* v) {
    if (raw_number(v)) return raw_value(v).v / 1000;
    PyRef thousand = py::new_int(1000);
    PyRef quotient = check(PyNumber_TrueDivide(v, thousand.get()));
    return py::as_double(quotient.get());
}

PyRef np_float32(float v) {
    PyObject* scalar = PyArrayScalar_New(Float);
    if (!scalar) throw py::HostError{__LINE__};
    PyArrayScalar_ASSIGN(scalar, Float, v);
    return PyRef(scalar);
}

// The edge search on a scan in millimetres; scan1[0] of an empty one fails as the
// host's indexing does.
PyRef two_point_result(const PointList& scan) {
    if (scan.empty()) raise(ErrorKind::IndexError, "list index out of range");
    using Kind = calib::TwoPointResult::Kind;
    const calib::TwoPointResult r = calib::two_point_edges(scan);
    if (r.kind == Kind::Found) {
        PyRef x = py::np_float64(r.x), y = py::np_float64(r.y);
        return py::new_tuple({x.get(), y.get()});
    }
    PyRef sentinel = py::new_int(r.kind == Kind::NoFall ? 200 : -200);
    return py::new_tuple({sentinel.get(), sentinel.get()});
}

// ---- record clouds ----------------------------------------------------------------
//
// A cloud whose records are all dicts holding plain numbers and numpy float32 or
// float64 scalars is read into RawValues for the kernels; any other cloud is walked
// with py::HostNumber, so every operation is the host's own.

// The keys of a record, made once per call.
struct Keys {
    PyRef x = check(PyUnicode_InternFromString("x"));
    PyRef y = check(PyUnicode_InternFromString("y"));
    PyRef z = check(PyUnicode_InternFromString("z"));
};

// Whether every record is a dict with raw numbers under "x", "y" and "z" (reading
// them can then neither fail nor run host code).
bool raw_records(PyObject* const* begin, PyObject* const* end, const Keys& keys) {
    for (PyObject* const* record = begin; record != end; ++record) {
        if (!PyDict_CheckExact(*record)) return false;
        for (PyObject* key : {keys.x.get(), keys.y.get(), keys.z.get()}) {
            PyObject* v = PyDict_GetItemWithError(*record, key);
            if (!v || !raw_number(v)) {
                PyErr_Clear();
                return false;
            }
        }
    }
    return true;
}

bool raw_cloud(PyObject* cloud, const Keys& keys) {
    if (!PyList_CheckExact(cloud) && !PyTuple_CheckExact(cloud)) return false;
    PyObject* const* items = PySequence_Fast_ITEMS(cloud);
    return raw_records(items, items + PySequence_Fast_GET_SIZE(cloud), keys);
}

template <class Num>
Num number_of(PyObject* v);
template <>
RawValue number_of<RawValue>(PyObject* v) {
    return raw_value(v);
}
template <>
py::HostNumber number_of<py::HostNumber>(PyObject* v) {
    return py::HostNumber::of(v);
}

// record[key], with the host's KeyError for a dict that lacks it.
PyRef field(PyObject* record, PyObject* key) {
    if (PyDict_CheckExact(record)) {
        PyObject* value = PyDict_GetItemWithError(record, key);
        if (value) return PyRef::borrow(value);
        if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key);
        throw py::HostError{__LINE__};
    }
    return check(PyObject_GetItem(record, key));
}

PyRef new_record(const Keys& keys, PyObject* x, PyObject* y, PyObject* z) {
    PyRef record = check(PyDict_New());
    py::check_status(PyDict_SetItem(record.get(), keys.x.get(), x));
    py::check_status(PyDict_SetItem(record.get(), keys.y.get(), y));
    py::check_status(PyDict_SetItem(record.get(), keys.z.get(), z));
    return record;
}

// One record's three value objects, read by key in the order x, y, z.
struct HostRecord {
    PyRef x, y, z;
};

HostRecord read_record(const Keys& keys, PyObject* record) {
    HostRecord r;
    r.x = field(record, keys.x.get());
    r.y = field(record, keys.y.get());
    r.z = field(record, keys.z.get());
    return r;
}

template <class Num>
calib::Record<Num> numbers(const HostRecord& r) {
    return {number_of<Num>(r.x.get()), number_of<Num>(r.y.get()), number_of<Num>(r.z.get())};
}

// pc[i] of a cloud read by position: a list or tuple directly, else the host's
// indexing (and its IndexError past the end).
PyRef item_at(PyObject* cloud, std::size_t i) {
    if (PyList_CheckExact(cloud) || PyTuple_CheckExact(cloud)) {
        if (static_cast<Py_ssize_t>(i) < Py_SIZE(cloud)) return PyRef::borrow(PySequence_Fast_GET_ITEM(cloud, i));
        PyErr_SetString(PyExc_IndexError,
                        PyList_CheckExact(cloud) ? "list index out of range" : "tuple index out of range");
        throw py::HostError{__LINE__};
    }
    return check(PySequence_GetItem(cloud, static_cast<Py_ssize_t>(i)));
}

std::size_t length(PyObject* cloud) {
    const Py_ssize_t n = PyObject_Size(cloud);
    if (n < 0) throw py::HostError{__LINE__};
    return static_cast<std::size_t>(n);
}

// The first cloud of the fusion, iterated once as the host's for loop does.
template <class Num>
class FirstCloud {
public:
    FirstCloud(const Keys& keys, PyObject* pc1) : keys_(keys), iteration_(pc1) {}
    std::optional<calib::Record<Num>> next() {
        PyRef record = iteration_.next();
        if (!record) return std::nullopt;
        read_.push_back(read_record(keys_, record.get()));
        return numbers<Num>(read_.back());
    }
    const HostRecord& held(std::size_t i) const { return read_[i]; }

private:
    const Keys& keys_;
    py::Iteration iteration_;
    std::vector<HostRecord> read_;
};

// The second cloud, read by position with its length asked at every step.
template <class Num>
class SecondCloud {
public:
    SecondCloud(const Keys& keys, PyObject* pc2) : keys_(keys), pc2_(pc2) {}
    std::size_t size() const { return length(pc2_); }
    calib::Record<Num> record(std::size_t j) {
        PyRef record = item_at(pc2_, j);
        if (read_.size() <= j) read_.resize(j + 1);
        read_[j] = read_record(keys_, record.get());
        return numbers<Num>(read_[j]);
    }
    const HostRecord& held(std::size_t j) const { return read_[j]; }

private:
    const Keys& keys_;
    PyObject* pc2_;
    std::vector<HostRecord> read_;
};

// A mean of the kernels as the host would hold it: a float of two plain numbers,
// numpy's float64 when a numpy scalar took part.
PyRef mean_object(const RawValue& mean, PyObject* a, PyObject* b) {
    return plain_number(a) && plain_number(b) ? py::new_float(mean.v) : py::np_float64(mean.v);
}
PyRef mean_object(const py::HostNumber& mean, PyObject*, PyObject*) { return mean.ref(); }

// The fused cloud as new host records: unpaired ones with the value objects of
// their source, averaged ones with the means and the first record's z itself
// where the z values disagree.
template <class Num>
class FusedRecords {
public:
    FusedRecords(const Keys& keys, const FirstCloud<Num>& pc1, const SecondCloud<Num>& pc2)
        : keys_(keys), pc1_(pc1), pc2_(pc2), out_(check(PyList_New(0))) {}

    void first(std::size_t i) { append(pc1_.held(i)); }
    void second(std::size_t j) { append(pc2_.held(j)); }
    void pair(std::size_t i, std::size_t j, const calib::Averaged<Num>& a) {
        const HostRecord& p = pc1_.held(i);
        const HostRecord& q = pc2_.held(j);
        PyRef x = mean_object(a.x, p.x.get(), q.x.get()), y = mean_object(a.y, p.y.get(), q.y.get());
        PyRef z = a.first_z ? p.z : mean_object(a.z, p.z.get(), q.z.get());
        PyRef record = new_record(keys_, x.get(), y.get(), z.get());
        py::check_status(PyList_Append(out_.get(), record.get()));
    }
    PyRef list() const { return out_; }

private:
    void append(const HostRecord& r) {
        PyRef record = new_record(keys_, r.x.get(), r.y.get(), r.z.get());
        py::check_status(PyList_Append(out_.get(), record.get()));
    }

    const Keys& keys_;
    const FirstCloud<Num>& pc1_;
    const SecondCloud<Num>& pc2_;
    PyRef out_;
};

template <class Num>
PyRef fuse_host(const Keys& keys, PyObject* pc1, PyObject* pc2) {
    FirstCloud<Num> first(keys, pc1);
    SecondCloud<Num> second(keys, pc2);
    FusedRecords<Num> out(keys, first, second);
    calib::fuse<Num>(first, second, out);
    return out.list();
}

PyRef fuse_host(PyObject* pc1, PyObject* pc2) {
    Keys keys;
    if (raw_cloud(pc1, keys) && raw_cloud(pc2, keys)) return fuse_host<RawValue>(keys, pc1, pc2);
    return fuse_host<py::HostNumber>(keys, pc1, pc2);
}

// The host's side of the gap filling's numbers (see calib::RawArithmetic).
struct HostArithmetic {
    float single(const py::HostNumber& v) const { return static_cast<float>(py::as_double(v.get())); }
    py::HostNumber number(float f) const { return py::HostNumber(np_float32(f)); }
    py::HostNumber number(long long i) const { return py::HostNumber(i); }
    long long round(const py::HostNumber& v) const {
        PyRef rounded = py::call(py::builtin(py::Builtin::round), {v.get()});
        const long long i = PyLong_AsLongLong(rounded.get());
        if (i == -1 && PyErr_Occurred()) throw py::HostError{__LINE__};
        return i;
    }
};

// A cloud as the gap filling reads it: its length once, then keys of records by
// position, as each step asks for them. A record is held from its first reading,
// so the one passed on is the one that was read.
template <class Num>
class FillCloud {
public:
    FillCloud(const Keys& keys, PyObject* pc) : keys_(keys), pc_(pc), n_(length(pc)), held_(n_) {}
    std::size_t size() const { return n_; }
    Num x(std::size_t i) { return value(i, keys_.x.get()); }
    Num y(std::size_t i) { return value(i, keys_.y.get()); }
    Num z(std::size_t i) { return value(i, keys_.z.get()); }
    const PyRef& record(std::size_t i) {
        if (i >= held_.size() || !held_[i]) {
            PyRef record = item_at(pc_, i);
            if (i >= held_.size()) held_.resize(i + 1);
            held_[i] = std::move(record);
        }
        return held_[i];
    }

private:
    Num value(std::size_t i, PyObject* key) {
        PyRef record_held = record(i);
        PyRef v = field(record_held.get(), key);
        return number_of<Num>(v.get());
    }

    const Keys& keys_;
    PyObject* pc_;
    std::size_t n_;
    std::vector<PyRef> held_;
};

// The filled cloud: kept records themselves, new ones with numpy float32 values.
template <class Num>
class FilledRecords {
public:
    FilledRecords(const Keys& keys, FillCloud<Num>& pc) : keys_(keys), pc_(pc), out_(check(PyList_New(0))) {}
    void keep(std::size_t i) { py::check_status(PyList_Append(out_.get(), pc_.record(i).get())); }
    void add(const calib::Float3& p) {
        PyRef x = np_float32(p.x), y = np_float32(p.y), z = np_float32(p.z);
        PyRef record = new_record(keys_, x.get(), y.get(), z.get());
        py::check_status(PyList_Append(out_.get(), record.get()));
    }
    PyRef list() const { return out_; }

private:
    const Keys& keys_;
    FillCloud<Num>& pc_;
    PyRef out_;
};

template <class Num, class Arithmetic>
PyRef fill_host(const Keys& keys, PyObject* pc, const Arithmetic& arithmetic) {
    FillCloud<Num> cloud(keys, pc);
    FilledRecords<Num> out(keys, cloud);
    calib::fill_gaps<Num>(cloud, out, arithmetic);
    return out.list();
}

PyRef fill_host(PyObject* pc) {
    Keys keys;
    if (raw_cloud(pc, keys)) return fill_host<RawValue>(keys, pc, calib::RawArithmetic{});
    return fill_host<py::HostNumber>(keys, pc, HostArithmetic{});
}

// The records of a host point list, {"x": p[0], "y": p[1], "z": p[2]}: the value
// objects, and the kernels' numbers when every one is raw.
struct PointRecords {
    std::vector<PyRef> values;  // three per point
    std::vector<RawRecord> raw;
    bool all_raw = true;

    PyRef host_list(const Keys& keys) const {
        const std::size_t n = values.size() / 3;
        PyRef list = check(PyList_New(static_cast<Py_ssize_t>(n)));
        for (std::size_t i = 0; i < n; ++i) {
            PyRef record = new_record(keys, values[3 * i].get(), values[3 * i + 1].get(), values[3 * i + 2].get());
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), record.release());
        }
        return list;
    }
};

PointRecords point_records(PyObject* scan) {
    py::Iteration points(scan);
    PointRecords out;
    while (PyRef point = points.next())
        for (int i = 0; i < 3; ++i) {
            out.values.push_back(py::point_entry(point.get(), i));
            out.all_raw = out.all_raw && raw_number(out.values.back().get());
        }
    if (!out.all_raw) return out;
    out.raw.resize(out.values.size() / 3);
    for (std::size_t k = 0; k < out.raw.size(); ++k)
        out.raw[k] = {raw_value(out.values[3 * k].get()), raw_value(out.values[3 * k + 1].get()),
                      raw_value(out.values[3 * k + 2].get())};
    return out;
}

// [[r["x"]/1000, r["y"]/1000, r["z"]/1000] for r in pc] of a host record list.
PointList millimetre_records(PyObject* pc) {
    Keys keys;
    py::Iteration records(pc);
    PointList out;
    while (PyRef record = records.next()) {
        PyRef x = field(record.get(), keys.x.get());
        const double mx = millimetres(x.get());
        PyRef y = field(record.get(), keys.y.get());
        const double my = millimetres(y.get());
        PyRef z = field(record.get(), keys.z.get());
        out.push_back({mx, my, millimetres(z.get())});
    }
    return out;
}

PointList millimetre_records(const std::vector<RawRecord>& pc) {
    PointList out(pc.size());
    for (std::size_t k = 0; k < pc.size(); ++k) out[k] = {pc[k].x.v / 1000, pc[k].y.v / 1000, pc[k].z.v / 1000};
    return out;
}

}  // namespace

// ---- entry functions ------------------------------------------------------------------

py::PyRef TwoPointCalib(EntryArgs args) { return two_point_result(py::millimetre_points(args[0]).mm); }

py::PyRef pointcloud_fusion(EntryArgs args) { return fuse_host(args[0], args[1]); }

py::PyRef fill_pointcloud(EntryArgs args) { return fill_host(args[0]); }

py::PyRef TwoPointCalibFuse(EntryArgs args) {
    const PointRecords first = point_records(args[0]);
    const PointRecords second = point_records(args[1]);
    if (first.all_raw && second.all_raw && py::bound_to_own(EntryId::pointcloud_fusion) &&
        py::bound_to_own(EntryId::fill_pointcloud)) {
        // Both callees are the module's own: the clouds never become host records.
        const std::vector<RawRecord> fused =
            py::nested(py::qualname(EntryId::pointcloud_fusion), [&] { return calib::fuse(first.raw, second.raw); });
        const std::vector<RawRecord> filled =
            py::nested(py::qualname(EntryId::fill_pointcloud), [&] { return calib::fill_gaps(fused); });
        return two_point_result(millimetre_records(filled));
    }
    Keys keys;
    PyRef pc1 = first.host_list(keys), pc2 = second.host_list(keys);
    PyRef fused = py::call_entry(
        EntryId::pointcloud_fusion, [&] { return fuse_host(pc1.get(), pc2.get()); },
        [&](PyObject* callee) {
            return py::call(callee, {pc1.get(), pc2.get()});
        });
    PyRef filled = py::call_entry(
        EntryId::fill_pointcloud, [&] { return fill_host(fused.get()); },
        [&](PyObject* callee) { return py::call(callee, {fused.get()}); });
    return two_point_result(millimetre_records(filled.get()));
}

}  // namespace tovalux::entry
