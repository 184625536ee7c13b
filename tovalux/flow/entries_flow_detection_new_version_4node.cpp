// Host face of flow_detection_new_version_4node: the two keyed scan files in, the
// chosen key out. Conversions and calls only; the node windows, the collection and
// the shape selection are in flow_detection_new_version_4node.h.
#include "binding/binding.h"
#include "binding/host_data.h"
#include "binding/json_files.h"
#include "binding/numpy_math.h"
#include "flow/flow_detection_new_version_4node.h"
#include "flow/flow_detection_new_version_4node_shapes.h"

#include "binding/numpy_api.h"

#include <cmath>
#include <limits>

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
        const double y_value = y ? *y : PyNumber_Check(entries[1]) ? py::as_double(entries[1])
                                                                    : std::numeric_limits<double>::quiet_NaN();
        out.push_back({py::as_double(entries[0]), y_value, py::as_double(entries[2])});
    }
    return out;
}

// The scan profile of one index and the bed line of its table profile.
struct ProfilePair {
    ScanProfile scan;
    LineKb bed;
};

// The selection's warnings and distances, from the host's numpy.
class HostShapes final : public flow::ShapeHost {
public:
    void warn(const std::vector<FpWarning>& warnings) override {
        if (!warnings.empty()) py::nested(kNormalize, [&] { py::issue_array_fp_warnings(warnings); });
    }
    double norm(const std::vector<double>& difference, std::size_t rows) override {
        py::PyRef array = py::np_array(difference.data(), {static_cast<std::int64_t>(rows), 3});
        return py::as_double(py::np_call("linalg.norm", {array.get()}).get());
    }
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
    py::HostNumpyMath math;
    flow::FourNodeCollection collected;
    const std::size_t n = table_read.fast() ? table_read.fast()->key_count() : py::key_count(table_read.host().get());
    for (std::size_t i = 0; i < n; ++i) {
        const int row = flow::four_node_row(i);
        if (row < 0) continue;
        ProfilePair pair = py::nested(kKb, [&] {
            if (auto plain = plain_profiles(i)) {
                PointList table_points = plain->first->points();
                return ProfilePair{ScanProfile{plain->second->points(), {}}, py::bed_line_fit(table_points)};
            }
            if (!table_file) table_file = table_read.host(), scan_file = scan_read.host();
            py::PyRef table = py::profile_get(table_file.get(), kTablePrefix, i);
            py::PyRef scan = py::profile_get(scan_file.get(), kScanPrefix, i);
            ScanProfile scan_profile = read_scan(scan.get());
            PointList table_points = py::point_array(table.get(), {0, 2});
            return ProfilePair{std::move(scan_profile), py::bed_line_fit(table_points)};
        });
        flow::NodePoints nodes = py::nested(kTransformedShow, [&] {
            PointList& points = pair.scan.points;
            LevelledColumns levelled = py::nested(kTransformed, [&] {
                if (pair.scan.host) points = level_host_values(pair.scan.host.get(), pair.bed.b);
                return transformed(x_column(points), z_column(points), pair.bed.k, pair.bed.b, math);
            });
            return flow::node_points(points, levelled);
        });
        collected.add(row, nodes);
    }
    HostShapes host;
    return py::new_str(
        flow::four_node_choice(collected, flow::reference_row_shape(), flow::reference_key_shape(), host));
}

}  // namespace tovalux::entry
