// The two reference point sets of the four-node detection, in raw units: the points
// of the printed lines of one well-printed row over its five profiles (417 points,
// each profile's node 1 .. 4 points in turn), and the points of its third line
// (137 points, the node-3 points of the row in the same order).
#pragma once

#include "core/points.h"

namespace tovalux::flow {

const PointList& reference_row_shape();
const PointList& reference_key_shape();

}  // namespace tovalux::flow
