"""The laser offset correction in plain Python + numpy: getOffsetXYbyICP, which
measures dx and dy on one scan profile against the table profile, and offsetDxDy,
which reads the two temp files, measures every scan profile and combines the
results by a trimmed mean.

offsetDxDy calls getOffsetXYbyICP through this module's namespace, as the module
does through its own. The random line samples come from numpy's global generator.
Where the module takes a choice of its own, this rendering takes the same one:
the line cleaning keeps the inliers of the best line, a table that yields no
reference segment raises UnboundLocalError before the first profile, scan
profiles of different lengths are accepted, and a first or last x that is NaN
ends the trimming with a ValueError."""
import json

import numpy as np


def getOffsetXYbyICP(pts_t, pts_s):
    def interpolate_points(pts, target_length):
        interpolated_pts = []
        for i in range(target_length):
            index = i / (target_length - 1) * (len(pts) - 1)
            lower_idx = int(np.floor(index))
            upper_idx = int(np.ceil(index))
            fraction = index - lower_idx
            if lower_idx == upper_idx:
                interp_pt = np.array(pts[lower_idx])
            elif abs(pts[lower_idx][0] - pts[upper_idx][0]) > 0.1:
                interp_pt = np.array(pts[upper_idx])
            else:
                interp_pt = (1 - fraction) * pts[lower_idx] + fraction * pts[upper_idx]
            interpolated_pts.append(interp_pt)
        return np.array(interpolated_pts)

    def icp_registration(target_pts, source_pts, max_iterations=2, tolerance=1e-06):
        def calculate_transformation(source_pts, target_pts):
            source_correspondences = np.array(source_pts)
            target_correspondences = np.array(target_pts)
            source_center = np.mean(source_correspondences, axis=0)
            target_center = np.mean(target_correspondences, axis=0)
            centered_source = source_correspondences - source_center
            centered_target = target_correspondences - target_center
            H = np.dot(centered_source.T, centered_target)
            U, S, Vt = np.linalg.svd(H)
            R = np.dot(Vt.T, U.T)
            t = target_center - np.dot(R, source_center)
            transformation = np.identity(4)
            transformation[:3, :3] = R
            transformation[:3, 3] = t
            return transformation

        def apply_transformation(points, transformation):
            homogeneous_points = np.hstack((points, np.ones((points.shape[0], 1))))
            transformed_points = np.dot(transformation, homogeneous_points.T).T
            transformed_cartesian = transformed_points[:, :3] / transformed_points[:, 3][:, np.newaxis]
            return transformed_cartesian

        def calculate_error(source_pts, target_pts):
            return np.sum(np.linalg.norm(source_pts - target_pts, axis=1))

        def fitLinebyRANSAC(pts, num_iterations=100, inlier_threshold=0.1):
            best_model = None
            best_num_inliers = 0
            best_distances = None
            for _ in range(num_iterations):
                sample_idx = np.random.choice(len(pts), 2, replace=False)
                sample_pts = pts[sample_idx]
                point_on_line = sample_pts[0]
                direction_vector = sample_pts[1] - sample_pts[0]
                distances = (np.linalg.norm(np.cross(pts - point_on_line, direction_vector), axis=1)
                             / np.linalg.norm(direction_vector))
                num_inliers = np.sum(distances < inlier_threshold)
                if num_inliers > best_num_inliers:
                    best_model = (direction_vector, point_on_line)
                    best_num_inliers = num_inliers
                    best_distances = distances
            if best_model is None:
                return None, []
            inlier_indices = np.where(best_distances < inlier_threshold)[0]
            return best_model, pts[inlier_indices]

        def ptsPreprocessing(target_pts):
            N = len(target_pts)
            max_iter = 10
            count = 100
            while max_iter:
                max_iter -= 1
                _, new_target_pts = fitLinebyRANSAC(target_pts, count, 0.05)
                K = len(new_target_pts)
                if K > 800 and K > 0.65 * N:
                    break
                elif K < 0.75 * N:
                    count += 10
                else:
                    break
            return interpolate_points(new_target_pts, N)

        new_target_pts = ptsPreprocessing(target_pts)
        for iteration in range(max_iterations):
            transformation = calculate_transformation(source_pts, new_target_pts)
            transformed_source_pts = apply_transformation(source_pts, transformation)
            error = calculate_error(transformed_source_pts, new_target_pts)
            source_pts = transformed_source_pts
            if abs(error) < tolerance:
                break
        return transformed_source_pts

    def cloudPtsSegmentation(pts_tab, pts_scan, eps=0.012):
        while True:
            d = pts_scan[0][0] - pts_tab[0][0]
            if d < 0:
                x_tmp = pts_tab[0][0]
                index_start = np.argmin(np.abs(pts_scan[:, 0] - x_tmp))
                pts_scan = pts_scan[index_start:]
                if abs(pts_scan[0][0] - pts_tab[0][0]) < eps:
                    break
                pts_tab = pts_tab[1:]
            elif d > 0:
                x_tmp = pts_scan[0][0]
                index_start = np.argmin(np.abs(pts_tab[:, 0] - x_tmp))
                pts_tab = pts_tab[index_start:]
                if abs(pts_scan[0][0] - pts_tab[0][0]) < eps:
                    break
                pts_scan = pts_scan[1:]
            elif d == 0:
                break
            else:
                raise ValueError("cannot trim profiles whose first x is not a number")
        while True:
            e = pts_scan[-1][0] - pts_tab[-1][0]
            if e > 0:
                x_tmp = pts_tab[-1][0]
                index_end = np.argmin(np.abs(pts_scan[:, 0] - x_tmp))
                pts_scan = pts_scan[:index_end]
                if abs(pts_scan[-1][0] - pts_tab[-1][0]) < eps:
                    break
                pts_tab = pts_tab[:-2]
            elif e < 0:
                x_tmp = pts_scan[-1][0]
                index_end = np.argmin(np.abs(pts_tab[:, 0] - x_tmp))
                pts_tab = pts_tab[:index_end]
                if abs(pts_scan[-1][0] - pts_tab[-1][0]) < eps:
                    break
                pts_scan = pts_scan[:-2]
            elif e == 0:
                break
            else:
                raise ValueError("cannot trim profiles whose last x is not a number")
        max_length = max(len(pts_scan), len(pts_tab))
        pts_s_f1 = interpolate_points(pts_scan, max_length)
        pts_t_f1 = interpolate_points(pts_tab, max_length)
        return pts_t_f1, pts_s_f1

    def extractDifferentPoints(target_points, source_points, threshold=0.07):
        def calculate_min_x_difference(source_pts, target_pts):
            min_x_difference = []
            for source_pt in source_pts:
                x_diff = np.abs(target_pts[:, 0] - source_pt[0])
                closest_index = np.argmin(x_diff)
                height_difference = (np.abs(source_pt[0] - target_pts[closest_index][0])
                                     + np.abs(source_pt[2] - target_pts[closest_index][2]))
                min_x_difference.append(height_difference)
            return np.array(min_x_difference, dtype=np.float64)

        distances = calculate_min_x_difference(source_points, target_points)
        different_indices = np.where(distances > threshold)[0]
        different_points = source_points[different_indices]
        return different_points, different_indices

    def getSixPtsDis(pts_t_f1, pts_s_f1, dif_pts, dis_indices):
        def removeDisPts(pts, index):
            new_points = []
            for i, point in enumerate(pts):
                if i not in index:
                    new_points.append(point)
            return np.array(new_points)

        def getIndexs_x(x_coords):
            x_indexs = []
            for i in range(len(x_coords) - 1):
                if abs(x_coords[i] - x_coords[i + 1]) > 0.5:
                    x_indexs.append(i)
                    x_indexs.append(i + 1)
            return x_indexs

        def getIndexs_xbyDis_indices(dis_indices):
            x_indexs = [dis_indices[0]]
            for i in range(len(dis_indices) - 1):
                if abs(dis_indices[i] - dis_indices[i + 1]) > 30:
                    x_indexs.append(dis_indices[i])
                    x_indexs.append(dis_indices[i + 1])
            x_indexs.append(dis_indices[-1])
            return x_indexs

        def indexs_xLessSix(pts_t, pts_s):
            dif_pts_s, dis_indices_s = extractDifferentPoints(pts_t, pts_s, 0.09)
            pts_s_remove = removeDisPts(pts_s, dis_indices_s)
            x_coords = pts_s_remove[:, 0]
            x_indexs = getIndexs_x(x_coords)
            return x_indexs, pts_s_remove

        def indexs_xMoreSix(pts_t_remove, x_indexs):
            x_coords = pts_t_remove[:, 0]
            x_err = [x_coords[x_indexs[0]] - x_coords[0]]
            i = 1
            while i < len(x_indexs) - 2:
                x_err.append(x_coords[x_indexs[i + 1]] - x_coords[x_indexs[i]])
                i += 2
            x_err.append(x_coords[-1] - x_coords[x_indexs[-1]])
            while True:
                min_value = min(x_err)
                min_index = x_err.index(min_value)
                x_indexs.pop(min_index + 2)
                x_indexs.pop(min_index + 1)
                x_err.pop(min_index)
                if len(x_indexs) == 6:
                    return x_indexs

        def getD1D2Dx(pts_t, x_indexs):
            pt01 = (pts_t[x_indexs[0]] + pts_t[x_indexs[1]]) / 2
            pt23 = (pts_t[x_indexs[2]] + pts_t[x_indexs[3]]) / 2
            pt45 = (pts_t[x_indexs[4]] + pts_t[x_indexs[5]]) / 2
            d1 = pt23[0] - pt01[0]
            d2 = pt45[0] - pt23[0]
            dx = (pt23[0] + (pt01[0] + pt45[0]) / 2) / 2
            ddy = pt23[1] - (pt01[1] + pt45[1]) / 2
            return d1, d2, dx, ddy

        pts_t_remove = removeDisPts(pts_t_f1, dis_indices)
        x_coords = pts_t_remove[:, 0]
        x_indexs = getIndexs_x(x_coords)
        if len(x_indexs) == 6:
            return getD1D2Dx(pts_t_remove, x_indexs)
        if len(x_indexs) > 6:
            x_indexs = indexs_xMoreSix(pts_t_remove, x_indexs)
            return getD1D2Dx(pts_t_remove, x_indexs)
        x_indexs, pts_s_remove = indexs_xLessSix(pts_t_f1, pts_s_f1)
        if len(x_indexs) == 6:
            return getD1D2Dx(pts_s_remove, x_indexs)
        x_indexs = getIndexs_xbyDis_indices(dis_indices)
        if len(x_indexs) == 6:
            return getD1D2Dx(pts_t_f1, x_indexs)
        return None, None, None, None

    max_length = max(len(pts_s), len(pts_t))
    pts_s_f = interpolate_points(pts_s, max_length)
    pts_t_f = interpolate_points(pts_t, max_length)
    transformed_t_pts = icp_registration(pts_s_f, pts_t_f, 1, 1e-06)
    pts_t_f1, pts_s_f1 = cloudPtsSegmentation(transformed_t_pts, pts_s_f, 0.012)
    dif_pts, dis_indices = extractDifferentPoints(pts_s_f1, pts_t_f1, 0.055)
    d1, d2, dx, ddy = getSixPtsDis(pts_t_f1, pts_s_f1, dif_pts, dis_indices)
    if d1 and d2:
        angle_deg = 25
        dy = 9.5 - ((2 * d1) * d2) / ((d1 + d2) * np.tan(np.radians(angle_deg)))
        return dx, dy
    return 0, 0


def offsetDxDy(table_path_file, scan_path_file):
    def dataHandlemean(data):
        data = np.array(data)
        data_sorted = sorted(data)
        num_to_remove = int(len(data_sorted) * 0.2)
        data_filtered = data_sorted[num_to_remove:]
        num_to_keep = int(len(data_filtered) * 0.8)
        data_final = data_filtered[:num_to_keep]
        average = np.mean(data_final)
        return average

    def readTempJson(file_path):
        with open(file_path, "r") as f:
            pts1 = json.load(f)
        pts = np.array([[float(x[0]) / 1000, float(x[1]) / 1000, float(x[2]) / 1000] for x in pts1])
        filtered_pts_s = pts[pts[:, 2] != 0]
        return filtered_pts_s

    def readTempJsonList(filepath, list_str):
        with open(filepath, "r") as f:
            json_data = json.load(f)
        n = len(json_data.keys())
        pts_vec = []
        for i in range(n):
            pts = json_data.get(str(list_str) + str(i))
            pts_vec.append(np.array([[float(x[0]) / 1000, float(x[1]) / 1000, float(x[2]) / 1000] for x in pts]))
        return pts_vec

    def statisticalFilter(pts, k=50, std_ratio=2.0):
        pts_array = np.array(pts)
        mean = np.mean(pts_array, axis=0)
        std = np.std(pts_array, axis=0)
        distances = np.abs(pts_array - mean)
        std_multiple = std_ratio * std
        within_std = np.all(distances < std_multiple, axis=1)
        filtered_pts = pts_array[within_std]
        return filtered_pts

    pts_t = np.array(readTempJson(table_path_file))
    # The profiles stay a list: numpy releases that refuse ragged arrays would
    # reject profiles of different lengths here.
    pts_s_1 = readTempJsonList(scan_path_file, "scan")

    def filter_nonzero_z(pts):
        return np.array([point for point in pts if point[2] != 0])

    pts_s = [filter_nonzero_z(pts) for pts in pts_s_1]
    pts_t_f = statisticalFilter(pts_t)
    pt_indices = []
    for i in range(len(pts_t_f) - 1):
        if abs(pts_t_f[i][0] - pts_t_f[i + 1][0]) > 0.2 or i == 0 or i == len(pts_t_f) - 2:
            pt_indices.append(i)
    max_indices = 0
    max_i = 0
    for k in range(len(pt_indices) - 1):
        if pt_indices[k + 1] - pt_indices[k] > max_indices:
            max_indices = pt_indices[k + 1] - pt_indices[k]
            max_i = k
    if max_indices > len(pts_t_f) * 0.6:
        pts_t_f1 = pts_t_f[pt_indices[max_i] + 1:pt_indices[max_i + 1]]
    dx_vec = []
    dy_vec = []
    for pts in pts_s:
        dx, dy = getOffsetXYbyICP(pts_t_f1, pts)
        if dx == 0 and dy == 0:
            continue
        dx_vec.append(dx)
        dy_vec.append(dy)
    if len(dx_vec) > 4:
        dx_avr = dataHandlemean(dx_vec)
        dy_avr = dataHandlemean(dy_vec)
    else:
        dx_avr = 0
        dy_avr = 0
    print(("dxy_vec:", dx_vec, dy_vec))
    return dx_avr, dy_avr
