// Host face of flow_detection_new_version_4node: the two keyed scan files in, the
// chosen key out. Conversions and calls only; the node windows, the collection and
// the shape selection are in the flow kernels (flow_4node.h).
#include "core/binding.h"
#include "core/host_data.h"
#include "flow/flow_4node.h"
#include "flow/flow_4node_shapes.h"

#include <string>
#include <string_view>

namespace tovalux::entry {

namespace {

constexpr const char* kKb = "tovalux.flow_detection_new_version_4node.kb";
constexpr const char* kTransformedShow = "tovalux.flow_detection_new_version_4node.transformed_show";
constexpr const char* kTransformed = "tovalux.flow_detection_new_version_4node.transformed";
constexpr const char* kNormalize = "tovalux.flow_detection_new_version_4node.normalize_point_cloud";

// len(obj.keys()): AttributeError for a file whose top level is no object.
std::size_t key_count(PyObject* file) {
    if (PyDict_CheckExact(file)) return static_cast<std::size_t>(PyDict_GET_SIZE(file));
    py::PyRef keys = py::check(PyObject_CallMethod(file, "keys", nullptr));
    const Py_ssize_t n = PyObject_Size(keys.get());
    if (n < 0) throw py::HostError{__LINE__};
    return static_cast<std::size_t>(n);
}

// obj.get(prefix + str(index)): None for a missing key, AttributeError for a file
// whose top level is no object.
py::PyRef profile_get(PyObject* file, std::string_view prefix, std::size_t index) {
    py::PyRef key = py::new_str(profile_key(prefix, index));
    if (PyDict_CheckExact(file)) {
        PyObject* value = PyDict_GetItemWithError(file, key.get());
        if (!value && PyErr_Occurred()) throw py::HostError{__LINE__};
        return py::PyRef::borrow(value ? value : Py_None);
    }
    return py::check(PyObject_CallMethod(file, "get", "O", key.get()));
}

// np.<name>(v) of a numpy float64, as the host's numpy computes it.
double np_scalar(const char* name, double v) {
    py::PyRef argument = py::np_float64(v);
    return py::as_double(py::np_call(name, {argument.get()}).get());
}

// The scan profile of one index and the bed line of its table profile.
struct ProfilePair {
    PointList scan;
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
    py::PyRef table_file = py::json_load(args[0]);
    py::PyRef scan_file = py::json_load(args[1]);
    flow::FourNodeCollection collected;
    const std::size_t n = key_count(table_file.get());
    for (std::size_t i = 0; i < n; ++i) {
        const int row = flow::four_node_row(i);
        if (row < 0) continue;
        ProfilePair pair = py::nested(kKb, [&] {
            py::PyRef table = profile_get(table_file.get(), kTablePrefix, i);
            py::PyRef scan = profile_get(scan_file.get(), kScanPrefix, i);
            PointList scan_points = py::point_array(scan.get(), {0, 1, 2});
            PointList table_points = py::point_array(table.get(), {0, 2});
            return ProfilePair{std::move(scan_points), py::bed_line_fit(table_points)};
        });
        flow::NodePoints nodes = py::nested(kTransformedShow, [&] {
            LevelledColumns levelled = py::nested(kTransformed, [&] {
                const double theta = np_scalar("arctan", pair.bed.k);
                const Rotation rotation{np_scalar("cos", theta), np_scalar("sin", theta)};
                return transformed(x_column(pair.scan), z_column(pair.scan), rotation, pair.bed.b);
            });
            return flow::node_points(pair.scan, levelled);
        });
        collected.add(row, nodes);
    }
    HostShapes host;
    return py::new_str(
        flow::four_node_choice(collected, flow::reference_row_shape(), flow::reference_key_shape(), host));
}

}  // namespace tovalux::entry
