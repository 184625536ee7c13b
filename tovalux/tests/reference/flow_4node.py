"""flow_detection_new_version_4node in plain Python + numpy: the four-node
pressure-advance detection over eight rows of printed test lines."""
import json
import os

import numpy as np

_SHAPES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "flow", "data",
                       "flow4_reference_shapes.json")
with open(_SHAPES, "r") as _f:
    _shapes = json.load(_f)
tg = _shapes["tg"]  # the reference row: 417 points
retg = _shapes["retg"]  # the reference key: 137 points
del _f, _shapes


def flow_detection_new_version_4node(scan_flow_table_point_path, scan_flow_line_point_path):
    with open(scan_flow_table_point_path, "r") as f:
        json_data1 = json.load(f)
    with open(scan_flow_line_point_path, "r") as f:
        json_data2 = json.load(f)

    PA_row = {"row1": [], "row2": [], "row3": [], "row4": [], "row5": [], "row6": [], "row7": [], "row8": []}
    PA_reselect = {"0.02": [], "0.022": [], "0.024": [], "0.026": [], "0.028": [], "0.03": [], "0.032": [],
                   "0.034": [], "0.036": [], "0.038": [], "0.04": [], "0.042": [], "0.044": [], "0.046": [],
                   "0.048": [], "0.05": [], "0.052": [], "0.054": [], "0.056": [], "0.058": [], "0.06": [],
                   "0.062": [], "0.064": [], "0.066": [], "0.068": [], "0.07": [], "0.072": [], "0.074": [],
                   "0.076": [], "0.078": [], "0.08": [], "0.082": []}

    def kb():
        p1 = np.array(json_data1.get("table" + str(i)))
        p2 = np.array(json_data2.get("scan" + str(i)))
        xs2 = p2[:, 0]
        ys2 = p2[:, 1]
        zs2 = p2[:, 2]
        coefficients = np.polyfit(p1[50:-50, 0], p1[50:-50, 2], 1)
        k = coefficients[0]
        b = coefficients[1]
        return xs2, ys2, zs2, k, b

    def transformed(xs1, zs1, k, b):
        theta = np.arctan(k)
        rotation_matrix = np.array([[np.cos(theta), -np.sin(theta)], [np.sin(theta), np.cos(theta)]])
        translation_vector = np.array([0, -b])
        points = np.column_stack((xs1, zs1))
        translated_points = points + translation_vector
        transformed_points = np.dot(translated_points, rotation_matrix)
        transformed_xs = transformed_points[:, 0]
        transformed_zs = transformed_points[:, 1]
        return transformed_xs, transformed_zs

    def transformed_show():
        xs2t, zs2t = transformed(xs2, zs2, k, b)
        zd = -60
        nodes = []
        for low, high in ((6500, 10000), (2000, 6500), (-2000, 2000), (-6000, -2000)):
            filtered_points = []
            for j in range(len(xs2t)):
                if low < xs2t[j] < high and zs2t[j] < zd:
                    filtered_points.append((j, xs2t[j], zs2t[j]))
            indices_yellow = [p[0] for p in filtered_points]
            nodes.append([[xs2[j], ys2[j], zs2[j]] for j in indices_yellow])
        return nodes[0], nodes[1], nodes[2], nodes[3]

    windows = (("row1", 13, 18, ("0.02", "0.022", "0.024", "0.026")),
               ("row2", 33, 38, ("0.028", "0.03", "0.032", "0.034")),
               ("row3", 54, 59, ("0.036", "0.038", "0.04", "0.042")),
               ("row4", 74, 79, ("0.044", "0.046", "0.048", "0.05")),
               ("row5", 94, 99, ("0.052", "0.054", "0.056", "0.058")),
               ("row6", 116, 121, ("0.06", "0.062", "0.064", "0.066")),
               ("row7", 135, 140, ("0.068", "0.07", "0.072", "0.074")),
               ("row8", 156, 161, ("0.076", "0.078", "0.08", "0.082")))
    n = len(json_data1.keys())
    for i in range(n):
        for row, start, end, keys in windows:
            if start <= i < end:
                xs2, ys2, zs2, k, b = kb()
                node1_points, node2_points, node3_points, node4_points = transformed_show()
                tmp_row = node1_points + node2_points + node3_points + node4_points
                PA_row[row] = PA_row[row] + tmp_row
                for key, points in zip(keys, (node1_points, node2_points, node3_points, node4_points)):
                    PA_reselect[key] = PA_reselect[key] + points

    PA_select = {row: {key: PA_reselect[key] for key in keys} for row, _, _, keys in windows}

    def normalize_point_cloud(point_cloud):
        points = np.array(point_cloud)
        try:
            min_vals = np.min(points, axis=0)
        except Exception:
            pass
        max_vals = np.max(points, axis=0)
        normalized_points = (points - min_vals) / (max_vals - min_vals)
        return normalized_points

    def process_point_cloud_length(point_cloud, target_length):
        num_points = len(point_cloud)
        if num_points < target_length:
            indices = np.linspace(0, num_points - 1, target_length)
            indices = np.around(indices).astype(int)
            processed_points = point_cloud[indices]
        elif num_points > target_length:
            processed_points = point_cloud[:target_length]
        else:
            processed_points = point_cloud
        return processed_points

    similarity_scores = {}
    normalized_tg = normalize_point_cloud(tg)
    for row, values in PA_row.items():
        if len(values) == 0:
            continue
        normalized_values = normalize_point_cloud(values)
        processed_values = process_point_cloud_length(normalized_values, len(normalized_tg))
        distance = np.linalg.norm(np.array(processed_values) - np.array(normalized_tg))
        similarity = 1 / (1 + distance)
        similarity_scores[row] = similarity
    sorted_scores = sorted(similarity_scores.items(), key=lambda x: x[1])
    best_row = sorted_scores[-1]

    similarity_scores = {}
    normalized_tg = normalize_point_cloud(retg)
    for pa, values in PA_select[best_row[0]].items():
        if len(values) == 0:
            continue
        normalized_values = normalize_point_cloud(values)
        processed_values = process_point_cloud_length(normalized_values, len(normalized_tg))
        distance = np.linalg.norm(np.array(processed_values) - np.array(normalized_tg))
        similarity = 1 / (1 + distance)
        similarity_scores[pa] = similarity
    sorted_scores = sorted(similarity_scores.items(), key=lambda x: x[1])
    best_pa = sorted_scores[-1]
    return best_pa[0]
