// Host face of flow_detection: one profile's points in, the two test-line widths
// out, and the printed line of widths and heights.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/numpy_api.h"
#include "binding/point_data.h"
#include "flow/flow_detection.h"

namespace tovalux::entry {

namespace {

// Points held in numpy arrays divide into numpy float64 scalars, so their widths
// come back as numpy float64 too; plain lists give host floats.
bool numpy_points(PyObject* points) {
    if (PyArray_Check(points)) return true;
    if ((PyList_CheckExact(points) || PyTuple_CheckExact(points)) && PySequence_Fast_GET_SIZE(points) > 0)
        return PyArray_Check(PySequence_Fast_GET_ITEM(points, 0));
    return false;
}

py::PyRef width_or_int_zero(const flow::NodeMeasures& node, bool numpy_scalar) {
    if (!node.gathered) return py::new_int(0);
    return numpy_scalar ? py::np_float64(node.width) : py::new_float(node.width);
}

}  // namespace

py::PyRef flow_detection(EntryArgs args) {
    PointList points = to_working_unit_elementwise(py::point_entries(args[0]));
    flow::ProfileXz profile{x_column(points), z_column(points)};
    flow::ProfileXz rows = flow::single_fit_rows(profile);
    const LineKb bed = py::call_linear_fit(rows.xs, rows.zs);
    flow::TestLineMeasures measures;
    if (py::bound_to_own(EntryId::euclidean_distance) && py::bound_to_own(EntryId::straight_line_equation_for_y)) {
        measures = flow::measure_against(profile, bed);
    } else {
        // The host rebound a line function: every point goes through the namespace.
        std::vector<double> distances(profile.xs.size());
        for (std::size_t i = 0; i < distances.size(); ++i)
            distances[i] = py::call_euclidean_distance(bed.k, bed.b, profile.xs[i], profile.zs[i]);
        measures = flow::measure_test_lines(
            profile, distances, [&](double x) { return py::call_straight_line_equation_for_y(bed.k, bed.b, x); });
    }
    const bool numpy_scalar = numpy_points(args[0]);
    const auto rounding = numpy_scalar ? flow::MeasureRounding::NumpyFloat64 : flow::MeasureRounding::HostFloat;
    py::print(py::new_str(flow::single_profile_report(measures, rounding)).get());
    py::PyRef width1 = width_or_int_zero(measures.node1, numpy_scalar);
    py::PyRef width2 = width_or_int_zero(measures.node2, numpy_scalar);
    py::PyRef zero = py::new_int(0);
    return py::new_tuple({width1.get(), width2.get(), zero.get()});
}

}  // namespace tovalux::entry
