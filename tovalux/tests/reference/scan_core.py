"""The line helpers, the laser level and the point text readers in plain Python + numpy.

The line helpers are shared: first_layer, flow_forms and flow_new import them into
their own namespaces, through which their analyses call them."""
import math

import numpy as np


# ---- line helpers ----------------------------------------------------------------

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


def first_layer_detect_linear_fit(point_xyz_list_1):
    a = np.array(point_xyz_list_1)
    x = a[:, 0]
    y = a[:, 2]
    m = len(x)
    Sx = np.sum(x)
    Sy = np.sum(y)
    Sxy = np.sum(x * y)
    Sxx = np.sum(x ** 2)
    Sx = Sx.astype(np.float32)
    Sy = Sy.astype(np.float32)
    Sxy = Sxy.astype(np.float32)
    Sxx = Sxx.astype(np.float32)
    b = (Sy * Sxx - Sx * Sxy) / (m * Sxx - Sx ** 2)
    k = (m * Sxy - Sx * Sy) / (m * Sxx - Sx ** 2)
    return k, b


def straight_line_equation_for_y(k, b, x_input):
    return k * x_input + b


def euclidean_distance(k, h, pointIndex):
    # Both coordinates are taken before any arithmetic: a point of the wrong kind
    # fails on its indexing first.
    x = pointIndex[0]
    y = pointIndex[1]
    return math.fabs(h + k * (x - 0) - y) / math.sqrt(k * k + 1)


def euclidean_distance_jiasu(k, h, pointIndex):
    x = pointIndex[:, 0]
    y = pointIndex[:, 1]
    return np.abs(h + k * (x - 0) - y) / np.sqrt(k * k + 1)


def laser_level(point_xyz):
    z_list = [abs(p[-1]) / 1000 for p in point_xyz]
    c = len(z_list) // 2
    window = z_list[c - 15:c + 15]
    return round(sum(window) / len(window), 4)


# ---- point text readers ------------------------------------------------------------

def open_point_xyz(path):
    xl, yl, zl = [], [], []
    with open(path, "r") as f:
        lines = f.read().split("\n")
        del lines[-1]
        for line in lines:
            x, y, z = line.split(" ")
            xl.append(float(x))
            yl.append(float(y))
            zl.append(float(z))
    return [xl, yl, zl]


def three_field_points(lines):
    points = []
    for line in lines:
        fields = line.rstrip().split(" ")
        if len(fields) == 3:
            points.append([float(fields[0]), float(fields[1]), float(fields[2])])
    return points


def readPoints(path):
    return three_field_points(open(path, "r").readlines())


def readPointsPly(path):
    """readPoints after the seven header lines of an ASCII PLY file."""
    return three_field_points(open(path, "r").readlines()[7:])


def readXYZ(path):
    rows = []
    with open(path, "r") as f:
        for line in f:
            # The unpacking takes at most four values: a fourth field is converted
            # (and may fail) before the count fails, a fifth never is.
            x, y, z = map(float, line.strip().split(","))
            rows.append([x, y, z])
    a = np.array(rows)
    return np.array([row for row in a if row[2] != 0])


# ---- levelling ------------------------------------------------------

def transformed(xs1, zs1, k, b):
    theta = np.arctan(k)
    rotation_matrix = np.array([[np.cos(theta), -np.sin(theta)], [np.sin(theta), np.cos(theta)]])
    translation_vector = np.array([0, -b])
    points = np.column_stack((xs1, zs1))
    translated_points = points + translation_vector
    transformed_points = np.dot(translated_points, rotation_matrix)
    return transformed_points[:, 0], transformed_points[:, 1]
