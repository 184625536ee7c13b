// Host face of flow_detection_matrix: the two keyed scan files in, the chosen key
// (or the fallback "0.041") out.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/json_files.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/numpy_numerics.h"
#include "binding/point_data.h"
#include "flow/flow_detection_matrix.h"

namespace tovalux::entry {

py::PyRef flow_detection_matrix(EntryArgs args) {
    // Any failure inside the first callable, in reading, fitting or choosing, yields the fallback
    // key from the second instead of an error.
    return py::catch_all(
        [&] {
            const py::KeyedScanFile table_read = py::load_keyed_scan(args[0], kTablePrefix);
            const py::KeyedScanFile scan_read = py::load_keyed_scan(args[1], kScanPrefix);
            std::vector<std::vector<double>> kept_x_of_lines;
            py::NumpyNumerics math;
            // Both files must come back as plain parsed data for this path; if either does not,
            // the loop below works on the host objects instead, with the same steps.
            if (table_read.fast() && scan_read.fast()) {
                const KeyedScan &table_file = *table_read.fast(), &scan_file = *scan_read.fast();
                for (std::size_t i = 0; i < table_file.key_count(); ++i) {
                    const JsonPoints* table = table_file.find(i);
                    // The scan profile is looked up only when the table has that index, so a
                    // missing table entry never reaches the scan file.
                    const JsonPoints* scan = table ? scan_file.find(i) : nullptr;
                    // Profiles missing from either file, or empty in either, add nothing to the
                    // answer.
                    if (!scan || table->empty() || scan->empty()) continue;
                    const PointList table_points = table->points();
                    // The table profile's line serves as the reference that the scan's points are
                    // compared against.
                    const LineKb table_line = py::polyfit_line(x_column(table_points), z_column(table_points));
                    const PointList scan_points = scan->points();
                    flow::MatrixKept kept =
                        flow::matrix_kept_x(x_column(scan_points), z_column(scan_points), table_line, math);
                    // Warnings are issued after each line, in line order, before the next profile
                    // is fitted.
                    py::issue_fp_warnings(kept.warnings);
                    // Lines that keep no x values are dropped, so matrix_answer sees only
                    // non-empty rows.
                    if (!kept.x.empty()) kept_x_of_lines.push_back(std::move(kept.x));
                }
                return py::new_str(flow::matrix_answer(kept_x_of_lines));
            }
            const py::PyRef table_file = table_read.host(), scan_file = scan_read.host();
            const std::size_t n = py::key_count(table_file.get());
            for (std::size_t i = 0; i < n; ++i) {
                auto pair = py::usable_profile_pair(table_file.get(), scan_file.get(), i);
                if (!pair) continue;
                // Only columns 0 and 2 are taken, as x and z.
                PointList table = py::point_array(pair->table.get(), {0, 2});
                const LineKb table_line = py::polyfit_line(x_column(table), z_column(table));
                PointList scan = py::point_array(pair->scan.get(), {0, 2});
                flow::MatrixKept kept = flow::matrix_kept_x(x_column(scan), z_column(scan), table_line, math);
                py::issue_fp_warnings(kept.warnings);
                if (!kept.x.empty()) kept_x_of_lines.push_back(std::move(kept.x));
            }
            return py::new_str(flow::matrix_answer(kept_x_of_lines));
        },
        [] { return py::new_str(flow::kMatrixFallbackKey); });
}

}  // namespace tovalux::entry
