// Host face of flow_detection_new_version: the two keyed scan files in, the chosen
// key out.
#include "binding/binding.h"
#include "binding/host_data.h"
#include "flow/flow_detection_new_version.h"

namespace tovalux::entry {

py::PyRef flow_detection_new_version(EntryArgs args) {
    py::PyRef table_file = py::json_load(args[0]);
    py::PyRef scan_file = py::json_load(args[1]);
    flow::WidthTable widths;
    const std::size_t n = py::key_count(table_file.get());
    for (std::size_t i = 0; i < n; ++i) {
        auto pair = py::usable_profile_pair(table_file.get(), scan_file.get(), i);
        if (!pair || !flow::sixth_is_measured(i)) continue;
        PointList table = py::point_array(pair->table.get(), {0, 2});
        PointList scan = py::point_array(pair->scan.get(), {0, 2});
        flow::SixthWidths measured = flow::sixth_profile_widths(x_column(scan), z_column(scan), py::bed_line_fit(table));
        widths.store(flow::sixth_key1(i), measured.node1);
        widths.store(flow::sixth_key2(i), measured.node2);
    }
    return py::new_str(flow::sixth_choice(widths));
}

}  // namespace tovalux::entry
