// Host face of the first-layer inspection: First_Layer_Detect_New with its nested
// Calculation, the plane-fit height check (fit_plane, point_to_plane_distance,
// first_layer_detect_height) and bed_pointcloud. Conversions and calls only; the
// analyses are the kernels of this folder and of core.
#include "core/binding.h"
#include "core/host_data.h"
#include "first_layer/bed_frame.h"
#include "first_layer/plane.h"
#include "first_layer/segment.h"
#include "first_layer/verdict.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tovalux::entry {

namespace {

using py::PyRef;

// ---- numbers as the host computes with them ------------------------------------

// Integers up to 2**53 are exact doubles, so the host's int / 1000 (correctly
// rounded) equals the double division; larger ones are left to the host.
constexpr long long kExactIntLimit = 1LL << 53;

// A number whose arithmetic with host floats is plain double arithmetic and whose
// results are host floats: a float (not a subclass such as numpy's float64, whose
// results stay numpy scalars) or an int within the exact range.
std::optional<double> plain_number(PyObject* v) {
    if (PyFloat_CheckExact(v)) return PyFloat_AS_DOUBLE(v);
    if (PyLong_Check(v)) {
        int overflow = 0;
        long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (!overflow && n >= -kExactIntLimit && n <= kExactIntLimit) return static_cast<double>(n);
    }
    return std::nullopt;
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
    return py::check(PyObject_GetItem(point, index.get()));
}

double& axis(Point& p, int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; }

// The element-wise working unit of a point list: [p[0]/1000, p[1]/1000, p[2]/1000]
// for every point, in order; further entries are dropped. Plain numbers go to the
// kernel's conversion; any other coordinate is divided by the host, and its
// quotient (a numpy scalar keeps its type and precision) is kept.
struct MillimetrePoints {
    PointList raw;            // the plain coordinates, raw unit
    PointList mm;             // every coordinate in millimetres
    std::vector<PyRef> host;  // empty, or three per point: the host's quotient where it divided

    std::size_t size() const { return mm.size(); }
    bool plain() const { return host.empty(); }
    PyRef object(std::size_t point, int i) const {
        if (!host.empty() && host[3 * point + i]) return host[3 * point + i];
        return py::new_float(axis(const_cast<Point&>(mm[point]), i));
    }
};

MillimetrePoints to_millimetre_points(PyObject* point_list) {
    py::Items points(point_list);
    MillimetrePoints out;
    out.raw.resize(points.size());
    PyRef thousand = py::new_int(1000);
    for (std::size_t k = 0; k < points.size(); ++k)
        for (int i = 0; i < 3; ++i) {
            PyRef entry = point_entry(points[k], i);
            if (auto v = plain_number(entry.get())) {
                axis(out.raw[k], i) = *v;
                continue;
            }
            if (out.host.empty()) out.host.resize(3 * points.size());
            out.host[3 * k + i] = py::check(PyNumber_TrueDivide(entry.get(), thousand.get()));
        }
    out.mm = to_working_unit_elementwise(out.raw);
    for (std::size_t j = 0; j < out.host.size(); ++j)
        if (out.host[j]) axis(out.mm[j / 3], static_cast<int>(j % 3)) = py::as_double(out.host[j].get());
    return out;
}

// ---- First_Layer_Detect_New ----------------------------------------------------

// np.round(np.array(points) / 1000, 3) as the host computes it, for a cloud whose
// columns are missing: the conversion must still fail where numpy's would.
void convert_as_numpy(PyObject* points) {
    PyRef array = py::np_call("array", {points});
    PyRef thousand = py::new_int(1000), three = py::new_int(3);
    PyRef scaled = py::check(PyNumber_TrueDivide(array.get(), thousand.get()));
    py::np_call("round", {scaled.get(), three.get()});
}

// Whether every entry of every point is a float other than nan or an int within
// 64 bits: what the host's JSON reader gives for a well-formed scan, and what
// point_array reads exactly as numpy does. A nan reading goes through numpy's
// division, which warns of it where the processor takes the host's nan for a
// signalling one (MIPS).
bool plain_points(PyObject* points) {
    if (!PyList_CheckExact(points)) return false;
    for (PyObject* row : py::Items(points)) {
        if (!PyList_CheckExact(row)) return false;
        for (PyObject* v : py::Items(row)) {
            if (PyFloat_CheckExact(v) && !std::isnan(PyFloat_AS_DOUBLE(v))) continue;
            if (PyFloat_CheckExact(v)) return false;
            if (!PyLong_CheckExact(v)) return false;
            int overflow = 0;
            PyLong_AsLongLongAndOverflow(v, &overflow);
            if (overflow) return false;
        }
    }
    return true;
}

// A profile in millimetres, np.round(np.array(profile) / 1000, 3), with the
// columns the analysis selects. point_array reads numpy's object arrays (nulls,
// integers beyond 64 bits) as numbers, which numpy cannot round, so any other
// profile goes through numpy's own conversion first.
PointList rounded_profile(PyObject* profile, std::initializer_list<int> columns) {
    if (!plain_points(profile)) convert_as_numpy(profile);
    return to_working_unit_rounded(py::point_array(profile, columns));
}

// The G-code cloud of one call: converted when the first segment needs it, then
// shared by every segment (the area test reuses its sorted index).
class GcodeCloud {
public:
    explicit GcodeCloud(PyObject* points) : points_(points) {}

    bool empty() const { return PyList_CheckExact(points_) && PyList_GET_SIZE(points_) == 0; }

    first_layer::GcodeArea& area() {
        if (!area_) area_ = convert();
        return *area_;
    }

private:
    first_layer::GcodeArea convert() const {
        PointList cloud;
        try {
            cloud = rounded_profile(points_, {0, 1});
        } catch (const Error& missing) {
            // A number, a flat list or points of one entry convert; only the area
            // test, which selects x and y, fails on them. A cloud that is not plain
            // numbers went through numpy's conversion already (once, like its warnings).
            if (missing.kind() != ErrorKind::IndexError) throw;
            if (plain_points(points_)) convert_as_numpy(points_);
            return first_layer::GcodeArea::without_xy(missing.what());
        }
        std::vector<first_layer::GcodeArea::Xy> xy;
        xy.reserve(cloud.size());
        for (const Point& p : cloud) xy.push_back({p.x, p.y});
        return first_layer::GcodeArea(std::move(xy));
    }

    PyObject* points_;
    std::optional<first_layer::GcodeArea> area_;
};

bool is_empty_list(PyObject* v) { return PyList_CheckExact(v) && PyList_GET_SIZE(v) == 0; }

first_layer::SegmentCode calculation(PyObject* bed_profile, PyObject* print_profile, GcodeCloud& gcode) {
    if (auto code = first_layer::empty_input_code(is_empty_list(bed_profile), is_empty_list(print_profile),
                                                  gcode.empty()))
        return *code;

    const PointList print = rounded_profile(print_profile, {0, 2});
    const PointList bed = rounded_profile(bed_profile, {0, 2});
    first_layer::GcodeArea& area = gcode.area();
    const std::vector<double> xs = x_column(print), zs = z_column(print);

    const LineKb bed_line = py::call_first_layer_detect_linear_fit(bed);
    const std::vector<double> line_z = py::call_straight_line_equation_for_y(bed_line.k, bed_line.b, xs);
    const std::vector<double> distances = py::call_euclidean_distance_jiasu(bed_line.k, bed_line.b, xs, zs);
    return first_layer::classify_segment(print, line_z, distances, area);
}

int first_layer_verdict(PyObject* scan1_path, PyObject* scan2_path, PyObject* gcode_path) {
    PyRef gcode_points = py::json_load(gcode_path);
    PyRef bed_scan = py::json_load(scan1_path);
    PyRef print_scan = py::json_load(scan2_path);
    if (!PyDict_Check(bed_scan.get()) || !PyDict_Check(print_scan.get()))
        raise(ErrorKind::TypeError, "a scan file does not hold a JSON object");

    // The scan with more profiles loses its highest; on a tie the print scan does.
    const bool bed_has_more = PyDict_Size(bed_scan.get()) > PyDict_Size(print_scan.get());
    PyObject* longer = bed_has_more ? bed_scan.get() : print_scan.get();
    PyRef prefix = py::new_str(bed_has_more ? "table" : "scan");
    PyRef nothing = py::new_str("");
    PyObject *key, *value, *max_key = nullptr;
    PyRef max_number;
    for (Py_ssize_t pos = 0; PyDict_Next(longer, &pos, &key, &value);) {
        if (!PyUnicode_Check(key)) raise(ErrorKind::TypeError, "scan keys are texts");
        PyRef digits = py::check(PyUnicode_Replace(key, prefix.get(), nothing.get(), -1));
        PyRef number = py::check(PyLong_FromUnicodeObject(digits.get(), 10));
        // max() keeps the first of equal numbers, in file order.
        if (max_key) {
            int greater = PyObject_RichCompareBool(number.get(), max_number.get(), Py_GT);
            py::check_status(greater);
            if (!greater) continue;
        }
        max_key = key;
        max_number = number;
    }
    if (!max_key) raise(ErrorKind::ValueError, "max() arg is an empty sequence");
    PyRef deleted = PyRef::borrow(max_key);
    py::check_status(PyDict_DelItem(longer, deleted.get()));

    GcodeCloud gcode(gcode_points.get());
    first_layer::LayerTally tally;
    const Py_ssize_t profiles = PyDict_Size(bed_scan.get());
    for (Py_ssize_t it = 0; it < profiles; ++it) {
        PyRef bed_key = py::check(PyUnicode_FromFormat("table%zd", it));
        PyObject* bed_profile = PyDict_GetItemWithError(bed_scan.get(), bed_key.get());
        if (!bed_profile) {
            if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, bed_key.get());
            throw py::HostError{__LINE__};
        }
        PyRef print_key = py::check(PyUnicode_FromFormat("scan%zd", it));
        PyObject* print_profile = PyDict_GetItemWithError(print_scan.get(), print_key.get());
        if (!print_profile && PyErr_Occurred()) throw py::HostError{__LINE__};
        if (!print_profile) {
            tally.repeat_last();
            continue;
        }
        PyRef bed_held = PyRef::borrow(bed_profile), print_held = PyRef::borrow(print_profile);
        tally.add(py::nested("tovalux.First_Layer_Detect_New.Calculation",
                             [&] { return calculation(bed_held.get(), print_held.get(), gcode); }));
    }
    return tally.verdict();
}

// ---- plane fit -----------------------------------------------------------------

struct FittedPlane {
    std::vector<PyRef> coefficients;  // a, b, c as the fit returned them
};

// np.linalg.lstsq(matrix, z, rcond=None) and its coefficient vector unpacked into
// a, b, c.
FittedPlane solve_plane(PyObject* matrix, PyObject* z) {
    PyRef solution = py::np_call("linalg.lstsq", {matrix, z, Py_None});
    std::vector<PyRef> parts = py::unpack(solution.get(), 4);
    return {py::unpack(parts[0].get(), 3)};
}

// The plane through the working-unit points: the design matrix rows [x, y, 1]
// built here, as np.column_stack builds them from lists of floats.
FittedPlane fit_plane_through(const std::vector<Point>& points) {
    const std::size_t n = points.size();
    std::vector<double> matrix(3 * n), z(n);
    for (std::size_t i = 0; i < n; ++i) {
        matrix[3 * i] = points[i].x;
        matrix[3 * i + 1] = points[i].y;
        matrix[3 * i + 2] = 1.0;
        z[i] = points[i].z;
    }
    PyRef design = py::np_array(matrix.data(), {static_cast<std::int64_t>(n), 3});
    PyRef heights = py::np_array(z.data(), {static_cast<std::int64_t>(n)});
    return solve_plane(design.get(), heights.get());
}

// fit_plane(x_list, y_list, z_list) of any host sequences: numpy builds the design
// matrix with np.column_stack((x_list, y_list, np.ones_like(x_list))).
PyRef fit_plane_of(PyObject* x_list, PyObject* y_list, PyObject* z_list) {
    PyRef ones = py::np_call("ones_like", {x_list});
    PyRef columns = py::new_tuple({x_list, y_list, ones.get()});
    PyRef matrix = py::np_call("column_stack", {columns.get()});
    FittedPlane plane = solve_plane(matrix.get(), z_list);
    return py::new_tuple({plane.coefficients[0].get(), plane.coefficients[1].get(), plane.coefficients[2].get()});
}

// xs, ys and zs of both scans, joined, as lists of the host's values.
struct JoinedLists {
    PyRef xs, ys, zs;
};

JoinedLists joined_lists(const MillimetrePoints& before, const MillimetrePoints& after) {
    JoinedLists lists{py::check(PyList_New(0)), py::check(PyList_New(0)), py::check(PyList_New(0))};
    for (const MillimetrePoints* scan : {&before, &after})
        for (std::size_t i = 0; i < scan->size(); ++i) {
            py::check_status(PyList_Append(lists.xs.get(), scan->object(i, 0).get()));
            py::check_status(PyList_Append(lists.ys.get(), scan->object(i, 1).get()));
            py::check_status(PyList_Append(lists.zs.get(), scan->object(i, 2).get()));
        }
    return lists;
}

// A number of the plane distance that the kernel computes with as the host would:
// a float, numpy's float64 (the result is numpy's float64 either way, from
// np.sqrt), or an int small enough that the host's exact products and sums of
// ints are exact doubles too (and numpy still takes their squares as int64).
std::optional<double> distance_number(PyObject* v) {
    constexpr long long kExactProductLimit = 1LL << 24;
    if (PyFloat_Check(v)) return PyFloat_AS_DOUBLE(v);
    if (!PyLong_Check(v)) return std::nullopt;
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow || n < -kExactProductLimit || n > kExactProductLimit) return std::nullopt;
    return static_cast<double>(n);
}

// The distance of `test_point` from the plane `coefficients`, unpacked in the
// order coefficients, then point. Plain numbers go to the kernel; anything else
// is computed by the host's own arithmetic.
PyRef plane_distance(PyObject* test_point, PyObject* coefficients) {
    std::vector<PyRef> abc = py::unpack(coefficients, 3);
    std::vector<PyRef> xyz = py::unpack(test_point, 3);
    std::optional<double> v[6] = {distance_number(abc[0].get()), distance_number(abc[1].get()),
                                  distance_number(abc[2].get()), distance_number(xyz[0].get()),
                                  distance_number(xyz[1].get()), distance_number(xyz[2].get())};
    bool plain = true;
    for (const auto& x : v) plain = plain && x.has_value();
    if (plain) {
        first_layer::Plane plane{*v[0], *v[1], *v[2]};
        return py::np_float64(first_layer::point_to_plane_distance({*v[3], *v[4], *v[5]}, plane));
    }
    PyObject *a = abc[0].get(), *b = abc[1].get(), *c = abc[2].get();
    PyRef ax = py::check(PyNumber_Multiply(a, xyz[0].get()));
    PyRef by = py::check(PyNumber_Multiply(b, xyz[1].get()));
    PyRef sum = py::check(PyNumber_Add(ax.get(), by.get()));
    sum = py::check(PyNumber_Add(sum.get(), c));
    sum = py::check(PyNumber_Subtract(sum.get(), xyz[2].get()));
    PyRef numerator = py::check(PyNumber_Absolute(sum.get()));
    PyRef aa = py::check(PyNumber_Multiply(a, a));
    PyRef bb = py::check(PyNumber_Multiply(b, b));
    PyRef one = py::new_int(1);
    PyRef squares = py::check(PyNumber_Add(aa.get(), bb.get()));
    squares = py::check(PyNumber_Add(squares.get(), one.get()));
    PyRef root = py::np_call("sqrt", {squares.get()});
    return py::check(PyNumber_TrueDivide(numerator.get(), root.get()));
}

// The coefficients [a, b, c] as plain numbers, when they are (see distance_number).
std::optional<first_layer::Plane> plain_plane(PyObject* coefficients) {
    if (!PyList_CheckExact(coefficients) || PyList_GET_SIZE(coefficients) != 3) return std::nullopt;
    double abc[3];
    for (Py_ssize_t i = 0; i < 3; ++i) {
        PyObject* v = PyList_GET_ITEM(coefficients, i);
        auto number = distance_number(v);
        if (!number) return std::nullopt;
        abc[i] = *number;
    }
    return first_layer::Plane{abc[0], abc[1], abc[2]};
}

PyRef host_point(const MillimetrePoints& points, std::size_t i) {
    return py::new_list({points.object(i, 0), points.object(i, 1), points.object(i, 2)});
}

}  // namespace

// ---- entry functions ---------------------------------------------------------------

py::PyRef First_Layer_Detect_New(EntryArgs args) {
    return py::catch_all([&] { return py::new_int(first_layer_verdict(args[0], args[1], args[2])); },
                         [] { return py::new_int(0); });
}

py::PyRef fit_plane(EntryArgs args) { return fit_plane_of(args[0], args[1], args[2]); }

py::PyRef point_to_plane_distance(EntryArgs args) { return plane_distance(args[0], args[1]); }

py::PyRef first_layer_detect_height(EntryArgs args) {
    const MillimetrePoints before = to_millimetre_points(args[0]);
    const MillimetrePoints after = to_millimetre_points(args[1]);
    to_millimetre_points(args[2]);  // only checked: a malformed G-code point fails as a scan point does

    // One plane through both scans, the printed points included.
    PointList joined(before.mm);
    joined.insert(joined.end(), after.mm.begin(), after.mm.end());
    PyRef fitted = py::call_entry(
        EntryId::fit_plane,
        [&] {
            if (!before.plain() || !after.plain()) {
                // Quotients the host made (fractions, numpy scalars) decide the matrix's type.
                JoinedLists lists = joined_lists(before, after);
                return fit_plane_of(lists.xs.get(), lists.ys.get(), lists.zs.get());
            }
            FittedPlane plane = fit_plane_through(joined);
            return py::new_tuple({plane.coefficients[0].get(), plane.coefficients[1].get(),
                                  plane.coefficients[2].get()});
        },
        [&](PyObject* fit) {
            JoinedLists lists = joined_lists(before, after);
            return py::call(fit, {lists.xs.get(), lists.ys.get(), lists.zs.get()});
        });
    std::vector<PyRef> abc = py::unpack(fitted.get(), 3);
    PyRef coefficient_plane_fit = py::new_list(std::move(abc));

    // One call per print point through the namespace. While the name is the
    // module's own function and the plane and point are plain numbers, nothing the
    // kernel does can rebind it, so a run of points goes through in one pass.
    std::vector<double> plain_distances;
    std::vector<PyRef> host_distances;  // parallel; set where a host call measured
    plain_distances.reserve(after.size());
    host_distances.resize(after.size());
    std::size_t i = 0;
    while (i < after.size()) {
        py::call_entry(
            EntryId::point_to_plane_distance,
            [&] {
                if (auto plane = plain_plane(coefficient_plane_fit.get())) {
                    for (; i < after.size() && after.plain(); ++i)
                        plain_distances.push_back(first_layer::point_to_plane_distance(after.mm[i], *plane));
                    if (i == after.size()) return;
                }
                PyRef point = host_point(after, i);
                host_distances[i] = plane_distance(point.get(), coefficient_plane_fit.get());
                plain_distances.push_back(0);
                ++i;
            },
            [&](PyObject* distance_of) {
                PyRef point = host_point(after, i);
                host_distances[i] = py::call(distance_of, {point.get(), coefficient_plane_fit.get()});
                plain_distances.push_back(0);
                ++i;
            });
    }
    PyRef threshold = py::new_float(first_layer::kHeightThreshold);
    std::size_t far = 0;
    for (std::size_t j = 0; j < after.size(); ++j) {
        if (host_distances[j]) {
            int greater = PyObject_RichCompareBool(host_distances[j].get(), threshold.get(), Py_GT);
            py::check_status(greater);
            far += greater;
        } else {
            far += first_layer::is_far_from_plane(plain_distances[j]);
        }
    }
    return py::new_int(first_layer::height_verdict(far));
}

py::PyRef bed_pointcloud(EntryArgs args) {
    const MillimetrePoints points = to_millimetre_points(args[0]);
    PyObject* nozzle = args[1];
    const std::size_t n = points.size();
    if (n == 0) return py::xyz_column_lists({});

    // The nozzle position is read anew for every point; a list or tuple of plain
    // numbers reads the same each time, so the kernel shifts every point at once.
    const bool plain_nozzle = (PyList_CheckExact(nozzle) || PyTuple_CheckExact(nozzle)) && Py_SIZE(nozzle) >= 2 &&
                              (PyFloat_CheckExact(PySequence_Fast_GET_ITEM(nozzle, 0)) ||
                               PyLong_Check(PySequence_Fast_GET_ITEM(nozzle, 0))) &&
                              (PyFloat_CheckExact(PySequence_Fast_GET_ITEM(nozzle, 1)) ||
                               PyLong_Check(PySequence_Fast_GET_ITEM(nozzle, 1)));
    if (points.plain() && plain_nozzle) {
        // float + int converts the int as the host does (OverflowError when too large).
        const double nozzle_x = py::as_double(PySequence_Fast_GET_ITEM(nozzle, 0));
        const double nozzle_y = py::as_double(PySequence_Fast_GET_ITEM(nozzle, 1));
        XyzColumns bed = first_layer::into_bed_frame(points.raw, nozzle_x, nozzle_y);
        return py::xyz_column_lists(bed);
    }
    PyRef xs = py::check(PyList_New(0)), ys = py::check(PyList_New(0)), zs = py::check(PyList_New(0));
    for (std::size_t i = 0; i < n; ++i) {
        PyRef nozzle_x = point_entry(nozzle, 0);
        PyRef x = py::check(PyNumber_Add(points.object(i, 0).get(), nozzle_x.get()));
        py::check_status(PyList_Append(xs.get(), x.get()));
        PyRef nozzle_y = point_entry(nozzle, 1);
        PyRef y = py::check(PyNumber_Add(points.object(i, 1).get(), nozzle_y.get()));
        py::check_status(PyList_Append(ys.get(), y.get()));
        py::check_status(PyList_Append(zs.get(), points.object(i, 2).get()));
    }
    return py::new_list({xs, ys, zs});
}

}  // namespace tovalux::entry
