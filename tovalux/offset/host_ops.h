// The one hook through which the offset analyses reach outside their own
// arithmetic: a HostFrames (core/host_frames.h: the frames, nested functions, in
// which their steps run) with the host's numerics (numpy's random draws, the linear
// algebra whose bits depend on its BLAS and LAPACK, its tangent and its warnings:
// core/host_numerics.h) and offsetDxDy's steps on host values: the measurement of
// each profile through the module namespace (whose result may be anything the host
// bound there returns), the statistical filter and the trimmed mean where only
// numpy's own steps give its warnings or only the host can combine the values, and
// the printed line. The module implements it on the host
// (binding/offset/host_steps.h); here every step has its plain form, which kernel
// tests and benchmarks use: no frame, the kernel's measurement, no printing.
#pragma once

#include "core/host_frames.h"
#include "core/host_numerics.h"
#include "core/points.h"

namespace tovalux::offset {

// One scan profile's measurement as offsetDxDy keeps it.
struct Measurement {
    bool counts = false;  // false: dx == 0 and dy == 0, the profile is dropped
    bool plain = true;    // dx and dy are the values below; otherwise only the host holds them
    double dx = 0, dy = 0;
};

class HostOps : public HostFrames {
public:
    explicit HostOps(HostNumerics& numerics) : numerics_(numerics) {}

    HostNumerics& numerics() { return numerics_; }

    // dx, dy = getOffsetXYbyICP(reference, profile) with the function the module
    // namespace binds now, and `dx == 0 and dy == 0` tested on what it returned; a
    // counting pair is appended to the host's dx_vec and dy_vec. Plain form: the
    // kernel's measurement.
    virtual Measurement measure(const PointList& reference, const PointList& profile);
    // statisticalFilter(pts) where numpy warns of its arithmetic (an empty table,
    // values that are not finite or overflow): numpy's own steps, which warn. Plain
    // form: the kernel's.
    virtual PointList statistical_filter_on_host(const PointList& pts);
    // dx_avr, dy_avr = dataHandlemean(dx_vec), dataHandlemean(dy_vec) on the values as
    // the host holds them, where the kernel cannot combine them or numpy warns of
    // their arithmetic. The plain form has no host values and raises RuntimeError.
    virtual void combine_on_host();
    // print(("dxy_vec:", dx_vec, dy_vec)). Plain form: nothing.
    virtual void print_measurements() {}

private:
    HostNumerics& numerics_;
};

}  // namespace tovalux::offset
