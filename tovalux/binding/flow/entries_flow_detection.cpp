// Host face of flow_detection: one profile's points in, the two test-line widths
// out, and the printed line of widths and heights. Profiles of floats and ints, or
// of numpy float64 values, with the module's own line functions bound, are measured
// by the kernel (flow_detection.h); any other by the host's own steps
// (host_flow_detection.h).
#include "binding/binding.h"
#include "binding/choose.h"
#include "binding/fp_warnings.h"
#include "binding/numpy_numerics.h"
#include "binding/point_data.h"
#include "flow/flow_detection.h"
#include "binding/flow/host_flow_detection.h"

namespace tovalux::entry {

namespace {

// A node's width as the host holds it: the int 0 where the node gathered nothing,
// else a host float or, for points held in numpy arrays, a numpy float64.
py::PyRef width_of(const flow::NodeMeasures& node, bool numpy_float64) {
    if (!node.gathered) return py::new_int(0);
    return numpy_float64 ? py::np_float64(node.width) : py::new_float(node.width);
}

}  // namespace

py::PyRef flow_detection(EntryArgs args) {
    const py::MillimetrePoints points = py::millimetre_points(args[0], py::HostQuotients::Kept);
    const bool numpy_float64 = points.numpy_float64();
    return py::choose(
        (points.plain() || numpy_float64) &&
            py::own_entries(EntryId::linear_fit, EntryId::euclidean_distance, EntryId::straight_line_equation_for_y),
        [&] {
            py::NumpyNumerics math;
            const flow::SingleProfileMeasures m =
                flow::measure_single_profile({x_column(points.mm), z_column(points.mm)}, math);
            py::nested(py::qualname(EntryId::linear_fit), [&] { py::issue_fp_warnings(m.fit.warnings); });
            const auto rounding =
                numpy_float64 ? flow::MeasureRounding::NumpyFloat64 : flow::MeasureRounding::HostFloat;
            py::print(py::new_str(flow::single_profile_report(m.measures, rounding)).get());
            py::PyRef width1 = width_of(m.measures.node1, numpy_float64);
            py::PyRef width2 = width_of(m.measures.node2, numpy_float64);
            py::PyRef zero = py::new_int(0);
            return py::new_tuple({width1.get(), width2.get(), zero.get()});
        },
        [&] { return py::host_flow_detection(points); });
}

}  // namespace tovalux::entry
