"""The first-layer inspection written in plain Python + numpy.

The module's results are checked against these functions, and the benchmark
measures the module against them. Calls between the functions go through this
module's namespace, as the module's own do through its namespace.
"""
import json
from collections import Counter

import numpy as np

# The shared line helpers, bound in this namespace for First_Layer_Detect_New to
# look up (and for callers to rebind).
from .scan_core import (euclidean_distance_jiasu, first_layer_detect_linear_fit,  # noqa: F401
                        straight_line_equation_for_y)


def First_Layer_Detect_New(scan1_path, scan2_path, gcode_pointcloud_path):
    def Calculation(point_xyz_list_1, point_xyz_list_2, point_xyz_list_gcode):
        if point_xyz_list_1 == []:
            return 6
        if point_xyz_list_2 == []:
            return 7
        if point_xyz_list_gcode == []:
            return 8
        thred_dist = 0.055
        thickness_threshold = [0.05, 0.4]
        region_compensation_factor_x = 1
        region_compensation_factor_y = 0.3

        point_xyz_array = np.array(point_xyz_list_2)
        point_xyz_list_2_mm = np.round(point_xyz_array / 1000, 3)
        point_xyz_array = np.array(point_xyz_list_1)
        point_xyz_list_1_mm = np.round(point_xyz_array / 1000, 3)
        point_xyz_array = np.array(point_xyz_list_gcode)
        point_xyz_list_gcode_mm = np.round(point_xyz_array / 1000, 3)
        xs = np.array(point_xyz_list_2_mm[:, 0])
        zs = np.array(point_xyz_list_2_mm[:, 2])

        k, b = g["first_layer_detect_linear_fit"](point_xyz_list_1_mm)
        tmp_point_line_distance = g["straight_line_equation_for_y"](k, b, xs)
        tmp_pointIndex = np.array([xs, zs]).T
        tmp_scan2_point_to_scan1line_distance = g["euclidean_distance_jiasu"](k, b, tmp_pointIndex)
        d = tmp_scan2_point_to_scan1line_distance
        mask = np.logical_and(d > thred_dist, zs < tmp_point_line_distance)
        scan2_select_pointcloud = tmp_pointIndex[mask].tolist()
        dist_list = d[mask].tolist()
        too_high_list = d[d >= thickness_threshold[1]].tolist()

        if scan2_select_pointcloud == []:
            min_x = np.min(point_xyz_list_2_mm[:, 0])
            max_x = np.max(point_xyz_list_2_mm[:, 0])
            min_y = np.min(point_xyz_list_2_mm[:, 1])
            max_y = np.max(point_xyz_list_2_mm[:, 1])
            scan2_x_min = min_x - region_compensation_factor_x
            scan2_x_max = max_x + region_compensation_factor_x
            scan2_y_min = min_y - region_compensation_factor_y
            scan2_y_max = max_y + region_compensation_factor_y
            point_cloud_hy = point_xyz_list_gcode_mm
            selected_points = point_cloud_hy[
                (point_cloud_hy[:, 0] >= scan2_x_min)
                & (point_cloud_hy[:, 0] <= scan2_x_max)
                & (point_cloud_hy[:, 1] >= scan2_y_min)
                & (point_cloud_hy[:, 1] <= scan2_y_max)
            ]
            return 2 if selected_points.size > 0 else 20
        if len(too_high_list) >= 60:
            try:
                tmp_high_num = np.mean(too_high_list)
            except Exception:
                tmp_high_num = 0
            return [1, len(too_high_list), tmp_high_num]
        if np.mean(dist_list) < thickness_threshold[0]:
            return 3
        return 0

    g = globals()
    try:
        with open(gcode_pointcloud_path, "r") as f:
            point_xyz_list_gcode = json.load(f)
        with open(scan1_path, "r") as f:
            json_data1 = json.load(f)
        with open(scan2_path, "r") as f:
            json_data2 = json.load(f)
        if len(json_data1.keys()) > len(json_data2.keys()):
            max_key = max(json_data1.keys(), key=lambda key: int(key.replace("table", "")))
            del json_data1[max_key]
        else:
            max_key = max(json_data2.keys(), key=lambda key: int(key.replace("scan", "")))
            del json_data2[max_key]
        too_high_point_len = []
        too_high_point_mean = []
        check = []
        for it in range(len(json_data1.keys())):
            point_xyz_list_1 = json_data1["table" + str(it)]
            if "scan" + str(it) in json_data2:
                point_xyz_list_2 = json_data2["scan" + str(it)]
                result = Calculation(point_xyz_list_1, point_xyz_list_2, point_xyz_list_gcode)
                if isinstance(result, list):
                    rnum = result[0]
                    too_high_point_len.append(result[1])
                    too_high_point_mean.append(result[2])
                else:
                    rnum = result
            check.append(rnum)
        counter = Counter(check)
        total_count = len(check)
        count_1 = counter[1]
        count_2 = counter[2]
        count_3 = counter[3]
        percentage_1 = count_1 / total_count * 100
        percentage_2 = count_2 / total_count * 100
        percentage_3 = count_3 / total_count * 100
        for mean in too_high_point_mean:
            if mean > 1.8:
                return 1
        count_super_high = sum(1 for n in too_high_point_len if n >= 225)
        if count_super_high >= 3:
            return 1
        if percentage_1 >= 10:
            return 1
        if percentage_2 >= 50:
            return 1
        if percentage_3 >= 50:
            return 1
        return 0
    except Exception:
        return 0


def fit_plane(x_list, y_list, z_list):
    A = np.column_stack((x_list, y_list, np.ones_like(x_list)))
    coefficients, residuals, rank, singular_values = np.linalg.lstsq(A, z_list, rcond=None)
    a, b, c = coefficients
    return a, b, c


def point_to_plane_distance(test_point, coefficient_plane_fit):
    a, b, c = coefficient_plane_fit
    x0, y0, z0 = test_point
    return abs(a * x0 + b * y0 + c - z0) / np.sqrt(a * a + b * b + 1)


def first_layer_detect_height(point_xyz_list_1, point_xyz_list_2, point_xyz_list_gcode):
    height_threshold = 0.5
    point_xyz_list_1 = [[p[0] / 1000, p[1] / 1000, p[2] / 1000] for p in point_xyz_list_1]
    point_xyz_list_2 = [[p[0] / 1000, p[1] / 1000, p[2] / 1000] for p in point_xyz_list_2]
    point_xyz_list_gcode = [[p[0] / 1000, p[1] / 1000, p[2] / 1000] for p in point_xyz_list_gcode]
    xs1 = [p[0] for p in point_xyz_list_1]
    ys1 = [p[1] for p in point_xyz_list_1]
    zs1 = [p[2] for p in point_xyz_list_1]
    xs2 = [p[0] for p in point_xyz_list_2]
    ys2 = [p[1] for p in point_xyz_list_2]
    zs2 = [p[2] for p in point_xyz_list_2]
    xs = xs1 + xs2
    ys = ys1 + ys2
    zs = zs1 + zs2
    a, b, c = globals()["fit_plane"](xs, ys, zs)
    coefficient_plane_fit = [a, b, c]
    distances = []
    for x0, y0, z0 in zip(xs2, ys2, zs2):
        distances.append(globals()["point_to_plane_distance"]([x0, y0, z0], coefficient_plane_fit))
    count = sum(1 for d in distances if d > height_threshold)
    return 1 if count > 10 else 0


def bed_pointcloud(point_xyz_list, bed_current_xyz):
    points = [[p[0] / 1000, p[1] / 1000, p[2] / 1000] for p in point_xyz_list]
    xs, ys, zs = [], [], []
    for x, y, z in points:
        xs.append(x + bed_current_xyz[0])
        ys.append(y + bed_current_xyz[1])
        zs.append(z)
    return [xs, ys, zs]
