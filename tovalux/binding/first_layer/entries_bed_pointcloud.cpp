// Host face of bed_pointcloud: laser points into the bed frame (bed_frame.h).
#include "binding/binding.h"
#include "binding/choose.h"
#include "binding/host_number.h"
#include "binding/point_data.h"
#include "first_layer/bed_frame.h"

namespace tovalux::entry {

using py::HostNumber;
using py::PyRef;

PyRef bed_pointcloud(EntryArgs args) {
    PyObject* nozzle = args[1];
    double xy[2];
    // Plain points and a plain nozzle: the host's loops compute exactly the kernel's
    // doubles, each into a new host float, so the result lists are made in one pass.
    if (py::plain_leading_numbers(nozzle, xy, 2, py::kExactInt)) {
        if (PyRef bed = py::mapped_xyz_column_lists(
                args[0], [&](const Point& raw) { return first_layer::bed_point(raw, xy[0], xy[1]); }))
            return bed;
    }
    const py::MillimetrePoints points = py::millimetre_points(args[0], py::HostQuotients::Kept);
    if (points.size() == 0) return py::xyz_column_lists({});
    // The nozzle position is read anew for every point; a list or tuple of plain
    // numbers reads the same each time, so the kernel shifts every point at once.
    // float + int converts an int up to 2**53 exactly, as the host does.
    return py::choose(
        points.plain() && py::plain_leading_numbers(nozzle, xy, 2, py::kExactInt),
        [&] { return py::xyz_column_lists(first_layer::millimetres_into_bed_frame(points.mm, xy[0], xy[1])); },
        [&] {
            first_layer::BedColumns<HostNumber> bed = first_layer::into_bed_frame_with<HostNumber>(
                points.size(), [&](std::size_t i, int axis) { return HostNumber(points.object(i, axis)); },
                [&](int axis) { return HostNumber(py::point_entry(nozzle, axis)); });
            return py::new_list({py::host_list(bed.xs), py::host_list(bed.ys), py::host_list(bed.zs)});
        });
}

}  // namespace tovalux::entry
