"""The laser calibration and installation checks in plain Python + numpy: the
two-point calibration (one scan, and two scans fused and gap-filled), the line
regression and signed line distance, the x/y offset, the installation test, the
point-cloud fusion and the gap filling.

Calls between the module-level functions go through this module's namespace, as
the module's own go through its namespace, so rebinding one here changes its
callers. The installation test's analysis is `install_verdict`, apart from the
reading of its two files, so that the benchmark can time it alone.
"""
import json

import numpy as np

from .scan_core import transformed  # noqa: F401  (the installation test's levelling)

g = globals()


# ---- two-point calibration -------------------------------------------------------

def edge_point(scan1):
    """The edge search of both two-point calibrations on a working-unit point list."""
    pointsH = np.zeros((2, 3))
    pointsL = np.zeros((2, 3))
    pointL = scan1[0]
    c0_flag = False
    c1_flag = False
    for i in range(len(scan1)):
        point = scan1[i]
        if pointL[2] - point[2] > 0.3 and not c0_flag:
            pointsL[1] = pointL
            pointsH[1] = point
            c0_flag = True
        if point[2] - pointL[2] > 0.3 and not c1_flag:
            pointsL[0] = point
            pointsH[0] = pointL
            c1_flag = True
        if c0_flag and c1_flag:
            break
        pointL = scan1[i]
    if not c0_flag:
        return (200, 200)
    if not c1_flag:
        return (-200, -200)
    if abs(pointsH[0][0] - pointsH[1][0]) < 2:
        return (-200, -200)
    if abs(pointsH[0][0] - pointsL[0][0]) > 1 or abs(pointsH[1][0] - pointsL[1][0]) > 1:
        return (-200, -200)
    mediaX = (pointsH[0][0] + pointsH[1][0] + 1) / 2
    mediaY = (pointsH[0][1] + 1 + pointsH[1][1] + 1) / 2
    return (mediaX, mediaY)


def TwoPointCalib(scan1):
    scan1 = [[p[0] / 1000, p[1] / 1000, p[2] / 1000] for p in scan1]
    return edge_point(scan1)


def TwoPointCalibFuse(pc1, pc2):
    pc1List = []
    pc2List = []
    for p in pc1:
        pc1List.append({"x": p[0], "y": p[1], "z": p[2]})
    for p in pc2:
        pc2List.append({"x": p[0], "y": p[1], "z": p[2]})
    pc = g["pointcloud_fusion"](pc1List, pc2List)
    pc = g["fill_pointcloud"](pc)
    scan1 = [[r["x"] / 1000, r["y"] / 1000, r["z"] / 1000] for r in pc]
    return edge_point(scan1)


# ---- line regression and x/y offset ----------------------------------------------

def linear_regression(x, y):
    N = len(x)
    sumx = sum(x)
    sumy = sum(y)
    sumx2 = sum(x ** 2)
    sumxy = sum(x * y)
    A = np.mat([[N, sumx], [sumx, sumx2]])
    b = np.array([sumy, sumxy])
    return np.linalg.solve(A, b)


def get_distance_from_point_to_line_arrary(pointX, pointY, A, B, C):
    return (A * pointX + B * pointY + C) / np.sqrt(A ** 2 + B ** 2)


def get_xy_offset(scan1, scan2, cx, cy):
    scan1 = [[float(p[0]) / 1000, float(p[1]) / 1000, float(p[2]) / 1000] for p in scan1]
    scan2 = [[float(p[0]) / 1000, float(p[1]) / 1000, float(p[2]) / 1000] for p in scan2]
    X_list1 = [p[0] for p in scan1]
    Z_list1 = [p[2] for p in scan1]
    X1 = np.array(X_list1)
    Z1 = np.array(Z_list1)
    a10, a11 = g["linear_regression"](X1, Z1)
    X_list2 = [p[0] for p in scan2]
    Y_list2 = [p[1] for p in scan2]
    Z_list2 = [p[2] for p in scan2]
    X2 = np.array(X_list2)
    Z2 = np.array(Z_list2)
    distance = g["get_distance_from_point_to_line_arrary"](X2, Z2, a11, -1, a10)
    mask = distance > 0.05
    outX = list(np.array(X_list2)[mask])
    outY = list(np.array(Y_list2)[mask])
    outZ = list(np.array(Z_list2)[mask])
    if len(outX) < 200:
        return (0, 0, 0)
    lines = []
    line_x, line_y, line_z = [outX[0]], [outY[0]], [outZ[0]]
    for i in range(1, len(outX)):
        dx = outX[i] - outX[i - 1]
        if dx < 0.5:
            line_x.append(outX[i])
            line_y.append(outY[i])
            line_z.append(outZ[i])
        else:
            lines.append(line_x)
            lines.append(line_y)
            lines.append(line_z)
            line_x, line_y, line_z = [outX[i]], [outY[i]], [outZ[i]]
        if i == len(outX) - 1 and len(line_x) > 0:
            lines.append(line_x)
            lines.append(line_y)
            lines.append(line_z)
    max_idex = 0
    max_point = 0
    for i in range(0, len(lines), 3):
        if len(lines[i]) > max_point:
            max_point = len(lines[i])
            max_idex = i
    calib_len = lines[max_idex][-1] - lines[max_idex][0]
    distance_right = lines[max_idex][0] - X_list2[0]
    distance_left = X_list2[-1] - lines[max_idex][-1]
    x1 = lines[max_idex][0]
    x2 = lines[max_idex][-1]
    y2 = lines[max_idex + 1][-1]
    x_g = 90 - cx
    x_offset = x_g - x1
    x_c = x2 + x_offset
    y_g = cy - 90 + x_c
    y_offset = y_g - y2
    confidence = calib_len + (distance_left if distance_left < distance_right else distance_right)
    return (x_offset, y_offset, confidence)


# ---- installation test -----------------------------------------------------------

def ai_laser_install_factory(laser_auto_test_table_point, laser_auto_test_line_point):
    with open(laser_auto_test_table_point, "r") as f:
        json_data1 = json.load(f)
    with open(laser_auto_test_line_point, "r") as f:
        json_data2 = json.load(f)
    return install_verdict(json_data1, json_data2)


def install_verdict(json_data1, json_data2):
    def kb():
        p1 = np.array(json_data1)
        p2 = np.array(json_data2)
        xs2, ys2, zs2 = p2[:, 0], p2[:, 1], p2[:, 2]
        xs1, ys1, zs1 = p1[:, 0], p1[:, 1], p1[:, 2]
        coefficients = np.polyfit(p1[50:-50, 0], p1[50:-50, 2], 1)
        k = coefficients[0]
        b = coefficients[1]
        return xs1, ys1, zs1, xs2, ys2, zs2, k, b

    def transformed_show():
        xs2t, zs2t = transformed(xs2, zs2, k, b)
        zd = -150
        filtered_points = [(i, x, z) for i, (x, z) in enumerate(zip(xs2t, zs2t)) if -4000 < x < 0 and z < zd]
        node1 = [x for _, x, _ in filtered_points]
        filtered_points = [(i, x, z) for i, (x, z) in enumerate(zip(xs2t, zs2t)) if x >= 0 and z < zd]
        node1_other = [x for _, x, _ in filtered_points]
        return len(node1), len(node1_other)

    xs1, ys1, zs1, xs2, ys2, zs2, k, b = kb()
    normal_point, error_point = transformed_show()
    if normal_point == 0 or error_point > 0:
        return 1
    return 0


# ---- fusion and gap filling ------------------------------------------------------

def pointcloud_fusion(pc1, pc2):
    pc = []
    idx2 = 0
    for p1 in pc1:
        x1, y1, z1 = p1["x"], p1["y"], p1["z"]
        while True:
            if idx2 >= len(pc2):
                pc.append({"x": x1, "y": y1, "z": z1})
                break
            p2 = pc2[idx2]
            x2, y2, z2 = p2["x"], p2["y"], p2["z"]
            if abs(x1 - x2) < 15:
                x = (x1 + x2) * 0.5
                y = (y1 + y2) * 0.5
                z = z1 if abs(z1 - z2) > 100 else (z1 + z2) * 0.5
                pc.append({"x": x, "y": y, "z": z})
                idx2 += 1
                break
            if x1 < x2:
                pc.append({"x": x1, "y": y1, "z": z1})
                break
            pc.append({"x": x2, "y": y2, "z": z2})
            idx2 += 1
    while idx2 < len(pc2):
        p2 = pc2[idx2]
        pc.append({"x": p2["x"], "y": p2["y"], "z": p2["z"]})
        idx2 += 1
    return pc


def fill_pointcloud(pc):
    n = len(pc)
    pc_out = []
    idx_l = 0
    idx_r = n - 1
    center_l = np.zeros(3, dtype=np.float32)
    center_r = np.zeros(3, dtype=np.float32)
    for i in range(100):
        p = pc[idx_l + i]
        center_l += np.array([p["x"], p["y"], p["z"]], dtype=np.float32)
        p = pc[idx_r - i]
        center_r += np.array([p["x"], p["y"], p["z"]], dtype=np.float32)
    center_l /= 100
    center_r /= 100

    def line_point(x):
        t = (x - center_l[0]) / (center_r[0] - center_l[0])
        return center_l + t * (center_r - center_l)

    for i in range(1, n):
        p = pc[i - 1]
        q = pc[i]
        start_p = line_point(p["x"])
        end_p = line_point(q["x"])
        if abs(q["x"] - p["x"]) > 100 and (abs(start_p[2] - p["z"]) < 200 or abs(end_p[2] - q["z"]) < 200):
            a = round(p["x"])
            b = round(q["x"])
            step = 20 if q["x"] > p["x"] else -20
            for j in range(a, b, step):
                new_point = line_point(j)
                pc_out.append({"x": new_point[0], "y": new_point[1], "z": new_point[2]})
        else:
            pc_out.append(p)
    pc_out.append(pc[n - 1])
    return pc_out
