// Host face of flow_detection_new_version: the two keyed scan files in, the chosen
// key out.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/host_number.h"
#include "binding/json_files.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/point_data.h"
#include "core/lines.h"
#include "flow/flow_detection_new_version.h"

#include <optional>
#include <vector>

namespace tovalux::entry {

namespace {

using py::HostNumber;
using py::PyRef;

constexpr const char* kLineZ = "tovalux.flow_detection_new_version.straight_line_equation_for_z";
constexpr const char* kDistance = "tovalux.flow_detection_new_version.euclidean_distance";

// Issues the gathering's warnings from inside the nested helper that raised them.
void issue_helper_warnings(const std::vector<flow::SixthWarning>& warnings) {
    for (std::size_t i = 0; i < warnings.size();) {
        const flow::SixthWarning::Helper helper = warnings[i].helper;
        std::vector<FpWarning> run;
        for (; i < warnings.size() && warnings[i].helper == helper; ++i) run.push_back(warnings[i].warning);
        py::nested(helper == flow::SixthWarning::LineZ ? kLineZ : kDistance, [&] { py::issue_fp_warnings(run); });
    }
}

// Column `column` of a profile array, element by element as the host indexes it.
std::vector<HostNumber> host_column(PyObject* array, long column) {
    PyRef all = py::check(PySlice_New(nullptr, nullptr, nullptr));
    PyRef at = py::new_int(column);
    PyRef key = py::new_tuple({all.get(), at.get()});
    PyRef values = py::check(PyObject_GetItem(array, key.get()));
    std::vector<HostNumber> out;
    py::Iteration items(values.get());
    while (PyRef item = items.next()) out.push_back(HostNumber(std::move(item)));
    return out;
}

// A node's width as the analysis stores it from host values:
// round(np.max(node) - np.min(node), 3), or the int 0 when that fails.
double host_node_width(const std::vector<HostNumber>& node) {
    PyRef list = py::host_list(node);
    PyRef width = py::catch_all(
        [&] {
            HostNumber span =
                HostNumber(py::np_call("max", {list.get()})) - HostNumber(py::np_call("min", {list.get()}));
            PyRef digits = py::new_int(3);
            return py::call(py::builtin(py::Builtin::round), {span.get(), digits.get()});
        },
        [] { return py::new_int(0); });
    return py::as_double(width.get());
}

// The widths of a scan profile whose array is not numbers (texts, nulls, objects):
// the gathering runs on the host's values, so an error arises inside the nested
// function that meets it, with that function's traceback entry.
// The columns are taken before the bed line is fitted, as the analysis takes them.
flow::SixthWidths host_profile_widths(PyObject* scan_array, const PointList& table) {
    const std::vector<HostNumber> xs = host_column(scan_array, 0), zs = host_column(scan_array, 2);
    const LineKb bed_line = py::bed_line_fit(table);
    const HostNumber k(py::np_float64(bed_line.k)), b(py::np_float64(bed_line.b));
    auto nodes = flow::sixth_gather_with(
        xs, zs, [&](const HostNumber& x) { return py::nested(kLineZ, [&] { return line_height(k, b, x); }); },
        [&](const HostNumber& x, const HostNumber& z) {
            return py::nested(kDistance, [&] {
                return line_distance(k, b, x, z, py::HostFunction("math", "fabs"), py::HostFunction("math", "sqrt"));
            });
        });
    return {host_node_width(nodes.node1), host_node_width(nodes.node2), {}};
}

// The analysis on the two files as the module read them: the same steps on plain
// data, no host object per number.
std::string sixth_choice_of(const KeyedScan& table_file, const KeyedScan& scan_file) {
    flow::WidthTable widths;
    for (std::size_t i = 0; i < table_file.key_count(); ++i) {
        const JsonPoints* table = table_file.find(i);
        const JsonPoints* scan = table ? scan_file.find(i) : nullptr;
        if (!scan || table->empty() || scan->empty() || !flow::sixth_is_measured(i)) continue;
        const PointList table_points = table->points(), scan_points = scan->points();
        const LineKb bed_line = py::bed_line_fit(table_points);
        flow::SixthWidths measured;
        {
            py::WithoutGil unlocked;
            measured = flow::sixth_profile_widths(x_column(scan_points), z_column(scan_points), bed_line);
        }
        issue_helper_warnings(measured.warnings);
        widths.store(flow::sixth_key1(i), measured.node1);
        widths.store(flow::sixth_key2(i), measured.node2);
    }
    return flow::sixth_choice(widths);
}

}  // namespace

py::PyRef flow_detection_new_version(EntryArgs args) {
    const py::KeyedScanFile table_read = py::load_keyed_scan(args[0], kTablePrefix);
    const py::KeyedScanFile scan_read = py::load_keyed_scan(args[1], kScanPrefix);
    if (table_read.fast() && scan_read.fast())
        return py::new_str(sixth_choice_of(*table_read.fast(), *scan_read.fast()));
    const PyRef table_file = table_read.host(), scan_file = scan_read.host();
    flow::WidthTable widths;
    const std::size_t n = py::key_count(table_file.get());
    for (std::size_t i = 0; i < n; ++i) {
        auto pair = py::usable_profile_pair(table_file.get(), scan_file.get(), i);
        if (!pair || !flow::sixth_is_measured(i)) continue;
        PointList table = py::point_array(pair->table.get(), {0, 2});
        flow::SixthWidths measured;
        if (auto scan = py::number_point_array(pair->scan.get(), {0, 2})) {
            measured = flow::sixth_profile_widths(x_column(*scan), z_column(*scan), py::bed_line_fit(table));
            issue_helper_warnings(measured.warnings);
        } else {
            PyRef scan_array = py::np_call("array", {pair->scan.get()});
            measured = host_profile_widths(scan_array.get(), table);
        }
        widths.store(flow::sixth_key1(i), measured.node1);
        widths.store(flow::sixth_key2(i), measured.node2);
    }
    return py::new_str(flow::sixth_choice(widths));
}

}  // namespace tovalux::entry
