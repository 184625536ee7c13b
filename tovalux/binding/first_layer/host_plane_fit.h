// The plane-fit height check on host values: the plane fitted by the host's
// np.linalg.lstsq, the distance of a point computed by the kernel where the plane
// and point are plain numbers and by the host's arithmetic otherwise, and the host's
// steps of first_layer_detect_height (both calls through the module namespace).
// Host-side code, compiled into the module; kernels never include it.
#pragma once

#include "binding/binding.h"
#include "binding/point_data.h"
#include "first_layer/plane.h"

#include <vector>

namespace tovalux::py {

// fit_plane(x_list, y_list, z_list): (a, b, c) as np.linalg.lstsq's coefficients,
// the design matrix as np.column_stack((x_list, y_list, np.ones_like(x_list)))
// builds it (made here for equally long lists of plain numbers).
PyRef fit_plane_of(PyObject* x_list, PyObject* y_list, PyObject* z_list);

// point_to_plane_distance(test_point, coefficients), unpacked in the order
// coefficients, then point.
PyRef plane_distance(PyObject* test_point, PyObject* coefficients);

// The host's steps of first_layer_detect_height for first_layer::height_check, over
// the scans in millimetres: fit_plane of both scans' joined coordinates and
// point_to_plane_distance of every print point, each called through the module
// namespace (the kernel's where the name is the module's own and the values plain).
class HostPlaneHeight {
public:
    struct Distance {
        double value;  // where the kernel measured
        PyRef host;    // where the host did
    };

    HostPlaneHeight(const MillimetrePoints& before, const MillimetrePoints& after) : before_(before), after_(after) {}
    void fit_plane();
    Distance distance(std::size_t i);
    bool is_far(const Distance& distance) const;

private:
    PyRef host_point(std::size_t i) const;
    // The distances of print points i onwards from a plain plane, measured at once.
    Distance measure_run(std::size_t i, const first_layer::Plane& abc);

    const MillimetrePoints& before_;
    const MillimetrePoints& after_;
    PyRef coefficients_;         // [a, b, c] as the fit returned them
    std::vector<double> run_;    // distances of a run of plain points measured at once
    std::size_t run_first_ = 0;  // the print point run_[0] belongs to
};

}  // namespace tovalux::py
