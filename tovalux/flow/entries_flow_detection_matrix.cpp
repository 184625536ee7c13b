// Host face of flow_detection_matrix: the two keyed scan files in, the chosen key
// (or the fallback "0.041") out.
#include "binding/binding.h"
#include "binding/host_data.h"
#include "binding/numpy_math.h"
#include "flow/flow_detection_matrix.h"

namespace tovalux::entry {

py::PyRef flow_detection_matrix(EntryArgs args) {
    return py::catch_all(
        [&] {
            py::PyRef table_file = py::json_load(args[0]);
            py::PyRef scan_file = py::json_load(args[1]);
            std::vector<std::vector<double>> kept_x_of_lines;
            py::HostNumpyMath math;
            const std::size_t n = py::key_count(table_file.get());
            for (std::size_t i = 0; i < n; ++i) {
                auto pair = py::usable_profile_pair(table_file.get(), scan_file.get(), i);
                if (!pair) continue;
                PointList table = py::point_array(pair->table.get(), {0, 2});
                const LineKb table_line = py::polyfit_line(x_column(table), z_column(table));
                PointList scan = py::point_array(pair->scan.get(), {0, 2});
                std::vector<double> kept = flow::matrix_kept_x(x_column(scan), z_column(scan), table_line, math);
                if (!kept.empty()) kept_x_of_lines.push_back(std::move(kept));
            }
            return py::new_str(flow::matrix_answer(kept_x_of_lines));
        },
        [] { return py::new_str(flow::kMatrixFallbackKey); });
}

}  // namespace tovalux::entry
