"""flow_detection_new in plain Python + numpy, with its lenient scan reader, as the
yardstick for the module's results and speed. The reader ends with ValueError on a
key whose closing quote never comes, as the module does."""
import numpy as np

# The shared line helpers, bound in this namespace: flow_detection_new takes them
# from here unless `lines` names others.
from .scan_core import euclidean_distance, linear_fit, straight_line_equation_for_y


def flow_detection_new(scan_flow_table_point_path, scan_flow_line_point_path, lines=None):
    lines = lines or {}
    fit = lines.get("linear_fit", linear_fit)
    line_z = lines.get("straight_line_equation_for_y", straight_line_equation_for_y)
    distance = lines.get("euclidean_distance", euclidean_distance)

    def eval_new(data):
        data = data.replace('\n', '').replace(' ', '')
        return parse_dict(data, 0)[0]

    def parse_dict(s, start):
        result = {}
        key = ""
        i = start
        while i < len(s):
            if s[i] == '}':
                return result, i + 1
            elif s[i] == '"':
                i += 1
                end_quote = s.find('"', i)
                if end_quote < 0:
                    raise ValueError("unpaired quote in scan text")
                key = s[i:end_quote]
                i = end_quote + 1
            elif s[i] == '[':
                value, i = parse_list(s, i + 1)
                result[key] = value
            elif s[i].isdigit() or (s[i] == '-' and s[i + 1].isdigit()):
                end_num = i + 1
                while end_num < len(s) and s[end_num].isdigit():
                    end_num += 1
                result[key] = int(s[i:end_num])
                i = end_num
            else:
                i += 1
        return result, i

    def parse_list(s, start):
        result = []
        i = start
        while i < len(s):
            if s[i] == ']':
                return result, i + 1
            elif s[i] == '[':
                value, i = parse_list(s, i + 1)
                result.append(value)
            elif s[i] == '{':
                value, i = parse_dict(s, i + 1)
                result.append(value)
            elif s[i].isdigit() or (s[i] == '-' and s[i + 1].isdigit()):
                end_num = i + 1
                while end_num < len(s) and s[end_num].isdigit():
                    end_num += 1
                result.append(int(s[i:end_num]))
                i = end_num
            else:
                i += 1
        return result, i

    if len(scan_flow_table_point_path) <= 400:
        with open(scan_flow_table_point_path, 'r') as f:
            text = f.read()
            f.close()
        json_data1 = eval_new(text)
        with open(scan_flow_line_point_path, 'r') as f:
            text = f.read()
            f.close()
        json_data2 = eval_new(text)
    else:
        json_data1 = eval_new(scan_flow_table_point_path)
        json_data2 = eval_new(scan_flow_line_point_path)

    slect_line = []
    ccc = []
    for it in range(len(json_data1)):
        try:
            table = json_data1["table" + str(it)]
            scan = json_data2["scan" + str(it)]
        except KeyError:
            continue
        a1 = np.array(np.array(table) / 1000).tolist()
        a2 = np.array(np.array(scan) / 1000).tolist()
        a1 = np.array(a1)
        a2 = np.array(a2)
        xs = a1[:, 0]
        zs = a1[:, 2]
        xs2 = a2[:, 0]
        zs2 = a2[:, 2]
        k, b = fit(xs[:-50], zs[:-50])
        point_xyz_list_tmp = []
        for p, pp in zip(range(len(xs2)), range(len(zs2))):
            if zs2[pp] < line_z(k, b, xs2[p]):
                if distance(k, b, [xs2[p], zs2[pp]]) > 0.075:
                    point_xyz_list_tmp.append([a2[p][0], a2[p][1], a2[p][2]])
        if len(point_xyz_list_tmp) == 0:
            continue
        max_val = np.amax(point_xyz_list_tmp, axis=0)[0]
        ccc.append(max_val)
        slect_line.append(point_xyz_list_tmp)

    numbers = [ccc[i + 1] - ccc[i] for i in range(len(ccc) - 1)]
    positions = [i + 1 for i in range(len(numbers) - 1) if numbers[i] > 0 and numbers[i + 1] < 0]
    positions = [p for p in positions if 7 <= p < 100]
    slect_line_new = [slect_line[p] for p in positions]

    PA = {}
    for jpointlist in range(len(slect_line_new)):
        pts = slect_line_new[jpointlist]
        node1_xs1t = [point[0] for point in pts if 2 < point[0] < 5]
        node2_xs2t = [point[0] for point in pts if -1 < point[0] < 1]
        try:
            node1_width = np.max(node1_xs1t) - np.min(node1_xs1t)
        except Exception:
            node1_width = 0
        PA_key_line1 = str(round(0.02 + round(0.002 * jpointlist, 3), 3))
        PA[PA_key_line1] = node1_width
        try:
            node2_width = np.max(node2_xs2t) - np.min(node2_xs2t)
        except Exception:
            node2_width = 0
        PA_key_line1 = str(round(0.052 + round(0.002 * jpointlist, 3), 3))
        PA[PA_key_line1] = node2_width

    try:
        best_width = 1.35
        closest_key, closest_value = min(PA.items(), key=lambda item: abs(item[1] - best_width))
        if float(closest_key) < 0.02 or float(closest_key) > 0.082:
            closest_key = "0.04"
        return closest_key
    except Exception:
        return "0.04"
