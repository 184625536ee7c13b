// Host face of the two-point calibration on one scan (TwoPointCalib) and on two
// (TwoPointCalibFuse), and of the fusion and the gap filling that the second calls
// through the module namespace (pointcloud_fusion, fill_pointcloud). Conversions
// and calls only: the record clouds' adapters are in host_record_clouds.h and the
// edge search's in host_two_point.h; the kernels in fusion.h, gap_fill.h and
// two_point.h.
#include "binding/point_data.h"
#include "binding/calib/host_record_clouds.h"
#include "binding/calib/host_two_point.h"

namespace tovalux::entry {

py::PyRef TwoPointCalib(EntryArgs args) {
    return calib::edge_point(py::millimetre_points(args[0], py::HostQuotients::Kept));
}

py::PyRef TwoPointCalibFuse(EntryArgs args) {
    const calib::PointRecords first(args[0]);
    const calib::PointRecords second(args[1]);
    return calib::fused_edge_point(first, second);
}

py::PyRef pointcloud_fusion(EntryArgs args) { return calib::fused_records(args[0], args[1]); }

py::PyRef fill_pointcloud(EntryArgs args) { return calib::filled_records(args[0]); }

}  // namespace tovalux::entry
