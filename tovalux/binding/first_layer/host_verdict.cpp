#include "binding/first_layer/host_verdict.h"

#include "binding/fp_warnings.h"
#include "binding/host_number.h"
#include "binding/line_calls.h"
#include "binding/point_data.h"

#include <cmath>
#include <string>
#include <utility>

namespace tovalux::first_layer {

namespace {

using py::HostNumber;
using py::PyRef;

// np.round(np.array(points) / 1000, 3) as the host computes it, for points that
// are not plain numbers: numpy's own errors and warnings where the analysis gets them.
void convert_as_numpy(PyObject* points) {
    PyRef array = py::np_call("array", {points});
    const HostNumber scaled = HostNumber::of(array.get()) / HostNumber(1000);
    PyRef three = py::new_int(3);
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
std::optional<long> plain_width(PyObject* points) {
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
    return static_cast<long>(width);
}

// A profile of one segment, converted and its conversion's warnings given.
RoundedProfile segment_profile(const py::ScanProfile& profile) {
    RoundedProfile rounded(profile);
    py::issue_fp_warnings(rounded.warnings());
    return rounded;
}

GcodeArea area_of(const PointList& cloud) {
    std::vector<GcodeArea::Xy> xy;
    xy.reserve(cloud.size());
    for (const Point& p : cloud) xy.push_back({p.x, p.y});
    return GcodeArea(std::move(xy));
}

}  // namespace

// ---- a converted profile ---------------------------------------------------------

RoundedProfile::RoundedProfile(const py::ScanProfile& profile) {
    if (const JsonPoints* read = profile.read(); read && !read->empty()) {
        width_ = 3;
        mm_ = rounded_millimetres(read->points(), warnings_);
        return;
    }
    points_ = profile.object();
    convert();
}

RoundedProfile::RoundedProfile(PyRef points) : points_(std::move(points)) { convert(); }

void RoundedProfile::convert() {
    width_ = plain_width(points_.get());
    if (width_)
        mm_ = rounded_millimetres(py::point_array(points_.get(), {}), warnings_);
    else
        convert_as_numpy(points_.get());
}

PointList RoundedProfile::select(std::initializer_list<int> columns) && {
    // point_array reads numpy's object arrays (nulls, integers beyond 64 bits) as
    // numbers, which numpy cannot round: numpy's own conversion has raised for them.
    if (!width_) return to_working_unit_rounded(py::point_array(points_.get(), columns));
    for (int column : columns)
        if (column >= *width_)
            raise(ErrorKind::IndexError, "index " + std::to_string(column) + " is out of bounds for axis 1 with size " +
                                             std::to_string(*width_));
    return std::move(mm_);
}

// ---- the G-code cloud ------------------------------------------------------------

GcodeCloud::GcodeCloud(const py::PointListFile& file) : plain_(file.fast()) {
    if (!plain_) points_ = file.host();
}

bool GcodeCloud::empty() const { return plain_ ? plain_->empty() : py::is_empty_list(points_.get()); }

GcodeArea& GcodeCloud::area() {
    if (!area_)
        area_ = convert();
    else if (through_numpy_)
        convert_as_numpy(points_.get());
    py::issue_fp_warnings(warnings_);
    return *area_;
}

GcodeArea GcodeCloud::convert() {
    if (plain_) return area_of(rounded_millimetres(plain_->points(), warnings_));
    RoundedProfile cloud(points_);
    through_numpy_ = !cloud.plain();
    warnings_ = cloud.warnings();
    try {
        return area_of(std::move(cloud).select({0, 1}));
    } catch (const Error& missing) {
        // A number, a flat list or points of one entry convert; only the area
        // test, which selects x and y, fails on them.
        if (missing.kind() != ErrorKind::IndexError) throw;
        return GcodeArea::without_xy(missing.what());
    }
}

// ---- the verdict's steps -----------------------------------------------------------

using Side = py::ProfilePairs::Side;

HostVerdict::HostVerdict(PyObject* scan1_path, PyObject* scan2_path, PyObject* gcode_path)
    : gcode_file_(py::load_point_list(gcode_path)), scans_(scan1_path, scan2_path), gcode_(gcode_file_) {}

void HostVerdict::drop_highest_key() {
    const bool bed_has_more = scans_.key_count(Side::table) > scans_.key_count(Side::scan);
    const Side longer = bed_has_more ? Side::table : Side::scan;
    if (const KeyedScan* read = scans_.read(longer)) {
        // Keys that are the prefix and an index: the highest index goes.
        const std::vector<KeyedScan::Key>& keys = read->keys();
        bool indexed = !keys.empty();
        for (const KeyedScan::Key& key : keys) indexed = indexed && key.index >= 0;
        if (indexed) {
            const std::size_t at =
                *highest_key_position<long>(keys.size(), [&](std::size_t i) { return keys[i].index; });
            scans_.remove(longer, static_cast<std::size_t>(keys[at].index));
            return;
        }
    }
    // max(json_data.keys(), key=lambda key: int(key.replace(prefix, ""))), then del.
    PyObject* scan = scans_.object(longer);
    PyRef view = py::check(PyObject_CallMethod(scan, "keys", nullptr));
    py::Items keys(view.get());
    PyRef prefix = py::new_str(bed_has_more ? kTablePrefix : kScanPrefix), nothing = py::new_str("");
    auto highest = highest_key_position<HostNumber>(keys.size(), [&](std::size_t i) {
        PyRef digits = py::check(PyObject_CallMethod(keys[i], "replace", "OO", prefix.get(), nothing.get()));
        return HostNumber(py::check(PyNumber_Long(digits.get())));
    });
    if (!highest) raise(ErrorKind::ValueError, "max() arg is an empty sequence");
    py::check_status(PyObject_DelItem(scan, keys[*highest]));
}

std::size_t HostVerdict::bed_profile_count() { return scans_.key_count(Side::table); }

void HostVerdict::take_bed_profile(std::size_t it) { bed_ = scans_.at(Side::table, it); }

bool HostVerdict::take_print_profile(std::size_t it) {
    if (!scans_.contains(Side::scan, it)) return false;
    print_ = scans_.at(Side::scan, it);
    return true;
}

SegmentInput HostVerdict::converted() {
    // All three are converted before any column is selected.
    RoundedProfile print_mm = segment_profile(*print_);
    RoundedProfile bed_mm = segment_profile(*bed_);
    GcodeArea& area = gcode_.area();
    return {std::move(print_mm).select({0, 2}), std::move(bed_mm).select({0, 2}), &area};
}

LineKb HostVerdict::bed_line(const PointList& bed) { return py::call_first_layer_detect_linear_fit(bed); }

std::vector<double> HostVerdict::line_z(LineKb line, const std::vector<double>& xs) {
    return py::call_straight_line_equation_for_y(line.k, line.b, xs);
}

std::vector<double> HostVerdict::distances(LineKb line, const std::vector<double>& xs, const std::vector<double>& zs) {
    return py::call_euclidean_distance_jiasu(line.k, line.b, xs, zs);
}

}  // namespace tovalux::first_layer
