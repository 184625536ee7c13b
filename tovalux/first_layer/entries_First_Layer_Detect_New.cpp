// Host face of First_Layer_Detect_New and its nested Calculation: the three files
// in, the verdict out (0 on any failure). Conversions and calls only; the analysis
// is in verdict.h, segment.h and gcode_area.h.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/host_number.h"
#include "binding/json_files.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/point_data.h"
#include "first_layer/segment.h"
#include "first_layer/verdict.h"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tovalux::entry {

namespace {

using py::HostNumber;
using py::PyRef;

// np.round(np.array(points) / 1000, 3) as the host computes it, for points that
// are not plain numbers: numpy's own errors and warnings where the analysis gets them.
void convert_as_numpy(PyObject* points) {
    PyRef array = py::np_call("array", {points});
    PyRef thousand = py::new_int(1000), three = py::new_int(3);
    PyRef scaled = py::check(PyNumber_TrueDivide(array.get(), thousand.get()));
    py::np_call("round", {scaled.get(), three.get()});
}

// Entries beyond the third are divided and rounded with the others, but never
// read: a value far from the end of the double range converts to a finite one,
// so the conversion warns of nothing there.
bool converts_quietly(double v) { return std::isfinite(v) && std::fabs(v) < 1e300; }

// The number of entries of every point of a plain profile: a non-empty list of
// equally long lists of floats and ints within 64 bits, what the host's JSON
// reader gives for a well-formed scan and what point_array reads exactly as numpy
// does. Nothing for any other profile. Only exact lists and numbers are looked at,
// so no host code runs while the items are read in place.
std::optional<Py_ssize_t> plain_width(PyObject* points) {
    if (!PyList_CheckExact(points) || PyList_GET_SIZE(points) == 0) return std::nullopt;
    PyObject* first = PyList_GET_ITEM(points, 0);
    const Py_ssize_t width = PyList_CheckExact(first) ? PyList_GET_SIZE(first) : -1;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(points); ++i) {
        PyObject* row = PyList_GET_ITEM(points, i);
        if (!PyList_CheckExact(row) || PyList_GET_SIZE(row) != width) return std::nullopt;
        for (Py_ssize_t j = 0; j < width; ++j) {
            double v;
            if (!py::plain_number(PyList_GET_ITEM(row, j), v, py::kAnyInt64, py::Float64Scalars::Host) ||
                (j >= 3 && !converts_quietly(v)))
                return std::nullopt;
        }
    }
    return width;
}

// A profile converted as the analysis converts it, np.round(np.array(profile) /
// 1000, 3), before it selects columns. A plain profile is converted here, with
// numpy's warnings for the conversion in warnings(); any other goes through
// numpy's own conversion, which raises numpy's errors and warnings itself, and is
// read when its columns are selected. point_array reads numpy's object arrays
// (nulls, integers beyond 64 bits) as numbers, which numpy cannot round.
class RoundedProfile {
public:
    explicit RoundedProfile(PyObject* profile) : profile_(profile), width_(plain_width(profile)) {
        if (width_)
            mm_ = first_layer::rounded_millimetres(py::point_array(profile, {}), warnings_);
        else
            convert_as_numpy(profile);
    }

    bool plain() const { return width_.has_value(); }
    const std::vector<FpWarning>& warnings() const { return warnings_; }

    // The points, for an analysis that selects `columns` (x, y and z are kept):
    // numpy's IndexError where the array has not these columns.
    PointList select(std::initializer_list<int> columns) const {
        if (!width_) return to_working_unit_rounded(py::point_array(profile_, columns));
        for (int column : columns)
            if (column >= *width_)
                raise(ErrorKind::IndexError, "index " + std::to_string(column) +
                                                 " is out of bounds for axis 1 with size " + std::to_string(*width_));
        return mm_;
    }

private:
    PyObject* profile_;
    std::optional<Py_ssize_t> width_;
    PointList mm_;
    std::vector<FpWarning> warnings_;
};

// A profile of one segment, converted and its conversion's warnings given.
RoundedProfile segment_profile(PyObject* profile) {
    RoundedProfile rounded(profile);
    py::issue_fp_warnings(rounded.warnings());
    return rounded;
}

// The same for a profile as the module read it.
PointList segment_points(const PointList& profile) {
    std::vector<FpWarning> warnings;
    PointList mm = first_layer::rounded_millimetres(profile, warnings);
    py::issue_fp_warnings(warnings);
    return mm;
}

// The G-code cloud of one call. The analysis converts it in every segment; the
// module converts it when the first segment needs it and shares it with every
// later one (the area test reuses its sorted index), but gives the conversion's
// warnings in every segment, and takes a cloud that is not plain numbers through
// numpy's conversion in every segment, as the analysis does.
class GcodeCloud {
public:
    explicit GcodeCloud(PyObject* points) : points_(points) {}
    // The cloud as the module read its file.
    explicit GcodeCloud(const JsonPoints* points) : plain_(points) {}

    bool empty() const { return plain_ ? plain_->empty() : py::is_empty_list(points_); }

    first_layer::GcodeArea& area() {
        if (!area_)
            area_ = convert();
        else if (through_numpy_)
            convert_as_numpy(points_);
        py::issue_fp_warnings(warnings_);
        return *area_;
    }

private:
    first_layer::GcodeArea convert() {
        if (plain_) return area_of(first_layer::rounded_millimetres(plain_->points(), warnings_));
        const RoundedProfile cloud(points_);
        through_numpy_ = !cloud.plain();
        warnings_ = cloud.warnings();
        try {
            return area_of(cloud.select({0, 1}));
        } catch (const Error& missing) {
            // A number, a flat list or points of one entry convert; only the area
            // test, which selects x and y, fails on them.
            if (missing.kind() != ErrorKind::IndexError) throw;
            return first_layer::GcodeArea::without_xy(missing.what());
        }
    }

    static first_layer::GcodeArea area_of(const PointList& cloud) {
        std::vector<first_layer::GcodeArea::Xy> xy;
        xy.reserve(cloud.size());
        for (const Point& p : cloud) xy.push_back({p.x, p.y});
        return first_layer::GcodeArea(std::move(xy));
    }

    PyObject* points_ = nullptr;
    const JsonPoints* plain_ = nullptr;
    bool through_numpy_ = false;
    std::optional<first_layer::GcodeArea> area_;
    std::vector<FpWarning> warnings_;
};

// Calculation's steps after its profiles and the G-code cloud are in the working
// unit: the bed line, the heights and distances of the print, each through the
// module namespace.
first_layer::SegmentCode classified(const PointList& print, const PointList& bed, first_layer::GcodeArea& area) {
    const std::vector<double> xs = x_column(print), zs = z_column(print);

    const LineKb bed_line = py::call_first_layer_detect_linear_fit(bed);
    const std::vector<double> line_z = py::call_straight_line_equation_for_y(bed_line.k, bed_line.b, xs);
    const std::vector<double> distances = py::call_euclidean_distance_jiasu(bed_line.k, bed_line.b, xs, zs);
    return first_layer::classify_segment(print, line_z, distances, area);
}

first_layer::SegmentCode calculation(PyObject* bed_profile, PyObject* print_profile, GcodeCloud& gcode) {
    // Compared in the order the analysis tests them.
    const bool bed_empty = py::is_empty_list(bed_profile);
    const bool print_empty = py::is_empty_list(print_profile);
    if (auto code = first_layer::empty_input_code(bed_empty, print_empty, gcode.empty())) return *code;

    // All three are converted before any column is selected.
    const RoundedProfile print_mm = segment_profile(print_profile);
    const RoundedProfile bed_mm = segment_profile(bed_profile);
    first_layer::GcodeArea& area = gcode.area();
    const PointList print = print_mm.select({0, 2});
    const PointList bed = bed_mm.select({0, 2});
    return classified(print, bed, area);
}

// Calculation on two profiles as the module read them.
first_layer::SegmentCode plain_calculation(const JsonPoints& bed_profile, const JsonPoints& print_profile,
                                           GcodeCloud& gcode) {
    if (auto code = first_layer::empty_input_code(bed_profile.empty(), print_profile.empty(), gcode.empty()))
        return *code;
    const PointList print = segment_points(print_profile.points());
    const PointList bed = segment_points(bed_profile.points());
    first_layer::GcodeArea& area = gcode.area();
    return classified(print, bed, area);
}

// The verdict on the three files as the module read them, the steps of the host
// path below on plain data. Nothing (before any step ran) where a file was read by
// the host, or where a key of the scan that loses its highest is not the prefix
// and an index, which the host's int() reads its own way.
std::optional<int> plain_verdict(const py::PointListFile& gcode_read, const py::KeyedScanFile& bed_read,
                                 const py::KeyedScanFile& print_read) {
    const KeyedScan* bed_scan = bed_read.fast();
    const KeyedScan* print_scan = print_read.fast();
    if (!gcode_read.fast() || !bed_scan || !print_scan) return std::nullopt;
    const bool bed_has_more = bed_scan->key_count() > print_scan->key_count();
    const KeyedScan& longer = bed_has_more ? *bed_scan : *print_scan;
    const std::vector<KeyedScan::Key>& keys = longer.keys();
    if (keys.empty()) return std::nullopt;
    for (const KeyedScan::Key& key : keys)
        if (key.index < 0) return std::nullopt;
    const std::size_t removed = static_cast<std::size_t>(
        keys[*first_layer::highest_key_position<long>(keys.size(), [&](std::size_t i) { return keys[i].index; })]
            .index);
    auto find = [&](const KeyedScan& scan, std::size_t index) {
        return &scan == &longer && index == removed ? nullptr : scan.find(index);
    };

    GcodeCloud gcode(gcode_read.fast());
    first_layer::LayerTally tally;
    const std::size_t profiles = bed_scan->key_count() - (bed_has_more ? 1 : 0);
    for (std::size_t it = 0; it < profiles; ++it) {
        const JsonPoints* bed_profile = find(*bed_scan, it);
        if (!bed_profile) {
            PyErr_SetObject(PyExc_KeyError, py::new_str(profile_key(kTablePrefix, it)).get());
            throw py::HostError{__LINE__};
        }
        const JsonPoints* print_profile = find(*print_scan, it);
        if (!print_profile) {
            tally.repeat_last();
            continue;
        }
        tally.add(py::nested("tovalux.First_Layer_Detect_New.Calculation",
                             [&] { return plain_calculation(*bed_profile, *print_profile, gcode); }));
    }
    return tally.verdict();
}

int first_layer_verdict(PyObject* scan1_path, PyObject* scan2_path, PyObject* gcode_path) {
    const py::PointListFile gcode_read = py::load_point_list(gcode_path);
    const py::KeyedScanFile bed_read = py::load_keyed_scan(scan1_path, kTablePrefix);
    const py::KeyedScanFile print_read = py::load_keyed_scan(scan2_path, kScanPrefix);
    if (std::optional<int> verdict = plain_verdict(gcode_read, bed_read, print_read)) return *verdict;
    PyRef gcode_points = gcode_read.host();
    PyRef bed_scan = bed_read.host();
    PyRef print_scan = print_read.host();
    if (!PyDict_Check(bed_scan.get()) || !PyDict_Check(print_scan.get()))
        raise(ErrorKind::TypeError, "a scan file does not hold a JSON object");

    // The scan with more profiles loses its highest; on a tie the print scan does.
    const bool bed_has_more = PyDict_Size(bed_scan.get()) > PyDict_Size(print_scan.get());
    PyObject* longer = bed_has_more ? bed_scan.get() : print_scan.get();
    PyRef prefix = py::new_str(bed_has_more ? "table" : "scan");
    PyRef nothing = py::new_str("");
    std::vector<PyRef> keys;  // in file order
    PyObject *key, *value;
    for (Py_ssize_t pos = 0; PyDict_Next(longer, &pos, &key, &value);) keys.push_back(PyRef::borrow(key));
    // int(key.replace(prefix, "")) of each key.
    auto highest = first_layer::highest_key_position<HostNumber>(keys.size(), [&](std::size_t i) {
        if (!PyUnicode_Check(keys[i].get())) raise(ErrorKind::TypeError, "scan keys are texts");
        PyRef digits = py::check(PyUnicode_Replace(keys[i].get(), prefix.get(), nothing.get(), -1));
        return HostNumber(py::check(PyLong_FromUnicodeObject(digits.get(), 10)));
    });
    if (!highest) raise(ErrorKind::ValueError, "max() arg is an empty sequence");
    py::check_status(PyDict_DelItem(longer, keys[*highest].get()));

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

}  // namespace

py::PyRef First_Layer_Detect_New(EntryArgs args) {
    return py::catch_all([&] { return py::new_int(first_layer_verdict(args[0], args[1], args[2])); },
                         [] { return py::new_int(0); });
}

}  // namespace tovalux::entry
