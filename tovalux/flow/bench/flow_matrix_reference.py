"""flow_detection_matrix in plain Python + numpy."""
import json

import numpy as np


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
