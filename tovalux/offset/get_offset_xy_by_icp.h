// getOffsetXYbyICP: the laser offset measured on one scan profile against the
// table profile. Both are resampled to one row count, the table profile is moved
// onto the line-cleaned scan profile by one rigid fit, both are trimmed to the x
// range they share, the table rows that the scan does not follow are taken out,
// and the midpoints of three gaps give dx and, through the 25-degree flank of the
// target, dy = 9.5 - 2 d1 d2 / ((d1 + d2) tan 25 deg).
#pragma once

#include "core/points.h"
#include "offset/host_ops.h"

namespace tovalux::offset {

struct ProfileOffset {
    bool measured = false;  // false: no three gaps, or a zero spacing; the result is (0, 0)
    double dx = 0, dy = 0;
};

ProfileOffset get_offset_xy_by_icp(const PointList& pts_t, const PointList& pts_s, HostOps& host);

}  // namespace tovalux::offset
