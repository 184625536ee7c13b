#include "binding/calib/host_record_clouds.h"

#include "binding/float32.h"
#include "binding/numpy_api.h"
#include "binding/point_data.h"
#include "calib/fusion.h"
#include "calib/gap_fill.h"
#include "calib/plain_run.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tovalux::calib {

namespace {

using py::check;
using py::HostNumber;
using py::PyRef;

constexpr const char* kKeys[3] = {"x", "y", "z"};

// The RawValue of a host value of one of its four kinds (never a subclass, whose
// operators may be its own) into `out`; false for any other value.
bool raw_value(PyObject* v, RawValue& out) {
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

std::optional<RawValue> raw_value(PyObject* v) {
    RawValue out;
    if (!raw_value(v, out)) return std::nullopt;
    return out;
}

// The host object of a value the kernels computed.
PyRef object_of(const RawValue& v) {
    if (v.single) return py::np_float32(static_cast<float>(v.v));
    if (v.scalar) return py::np_float64(v.v);
    if (v.integer) return py::new_int(static_cast<long long>(v.v));
    return py::new_float(v.v);
}

// The host strs of the three keys, looked up once (the layer keeps them for good).
struct Keys {
    PyObject* key[3] = {py::interned_str(kKeys[0]), py::interned_str(kKeys[1]), py::interned_str(kKeys[2])};
};

// {"x": x, "y": y, "z": z}, a new record.
PyRef new_record(PyObject* x, PyObject* y, PyObject* z) {
    static const Keys keys;
    PyRef record = check(PyDict_New());
    PyObject* values[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) py::check_status(PyDict_SetItem(record.get(), keys.key[k], values[k]));
    return record;
}

void append(const PyRef& list, PyObject* item) { py::check_status(PyList_Append(list.get(), item)); }

// ---- clouds read without host code ---------------------------------------------------

// "x", "y" or "z" as 0, 1, 2; -1 for any other key (an exact str).
int key_of(PyObject* key) {
    static const Keys keys;
    for (int k = 0; k < 3; ++k)
        if (key == keys.key[k]) return k;  // the keys of literals and of the module's own records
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

// An exact list or tuple of exact dicts with str keys, whose "x", "y" and "z" (those
// present) hold RawValues. Reading it runs no host code, so it is read whole: every
// record held, its three values noted (and held too where the caller passes them
// on); a missing key fails when the walk reads it, as the host's KeyError.
class PlainCloud {
public:
    enum class Values { Read, Held };

    static std::optional<PlainCloud> read(PyObject* cloud, Values held) {
        if (!PyList_CheckExact(cloud) && !PyTuple_CheckExact(cloud)) return std::nullopt;
        PlainCloud out(cloud);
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
                if (k < 0) continue;
                const std::size_t at = 3 * i + static_cast<std::size_t>(k);
                if (!raw_value(value, raws[at])) return std::nullopt;
                values[at] = value;
            }
        }
        if (held == Values::Held) {
            out.held_values_.reserve(out.values_.size());
            for (PyObject* value : out.values_) out.held_values_.push_back(PyRef::borrow(value));
        }
        return out;
    }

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
    std::vector<PyRef> held_values_;  // the same held here too, where they are passed on
    std::vector<RawValue> raw_;       // the same read, each once
    bool tuple_ = false;
};

// ---- the fusion ----------------------------------------------------------------------------

struct PlainFirst {
    const PlainCloud& cloud;
    std::size_t read = 0;
    std::optional<RawRecord> next() {
        if (read == cloud.size()) return std::nullopt;
        return cloud.record(read++);
    }
};

struct PlainSecond {
    const PlainCloud& cloud;
    std::size_t size() const { return cloud.size(); }
    RawRecord record(std::size_t j) const { return cloud.record(j); }
};

// The fused cloud as the walk emits it, made into host records once the walk is done:
// each step the record it takes (its cloud and position) or the pair it averages.
struct FusedSteps {
    enum class Kind : std::uint8_t { First, Second, Pair };
    struct Step {
        Kind kind;
        std::uint32_t i;  // the record's position, or the pair's in `means`
    };
    struct Mean {
        std::uint32_t i;  // the first cloud's record
        Averaged<RawValue> mean;
    };
    std::vector<Step> steps;
    std::vector<Mean> means;

    void first(std::size_t i, const RawRecord&) { steps.push_back({Kind::First, static_cast<std::uint32_t>(i)}); }
    void second(std::size_t j, const RawRecord&) { steps.push_back({Kind::Second, static_cast<std::uint32_t>(j)}); }
    void pair(std::size_t i, std::size_t, const RawRecord&, const Averaged<RawValue>& mean) {
        steps.push_back({Kind::Pair, static_cast<std::uint32_t>(means.size())});
        means.push_back({static_cast<std::uint32_t>(i), mean});
    }
};

PyRef host_fused(const FusedSteps& fused, const PlainCloud& pc1, const PlainCloud& pc2) {
    PyRef out = check(PyList_New(static_cast<Py_ssize_t>(fused.steps.size())));
    Py_ssize_t at = 0;
    for (const FusedSteps::Step& step : fused.steps) {
        PyRef record;
        if (step.kind == FusedSteps::Kind::Pair) {
            const FusedSteps::Mean& pair = fused.means[step.i];
            PyRef x = object_of(pair.mean.x), y = object_of(pair.mean.y);
            PyRef z = pair.mean.first_z ? PyRef::borrow(pc1.value_object(pair.i, 2)) : object_of(pair.mean.z);
            record = new_record(x.get(), y.get(), z.get());
        } else {
            const PlainCloud& from = step.kind == FusedSteps::Kind::First ? pc1 : pc2;
            record =
                new_record(from.value_object(step.i, 0), from.value_object(step.i, 1), from.value_object(step.i, 2));
        }
        PyList_SET_ITEM(out.get(), at++, record.release());
    }
    return out;
}

// `for p1 in pc1`, each record's x, y and z read by key as it comes.
class HostFirst {
public:
    explicit HostFirst(PyObject* pc1) : records_(pc1) {}
    std::optional<Record<HostNumber>> next() {
        PyRef p = records_.next();
        if (!p) return std::nullopt;
        HostNumber x(py::record_field(p.get(), "x"));
        HostNumber y(py::record_field(p.get(), "y"));
        HostNumber z(py::record_field(p.get(), "z"));
        return Record<HostNumber>{x, y, z};
    }

private:
    py::Iteration records_;
};

// len(pc2) and pc2[j] asked afresh at every step.
class HostSecond {
public:
    explicit HostSecond(PyObject* pc2) : pc2_(pc2) {}
    std::size_t size() const { return py::length(pc2_); }
    Record<HostNumber> record(std::size_t j) const {
        PyRef q = py::point_entry(pc2_, static_cast<Py_ssize_t>(j));
        HostNumber x(py::record_field(q.get(), "x"));
        HostNumber y(py::record_field(q.get(), "y"));
        HostNumber z(py::record_field(q.get(), "z"));
        return {x, y, z};
    }

private:
    PyObject* pc2_;
};

struct HostFused {
    PyRef out = check(PyList_New(0));
    void first(std::size_t, const Record<HostNumber>& p) { add(p.x, p.y, p.z); }
    void second(std::size_t, const Record<HostNumber>& q) { add(q.x, q.y, q.z); }
    void pair(std::size_t, std::size_t, const Record<HostNumber>&, const Averaged<HostNumber>& mean) {
        add(mean.x, mean.y, mean.z);  // z is the first record's own where the two disagree
    }
    void add(const HostNumber& x, const HostNumber& y, const HostNumber& z) {
        append(out, new_record(x.get(), y.get(), z.get()).get());
    }
};

// ---- the gap filling ------------------------------------------------------------------------

struct FilledSteps {
    struct Step {
        bool kept;
        std::size_t i;
        Float3 point;
    };
    std::vector<Step> steps;
    void keep(std::size_t i) { steps.push_back({true, i, {}}); }
    void add(const Float3& p) { steps.push_back({false, 0, p}); }
};

PyRef host_filled(const FilledSteps& filled, const PlainCloud& pc) {
    PyRef out = check(PyList_New(0));
    for (const FilledSteps::Step& step : filled.steps) {
        if (step.kept) {
            append(out, pc.record_object(step.i));
            continue;
        }
        PyRef x = py::np_float32(step.point.x), y = py::np_float32(step.point.y), z = py::np_float32(step.point.z);
        append(out, new_record(x.get(), y.get(), z.get()).get());
    }
    return out;
}

// The filling's steps on a host cloud: its records read by position and key as the
// device's code reads them, the vectors numpy's float32 arrays, the arithmetic and
// round() and range() the host's.
class HostFillSteps {
public:
    using Num = HostNumber;
    using Vec = HostNumber;

    explicit HostFillSteps(PyObject* pc) : pc_(pc), out_(check(PyList_New(0))) {}

    long long size() const { return static_cast<long long>(py::length(pc_)); }
    PyRef record(long long i) const { return py::point_entry(pc_, static_cast<Py_ssize_t>(i)); }
    static HostNumber x(const PyRef& r) { return HostNumber(py::record_field(r.get(), "x")); }
    static HostNumber y(const PyRef& r) { return HostNumber(py::record_field(r.get(), "y")); }
    static HostNumber z(const PyRef& r) { return HostNumber(py::record_field(r.get(), "z")); }

    static HostNumber zeros() {
        PyRef three = py::new_int(3);
        PyRef float32 = py::attr(py::global("np").get(), "float32");
        return HostNumber(py::np_call("zeros", {three.get(), float32.get()}));
    }
    static void add_point(HostNumber& v, const HostNumber& x, const HostNumber& y, const HostNumber& z) {
        PyRef point = py::float32_array({x.get(), y.get(), z.get()});
        v = HostNumber(check(PyNumber_InPlaceAdd(v.get(), point.get())));
    }
    static void divide(HostNumber& v, long long n) {
        PyRef by = py::new_int(n);
        v = HostNumber(check(PyNumber_InPlaceTrueDivide(v.get(), by.get())));
    }
    static HostNumber at(const HostNumber& v, int k) { return HostNumber(py::point_entry(v.get(), k)); }
    static HostNumber minus(const HostNumber& a, const HostNumber& b) { return a - b; }
    static HostNumber times(const HostNumber& t, const HostNumber& v) { return t * v; }
    static HostNumber plus(const HostNumber& a, const HostNumber& b) { return a + b; }
    static HostNumber round(const HostNumber& v) {
        return HostNumber(py::call(py::builtin(py::Builtin::round), {v.get()}));
    }
    template <class Each>
    static void each_in_range(const HostNumber& a, const HostNumber& b, int step, Each&& each) {
        PyRef by = py::new_int(step);
        PyRef positions = py::call(py::builtin(py::Builtin::range), {a.get(), b.get(), by.get()});
        const Py_ssize_t count = PyObject_Size(positions.get());
        if (count < 0 && !PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::HostError{__LINE__};
        if (count < 0) PyErr_Clear();
        check_fill_size(count < 0 ? static_cast<double>(kMaxFillRecords) * 2 : static_cast<double>(count));
        py::Iteration range(positions.get());
        while (PyRef j = range.next()) each(HostNumber(j));
    }
    void keep(const PyRef& r) { append(out_, r.get()); }
    void add(const HostNumber& v) {
        const HostNumber x = at(v, 0), y = at(v, 1), z = at(v, 2);
        append(out_, new_record(x.get(), y.get(), z.get()).get());
    }

    const PyRef& result() const { return out_; }

private:
    PyObject* pc_;
    PyRef out_;
};

}  // namespace

PyRef fused_records(PyObject* pc1, PyObject* pc2) {
    if (std::optional<PlainCloud> first = PlainCloud::read(pc1, PlainCloud::Values::Held)) {
        if (std::optional<PlainCloud> second = PlainCloud::read(pc2, PlainCloud::Values::Held)) {
            auto run = run_plain([&] {
                PlainFirst records1{*first};
                PlainSecond records2{*second};
                FusedSteps fused;
                fused.steps.reserve(first->size() + second->size());
                fused.means.reserve(std::min(first->size(), second->size()));
                fuse<RawValue>(records1, records2, fused);
                return fused;
            });
            if (!run.flagged()) return host_fused(run.take(), *first, *second);
        }
    }
    HostFirst records1(pc1);
    HostSecond records2(pc2);
    HostFused fused;
    fuse<HostNumber>(records1, records2, fused);
    return fused.out;
}

PyRef filled_records(PyObject* pc) {
    if (std::optional<PlainCloud> cloud = PlainCloud::read(pc, PlainCloud::Values::Read)) {
        auto run = run_plain([&] {
            FilledSteps filled;
            filled.steps.reserve(cloud->size() + 64);
            RawFillSteps<const PlainCloud, FilledSteps> steps(*cloud, filled);
            fill_cloud(steps);
            return filled;
        });
        if (!run.flagged()) return host_filled(run.take(), *cloud);
    }
    HostFillSteps steps(pc);
    fill_cloud(steps);
    return steps.result();
}

// ---- point lists into records, records into millimetres ------------------------------------------

PointRecords::PointRecords(PyObject* points) {
    py::Iteration iteration(points);
    if (PyList_CheckExact(points)) values_.reserve(3 * static_cast<std::size_t>(PyList_GET_SIZE(points)));
    while (PyRef point = iteration.next())
        for (int i = 0; i < 3; ++i) values_.push_back(py::point_entry(point.get(), i));
    raw_records_.resize(values_.size() / 3);
    for (std::size_t k = 0; k < values_.size() && raw_; ++k) {
        const std::optional<RawValue> v = raw_value(values_[k].get());
        if (!v) raw_ = false;
        RawRecord& r = raw_records_[k / 3];
        (k % 3 == 0 ? r.x : k % 3 == 1 ? r.y : r.z) = v.value_or(RawValue());
    }
    if (!raw_) raw_records_.clear();
}

PyRef PointRecords::host_list() const {
    PyRef list = check(PyList_New(0));
    for (std::size_t k = 0; k < values_.size(); k += 3)
        append(list, new_record(values_[k].get(), values_[k + 1].get(), values_[k + 2].get()).get());
    return list;
}

std::vector<Record<HostNumber>> millimetre_records(PyObject* pc) {
    py::Iteration records(pc);
    const HostNumber thousand(1000);
    std::vector<Record<HostNumber>> scan;
    while (PyRef r = records.next()) {
        const HostNumber x = HostNumber(py::record_field(r.get(), "x")) / thousand;
        const HostNumber y = HostNumber(py::record_field(r.get(), "y")) / thousand;
        const HostNumber z = HostNumber(py::record_field(r.get(), "z")) / thousand;
        scan.push_back({x, y, z});
    }
    return scan;
}

}  // namespace tovalux::calib
