/*
 * Reads offsetDxDy's temp files, using the fast parse's points where the loader gives one and the
 * host's parsed json objects otherwise. read_temp_json raises IndexError when no point was read
 * and drops points whose z is 0. read_temp_json_list collects one profile per key.
 */
#include "binding/offset/host_temp_files.h"

#include "binding/json_files.h"
#include "binding/keyed_scans.h"
#include "binding/point_data.h"

namespace tovalux::offset {

namespace {

// [float(x[0]) / 1000, float(x[1]) / 1000, float(x[2]) / 1000] for x in points.
PointList working_unit_points(PyObject* points) { return to_working_unit_elementwise(py::point_entries_float(points)); }

}  // namespace

PointList read_temp_json(PyObject* path) {
    const py::PointListFile file = py::load_point_list(path);
    const PointList pts =
        file.fast() ? to_working_unit_elementwise(file.fast()->points()) : working_unit_points(file.host().get());
    if (pts.empty())
        raise(ErrorKind::IndexError, "too many indices for array: array is 1-dimensional, but 2 were indexed");
    return filter_nonzero_z(pts);
}

std::vector<PointList> read_temp_json_list(PyObject* path, std::string_view list_str) {
    const py::KeyedScanFile file = py::load_keyed_scan(path, list_str);
    if (const KeyedScan* scan = file.fast()) {
        std::vector<PointList> profiles;
        // Stops at the first key with no profile; the count check below then sends the file to the
        // host path.
        for (std::size_t i = 0; i < scan->key_count() && scan->find(i); ++i)
            profiles.push_back(to_working_unit_elementwise(scan->find(i)->points()));
        // A missing profile fails in the host's iteration of None.
        if (profiles.size() == scan->key_count()) return profiles;
    }
    // The host path reads every profile from the parsed object, so a missing one raises as the
    // host's loop would.
    const py::PyRef parsed = file.host();
    const std::size_t n = py::key_count(parsed.get());
    std::vector<PointList> profiles;
    for (std::size_t i = 0; i < n; ++i)
        profiles.push_back(working_unit_points(py::profile_get(parsed.get(), list_str, i).get()));
    return profiles;
}

}  // namespace tovalux::offset
