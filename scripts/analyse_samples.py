"""Runs the module's laser analyses on the sample scans shipped in samples/."""
import json
import os
import sys

import tovalux

samples = sys.argv[1] if len(sys.argv) > 1 else "samples"


def path(*parts):
    return os.path.join(samples, *parts)


def show(title, result):
    print("%-46s %r" % (title, result))


profile = tovalux.readXYZ(path("points", "laser_profile.csv"))
show("readXYZ: profile points with a reading", len(profile))
show("laser_level: mean distance of the profile", tovalux.laser_level(profile.tolist()))

bed, gcode = path("first_layer", "first_layer_bed.json"), path("first_layer", "first_layer_gcode.json")
for name in ("first_layer_print.json", "first_layer_print_gaps.json"):
    show("First_Layer_Detect_New (%s)" % name,
         tovalux.First_Layer_Detect_New(bed, path("first_layer", name), gcode))

table, scan = path("flow", "table.json"), path("flow", "scan.json")
show("flow_detection_new_version: best PA key", tovalux.flow_detection_new_version(table, scan))
show("flow_detection_matrix: best PA key", tovalux.flow_detection_matrix(table, scan))
show("flow_detection_new_version_4node (made with '0.056')",
     tovalux.flow_detection_new_version_4node(path("flow", "flow4_table.json"), path("flow", "flow4_scan.json")))
with open(table) as table_text, open(scan) as scan_text:
    show("flow_detection_new: best PA key", tovalux.flow_detection_new(table_text.read(), scan_text.read()))
with open(scan) as scan_file:
    one_profile = json.load(scan_file)["scan9"]
show("flow_detection: widths of profile scan9", tovalux.flow_detection(one_profile))


def points(name):
    with open(path("calib", name)) as f:
        return json.load(f)


show("TwoPointCalib: target position", tovalux.TwoPointCalib(points("two_point_scan.json")))
show("TwoPointCalibFuse: target position of two scans",
     tovalux.TwoPointCalibFuse(points("two_point_scan_first.json"), points("two_point_scan_second.json")))
show("get_xy_offset: x offset, y offset, confidence",
     tovalux.get_xy_offset(points("offset_reference.json"), points("offset_target.json"), 30, 60))
show("ai_laser_install_factory: 0 pass, 1 fail",
     tovalux.ai_laser_install_factory(path("calib", "install_table.json"), path("calib", "install_line.json")))
offset_table = path("offset", "laser_offset_correction_table_pc.temp")
offset_scan = path("offset", "laser_offset_correction_scan_pc.temp")
show("offsetDxDy: laser offset (made with 0.35, 2.0)", tovalux.offsetDxDy(offset_table, offset_scan))
