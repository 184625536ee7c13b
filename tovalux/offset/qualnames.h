// The traceback names of the offset measurement's nested functions.
#pragma once

namespace tovalux::offset::frame {

// Each name is passed to in_frame as the frame of one nested step. The dotted path follows the
// call nesting; for example, icp_registration.fitLinebyRANSAC runs inside pts_preprocessing, which
// runs inside icp_registration.
inline constexpr const char* kInterpolatePoints = "tovalux.getOffsetXYbyICP.interpolate_points";
inline constexpr const char* kIcpRegistration = "tovalux.getOffsetXYbyICP.icp_registration";
inline constexpr const char* kCalculateTransformation =
    "tovalux.getOffsetXYbyICP.icp_registration.calculate_transformation";
inline constexpr const char* kApplyTransformation = "tovalux.getOffsetXYbyICP.icp_registration.apply_transformation";
inline constexpr const char* kCalculateError = "tovalux.getOffsetXYbyICP.icp_registration.calculate_error";
inline constexpr const char* kFitLineByRansac = "tovalux.getOffsetXYbyICP.icp_registration.fitLinebyRANSAC";
inline constexpr const char* kPtsPreprocessing = "tovalux.getOffsetXYbyICP.icp_registration.ptsPreprocessing";
// Steps of getOffsetXYbyICP outside the ICP loop: the segmentation, the difference extraction with
// its distance helper, and getSixPtsDis with its index helpers.
inline constexpr const char* kCloudPtsSegmentation = "tovalux.getOffsetXYbyICP.cloudPtsSegmentation";
inline constexpr const char* kExtractDifferentPoints = "tovalux.getOffsetXYbyICP.extractDifferentPoints";
inline constexpr const char* kCalculateMinXDifference =
    "tovalux.getOffsetXYbyICP.extractDifferentPoints.calculate_min_x_difference";
inline constexpr const char* kGetSixPtsDis = "tovalux.getOffsetXYbyICP.getSixPtsDis";
inline constexpr const char* kRemoveDisPts = "tovalux.getOffsetXYbyICP.getSixPtsDis.removeDisPts";
inline constexpr const char* kGetIndexsX = "tovalux.getOffsetXYbyICP.getSixPtsDis.getIndexs_x";
inline constexpr const char* kGetIndexsXByDisIndices = "tovalux.getOffsetXYbyICP.getSixPtsDis.getIndexs_xbyDis_indices";
inline constexpr const char* kIndexsXLessSix = "tovalux.getOffsetXYbyICP.getSixPtsDis.indexs_xLessSix";
inline constexpr const char* kIndexsXMoreSix = "tovalux.getOffsetXYbyICP.getSixPtsDis.indexs_xMoreSix";
inline constexpr const char* kGetD1D2Dx = "tovalux.getOffsetXYbyICP.getSixPtsDis.getD1D2Dx";

// These frames belong to the offsetDxDy pipeline declared in offset_dx_dy.h, not to
// getOffsetXYbyICP.
inline constexpr const char* kReadTempJson = "tovalux.offsetDxDy.readTempJson";
inline constexpr const char* kReadTempJsonList = "tovalux.offsetDxDy.readTempJsonList";
inline constexpr const char* kFilterNonzeroZ = "tovalux.offsetDxDy.filter_nonzero_z";
inline constexpr const char* kStatisticalFilter = "tovalux.offsetDxDy.statisticalFilter";
inline constexpr const char* kDataHandlemean = "tovalux.offsetDxDy.dataHandlemean";

}  // namespace tovalux::offset::frame
