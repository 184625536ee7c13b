// Host face of flow_detection_new_version_4node: the two keyed scan files in, the
// chosen key out. Conversions and calls only; the node windows, the collection and
// the shape selection are in flow_detection_new_version_4node.h.
#include "binding/binding.h"
#include "binding/host_data.h"
#include "binding/numpy_math.h"
#include "flow/flow_detection_new_version_4node.h"
#include "flow/flow_detection_new_version_4node_shapes.h"

namespace tovalux::entry {

namespace {

constexpr const char* kKb = "tovalux.flow_detection_new_version_4node.kb";
constexpr const char* kTransformedShow = "tovalux.flow_detection_new_version_4node.transformed_show";
constexpr const char* kTransformed = "tovalux.flow_detection_new_version_4node.transformed";
constexpr const char* kNormalize = "tovalux.flow_detection_new_version_4node.normalize_point_cloud";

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
    py::HostNumpyMath math;
    flow::FourNodeCollection collected;
    const std::size_t n = py::key_count(table_file.get());
    for (std::size_t i = 0; i < n; ++i) {
        const int row = flow::four_node_row(i);
        if (row < 0) continue;
        ProfilePair pair = py::nested(kKb, [&] {
            py::PyRef table = py::profile_get(table_file.get(), kTablePrefix, i);
            py::PyRef scan = py::profile_get(scan_file.get(), kScanPrefix, i);
            PointList scan_points = py::point_array(scan.get(), {0, 1, 2});
            PointList table_points = py::point_array(table.get(), {0, 2});
            return ProfilePair{std::move(scan_points), py::bed_line_fit(table_points)};
        });
        flow::NodePoints nodes = py::nested(kTransformedShow, [&] {
            LevelledColumns levelled = py::nested(kTransformed, [&] {
                return transformed(x_column(pair.scan), z_column(pair.scan), pair.bed.k, pair.bed.b, math);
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
