"""The flow forms in plain Python + numpy: flow_detection (one profile, what it
returns and prints), flow_detection_new_version (every sixth profile),
flow_detection_matrix and select_line."""
import json
import math

import numpy as np

# The shared line helpers, bound in this namespace: flow_detection takes them as
# its defaults.
from .scan_core import euclidean_distance, linear_fit, straight_line_equation_for_y

MEASURED = (9, 15, 21, 27, 33, 39, 45, 51, 57, 63, 69, 75, 81, 87, 93, 99)


def flow_detection(point_xyz_list, fit=linear_fit, distance=euclidean_distance, line=straight_line_equation_for_y,
                   out=print):
    point_xyz_list = [[p[0] / 1000, p[1] / 1000, p[2] / 1000] for p in point_xyz_list]
    xs = [point_xyz_list[i][0] for i in range(len(point_xyz_list))]
    zs = [point_xyz_list[i][2] for i in range(len(point_xyz_list))]
    k, b = fit(xs[:-50], zs[:-50])
    d_set = [distance(k, b, (xs[i], zs[i])) for i in range(len(xs))]
    node1_index = []
    node2_index = []
    for i, j, m in zip(range(len(xs)), range(len(zs)), range(len(d_set))):
        if 0.3 < xs[i] < 3.8 and d_set[m] < 0.25 and zs[j] < line(k, b, xs[i]):
            node1_index.append(i)
        if -2.8 < xs[i] < 0 and d_set[m] < 0.25 and zs[j] < line(k, b, xs[i]):
            node2_index.append(i)
    node1_x = [xs[i] for i in node1_index]
    node1_z = [zs[i] for i in node1_index]
    try:
        node1_width = max(node1_x) - min(node1_x)
        node1_heigth = max(node1_z) - min(node1_z)
    except Exception:
        node1_width = 0
        node1_heigth = 0
    node2_x = [xs[i] for i in node2_index]
    node2_z = [zs[i] for i in node2_index]
    try:
        node2_width = max(node2_x) - min(node2_x)
        node2_heigth = max(node2_z) - min(node2_z)
    except Exception:
        node2_width = 0
        node2_heigth = 0
    out("node1_width: " + str(round(node1_width, 3)) + ", node1_heigth: " + str(round(node1_heigth, 3))
        + ", node2_width: " + str(round(node2_width, 3)) + ", node2_heigth: " + str(round(node2_heigth, 3)))
    return node1_width, node2_width, 0


def flow_detection_new_version(scan_flow_table_point_path, scan_flow_line_point_path):
    def straight_line_equation_for_z(k, b, x):
        return k * x + b

    def euclidean_distance(k, b, x, y):
        return math.fabs(b + k * (x - 0) - y) / math.sqrt(k * k + 1)

    with open(scan_flow_table_point_path, "r") as f:
        json_data1 = json.load(f)
    with open(scan_flow_line_point_path, "r") as f:
        json_data2 = json.load(f)
    PA = {}
    best_width = 1350
    for i in range(len(json_data1.keys())):
        tK = "table" + str(i)
        sK = "scan" + str(i)
        if json_data1.get(tK) is None or json_data2.get(sK) is None:
            continue
        if json_data1[tK] == [] or json_data2[sK] == []:
            continue
        if i not in MEASURED:
            continue
        p1 = np.array(json_data1.get(tK))
        p2 = np.array(json_data2.get(sK))
        xs2 = p2[:, 0]
        zs2 = p2[:, 2]
        coefficients = np.polyfit(p1[50:-50, 0], p1[50:-50, 2], 1)
        k = coefficients[0]
        b = coefficients[1]
        node1 = []
        node2 = []
        for j, jj in zip(range(len(xs2)), range(len(zs2))):
            x = xs2[j]
            z = zs2[jj]
            if z < straight_line_equation_for_z(k, b, x):
                if euclidean_distance(k, b, x, z) > 55:
                    if 2000 < x < 5000:
                        node1.append(x)
                    if -2500 < x < 1500:
                        node2.append(x)
        try:
            node1_width = round(np.max(node1) - np.min(node1), 3)
        except Exception:
            node1_width = 0
        try:
            node2_width = round(np.max(node2) - np.min(node2), 3)
        except Exception:
            node2_width = 0
        PA_key1 = str(round(0.02 + 0.002 * (i - 9) / 6, 3))
        PA_key2 = str(round(0.052 + 0.002 * (i - 9) / 6, 3))
        PA[PA_key1] = node1_width
        PA[PA_key2] = node2_width
    closest_key = min(PA, key=lambda key: abs(PA[key] - best_width))
    return closest_key


def flow_detection_matrix(scan1_path, scan2_path):
    try:
        with open(scan1_path, "r") as f:
            json_data1 = json.load(f)
        with open(scan2_path, "r") as f:
            json_data2 = json.load(f)
        process_data = []
        max_x_values = []
        for i in range(len(json_data1.keys())):
            T = "table" + str(i)
            S = "scan" + str(i)
            if json_data1.get(T) is None or json_data2.get(S) is None:
                continue
            if json_data1[T] == [] or json_data2[S] == []:
                continue
            data_points = np.array(json_data1[T])
            coefficients = np.polyfit(data_points[:, 0], data_points[:, 2], 1)
            k = coefficients[0]
            b = coefficients[1]
            data_points = np.array(json_data2[S])
            x = data_points[:, 0]
            z = data_points[:, 2]
            distances = np.abs(z - (k * x + b)) / np.sqrt(k ** 2 + 1)
            selected_points = data_points[(distances > 75) & (z < k * x + b) & (np.abs(x) <= 5000)]
            if len(selected_points) > 0:
                process_data.append(selected_points)
                max_x_values.append(np.max(selected_points[:, 0]))
        arr = np.array(max_x_values)
        diff = np.diff(arr)
        start_index = 7
        end_index = 99
        peak_indices = np.where((diff[start_index:end_index] > 0)
                                & (diff[start_index + 1:end_index + 1] < 0))[0] + start_index + 1
        filtered_indices = [peak_indices[0]]
        for j in range(1, len(peak_indices)):
            if peak_indices[j] - peak_indices[j - 1] > 4:
                filtered_indices.append(peak_indices[j])
        select_line_process_data = [process_data[j] for j in filtered_indices]
        x_widths1 = []
        for points in select_line_process_data:
            selected_data = points[(points[:, 0] > 1000) & (points[:, 0] < 5000)]
            x_widths1.append(np.ptp(selected_data[:, 0]))
        x_widths2 = []
        for points in select_line_process_data:
            selected_data = points[(points[:, 0] > -2500) & (points[:, 0] < 1000)]
            x_widths2.append(np.ptp(selected_data[:, 0]))
        x_widths_all = x_widths1 + x_widths2
        PA = {}
        start_key = 0.02
        gradient = 0.002
        for n, width in enumerate(x_widths_all):
            key = str(round(start_key + n * gradient, 3))
            PA[key] = width
        target_value = 1350
        closest_key = min(PA, key=lambda key: abs(PA[key] - target_value))
        if float(closest_key) > 0.082:
            sorted_keys = sorted(PA, key=lambda key: abs(PA[key] - target_value))
            for key in sorted_keys[1:]:
                if float(key) <= 0.082:
                    closest_key = key
                    break
        return closest_key
    except Exception:
        return "0.041"


SELECT_LINE_KEYS = ["0.020", "0.022", "0.024", "0.026", "0.028", "0.030", "0.032", "0.034", "0.036", "0.038", "0.040",
                    "0.042", "0.044", "0.046", "0.048", "0.050", "0.052", "0.054", "0.056", "0.058", "0.060", "0.062",
                    "0.064", "0.066", "0.068", "0.070", "0.072", "0.074", "0.076", "0.078", "0.080", "0.082"]


def select_line(line1, line2, line3):
    PA = {}
    for i in range(16):
        PA[SELECT_LINE_KEYS[i]] = line1[i]
    for i in range(16):
        PA[SELECT_LINE_KEYS[16 + i]] = line2[i]
    best_width = 0.824
    closest_key = None
    min_difference = float("inf")
    for key, value in PA.items():
        difference = abs(value - best_width)
        if difference < min_difference:
            min_difference = difference
            closest_key = key
    if float(closest_key) < 0.036 or float(closest_key) > 0.046:
        return "0.04"
    return closest_key
