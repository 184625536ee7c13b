/*
 * Builds bed-frame columns from millimetre points by adding the nozzle's x and y to each point,
 * with z left as read.
 */
#include "bed_frame.h"

namespace tovalux::first_layer {

XyzColumns millimetres_into_bed_frame(const PointList& mm, double nozzle_x, double nozzle_y) {
    BedColumns<double> bed = into_bed_frame_with<double>(
        mm.size(), [&](std::size_t i, int axis) { return axis == 0   ? mm[i].x
                                                         : axis == 1 ? mm[i].y
                                                                     : mm[i].z; },
        [&](int axis) { return axis == 0 ? nozzle_x : nozzle_y; });
    // The columns are moved out, not copied.
    return {std::move(bed.xs), std::move(bed.ys), std::move(bed.zs)};
}

}  // namespace tovalux::first_layer
