// Entry functions whose analyses this build does not have yet: bound with their
// names and calling forms, they raise NotImplementedError. Each is a weak
// definition, replaced by the analysis's own entry where one is built.
#include "binding.h"

namespace tovalux::entry {

namespace {
[[noreturn]] void not_built(const char* name) {
    raise(ErrorKind::NotImplementedError, std::string(name) + " is not available in this build");
}
}  // namespace

#define TOVALUX_NOT_BUILT(name) \
    __attribute__((weak)) py::PyRef name(EntryArgs) { not_built(#name); }

TOVALUX_NOT_BUILT(ai_img_judge)
TOVALUX_NOT_BUILT(open_point_xyz)
TOVALUX_NOT_BUILT(laser_level)
TOVALUX_NOT_BUILT(euclidean_distance)
TOVALUX_NOT_BUILT(euclidean_distance_jiasu)
TOVALUX_NOT_BUILT(linear_fit)
TOVALUX_NOT_BUILT(first_layer_detect_linear_fit)
TOVALUX_NOT_BUILT(straight_line_equation_for_y)
TOVALUX_NOT_BUILT(select_line)
TOVALUX_NOT_BUILT(flow_detection)
TOVALUX_NOT_BUILT(flow_detection_new)
TOVALUX_NOT_BUILT(bed_pointcloud)
TOVALUX_NOT_BUILT(fit_plane)
TOVALUX_NOT_BUILT(point_to_plane_distance)
TOVALUX_NOT_BUILT(first_layer_detect_height)
TOVALUX_NOT_BUILT(First_Layer_Detect_New)
TOVALUX_NOT_BUILT(readPoints)
TOVALUX_NOT_BUILT(readPointsPly)
TOVALUX_NOT_BUILT(TwoPointCalib)
TOVALUX_NOT_BUILT(linear_regression)
TOVALUX_NOT_BUILT(get_distance_from_point_to_line_arrary)
TOVALUX_NOT_BUILT(get_xy_offset)
TOVALUX_NOT_BUILT(flow_detection_new_version)
TOVALUX_NOT_BUILT(flow_detection_new_version_4node)
TOVALUX_NOT_BUILT(flow_detection_matrix)
TOVALUX_NOT_BUILT(pointcloud_fusion)
TOVALUX_NOT_BUILT(fill_pointcloud)
TOVALUX_NOT_BUILT(TwoPointCalibFuse)
TOVALUX_NOT_BUILT(ai_laser_install_factory)
TOVALUX_NOT_BUILT(readXYZ)
TOVALUX_NOT_BUILT(getOffsetXYbyICP)
TOVALUX_NOT_BUILT(offsetDxDy)

}  // namespace tovalux::entry
