// Host face of flow_detection_new_version_4node: the two keyed scan files in, the
// chosen key out. Conversions and calls only; the node windows, the collection and
// the shape selection are in flow_detection_new_version_4node.h.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/json_files.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/numpy_numerics.h"
#include "binding/point_data.h"
#include "flow/flow_detection_new_version_4node.h"
#include "flow/flow_detection_new_version_4node_shapes.h"

#include "binding/numpy_api.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace tovalux::entry {

namespace {

constexpr const char* kKb = "tovalux.flow_detection_new_version_4node.kb";
constexpr const char* kTransformedShow = "tovalux.flow_detection_new_version_4node.transformed_show";
constexpr const char* kTransformed = "tovalux.flow_detection_new_version_4node.transformed";
constexpr const char* kNormalize = "tovalux.flow_detection_new_version_4node.normalize_point_cloud";

// A scan profile as kb hands it on. numpy holds a profile with a text anywhere, or
// a null or other object, as an array of texts or objects (`host`): kb takes its
// columns all the same, and the levelling meets its values.
struct ScanProfile {
    PointList points;
    py::PyRef host;
};

bool holds_numbers(PyObject* array) {
    const char kind = PyArray_DESCR(reinterpret_cast<PyArrayObject*>(array))->kind;
    return kind != 'U' && kind != 'S' && kind != 'O';
}

ScanProfile read_scan(PyObject* profile) {
    ScanProfile scan;
    try {
        scan.points = py::point_array(profile, {0, 1, 2});
        bool nan = false;
        for (const Point& p : scan.points) nan |= std::isnan(p.x) || std::isnan(p.z);
        if (!nan) return scan;  // a null reads as NaN: see whether numpy holds objects
    } catch (const py::HostError&) {
        PyErr_Clear();  // raised again below unless numpy holds texts or objects
    }
    py::PyRef array = py::check(PyArray_FromAny(profile, nullptr, 0, 0, 0, nullptr));
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    if (!holds_numbers(array.get()) && PyArray_NDIM(a) == 2 && PyArray_DIM(a, 1) >= 3) {
        scan.host = array;
        return scan;
    }
    scan.points = py::point_array(profile, {0, 1, 2});
    return scan;
}

// The first steps of the levelling on the host's values of a profile of texts or
// objects, np.column_stack((xs, zs)) + np.array([0, -b]): numpy raises there for
// texts and for a null or other object in x or z. When it does not, x and z are
// numbers, read as such; a y that is no number reads as NaN.
PointList level_host_values(PyObject* array, double b) {
    auto column = [&](long c) {
        py::PyRef all = py::check(PySlice_New(nullptr, nullptr, nullptr)), at = py::new_int(c);
        py::PyRef key = py::new_tuple({all.get(), at.get()});
        return py::check(PyObject_GetItem(array, key.get()));
    };
    py::PyRef xs = column(0), zs = column(2);
    py::PyRef pair = py::new_tuple({xs.get(), zs.get()});
    py::PyRef points = py::np_call("column_stack", {pair.get()});
    const double shift[2] = {0, -b};
    py::PyRef translation = py::np_array(shift, {2});
    py::check(PyNumber_Add(points.get(), translation.get()));
    py::Items rows(py::check(PySequence_List(array)).get());
    PointList out;
    for (PyObject* row : rows) {
        py::Items entries(row);
        const std::optional<double> y = py::plain_number(entries[1], py::kAnyInt64, py::Float64Scalars::Plain);
        const double y_value = y                            ? *y
                               : PyNumber_Check(entries[1]) ? py::as_double(entries[1])
                                                            : std::numeric_limits<double>::quiet_NaN();
        out.push_back({py::as_double(entries[0]), y_value, py::as_double(entries[2])});
    }
    return out;
}

// The scan profile of one index (as read, and as its kernel form) and the bed line
// of its table profile.
struct ProfilePair {
    py::PyRef source;
    ScanProfile scan;
    LineKb bed;
};

// A scan point whose y is a null or another object that is no number is carried
// as NaN, but numpy holds a row or key with such a point as objects (or as texts)
// and normalize_point_cloud fails on it. The profiles' node positions are kept
// here, so that such a candidate is normalised by the host's numpy, as the Python
// code does, from the very values it would hold.
class HostCandidates {
public:
    // One profile's node points, `source` as read. numpy holds a profile as objects
    // only where it has a null or another object, which the kernel form reads as
    // NaN (in y; in x or z the levelling has failed).
    void add(int row, const py::PyRef& source, const ScanProfile& scan, flow::NodeRows nodes) {
        bool nan_y = false;
        for (const Point& p : scan.points) nan_y = nan_y || std::isnan(p.y);
        py::PyRef array;
        if (nan_y) array = scan.host ? scan.host : py::np_call("array", {source.get()});
        for (int node = 0; node < flow::kNodesPerRow; ++node) {
            if (array && carries_non_number_y(array.get(), nodes[node])) {
                non_number_y_[row][flow::kNodesPerRow] = non_number_y_[row][node] = true;
                any_ = true;
            }
        }
        profiles_.push_back({row, source, std::move(nodes)});
    }

    // Runs normalize_point_cloud's steps on the host for a candidate that holds a
    // y that is no number; they raise there.
    void normalize_on_host(const flow::FourNodeCollection& collected, const PointList& candidate) {
        if (!any_) return;
        for (int row = 0; row < flow::kFourNodeRows; ++row) {
            if (&candidate == &collected.row_points(row)) return normalize(row, flow::kNodesPerRow);
            for (int node = 0; node < flow::kNodesPerRow; ++node)
                if (&candidate == &collected.key_points(row, node)) return normalize(row, node);
        }
    }

private:
    struct Profile {
        int row;
        py::PyRef source;
        flow::NodeRows nodes;
    };

    static bool carries_non_number_y(PyObject* array, const std::vector<std::size_t>& rows) {
        auto* a = reinterpret_cast<PyArrayObject*>(array);
        if (PyArray_TYPE(a) != NPY_OBJECT) return false;
        for (std::size_t at : rows) {
            PyObject* y = *static_cast<PyObject**>(PyArray_GETPTR2(a, static_cast<npy_intp>(at), 1));
            if (!PyNumber_Check(y)) return true;
        }
        return false;
    }

    // The candidate of a row (node == kNodesPerRow: its profiles' nodes 1 .. 4 one
    // profile after the other) or of one key: points = np.array(point_cloud);
    // min_vals = np.min(points, axis=0) (an error there passed over);
    // max_vals = np.max(points, axis=0); (points - min_vals) / (max_vals - min_vals),
    // each point [xs2[j], ys2[j], zs2[j]] of np.array of its profile.
    void normalize(int row, int node) {
        if (!non_number_y_[row][node]) return;
        py::nested(kNormalize, [&] {
            std::vector<py::PyRef> points;
            for (const Profile& profile : profiles_) {
                if (profile.row != row) continue;
                py::PyRef array = py::np_call("array", {profile.source.get()});
                for (int n = 0; n < flow::kNodesPerRow; ++n) {
                    if (node != flow::kNodesPerRow && n != node) continue;
                    for (std::size_t at : profile.nodes[n]) {
                        std::vector<py::PyRef> xyz;
                        for (long column = 0; column < 3; ++column) {
                            py::PyRef j = py::new_int(static_cast<long long>(at)), c = py::new_int(column);
                            py::PyRef key = py::new_tuple({j.get(), c.get()});
                            xyz.push_back(py::check(PyObject_GetItem(array.get(), key.get())));
                        }
                        points.push_back(py::new_list(std::move(xyz)));
                    }
                }
            }
            py::PyRef listed = py::new_list(std::move(points));
            py::PyRef cloud = py::np_call("array", {listed.get()});
            py::PyRef args = py::new_tuple({cloud.get()});
            py::PyRef axis = py::check(Py_BuildValue("{s:i}", "axis", 0));
            py::PyRef np = py::global("np");
            py::PyRef min_vals(PyObject_Call(py::attr(np.get(), "min").get(), args.get(), axis.get()));
            if (!min_vals) {
                if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::HostError{__LINE__};
                PyErr_Clear();
            }
            py::PyRef max_vals = py::check(PyObject_Call(py::attr(np.get(), "max").get(), args.get(), axis.get()));
            if (!min_vals) return;
            py::PyRef shifted = py::check(PyNumber_Subtract(cloud.get(), min_vals.get()));
            py::PyRef range = py::check(PyNumber_Subtract(max_vals.get(), min_vals.get()));
            py::check(PyNumber_TrueDivide(shifted.get(), range.get()));
        });
    }

    std::vector<Profile> profiles_;
    // Per row: its keys, then the whole row.
    std::array<std::array<bool, flow::kNodesPerRow + 1>, flow::kFourNodeRows> non_number_y_{};
    bool any_ = false;
};

// The selection's warnings and distances, from the host's numpy.
class HostShapes final : public flow::ShapeHost {
public:
    HostShapes(const flow::FourNodeCollection& collected, HostCandidates& candidates)
        : ShapeHost(numerics_), collected_(collected), candidates_(candidates) {}
    void normalizing(const PointList& candidate) override { candidates_.normalize_on_host(collected_, candidate); }
    void warn_normalisation(const std::vector<FpWarning>& warnings) override {
        if (!warnings.empty()) py::nested(kNormalize, [&] { numerics_.warn(warnings); });
    }

private:
    py::NumpyNumerics numerics_;
    const flow::FourNodeCollection& collected_;
    HostCandidates& candidates_;
};

}  // namespace

py::PyRef flow_detection_new_version_4node(EntryArgs args) {
    const py::KeyedScanFile table_read = py::load_keyed_scan(args[0], kTablePrefix);
    const py::KeyedScanFile scan_read = py::load_keyed_scan(args[1], kScanPrefix);
    // The profiles of the module's reading; the host's objects only for a profile
    // that is missing or empty (whose error numpy gives) or a file the host read.
    py::PyRef table_file, scan_file;
    auto plain_profiles = [&](std::size_t i) -> std::optional<std::pair<const JsonPoints*, const JsonPoints*>> {
        if (!table_read.fast() || !scan_read.fast()) return std::nullopt;
        const JsonPoints *table = table_read.fast()->find(i), *scan = scan_read.fast()->find(i);
        if (!table || !scan || table->empty() || scan->empty()) return std::nullopt;
        return std::make_pair(table, scan);
    };
    py::NumpyNumerics math;
    flow::FourNodeCollection collected;
    HostCandidates candidates;
    const std::size_t n = table_read.fast() ? table_read.fast()->key_count() : py::key_count(table_read.host().get());
    for (std::size_t i = 0; i < n; ++i) {
        const int row = flow::four_node_row(i);
        if (row < 0) continue;
        ProfilePair pair = py::nested(kKb, [&] {
            if (auto plain = plain_profiles(i)) {
                PointList table_points = plain->first->points();
                // The module reads numbers only: no y here needs the host's numpy.
                return ProfilePair{py::PyRef(), ScanProfile{plain->second->points(), {}},
                                   py::bed_line_fit(table_points)};
            }
            if (!table_file) table_file = table_read.host(), scan_file = scan_read.host();
            py::PyRef table = py::profile_get(table_file.get(), kTablePrefix, i);
            py::PyRef scan = py::profile_get(scan_file.get(), kScanPrefix, i);
            ScanProfile scan_profile = read_scan(scan.get());
            PointList table_points = py::point_array(table.get(), {0, 2});
            return ProfilePair{scan, std::move(scan_profile), py::bed_line_fit(table_points)};
        });
        flow::NodeRows nodes = py::nested(kTransformedShow, [&] {
            PointList& points = pair.scan.points;
            LevelledColumns levelled = py::nested(kTransformed, [&] {
                // numpy adds the translation to an array of objects with the host's
                // arithmetic, which warns of nothing.
                const bool objects = static_cast<bool>(pair.scan.host);
                if (objects) points = level_host_values(pair.scan.host.get(), pair.bed.b);
                LevelledColumns columns = transformed(x_column(points), z_column(points), pair.bed.k, pair.bed.b, math);
                if (!objects) py::issue_fp_warnings(columns.warnings);
                return columns;
            });
            return flow::node_rows(levelled);
        });
        collected.add(row, flow::node_points(pair.scan.points, nodes));
        candidates.add(row, pair.source, pair.scan, std::move(nodes));
    }
    HostShapes host(collected, candidates);
    return py::new_str(
        flow::four_node_choice(collected, flow::reference_row_shape(), flow::reference_key_shape(), host));
}

}  // namespace tovalux::entry
