"""flow_detection in plain Python + numpy: what the module must return and print."""
import math

import numpy as np


def linear_fit(x_list, y_list):
    x = np.array(x_list)
    y = np.array(y_list)
    m = len(x)
    Sx = np.sum(x)
    Sy = np.sum(y)
    Sxy = np.sum(x * y)
    Sxx = np.sum(x ** 2)
    b = (Sy * Sxx - Sx * Sxy) / (m * Sxx - Sx ** 2)
    k = (m * Sxy - Sx * Sy) / (m * Sxx - Sx ** 2)
    return k, b


def euclidean_distance(k, h, pointIndex):
    x = pointIndex[0]
    y = pointIndex[1]
    return math.fabs(h + k * (x - 0) - y) / math.sqrt(k * k + 1)


def straight_line_equation_for_y(k, b, x_input):
    return k * x_input + b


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
