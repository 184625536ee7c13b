// The offset correction's entry functions: getOffsetXYbyICP measures two profiles
// (plain point arrays in the kernels, anything else in the host's own steps), and
// offsetDxDy reads its two temp files and runs the correction in the kernels, both
// through the offset hook on the host.
#include "binding/arrays.h"
#include "binding/binding.h"
#include "binding/choose.h"
#include "offset/get_offset_xy_by_icp.h"
#include "binding/offset/host_measurement.h"
#include "binding/offset/host_steps.h"
#include "binding/offset/host_temp_files.h"
#include "offset/offset_dx_dy.h"
#include "offset/qualnames.h"

#include <optional>
#include <utility>
#include <vector>

namespace tovalux::entry {

py::PyRef getOffsetXYbyICP(EntryArgs args) {
    const std::optional<PointList> pts_t = py::plain_point_rows(args[0], offset::kExactIntCoordinate);
    const std::optional<PointList> pts_s = py::plain_point_rows(args[1], offset::kExactIntCoordinate);
    offset::ModuleHost host;
    return py::choose(
        pts_t && pts_s && offset::measures_in_kernel(*pts_t) && offset::measures_in_kernel(*pts_s),
        [&] { return offset::measurement_tuple(offset::get_offset_xy_by_icp(*pts_t, *pts_s, host)); },
        [&] { return offset::measure_host_profiles(args[0], args[1], host); });
}

py::PyRef offsetDxDy(EntryArgs args) {
    const PointList pts_t = py::nested(offset::frame::kReadTempJson, [&] { return offset::read_temp_json(args[0]); });
    std::vector<PointList> stored_profiles =
        py::nested(offset::frame::kReadTempJsonList, [&] { return offset::read_temp_json_list(args[1], kScanPrefix); });
    offset::ModuleHost host;
    return host.result(offset::offset_dx_dy(pts_t, std::move(stored_profiles), host));
}

}  // namespace tovalux::entry
