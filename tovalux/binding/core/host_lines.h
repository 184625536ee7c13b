// The line helpers on host values: which values the double kernels take as they
// are (plain numbers, and arrays on which numpy computes as the kernels do), and
// the host's own steps for all others, written with the kernels' templates over
// py::HostNumber. Host-side code, compiled into the module; kernels never include it.
#pragma once

#include "binding/binding.h"
#include "core/lines.h"
#include "core/points.h"

#include <optional>
#include <vector>

namespace tovalux::py {

// laser_level's last entries, when every point is a list or tuple whose last entry
// is a float or an int up to 2**53 (which the kernel divides as the host does).
std::optional<std::vector<double>> plain_last_entries(PyObject* point_xyz);
// laser_level by the host's abs, true division, sum and round, reading the points
// as the host's loop does.
PyRef host_laser_level(PyObject* point_xyz);

// linear_fit's columns as the kernel takes them: lists of plain numbers, or what
// numpy makes arrays of float64, ints or bools of, where numpy's arithmetic on them
// is the kernel's (int_fit_exact). Nothing for anything else.
struct FitColumns {
    std::vector<double> xs, ys;
};
std::optional<FitColumns> linear_fit_columns(PyObject* x_list, PyObject* y_list);
// linear_fit by the host's numpy, step for step.
PyRef host_linear_fit(PyObject* x_list, PyObject* y_list);

// first_layer_detect_linear_fit's points (x and z taken) as the kernel takes them,
// as for linear_fit. Where it asked numpy for the array, `array` holds it.
std::optional<PointList> detect_fit_points(PyObject* cloud, PyRef& array);
// first_layer_detect_linear_fit by the host's numpy on np.array(cloud), step for
// step (its float32 sums included).
PyRef host_first_layer_detect_linear_fit(PyObject* array);

}  // namespace tovalux::py
