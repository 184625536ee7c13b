/*
 * Builds each reference set once, on the first call, from the included arrays, and returns that
 * same list by reference on every call.
 */
#include "flow/flow_detection_new_version_4node_shapes.h"

#include <iterator>

namespace tovalux::flow {

namespace {
#include "reference_shapes.inc"
}  // namespace

const PointList& reference_row_shape() {
    static const PointList points(std::begin(kReferenceRowPoints), std::end(kReferenceRowPoints));
    return points;
}

const PointList& reference_key_shape() {
    static const PointList points(std::begin(kReferenceKeyPoints), std::end(kReferenceKeyPoints));
    return points;
}

}  // namespace tovalux::flow
