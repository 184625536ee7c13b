// The offset analyses' hook (host_ops.h) on the module's host: steps run as the
// entries' nested functions, numpy's numerics, and offsetDxDy's steps on host
// values: every profile measured through the module namespace (the module's own
// measurement while the name is bound to it, whatever the host bound there
// otherwise), the measurements kept as the host holds them for the printed line and
// for the trimmed mean of values the kernel cannot combine.
#pragma once

#include "binding/binding.h"
#include "binding/host_frames.h"
#include "binding/numpy_numerics.h"
#include "offset/get_offset_xy_by_icp.h"
#include "offset/host_ops.h"
#include "offset/offset_dx_dy.h"

#include <vector>

namespace tovalux::offset {

class ModuleHost : public py::InHostFrames<HostOps> {
public:
    ModuleHost() : InHostFrames(numerics_) {}

    Measurement measure(const PointList& reference, const PointList& profile) override;
    PointList statistical_filter_on_host(const PointList& pts) override;
    void combine_on_host() override;
    void print_measurements() override;

    // offsetDxDy's result as the host returns it.
    py::PyRef result(const DxDy& dx_dy) const;

private:
    py::NumpyNumerics numerics_;
    py::PyRef reference_array_;  // pts_t_f1 as handed to a function the host bound
    std::vector<py::PyRef> dx_vec_, dy_vec_;
    py::PyRef dx_avr_, dy_avr_;
};

// getOffsetXYbyICP's result: (dx, dy) as numpy float64 scalars, or the ints (0, 0).
py::PyRef measurement_tuple(const ProfileOffset& offset);

}  // namespace tovalux::offset
