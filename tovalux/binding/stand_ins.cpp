// Entry functions whose analyses this build does not have yet: the four-node flow
// detection, the laser calibration and installation checks, and the offset
// correction. Bound with their names and calling forms, they raise
// NotImplementedError. Each is a weak definition, so an analysis's own entry
// replaces it at link time; the list of stand-ins in tovalux/tests/test_frame.py
// names exactly the ones left.
#include "binding/binding.h"

namespace tovalux::entry {

namespace {
[[noreturn]] void not_built(const char* name) {
    raise(ErrorKind::NotImplementedError, std::string(name) + " is not available in this build");
}
}  // namespace

#define TOVALUX_NOT_BUILT(name) \
    __attribute__((weak)) py::PyRef name(EntryArgs) { not_built(#name); }

TOVALUX_NOT_BUILT(TwoPointCalib)
TOVALUX_NOT_BUILT(linear_regression)
TOVALUX_NOT_BUILT(get_distance_from_point_to_line_arrary)
TOVALUX_NOT_BUILT(get_xy_offset)
TOVALUX_NOT_BUILT(flow_detection_new_version_4node)
TOVALUX_NOT_BUILT(pointcloud_fusion)
TOVALUX_NOT_BUILT(fill_pointcloud)
TOVALUX_NOT_BUILT(TwoPointCalibFuse)
TOVALUX_NOT_BUILT(ai_laser_install_factory)
TOVALUX_NOT_BUILT(getOffsetXYbyICP)
TOVALUX_NOT_BUILT(offsetDxDy)

}  // namespace tovalux::entry
