// The flow forms' three line functions (LineFunctions in flow_detection.h) as the
// module namespace binds them: run inline while the module's own are bound, else
// called as the host bound them.
#pragma once

#include "binding/binding.h"
#include "binding/line_calls.h"
#include "flow/flow_detection.h"

#include <vector>

namespace tovalux::flow {

template <class Hook>
class WithNamespaceLines : public Hook {
public:
    using Hook::Hook;

    LineKb fit(const std::vector<double>& xs, const std::vector<double>& zs) override {
        return py::call_linear_fit(xs, zs);
    }
    bool own_point_tests() override {
        return py::bound_to_own(EntryId::straight_line_equation_for_y) && py::bound_to_own(EntryId::euclidean_distance);
    }
    double line_z(double k, double b, double x) override { return py::call_straight_line_equation_for_y(k, b, x); }
    double distance(double k, double b, double x, double z) override { return py::call_euclidean_distance(k, b, x, z); }
};

using NamespaceLines = WithNamespaceLines<LineFunctions>;

}  // namespace tovalux::flow
