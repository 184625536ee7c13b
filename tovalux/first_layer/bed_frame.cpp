#include "bed_frame.h"

namespace tovalux::first_layer {

XyzColumns into_bed_frame(const PointList& raw, double nozzle_x, double nozzle_y) {
    XyzColumns bed;
    bed.xs.reserve(raw.size());
    bed.ys.reserve(raw.size());
    bed.zs.reserve(raw.size());
    for (const Point& p : to_working_unit_elementwise(raw)) {
        bed.xs.push_back(p.x + nozzle_x);
        bed.ys.push_back(p.y + nozzle_y);
        bed.zs.push_back(p.z);
    }
    return bed;
}

}  // namespace tovalux::first_layer
