"""flow_detection_new_version: the key of the test line closest to 1350, measured on
every sixth profile from 9 to 99."""
import json
import os
import traceback

import pytest

import flow_scans
import tovalux
from reference import flow_forms as reference

MEASURED = reference.MEASURED
KEYS1 = ["0.02", "0.022", "0.024", "0.026", "0.028", "0.03", "0.032", "0.034", "0.036", "0.038", "0.04",
         "0.042", "0.044", "0.046", "0.048", "0.05"]
KEYS2 = ["0.052", "0.054", "0.056", "0.058", "0.06", "0.062", "0.064", "0.066", "0.068", "0.07", "0.072",
         "0.074", "0.076", "0.078", "0.08", "0.082"]


write = flow_scans.write_named


def both(table_path, scan_path):
    """The module's answer, checked against the plain numpy rendering."""
    answer = tovalux.flow_detection_new_version(table_path, scan_path)
    assert answer == reference.flow_detection_new_version(table_path, scan_path)
    return answer


def bed(points=120, z=1000):
    return [[-6000 + 100 * j, 0, z] for j in range(points)]


def files_with(profiles, count=None, table_points=120):
    """Keyed files with `count` table keys; `profiles` maps an index to its extra
    scan points (the scan profile is the bed plus those points)."""
    count = count if count is not None else max(profiles) + 1
    table = {"table%d" % i: (bed(table_points) if i in profiles else None) for i in range(count)}
    scan = {"scan%d" % i: bed() + points for i, points in profiles.items()}
    return table, scan


@pytest.fixture(scope="module")
def patterns(tmp_path_factory):
    folder = tmp_path_factory.mktemp("patterns")
    return {(best, floats): flow_scans.write_pattern(folder, "p%d_%d" % (best, floats), best=best, floats=floats)
            for best, floats in ((0, False), (11, False), (31, True))}


@pytest.mark.parametrize("best, floats", [(0, False), (11, False), (31, True)])
def test_realistic_scans_give_the_best_line(patterns, best, floats):
    assert both(*patterns[(best, floats)]) == (KEYS1 + KEYS2)[best]


@pytest.mark.parametrize("n", range(16))
def test_key_texts_for_every_profile(tmp_path, n):
    i = MEASURED[n]
    node1 = [[2100, 0, 900], [2500, 0, 900], [3450, 0, 900]]  # width 1350
    node2 = [[-2000, 0, 900], [-650, 0, 900]]                  # width 1350
    assert both(*write(tmp_path, *files_with({i: node1}), "n1")) == KEYS1[n]
    assert both(*write(tmp_path, *files_with({i: node2}), "n2")) == KEYS2[n]


@pytest.mark.parametrize("points, expected, why", [
    ([[2000, 0, 900], [5000, 0, 900], [-2500, 0, 900], [1500, 0, 900], [1800, 0, 900]], "0.02",
     "window bounds and the gap between the windows gather nothing: all widths 0, first key"),
    ([[2100, 0, 900], [3450, 0, 1100], [2500, 0, 946]], "0.02", "above the line or 54 away: not counted"),
    ([[2100, 0, 944], [3450, 0, 900]], "0.02", "56 away counts: width 1350"),
    ([[-2400, 0, 900], [-1050, 0, 944]], "0.052", "node 2 width 1350"),
    ([[3000, 0, 900]], "0.02", "one point: width 0"),
    ([[2100.5, 0, 900.25], [3450.9, 0, 900]], "0.02", "float points"),
])
def test_node_rules(tmp_path, points, expected, why):
    assert both(*write(tmp_path, *files_with({9: points}))) == expected, why


def test_only_ten_keys_measure_profile_nine(tmp_path):
    table, scan = files_with({9: [[-2000, 0, 900], [-650, 0, 900]]}, count=10)
    assert both(*write(tmp_path, table, scan)) == "0.052"


def test_skipped_profiles_leave_their_keys_out(tmp_path):
    near = [[2100, 0, 900], [3440, 0, 900]]  # 1340 away by 10
    table, scan = files_with({9: [[2100, 0, 900], [3300, 0, 900]], 15: near, 21: near, 27: near}, count=110)
    del scan["scan15"]                 # missing scan key
    table["table21"] = []              # empty table profile
    scan["scan27"] = None              # null scan profile
    scan["scan33"] = bed() + near      # no table profile at all
    assert both(*write(tmp_path, table, scan)) == "0.02"
    scan["scan15"] = bed() + near
    assert both(*write(tmp_path, table, scan)) == "0.022"


def test_key_order_in_the_files_changes_nothing(patterns, tmp_path):
    table_path, scan_path = patterns[(11, False)]
    table = json.load(open(table_path))
    scan = json.load(open(scan_path))
    reordered = write(tmp_path, dict(reversed(list(table.items()))), dict(sorted(scan.items())))
    assert both(*reordered) == "0.042"


@pytest.mark.parametrize("table, scan, error, message", [
    ({"table%d" % i: bed() for i in range(9)}, {}, ValueError, "min() arg is an empty sequence"),
    ({"table%d" % i: (bed(100) if i == 9 else None) for i in range(10)}, {"scan9": bed()}, TypeError,
     "expected non-empty vector for x"),
    ("[1, 2]", "{}", AttributeError, "'list' object has no attribute 'keys'"),
    ({"table0": bed()}, "[]", AttributeError, "'list' object has no attribute 'get'"),
    ("{", "{}", json.JSONDecodeError, None),
    ({"table%d" % i: bed() for i in range(10)}, {"scan9": [[1, 2]]}, IndexError,
     "index 2 is out of bounds for axis 1 with size 2"),
])
def test_errors_reach_the_caller(tmp_path, table, scan, error, message):
    paths = write(tmp_path, table, scan)
    with pytest.raises(error) as info:
        tovalux.flow_detection_new_version(*paths)
    with pytest.raises(error) as expected:
        reference.flow_detection_new_version(*paths)
    assert str(info.value) == (message or str(expected.value))
    assert str(info.value) == str(expected.value)
    assert traceback.extract_tb(info.tb)[1].name == "tovalux.flow_detection_new_version"


def test_missing_file(tmp_path):
    table_path, _ = write(tmp_path, {}, {})
    with pytest.raises(FileNotFoundError):
        tovalux.flow_detection_new_version(table_path, str(tmp_path / "absent.json"))


def test_calling_form(tmp_path):
    table, scan = write(tmp_path, *files_with({9: [[2100, 0, 900], [3450, 0, 900]]}))
    assert tovalux.flow_detection_new_version(scan_flow_line_point_path=scan, scan_flow_table_point_path=table) == "0.02"
    with pytest.raises(TypeError, match=r"takes exactly 2 positional arguments \(1 given\)") as info:
        tovalux.flow_detection_new_version(table)
    assert traceback.extract_tb(info.tb)[-1].name == "tovalux.flow_detection_new_version"


def test_shared_sample_scans():
    samples = os.path.join(os.path.dirname(__file__), "..", "..", "samples", "flow")
    assert both(os.path.join(samples, "table.json"), os.path.join(samples, "scan.json")) == "0.036"
