"""Runs the module's analyses on the sample scans shipped in samples/."""
import os
import sys

import tovalux

samples = sys.argv[1] if len(sys.argv) > 1 else "samples"


def path(*parts):
    return os.path.join(samples, *parts)


def run(title, function, *args):
    try:
        result = function(*args)
    except NotImplementedError as error:
        print("%-40s not built: %s" % (title, error))
        return
    print("%-40s %r" % (title, result))


profile = tovalux.readXYZ(path("points", "laser_profile.csv"))
print("%-40s %d points with a reading" % ("readXYZ laser_profile.csv", len(profile)))
run("laser_level", tovalux.laser_level, profile.tolist())

if os.path.isdir(path("first_layer")):
    first_layer = sorted(os.listdir(path("first_layer")))
    run("First_Layer_Detect_New", tovalux.First_Layer_Detect_New,
        path("first_layer", "bed_scan.json"), path("first_layer", "print_scan.json"),
        path("first_layer", "gcode_cloud.json"))

if os.path.isdir(path("flow")):
    table, scan = path("flow", "table.json"), path("flow", "scan.json")
    run("flow_detection_new_version", tovalux.flow_detection_new_version, table, scan)
    run("flow_detection_matrix", tovalux.flow_detection_matrix, table, scan)
    with open(table) as t, open(scan) as s:
        run("flow_detection_new", tovalux.flow_detection_new, t.read(), s.read())
