// Host face of bed_pointcloud: laser points into the bed frame (bed_frame.h).
#include "binding/binding.h"
#include "binding/host_number.h"
#include "binding/point_data.h"
#include "first_layer/bed_frame.h"

namespace tovalux::entry {

using py::HostNumber;
using py::PyRef;

namespace {

// plain_number(value, out, kExactInt, Float64Scalars::Host), with an int that fits
// a long (a word on the board) converted from the long: a 32-bit board then turns
// it into a double by one instruction rather than the library's 64-bit routine.
bool plain_coordinate(PyObject* value, double& out) {
    if (PyLong_CheckExact(value)) {
        int overflow = 0;
        const long v = PyLong_AsLongAndOverflow(value, &overflow);
        if (!overflow && v <= py::kExactInt && v >= -py::kExactInt) {
            out = static_cast<double>(v);
            return true;
        }
    }
    return py::plain_number(value, out, py::kExactInt, py::Float64Scalars::Host);
}

// A list or tuple of lists or tuples whose first three entries are host floats or
// ints up to 2**53, and a nozzle whose first two entries are such numbers: the
// host's loops then compute exactly the kernel's doubles, each into a new host
// float, so the three result lists are filled in one pass over the points.
// Nothing where any value is of another kind (or there are no points); no host
// code has run then.
PyRef plain_bed_pointcloud(PyObject* cloud, PyObject* nozzle) {
    if (!PyList_CheckExact(cloud) && !PyTuple_CheckExact(cloud)) return {};
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(cloud);
    double xy[2];
    if (n == 0 || !py::plain_leading_numbers(nozzle, xy, 2, py::kExactInt)) return {};
    PyObject** points = PySequence_Fast_ITEMS(cloud);
    PyRef xs = py::check(PyList_New(n)), ys = py::check(PyList_New(n)), zs = py::check(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* p = points[i];
        if (!(PyList_CheckExact(p) || PyTuple_CheckExact(p)) || Py_SIZE(p) < 3) return {};
        PyObject** entries = PySequence_Fast_ITEMS(p);
        Point raw;
        if (!(plain_coordinate(entries[0], raw.x) && plain_coordinate(entries[1], raw.y) &&
              plain_coordinate(entries[2], raw.z)))
            return {};
        const Point bed = first_layer::bed_point(raw, xy[0], xy[1]);
        PyList_SET_ITEM(xs.get(), i, py::check(PyFloat_FromDouble(bed.x)).release());
        PyList_SET_ITEM(ys.get(), i, py::check(PyFloat_FromDouble(bed.y)).release());
        PyList_SET_ITEM(zs.get(), i, py::check(PyFloat_FromDouble(bed.z)).release());
    }
    return py::new_list({xs, ys, zs});
}

}  // namespace

PyRef bed_pointcloud(EntryArgs args) {
    if (PyRef bed = plain_bed_pointcloud(args[0], args[1])) return bed;
    const py::MillimetrePoints points = py::millimetre_points(args[0], py::HostQuotients::Kept);
    PyObject* nozzle = args[1];
    if (points.size() == 0) return py::xyz_column_lists({});
    // The nozzle position is read anew for every point; a list or tuple of plain
    // numbers reads the same each time, so the kernel shifts every point at once.
    // float + int converts an int up to 2**53 exactly, as the host does.
    double xy[2];
    if (points.plain() && py::plain_leading_numbers(nozzle, xy, 2, py::kExactInt))
        return py::xyz_column_lists(first_layer::millimetres_into_bed_frame(points.mm, xy[0], xy[1]));
    first_layer::BedColumns<HostNumber> bed = first_layer::into_bed_frame_with<HostNumber>(
        points.size(), [&](std::size_t i, int axis) { return HostNumber(points.object(i, axis)); },
        [&](int axis) { return HostNumber(py::point_entry(nozzle, axis)); });
    return py::new_list({py::host_list(bed.xs), py::host_list(bed.ys), py::host_list(bed.zs)});
}

}  // namespace tovalux::entry
