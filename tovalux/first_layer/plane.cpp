#include "plane.h"

#include <cmath>

namespace tovalux::first_layer {

double point_to_plane_distance(const Point& p, const Plane& plane) {
    return plane_distance(
        plane.a, plane.b, plane.c, p.x, p.y, p.z, [](double v) { return std::fabs(v); },
        [](double v) { return std::sqrt(v); });
}

namespace {

// A value as the host holds it in the distance formula: a numpy float64 or a host
// number; an operation is numpy's, and reports its flags, when either operand is.
struct Tracked {
    double v;
    bool numpy = false;
    std::vector<FpWarning>* warnings = nullptr;

    Tracked(double value, bool is_numpy = false, std::vector<FpWarning>* w = nullptr)  // NOLINT: the formula's 1
        : v(value), numpy(is_numpy), warnings(w) {}
};

Tracked operate(FpWarning::Operation operation, const Tracked& a, const Tracked& b) {
    Tracked r(fp_operation(operation, a.v, b.v), a.numpy || b.numpy, a.warnings ? a.warnings : b.warnings);
    if (r.numpy && r.warnings)
        add_fp_warnings(fp_status_of([&] { r.v = fp_operation(operation, a.v, b.v); }), operation, true, *r.warnings);
    return r;
}

Tracked operator*(const Tracked& a, const Tracked& b) { return operate(FpWarning::Multiply, a, b); }
Tracked operator+(const Tracked& a, const Tracked& b) { return operate(FpWarning::Add, a, b); }
Tracked operator-(const Tracked& a, const Tracked& b) { return operate(FpWarning::Subtract, a, b); }
Tracked operator/(const Tracked& a, const Tracked& b) { return operate(FpWarning::Divide, a, b); }

}  // namespace

NumpyPlaneDistance point_to_plane_distance(const Point& p, const Plane& plane, const ScalarKind (&kinds)[6]) {
    NumpyPlaneDistance out{point_to_plane_distance(p, plane), {}};
    // Only where numpy may have warned is the formula taken again step by step.
    if (!plane_distance_may_warn(plane, out.value)) return out;
    const double values[6] = {plane.a, plane.b, plane.c, p.x, p.y, p.z};
    Tracked t[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) t[i] = Tracked(values[i], kinds[i] == ScalarKind::NumpyFloat64, &out.warnings);
    out.value = plane_distance(
                    t[0], t[1], t[2], t[3], t[4], t[5],
                    [](const Tracked& v) { return Tracked(std::fabs(v.v), v.numpy, v.warnings); },
                    // np.sqrt gives a numpy float64 whatever it was given.
                    [](const Tracked& v) { return Tracked(std::sqrt(v.v), true, v.warnings); })
                    .v;
    return out;
}

}  // namespace tovalux::first_layer
