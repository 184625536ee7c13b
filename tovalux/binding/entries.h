// The module's 32 entry functions, in the order the start-up binds them: name,
// calling form (NoArgs, One, PosOrKw; see calling.h), docstring (None: __doc__ is
// None; Blank: a line feed and four blanks; Own: the text doc::<name> in
// module.cpp) and parameter names.
//
// Each is implemented as `py::PyRef tovalux::entry::<name>(EntryArgs)` in an entry
// file of its analysis's folder of the binding tree (binding/<analysis>/); an entry
// without its definition leaves the module with an undefined symbol, and the
// import fails.
#pragma once

#include "binding/pyref.h"

#define TOVALUX_ENTRIES(X)                                                                                        \
    X(ai_img_judge, NoArgs, None)                                                                                 \
    X(open_point_xyz, One, None, "txt_save_path")                                                                 \
    X(laser_level, One, Own, "point_xyz")                                                                         \
    X(euclidean_distance, PosOrKw, Blank, "k", "h", "pointIndex")                                                 \
    X(euclidean_distance_jiasu, PosOrKw, None, "k", "h", "pointIndex")                                            \
    X(linear_fit, PosOrKw, Blank, "x_list", "y_list")                                                             \
    X(first_layer_detect_linear_fit, One, Blank, "point_xyz_list_1")                                              \
    X(straight_line_equation_for_y, PosOrKw, Blank, "k", "b", "x_input")                                          \
    X(select_line, PosOrKw, None, "line1", "line2", "line3")                                                      \
    X(flow_detection, One, Blank, "point_xyz_list")                                                               \
    X(flow_detection_new, PosOrKw, None, "scan_flow_table_point_path", "scan_flow_line_point_path")               \
    X(bed_pointcloud, PosOrKw, Own, "point_xyz_list", "bed_current_xyz")                                          \
    X(fit_plane, PosOrKw, Own, "x_list", "y_list", "z_list")                                                      \
    X(point_to_plane_distance, PosOrKw, Own, "test_point", "coefficient_plane_fit")                               \
    X(first_layer_detect_height, PosOrKw, Own, "point_xyz_list_1", "point_xyz_list_2", "point_xyz_list_gcode")    \
    X(First_Layer_Detect_New, PosOrKw, None, "scan1_path", "scan2_path", "gcode_pointcloud_path")                 \
    X(readPoints, One, None, "filename")                                                                          \
    X(readPointsPly, One, None, "filename")                                                                       \
    X(TwoPointCalib, One, None, "scan1")                                                                          \
    X(linear_regression, PosOrKw, None, "x", "y")                                                                 \
    X(get_distance_from_point_to_line_arrary, PosOrKw, None, "pointX", "pointY", "A", "B", "C")                   \
    X(get_xy_offset, PosOrKw, None, "scan1", "scan2", "cx", "cy")                                                 \
    X(flow_detection_new_version, PosOrKw, None, "scan_flow_table_point_path", "scan_flow_line_point_path")       \
    X(flow_detection_new_version_4node, PosOrKw, None, "scan_flow_table_point_path", "scan_flow_line_point_path") \
    X(flow_detection_matrix, PosOrKw, None, "scan1_path", "scan2_path")                                           \
    X(pointcloud_fusion, PosOrKw, None, "pc1", "pc2")                                                             \
    X(fill_pointcloud, One, None, "pc")                                                                           \
    X(TwoPointCalibFuse, PosOrKw, None, "pc1", "pc2")                                                             \
    X(ai_laser_install_factory, PosOrKw, None, "laser_auto_test_table_point", "laser_auto_test_line_point")       \
    X(readXYZ, One, None, "file_path")                                                                            \
    X(getOffsetXYbyICP, PosOrKw, None, "pts_t", "pts_s")                                                          \
    X(offsetDxDy, PosOrKw, None, "table_path_file", "scan_path_file")

namespace tovalux {

enum class EntryId {
#define TOVALUX_ENTRY_ID(name, ...) name,
    TOVALUX_ENTRIES(TOVALUX_ENTRY_ID)
#undef TOVALUX_ENTRY_ID
        count
};

// Each entry function receives its bound arguments (borrowed), in parameter order,
// and returns a new reference or throws.
using EntryArgs = PyObject* const*;

namespace entry {
#define TOVALUX_ENTRY_DECL(name, ...) py::PyRef name(EntryArgs args);
TOVALUX_ENTRIES(TOVALUX_ENTRY_DECL)
#undef TOVALUX_ENTRY_DECL
}  // namespace entry

}  // namespace tovalux
