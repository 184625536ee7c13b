/*
 * Runs the edge search on a scan of the host's floats into plain rows, then maps a missing fall, a
 * missing rise or a rejected edge shape to its result kind.
 */
#include "calib/two_point.h"

namespace tovalux::calib {

TwoPointResult two_point_edges(const PointList& scan) {
    PlainEdgeRows rows;
    const EdgesFound found = search_edges(scan, rows);
    if (!found.fall) return {TwoPointResult::Kind::NoFall};
    if (!found.rise) return {TwoPointResult::Kind::Rejected};
    const std::optional<std::pair<double, double>> position = edge_position<double>(rows);
    if (!position) return {TwoPointResult::Kind::Rejected};
    return {TwoPointResult::Kind::Found, position->first, position->second};
}

}  // namespace tovalux::calib
