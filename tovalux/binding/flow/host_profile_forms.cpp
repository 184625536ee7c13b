#include "binding/flow/host_profile_forms.h"

#include "binding/point_data.h"

namespace tovalux::flow {

namespace {

using py::HostNumber;
using py::PyRef;

// The values of a[:, column], element by element as the host indexes them.
std::vector<HostNumber> host_column(PyObject* array, Py_ssize_t column) {
    PyRef values = py::column(array, column);
    std::vector<HostNumber> out;
    py::Iteration items(values.get());
    while (PyRef item = items.next()) out.push_back(HostNumber(std::move(item)));
    return out;
}

// A node's width as the every-sixth-profile form files it from host values:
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

}  // namespace

// ---- the every-sixth-profile form --------------------------------------------------

std::optional<PointList> HostSixth::scan_points() {
    if (std::optional<PointList> points = pair_->scan.number_points({0, 2})) return points;
    // The columns are taken before the bed line is fitted, as the analysis takes them.
    PyRef array = py::np_call("array", {pair_->scan.object().get()});
    held_xs_ = host_column(array.get(), 0);
    held_zs_ = host_column(array.get(), 2);
    return std::nullopt;
}

SixthWidths HostSixth::held_widths(LineKb bed_line) {
    // The gathering on the host's values: an error arises inside the nested helper
    // that meets it, with that helper's traceback entry.
    const HostNumber k(py::np_float64(bed_line.k)), b(py::np_float64(bed_line.b));
    auto nodes = sixth_gather_with(
        held_xs_, held_zs_,
        [&](const HostNumber& x) { return in_frame(*this, kSixthLineZ, [&] { return line_height(k, b, x); }); },
        [&](const HostNumber& x, const HostNumber& z) {
            return in_frame(*this, kSixthDistance, [&] {
                return line_distance(k, b, x, z, py::HostFunction("math", "fabs"), py::HostFunction("math", "sqrt"));
            });
        });
    return {host_node_width(nodes.node1), host_node_width(nodes.node2), {}};
}

}  // namespace tovalux::flow
