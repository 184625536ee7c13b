"""Every nested function of the built entries that an error can leave: the error
shows the nested function's traceback entry after its analysis's own, and is the
error the plain rendering raises.

Nested functions no error can leave are not in the table: the key functions of
First_Layer_Detect_New (lambda1, lambda2, genexpr) and flow_detection_matrix
(lambda7, lambda8) run inside their analysis's catch-all on numbers they made
themselves, and those of flow_detection_new (lambda) and flow_detection_new_version
(lambda4) take the widths the analysis stored."""
import json
import traceback

import pytest

import first_layer_scans as scans
import tovalux
from reference import flow_forms, flow_new


def entries(error):
    return [frame.name for frame in traceback.extract_tb(error.__traceback__)
            if frame.filename == "tovalux" or frame.name.startswith("tovalux.")]


def write(folder, name, data):
    path = folder / name
    path.write_text(json.dumps(data) if not isinstance(data, str) else data)
    return str(path)


def sixth_profile_files(folder, scan_point):
    """Table and scan files whose measured profile 9 holds `scan_point` among plain points."""
    table = {"table%d" % i: [] for i in range(9)}
    table["table9"] = [[100 * j, 0, 25000] for j in range(120)]
    scan = {"scan9": [[100 * j, 0, 24900] for j in range(40)] + [scan_point]}
    return write(folder, "table.json", table), write(folder, "scan.json", scan)


def text_coordinate(folder):
    return sixth_profile_files(folder, [2500, 0, "24900"])


def huge_negative_height(folder):
    # Read by the host's json as an int no float holds: the distance's arithmetic
    # with numpy floats overflows, after the height test let the point through.
    return sixth_profile_files(folder, [2500, 0, -10 ** 400])


def unpaired_quote(folder):
    return '{"table0": [[1, 2, 3]], "tab'.ljust(401), "{}".ljust(401)


def cut_list(folder):
    return '{"table0": [[1, 2, 3], [4, 5, -'.ljust(401), "{}".ljust(401)


class LongWithoutReplace:
    """A long argument that is no text: eval_new's replace() fails on it."""

    def __len__(self):
        return 1000


def not_a_text(folder):
    return LongWithoutReplace(), LongWithoutReplace()


CASES = [
    # entry, arguments, its plain rendering, the nested functions the error leaves (innermost last)
    ("flow_detection_new_version", text_coordinate, flow_forms.flow_detection_new_version,
     ["straight_line_equation_for_z"]),
    ("flow_detection_new_version", huge_negative_height, flow_forms.flow_detection_new_version,
     ["euclidean_distance"]),
    ("flow_detection_new", not_a_text, flow_new.flow_detection_new, ["eval_new"]),
    ("flow_detection_new", unpaired_quote, flow_new.flow_detection_new, ["eval_new", "parse_dict"]),
    ("flow_detection_new", cut_list, flow_new.flow_detection_new, ["eval_new", "parse_dict", "parse_list", "parse_list"]),
]


@pytest.mark.parametrize("name, arguments, rendering, nested", CASES,
                         ids=["%s.%s" % (case[0], case[3][-1]) for case in CASES])
def test_error_inside_a_nested_function_shows_its_entry(tmp_path, name, arguments, rendering, nested):
    args = arguments(tmp_path)
    with pytest.raises(Exception) as ours:
        getattr(tovalux, name)(*args)
    with pytest.raises(Exception) as theirs:
        rendering(*args)
    assert type(ours.value) is type(theirs.value)
    assert entries(ours.value) == ["tovalux." + name] + ["tovalux.%s.%s" % (name, f) for f in nested]


def test_calculation_of_the_first_layer_verdict(tmp_path, monkeypatch):
    # The verdict answers every Exception with 0; an interrupt inside its nested
    # Calculation passes and shows the entry.
    def stop(point_xyz_list_1):
        raise KeyboardInterrupt

    monkeypatch.setattr(tovalux, "first_layer_detect_linear_fit", stop)
    paths = scans.write_layer(str(tmp_path), *scans.make_layer(profiles=4, points=300, gcode_points=500,
                                                               defect=None, seed=1))
    with pytest.raises(KeyboardInterrupt) as error:
        tovalux.First_Layer_Detect_New(*paths)
    assert entries(error.value) == ["tovalux.First_Layer_Detect_New", "tovalux.First_Layer_Detect_New.Calculation"]
