// Host face of the laser calibration and installation checks: TwoPointCalib,
// linear_regression, get_distance_from_point_to_line_arrary, get_xy_offset,
// pointcloud_fusion, fill_pointcloud, TwoPointCalibFuse and
// ai_laser_install_factory. Conversions and calls only; the analyses are the
// kernels of this folder and of core.
//
// Record clouds stay host objects wherever the host can see them: the fusion's
// unpaired records carry the very value objects of their source record, the gap
// filling passes kept records on as the same objects and makes its new values
// numpy float32 scalars. TwoPointCalibFuse keeps its clouds in C++ while both of
// its callees are the module's own.
#include "calib/fusion.h"
#include "calib/gap_fill.h"
#include "calib/install.h"
#include "calib/regression.h"
#include "calib/two_point.h"
#include "calib/xy_offset.h"
#include "core/binding.h"
#include "core/host_data.h"
#include "core/numpy_api.h"

#include <numpy/arrayscalars.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tovalux::entry {

namespace {

using calib::RawRecord;
using calib::RawValue;
using py::check;
using py::PyRef;

// ---- numbers as the host holds them ----------------------------------------------

constexpr long long kExactIntLimit = 1LL << 53;

// A host float or an int within 2**53: its arithmetic with floats is plain double
// arithmetic, and results made from it alone are host floats.
bool plain_number(PyObject* v) {
    if (PyFloat_CheckExact(v)) return true;
    if (!PyLong_CheckExact(v)) return false;
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
    return !overflow && n >= -kExactIntLimit && n <= kExactIntLimit;
}

// A coordinate for the kernels: numpy float32 scalars keep their precision; every
// other number is taken by its float value.
RawValue raw_value(PyObject* v) {
    if (PyFloat_CheckExact(v)) return calib::raw(PyFloat_AS_DOUBLE(v));
    if (PyArray_IsScalar(v, Float)) return calib::raw_single(PyArrayScalar_VAL(v, Float));
    return calib::raw(py::as_double(v));
}

// v / 1000 as the host divides a raw coordinate into millimetres.
double millimetres(PyObject* v) {
    if (plain_number(v) || PyArray_IsScalar(v, Float) || PyArray_IsScalar(v, Double)) return raw_value(v).v / 1000;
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

// Whether `id` is bound to the module's own function now; a name bound nowhere is
// not (the call through the namespace then raises the host's NameError itself).
bool bound_to_own(EntryId id) {
    try {
        return py::global(id).get() == py::own_function(id);
    } catch (const py::HostError&) {
        PyErr_Clear();
        return false;
    }
}

// p[i] of a point, with the host's IndexError for a short list or tuple.
PyRef point_entry(PyObject* point, Py_ssize_t i) {
    if (PyList_CheckExact(point) || PyTuple_CheckExact(point)) {
        if (i >= Py_SIZE(point)) {
            PyErr_SetString(PyExc_IndexError,
                            PyList_CheckExact(point) ? "list index out of range" : "tuple index out of range");
            throw py::HostError{__LINE__};
        }
        return PyRef::borrow(PySequence_Fast_GET_ITEM(point, i));
    }
    PyRef index = py::new_int(i);
    return check(PyObject_GetItem(point, index.get()));
}

// The element-wise working unit of a scan: [p[0]/1000, p[1]/1000, p[2]/1000].
PointList millimetre_points(PyObject* scan) {
    py::Items points(scan);
    PointList out(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        double v[3];
        for (int i = 0; i < 3; ++i) v[i] = millimetres(point_entry(points[k], i).get());
        out[k] = {v[0], v[1], v[2]};
    }
    return out;
}

PyRef two_point_result(const calib::TwoPointResult& r) {
    using Kind = calib::TwoPointResult::Kind;
    if (r.kind == Kind::Found) {
        PyRef x = py::np_float64(r.x), y = py::np_float64(r.y);
        return py::new_tuple({x.get(), y.get()});
    }
    PyRef sentinel = py::new_int(r.kind == Kind::NoFall ? 200 : -200);
    return py::new_tuple({sentinel.get(), sentinel.get()});
}

// ---- record clouds ----------------------------------------------------------------

// The keys of a record, made once per call.
struct Keys {
    PyRef x = check(PyUnicode_InternFromString("x"));
    PyRef y = check(PyUnicode_InternFromString("y"));
    PyRef z = check(PyUnicode_InternFromString("z"));
};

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

// One record's three values, as objects and as kernel coordinates.
struct HostRecord {
    PyRef x, y, z;
    RawRecord raw;
};

HostRecord read_record(const Keys& keys, PyObject* record) {
    HostRecord r;
    r.x = field(record, keys.x.get());
    r.y = field(record, keys.y.get());
    r.z = field(record, keys.z.get());
    r.raw = {raw_value(r.x.get()), raw_value(r.y.get()), raw_value(r.z.get())};
    return r;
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

// The two clouds of the fusion as the walk reads them: the first iterated once,
// the second by position with its length asked at every step.
class FirstCloud {
public:
    FirstCloud(const Keys& keys, PyObject* pc1) : keys_(keys), items_(pc1) { read_.resize(items_.size()); }
    std::size_t size() const { return items_.size(); }
    RawRecord record(std::size_t i) {
        read_[i] = read_record(keys_, items_[i]);
        return read_[i].raw;
    }
    const HostRecord& held(std::size_t i) const { return read_[i]; }

private:
    const Keys& keys_;
    py::Items items_;
    std::vector<HostRecord> read_;
};

class SecondCloud {
public:
    SecondCloud(const Keys& keys, PyObject* pc2) : keys_(keys), pc2_(pc2) {}
    std::size_t size() const { return length(pc2_); }
    RawRecord record(std::size_t j) {
        PyRef record = item_at(pc2_, j);
        if (read_.size() <= j) read_.resize(j + 1);
        read_[j] = read_record(keys_, record.get());
        return read_[j].raw;
    }
    const HostRecord& held(std::size_t j) const { return read_[j]; }

private:
    const Keys& keys_;
    PyObject* pc2_;
    std::vector<HostRecord> read_;
};

// The fused cloud as new host records: unpaired ones with the values of their
// source, averaged ones with new floats (numpy float64 when an operand is a numpy
// number, as the host's arithmetic gives it) or the first record's z itself.
class FusedRecords {
public:
    FusedRecords(const Keys& keys, const FirstCloud& pc1, const SecondCloud& pc2)
        : keys_(keys), pc1_(pc1), pc2_(pc2), out_(check(PyList_New(0))) {}

    void first(std::size_t i, const RawRecord&) { append(pc1_.held(i)); }
    void second(std::size_t j, const RawRecord&) { append(pc2_.held(j)); }
    void pair(std::size_t i, std::size_t j, const RawRecord&, const RawRecord&, const calib::Averaged& a) {
        const HostRecord& p = pc1_.held(i);
        const HostRecord& q = pc2_.held(j);
        PyRef x = mean(a.x, p.x, q.x), y = mean(a.y, p.y, q.y);
        PyRef z = a.first_z ? p.z : mean(a.z, p.z, q.z);
        PyRef record = new_record(keys_, x.get(), y.get(), z.get());
        py::check_status(PyList_Append(out_.get(), record.get()));
    }
    PyRef list() const { return out_; }

private:
    void append(const HostRecord& r) {
        PyRef record = new_record(keys_, r.x.get(), r.y.get(), r.z.get());
        py::check_status(PyList_Append(out_.get(), record.get()));
    }
    static PyRef mean(double v, const PyRef& a, const PyRef& b) {
        return plain_number(a.get()) && plain_number(b.get()) ? py::new_float(v) : py::np_float64(v);
    }

    const Keys& keys_;
    const FirstCloud& pc1_;
    const SecondCloud& pc2_;
    PyRef out_;
};

PyRef fuse_host(PyObject* pc1, PyObject* pc2) {
    Keys keys;
    FirstCloud first(keys, pc1);
    SecondCloud second(keys, pc2);
    FusedRecords out(keys, first, second);
    calib::fuse(first, second, out);
    return out.list();
}

// A cloud as the gap filling reads it: its length once, then keys of records by
// position, as each step asks for them.
class FillCloud {
public:
    FillCloud(const Keys& keys, PyObject* pc) : keys_(keys), pc_(pc), n_(length(pc)) {}
    std::size_t size() const { return n_; }
    RawValue x(std::size_t i) const { return value(i, keys_.x.get()); }
    RawValue y(std::size_t i) const { return value(i, keys_.y.get()); }
    RawValue z(std::size_t i) const { return value(i, keys_.z.get()); }
    PyRef record(std::size_t i) const { return item_at(pc_, i); }

private:
    RawValue value(std::size_t i, PyObject* key) const {
        PyRef record = item_at(pc_, i);
        PyRef v = field(record.get(), key);
        return raw_value(v.get());
    }

    const Keys& keys_;
    PyObject* pc_;
    std::size_t n_;
};

class FilledRecords {
public:
    FilledRecords(const Keys& keys, const FillCloud& pc) : keys_(keys), pc_(pc), out_(check(PyList_New(0))) {}
    void keep(std::size_t i) {
        PyRef record = pc_.record(i);
        py::check_status(PyList_Append(out_.get(), record.get()));
    }
    void add(const calib::Float3& p) {
        PyRef x = np_float32(p.x), y = np_float32(p.y), z = np_float32(p.z);
        PyRef record = new_record(keys_, x.get(), y.get(), z.get());
        py::check_status(PyList_Append(out_.get(), record.get()));
    }
    PyRef list() const { return out_; }

private:
    const Keys& keys_;
    const FillCloud& pc_;
    PyRef out_;
};

PyRef fill_host(PyObject* pc) {
    Keys keys;
    FillCloud cloud(keys, pc);
    FilledRecords out(keys, cloud);
    calib::fill_gaps(cloud, out);
    return out.list();
}

// The records of a host point list, {"x": p[0], "y": p[1], "z": p[2]}, as objects
// and as kernel coordinates.
struct PointRecords {
    std::vector<RawRecord> raw;
    std::vector<PyRef> values;  // three per point

    PyRef host_list(const Keys& keys) const {
        PyRef list = check(PyList_New(static_cast<Py_ssize_t>(raw.size())));
        for (std::size_t i = 0; i < raw.size(); ++i) {
            PyRef record = new_record(keys, values[3 * i].get(), values[3 * i + 1].get(), values[3 * i + 2].get());
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), record.release());
        }
        return list;
    }
};

PointRecords point_records(PyObject* scan) {
    py::Items points(scan);
    PointRecords out;
    out.raw.resize(points.size());
    out.values.reserve(3 * points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        for (int i = 0; i < 3; ++i) out.values.push_back(point_entry(points[k], i));
        out.raw[k] = {raw_value(out.values[3 * k].get()), raw_value(out.values[3 * k + 1].get()),
                      raw_value(out.values[3 * k + 2].get())};
    }
    return out;
}

// [[r["x"]/1000, r["y"]/1000, r["z"]/1000] for r in pc] of a host record list.
PointList millimetre_records(PyObject* pc) {
    Keys keys;
    py::Items records(pc);
    PointList out(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        PyRef x = field(records[k], keys.x.get());
        const double mx = millimetres(x.get());
        PyRef y = field(records[k], keys.y.get());
        const double my = millimetres(y.get());
        PyRef z = field(records[k], keys.z.get());
        out[k] = {mx, my, millimetres(z.get())};
    }
    return out;
}

PointList millimetre_records(const std::vector<RawRecord>& pc) {
    PointList out(pc.size());
    for (std::size_t k = 0; k < pc.size(); ++k) out[k] = {pc[k].x.v / 1000, pc[k].y.v / 1000, pc[k].z.v / 1000};
    return out;
}

// ---- the regression and the line distance ------------------------------------------

// The least-squares line of the normal equations, solved by the host's numpy as the
// analysis solves it: np.linalg.solve(np.mat([[N, Σx], [Σx, Σx²]]), np.array([Σy, Σxy])).
PyRef solve_normal_equations(const calib::NormalEquations& eq) {
    const double a[4] = {static_cast<double>(eq.n), eq.sum_x, eq.sum_x, eq.sum_x2};
    const double b[2] = {eq.sum_y, eq.sum_xy};
    PyRef matrix = py::np_array(a, {2, 2});
    matrix = py::np_call("mat", {matrix.get()});
    PyRef vector = py::np_array(b, {2});
    return py::np_call("linalg.solve", {matrix.get(), vector.get()});
}

// A one-dimensional float64 array read as doubles; null for anything else.
const double* float64_data(PyObject* v, std::size_t& n) {
    if (!PyArray_CheckExact(v)) return nullptr;
    auto* a = reinterpret_cast<PyArrayObject*>(v);
    if (PyArray_NDIM(a) != 1 || PyArray_TYPE(a) != NPY_DOUBLE || !PyArray_IS_C_CONTIGUOUS(a)) return nullptr;
    n = static_cast<std::size_t>(PyArray_DIM(a, 0));
    return static_cast<const double*>(PyArray_DATA(a));
}

PyRef binary(PyObject* (*op)(PyObject*, PyObject*), PyObject* a, PyObject* b) { return check(op(a, b)); }

// sum(values) with the host's builtin sum.
PyRef host_sum(PyObject* values) { return py::call(py::builtin(py::Builtin::sum), {values}); }

// a ** 2 of the host: numpy's own power for numpy numbers and arrays.
PyRef squared(PyObject* a) {
    PyRef two = py::new_int(2);
    return check(PyNumber_Power(a, two.get(), Py_None));
}

// The signed distances of get_xy_offset: A = a11, B = -1, C = a10, the kernel over
// the target scan, with the denominator's power taken by the host's numpy.
std::vector<double> target_distances(const std::vector<double>& xs, const std::vector<double>& zs, PyObject* a11,
                                     PyObject* a10) {
    PyRef minus_one = py::new_int(-1);
    PyRef norm_squared = binary(PyNumber_Add, squared(a11).get(), squared(minus_one.get()).get());
    const double norm = std::sqrt(py::as_double(norm_squared.get()));
    return calib::line_distances(xs, zs, py::as_double(a11), -1, py::as_double(a10), norm);
}

}  // namespace

// ---- entry functions ------------------------------------------------------------------

py::PyRef TwoPointCalib(EntryArgs args) {
    PointList scan = millimetre_points(args[0]);
    if (scan.empty()) raise(ErrorKind::IndexError, "list index out of range");
    return two_point_result(calib::two_point_edges(scan));
}

py::PyRef linear_regression(EntryArgs args) {
    std::size_t nx = 0, ny = 0;
    const double* x = float64_data(args[0], nx);
    const double* y = float64_data(args[1], ny);
    if (x && y && nx == ny)
        return solve_normal_equations(calib::normal_equations({x, x + nx}, {y, y + ny}));
    // Other inputs take the host's own arithmetic, step for step.
    const Py_ssize_t n = PyObject_Size(args[0]);
    if (n < 0) throw py::HostError{__LINE__};
    PyRef count = py::new_int(n);
    PyRef sum_x = host_sum(args[0]);
    PyRef sum_y = host_sum(args[1]);
    PyRef sum_x2 = host_sum(squared(args[0]).get());
    PyRef sum_xy = host_sum(binary(PyNumber_Multiply, args[0], args[1]).get());
    PyRef row0 = py::new_list({count, sum_x}), row1 = py::new_list({sum_x, sum_x2});
    PyRef rows = py::new_list({row0, row1});
    PyRef matrix = py::np_call("mat", {rows.get()});
    PyRef sums = py::new_list({sum_y, sum_xy});
    PyRef vector = py::np_call("array", {sums.get()});
    return py::np_call("linalg.solve", {matrix.get(), vector.get()});
}

py::PyRef get_distance_from_point_to_line_arrary(EntryArgs args) {
    PyObject *point_x = args[0], *point_y = args[1], *a = args[2], *b = args[3], *c = args[4];
    PyRef numerator = binary(PyNumber_Add,
                             binary(PyNumber_Add, binary(PyNumber_Multiply, a, point_x).get(),
                                    binary(PyNumber_Multiply, b, point_y).get())
                                 .get(),
                             c);
    PyRef norm_squared = binary(PyNumber_Add, squared(a).get(), squared(b).get());
    PyRef norm = py::np_call("sqrt", {norm_squared.get()});
    return binary(PyNumber_TrueDivide, numerator.get(), norm.get());
}

py::PyRef get_xy_offset(EntryArgs args) {
    const PointList reference = to_working_unit_float(py::point_entries(args[0], py::EntryConversion::FloatOf));
    const PointList target = to_working_unit_float(py::point_entries(args[1], py::EntryConversion::FloatOf));
    const std::vector<double> x1 = x_column(reference), z1 = z_column(reference);
    const std::vector<double> x2 = x_column(target), z2 = z_column(target);

    PyRef line = py::call_entry(
        EntryId::linear_regression, [&] { return solve_normal_equations(calib::normal_equations(x1, z1)); },
        [&](PyObject* callee) {
            PyRef xs = py::float64_array(x1), zs = py::float64_array(z1);
            return py::call(callee, {xs.get(), zs.get()});
        });
    std::vector<PyRef> a = py::unpack(line.get(), 2);
    PyObject *a10 = a[0].get(), *a11 = a[1].get();

    const std::vector<double> distances = py::call_entry(
        EntryId::get_distance_from_point_to_line_arrary, [&] { return target_distances(x2, z2, a11, a10); },
        [&](PyObject* callee) {
            PyRef xs = py::float64_array(x2), zs = py::float64_array(z2), minus_one = py::new_int(-1);
            PyRef result = py::call(callee, {xs.get(), zs.get(), a11, minus_one.get(), a10});
            return py::number_list(result.get());
        });

    const std::optional<calib::TargetRun> run = calib::target_run(target, distances);
    if (!run) {
        PyRef zero = py::new_int(0);
        return py::new_tuple({zero.get(), zero.get(), zero.get()});
    }
    // 90 - cx and cy - 90 in the caller's own number types (a text fails here).
    PyRef ninety = py::new_int(calib::kTargetPosition);
    PyRef x_g = binary(PyNumber_Subtract, ninety.get(), args[2]);
    PyRef cy_less_90 = binary(PyNumber_Subtract, args[3], ninety.get());
    const calib::XyOffset offset = calib::xy_offset(*run, py::as_double(x_g.get()), py::as_double(cy_less_90.get()));
    PyRef x = py::np_float64(offset.x_offset), y = py::np_float64(offset.y_offset);
    PyRef confidence = py::np_float64(offset.confidence);
    return py::new_tuple({x.get(), y.get(), confidence.get()});
}

py::PyRef pointcloud_fusion(EntryArgs args) { return fuse_host(args[0], args[1]); }

py::PyRef fill_pointcloud(EntryArgs args) { return fill_host(args[0]); }

py::PyRef TwoPointCalibFuse(EntryArgs args) {
    const PointRecords first = point_records(args[0]);
    const PointRecords second = point_records(args[1]);
    PointList scan;
    if (bound_to_own(EntryId::pointcloud_fusion) && bound_to_own(EntryId::fill_pointcloud)) {
        // Both callees are the module's own: the clouds never become host records.
        std::vector<RawRecord> fused = py::nested(py::qualname(EntryId::pointcloud_fusion),
                                                  [&] { return calib::fuse(first.raw, second.raw); });
        std::vector<RawRecord> filled =
            py::nested(py::qualname(EntryId::fill_pointcloud), [&] { return calib::fill_gaps(fused); });
        scan = millimetre_records(filled);
    } else {
        Keys keys;
        PyRef pc1 = first.host_list(keys), pc2 = second.host_list(keys);
        PyRef fused = py::call_entry(
            EntryId::pointcloud_fusion, [&] { return fuse_host(pc1.get(), pc2.get()); },
            [&](PyObject* callee) { return py::call(callee, {pc1.get(), pc2.get()}); });
        PyRef filled = py::call_entry(
            EntryId::fill_pointcloud, [&] { return fill_host(fused.get()); },
            [&](PyObject* callee) { return py::call(callee, {fused.get()}); });
        scan = millimetre_records(filled.get());
    }
    if (scan.empty()) raise(ErrorKind::IndexError, "list index out of range");
    return two_point_result(calib::two_point_edges(scan));
}

py::PyRef ai_laser_install_factory(EntryArgs args) {
    PyRef table_points = py::json_load(args[0]);
    PyRef line_points = py::json_load(args[1]);
    struct Kb {
        PointList line;
        LineKb bed;
    };
    const Kb kb = py::nested("tovalux.ai_laser_install_factory.kb", [&] {
        PointList table = py::point_array(table_points.get());
        PointList line = py::point_array(line_points.get());
        return Kb{std::move(line), py::bed_line_fit(table)};
    });
    const calib::WindowCounts counts = py::nested("tovalux.ai_laser_install_factory.transformed_show", [&] {
        LevelledColumns levelled = py::call_transformed("tovalux.ai_laser_install_factory.transformed",
                                                        x_column(kb.line), z_column(kb.line), kb.bed.k, kb.bed.b);
        return calib::count_windows(levelled);
    });
    return py::new_int(calib::install_verdict(counts));
}

}  // namespace tovalux::entry
