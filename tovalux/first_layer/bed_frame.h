// Laser points into the bed frame: millimetres, shifted in x and y by where the
// nozzle stands; z is the scanner's reading and stays as it is.
#pragma once

#include "core/points.h"

namespace tovalux::first_layer {

// `raw` in thousandths of a millimetre; `nozzle_x`, `nozzle_y` in millimetres.
XyzColumns into_bed_frame(const PointList& raw, double nozzle_x, double nozzle_y);

}  // namespace tovalux::first_layer
