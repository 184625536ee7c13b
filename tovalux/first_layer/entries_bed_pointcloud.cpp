// Host face of bed_pointcloud: laser points into the bed frame. Conversions and
// calls only; the move is in bed_frame.h.
#include "binding/binding.h"
#include "binding/fp_warnings.h"
#include "binding/host_number.h"
#include "binding/keyed_scans.h"
#include "binding/line_calls.h"
#include "binding/point_data.h"
#include "first_layer/bed_frame.h"

namespace tovalux::entry {

using py::HostNumber;
using py::PyRef;

py::PyRef bed_pointcloud(EntryArgs args) {
    const py::MillimetrePoints points = py::millimetre_points(args[0]);
    PyObject* nozzle = args[1];
    const std::size_t n = points.size();
    if (n == 0) return py::xyz_column_lists({});

    // The nozzle position is read anew for every point; a list or tuple of plain
    // numbers reads the same each time, so the kernel shifts every point at once.
    const bool nozzle_listed = (PyList_CheckExact(nozzle) || PyTuple_CheckExact(nozzle)) && Py_SIZE(nozzle) >= 2;
    // float + int converts an int up to 2**53 exactly, as the host does.
    const auto nozzle_x =
        nozzle_listed ? py::plain_number(PySequence_Fast_GET_ITEM(nozzle, 0), py::kExactInt, py::Float64Scalars::Host)
                      : std::nullopt;
    const auto nozzle_y =
        nozzle_listed ? py::plain_number(PySequence_Fast_GET_ITEM(nozzle, 1), py::kExactInt, py::Float64Scalars::Host)
                      : std::nullopt;
    if (points.plain() && nozzle_x && nozzle_y) {
        XyzColumns bed = first_layer::into_bed_frame(points.raw, *nozzle_x, *nozzle_y);
        return py::xyz_column_lists(bed);
    }
    first_layer::BedColumns<HostNumber> bed = first_layer::into_bed_frame_with<HostNumber>(
        n, [&](std::size_t i, int axis) { return HostNumber(points.object(i, axis)); },
        [&](int axis) { return HostNumber(py::point_entry(nozzle, axis)); });
    return py::new_list({py::host_list(bed.xs), py::host_list(bed.ys), py::host_list(bed.zs)});
}

}  // namespace tovalux::entry
