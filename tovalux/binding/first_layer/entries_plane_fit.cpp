// Host face of the plane-fit height check: fit_plane, point_to_plane_distance and
// first_layer_detect_height. The check is in plane.h, its host steps in
// host_plane_fit.h.
#include "binding/binding.h"
#include "binding/point_data.h"
#include "binding/first_layer/host_plane_fit.h"
#include "first_layer/plane.h"

namespace tovalux::entry {

py::PyRef fit_plane(EntryArgs args) { return py::fit_plane_of(args[0], args[1], args[2]); }

py::PyRef point_to_plane_distance(EntryArgs args) { return py::plane_distance(args[0], args[1]); }

py::PyRef first_layer_detect_height(EntryArgs args) {
    const py::MillimetrePoints before = py::millimetre_points(args[0], py::HostQuotients::Kept);
    const py::MillimetrePoints after = py::millimetre_points(args[1], py::HostQuotients::Kept);
    // Only read: a malformed G-code point fails as a scan point does.
    py::millimetre_points(args[2], py::HostQuotients::Kept);
    py::HostPlaneHeight host(before, after);
    return py::new_int(first_layer::height_check(after.size(), host));
}

}  // namespace tovalux::entry
