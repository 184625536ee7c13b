// The shared line helpers called through the module namespace, and numpy's polyfit
// for one step of an entry. Kernels never include this.
#pragma once

#include "binding/binding.h"
#include "core/levelling.h"
#include "core/lines.h"
#include "core/points.h"

#include <vector>

namespace tovalux::py {

// np.polyfit(xs, zs, 1): (coefficients[0], coefficients[1]). polyfit's own steps
// run in C++ (core/levelling.h: polyfit_line_system), its least-squares solve is
// the host's np.linalg.lstsq; numpy's warnings (the array operations', RankWarning)
// and errors are polyfit's. Use as the fitter of bed_line_fit.
LineKb polyfit_line(const std::vector<double>& xs, const std::vector<double>& zs);

// bed_line_fit(profile) with numpy's polyfit.
LineKb bed_line_fit(const PointList& profile);

// ---- the shared line helpers, called through the module namespace ------------
//
// While the module-level name is bound to the module's own function these run the
// kernel under the callee's traceback entry; otherwise they call what the host
// bound there with host values and read its result back.

// linear_fit(xs, zs) with xs and zs passed as lists of floats.
LineKb call_linear_fit(const std::vector<double>& xs, const std::vector<double>& ys, int line = __builtin_LINE());
// first_layer_detect_linear_fit(a) with a passed as an N x 3 float64 array.
LineKb call_first_layer_detect_linear_fit(const PointList& points, int line = __builtin_LINE());
// euclidean_distance(k, h, [x, y]).
double call_euclidean_distance(double k, double h, double x, double y, int line = __builtin_LINE());
// euclidean_distance_jiasu(k, h, a) with a passed as an N x 2 float64 array.
std::vector<double> call_euclidean_distance_jiasu(double k, double h, const std::vector<double>& xs,
                                                  const std::vector<double>& ys, int line = __builtin_LINE());
// straight_line_equation_for_y(k, b, x) for one x, and for a float64 array of x.
double call_straight_line_equation_for_y(double k, double b, double x, int line = __builtin_LINE());
std::vector<double> call_straight_line_equation_for_y(double k, double b, const std::vector<double>& xs,
                                                      int line = __builtin_LINE());

}  // namespace tovalux::py
