"""flow_detection_matrix: lines chosen by the peaks of their largest kept x, the key
closest to 1350 at or below 0.082, "0.041" on any failure."""
import json
import os
import traceback

import pytest

import flow_scans
import tovalux
from reference import flow_forms as reference

BED = [[-6000 + 1000 * j, 0, 1000] for j in range(13)]


write = flow_scans.write_named


def both(paths):
    answer = tovalux.flow_detection_matrix(*paths)
    assert answer == reference.flow_detection_matrix(*paths)
    return answer


def lines_files(folder, lines, name="m"):
    """Line i keeps the scan points at the x of lines[i] (100 below a flat bed at
    z = 1000); None skips the line (null table profile)."""
    table = {"table%d" % i: (None if kept is None else BED) for i, kept in enumerate(lines)}
    scan = {"scan%d" % i: BED + [[x, 0, 900] for x in (kept or [])] for i, kept in enumerate(lines)}
    return write(folder, table, scan, name)


def line(largest, node2_width=1350):
    """Kept points of one line: node 2 from -2000, node 1 from 1100 up to `largest`."""
    return [-2000, -2000 + node2_width, 1100, largest]


@pytest.fixture(scope="module")
def pattern_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("patterns")
    return {best: flow_scans.write_pattern(folder, "p%d" % best, best=best, floats=best == 20)
            for best in (5, 20, 31)}


@pytest.mark.parametrize("best, key", [(5, "0.03"), (20, "0.06"), (31, "0.082")])
def test_realistic_scans_give_the_best_line(pattern_files, best, key):
    assert both(pattern_files[best]) == key


@pytest.mark.parametrize("kept_lines, peaks, expected, why", [
    (9, [8], "0.041", "9 kept lines: the runs have 1 and 0 elements, no peak"),
    (10, [8], "0.022", "10 kept lines: position 8 is a peak, line 8's node 2 is 1350"),
    (10, [7], "0.041", "10 kept lines: 7 cannot be a peak"),
    (11, [8], "0.041", "11 kept lines: unequal runs"),
    (100, [8, 50], "0.041", "100 kept lines: unequal runs"),
    (101, [8, 50, 99], "0.028", "101 kept lines: peaks 8, 50, 99; line 50 is closest"),
    (101, [8, 100], "0.022", "101 kept lines: 100 is past the search"),
])
def test_peak_rules_by_kept_lines(tmp_path, kept_lines, peaks, expected, why):
    lines = [line(4000 if p in peaks else 3000, 1350 + abs(p - 50)) for p in range(kept_lines)]
    if kept_lines == 10:
        lines[8][1] = -650
    assert both(lines_files(tmp_path, lines)) == expected, why


def test_peaks_closer_than_five_are_thinned(tmp_path):
    peaks = [20, 24, 28, 40]
    lines = [line(4000 if p in peaks else 3000, 1350 if p in (24, 28) else 1500 - p) for p in range(101)]
    # Chosen: 20 and 40 (24 and 28 lie within 4 of the peak before them).
    assert both(lines_files(tmp_path, lines)) == "0.026"


def test_lines_without_kept_points_take_no_position(tmp_path):
    lines = [line(4000 if p in (8, 30) else 3000, 1350 if p == 30 else 1000) for p in range(101)]
    assert both(lines_files(tmp_path, lines, "a")) == "0.026"  # lines 8 and 30; line 30's node 2
    # A null profile, an empty one, and lines that keep nothing (|x| > 5000, on
    # the bed) before the peaks: positions are unchanged.
    lines[2:2] = [None, [], [5001], [-6000], [-5001, 5001]]
    assert both(lines_files(tmp_path, lines, "b")) == "0.026"


def test_best_key_above_0082_walks_to_the_best_at_or_below(tmp_path):
    peaks = list(range(8, 89, 5))  # 17 chosen lines, 34 keys up to "0.086"
    assert len(peaks) == 17
    lines = []
    for p in range(101):
        if p in peaks:
            c = peaks.index(p)
            lines.append(line(1100 + (1360 if c == 3 else 2000 + c), 1350 if c == 16 else 500))
        else:
            lines.append(line(1200, 500))
    assert both(lines_files(tmp_path, lines)) == "0.026"


@pytest.mark.parametrize("kept, expected, why", [
    ([-2000, -650, 1100, 4000], "0.022", "both nodes hold points"),
    ([1100, 4000], "0.041", "no point in node 2"),
    ([-2000, -650, 1000, 5000], "0.041", "no point in node 1: 1000 and 5000 lie in neither node"),
    ([-2500, 1100, 4000], "0.041", "-2500 lies in neither node"),
])
def test_empty_node_of_a_chosen_line_fails(tmp_path, kept, expected, why):
    lines = [line(3000) for _ in range(10)]
    lines[8] = kept
    assert both(lines_files(tmp_path, lines)) == expected, why


@pytest.mark.parametrize("table, scan, why", [
    ("[]", "{}", "a table file holding an array"),
    ("{", "{}", "not JSON"),
    ('{"table0": [[1, 2]]}', '{"scan0": [[1, 2, 3]]}', "points without z"),
    ('{"table0": [[1, 2, 3], [2, 3, 4]]}', "7", "a scan file holding a number"),
    ('{"table0": [[1, 2, 3], [2, 3, "a"]]}', '{"scan0": [[1, 2, 3]]}', "a text coordinate"),
])
def test_failures_return_the_fallback(tmp_path, table, scan, why):
    assert both(write(tmp_path, table, scan)) == "0.041", why


def test_missing_file_returns_the_fallback(tmp_path):
    assert tovalux.flow_detection_matrix(str(tmp_path / "a.json"), str(tmp_path / "b.json")) == "0.041"


class Loader:
    def __init__(self, error):
        self.error = error

    def load(self, f):
        raise self.error


@pytest.mark.parametrize("error, passes", [
    (KeyboardInterrupt(), True),
    (SystemExit(3), True),
    (RuntimeError("x"), False),
    (MemoryError(), False),
])
def test_only_errors_are_caught(tmp_path, error, passes):
    paths = write(tmp_path, "{}", "{}")
    saved = tovalux.json
    tovalux.json = Loader(error)
    try:
        if passes:
            with pytest.raises(type(error)) as info:
                tovalux.flow_detection_matrix(*paths)
            assert traceback.extract_tb(info.tb)[1].name == "tovalux.flow_detection_matrix"
        else:
            assert tovalux.flow_detection_matrix(*paths) == "0.041"
    finally:
        tovalux.json = saved


def test_calling_form_raises_before_the_catch_all(tmp_path):
    table, scan = lines_files(tmp_path, [line(3000)] * 3)
    assert tovalux.flow_detection_matrix(scan2_path=scan, scan1_path=table) == "0.041"
    with pytest.raises(TypeError, match=r"takes exactly 2 positional arguments \(1 given\)"):
        tovalux.flow_detection_matrix(table)
    with pytest.raises(TypeError, match="unexpected keyword argument 'scan3_path'"):
        tovalux.flow_detection_matrix(table, scan, scan3_path=scan)


def test_shared_sample_scans():
    samples = os.path.join(os.path.dirname(__file__), "..", "..", "samples", "flow")
    assert both((os.path.join(samples, "table.json"), os.path.join(samples, "scan.json"))) == "0.036"


def test_lines_are_visited_by_the_table_files_key_count(tmp_path):
    lines = [line(4000 if p in (9, 31) else 3000, 1350 if p == 31 else 1000) for p in range(121)]
    table_path, scan_path = lines_files(tmp_path, lines)
    table, scan = json.load(open(table_path)), json.load(open(scan_path))
    del table["table0"]                   # 120 keys: index 120 is never looked at ...
    table["table120"] = [[1, 2]]          # ... so its broken profile does no harm
    scan["scan120"] = [[1, 2]]
    assert both(write(tmp_path, table, scan, "k")) == "0.026"  # positions 8 and 30
    table["extra"] = BED                  # one more key of another form: index 120 is read
    assert both(write(tmp_path, table, scan, "e")) == "0.041"
