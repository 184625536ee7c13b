// Host face of flow_detection: one profile's points in, the two test-line widths
// out, and the printed line of widths and heights.
#include "binding/binding.h"
#include "binding/point_data.h"
#include "flow/flow_detection.h"
#include "flow/host_line_functions.h"

namespace tovalux::entry {

namespace {

// A node's width: numpy float64 where the points were numpy scalars, a host float
// otherwise, the int 0 where it gathered nothing.
py::PyRef width_or_int_zero(const flow::NodeMeasures& node, bool numpy_scalar) {
    if (!node.gathered) return py::new_int(0);
    return numpy_scalar ? py::np_float64(node.width) : py::new_float(node.width);
}

}  // namespace

py::PyRef flow_detection(EntryArgs args) {
    const PointList points = to_working_unit_elementwise(py::point_entries(args[0]));
    flow::NamespaceLines lines;
    const flow::TestLineMeasures measures = flow::flow_detection({x_column(points), z_column(points)}, lines);
    const bool numpy_scalar = py::numpy_scalar_points(args[0]);
    const auto rounding = numpy_scalar ? flow::MeasureRounding::NumpyFloat64 : flow::MeasureRounding::HostFloat;
    py::print(py::new_str(flow::single_profile_report(measures, rounding)).get());
    py::PyRef width1 = width_or_int_zero(measures.node1, numpy_scalar);
    py::PyRef width2 = width_or_int_zero(measures.node2, numpy_scalar);
    py::PyRef zero = py::new_int(0);
    return py::new_tuple({width1.get(), width2.get(), zero.get()});
}

}  // namespace tovalux::entry
