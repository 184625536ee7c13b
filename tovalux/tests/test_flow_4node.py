"""flow_detection_new_version_4node: the four-node detection as the host sees it,
against the plain Python + numpy rendering: realistic scans, the profile walk, the
node windows on tilted beds, resampling, the sort order of the selection with ties
and NaN, warnings, errors with their traceback entries, and the calling forms."""
import json
import traceback
import types
import warnings

import numpy as np
import pytest

import flow4_scans
import flow_scans
import tovalux
from made_once import made_once
from reference import flow_4node as reference

NAME = "flow_detection_new_version_4node"
ENTRY = "tovalux." + NAME
BED_Z = 25700  # a flat bed: the reference shapes lie 128 to 398 below it
BED = [[-8000 + 100 * j, 70000, BED_Z] for j in range(201)]
ROW_STARTS = flow4_scans.ROW_STARTS


def reference_lines():
    """tg as five lists of points, one per profile of a row."""
    return [[p for group in line for p in group] for line in flow4_scans.reference_lines()]


write = flow_scans.write_named


def scans(printed, keys=170, table_profile=BED):
    """Keyed scan objects of `keys` profiles over a flat bed; printed[i] (a list of
    points) is added to scan profile i."""
    table = {"table%d" % i: table_profile for i in range(keys)}
    scan = {"scan%d" % i: BED + printed.get(i, []) for i in range(keys)}
    return table, scan


def rows_files(folder, rows, name="f", **options):
    """rows[r] (r = 0..7) is a list of up to five profiles' printed points."""
    printed = {}
    for r, profiles in rows.items():
        for offset, points in enumerate(profiles):
            printed[ROW_STARTS[r] + offset] = points
    return write(folder, *scans(printed, **options), name=name)


def outcome(function, paths):
    with warnings.catch_warnings(record=True) as issued:
        warnings.simplefilter("always")
        try:
            result = function(*paths)
        except Exception as error:
            result = (type(error).__name__, str(error))
    return result, [(w.category.__name__, str(w.message)) for w in issued]


def both(paths):
    """The module's answer, checked equal to the plain rendering's (result or error, and warnings)."""
    mine = outcome(tovalux.flow_detection_new_version_4node, paths)
    assert mine == outcome(reference.flow_detection_new_version_4node, paths)
    return mine[0]


def tb_names(excinfo):
    return [entry.name for entry in traceback.extract_tb(excinfo.tb) if entry.filename == "tovalux"]


# ---- realistic scans ---------------------------------------------------------------------

@pytest.fixture(scope="module")
def realistic():
    return made_once("realistic", make_realistic)


def make_realistic(folder):
    files = {}
    for n, key in enumerate(["0.024", "0.04", "0.064", "0.08"]):
        (folder / key).mkdir()
        files[key] = flow4_scans.write(str(folder / key), key, seed=n)
    return files


@pytest.mark.parametrize("key", ["0.024", "0.04", "0.064", "0.08"])
def test_realistic_scans_give_the_intended_key(realistic, key):
    assert both(realistic[key]) == key


def test_two_calls_share_nothing(realistic):
    assert tovalux.flow_detection_new_version_4node(*realistic["0.04"]) == "0.04"
    assert tovalux.flow_detection_new_version_4node(*realistic["0.08"]) == "0.08"
    assert tovalux.flow_detection_new_version_4node(*realistic["0.04"]) == "0.04"


# ---- shapes: ties, exact matches, NaN in the sort ----------------------------------------

def shifted(points, dy, dz):
    return [[x, y + dy, z + dz] for x, y, z in points]


def single(x):
    return [[[x, 70000, BED_Z - 100]]]


@pytest.mark.parametrize("rows, expected, why", [
    ({1: "tg"}, "0.032", "one row: its third line is the reference key"),
    ({2: "tg", 4: "tg"}, "0.056", "a tie of exact matches: the later row"),
    ({1: "tg", 5: "shifted"}, "0.064", "points shifted per axis still score exactly 1; the later row wins"),
    ({1: "shifted", 5: "tg"}, "0.064", "the same, the other way round"),
    ({0: "tg", 3: single(0)}, "0.048", "a NaN scored last is chosen, over an exact match"),
    ({0: single(0), 3: "tg"}, "0.048", "a NaN scored first does not stop the best"),
    ({0: "tg", 1: single(0), 2: "reversed"}, "0.038", "scores 1, NaN, low stay in order: the last (row 3) wins"),
    ({0: single(0), 1: "tg", 2: "reversed"}, "0.032", "NaN, 1, low end as NaN, low, 1"),
    ({6: single(7000)}, "0.068", "a single point: its own key is the only one"),
])
def test_selection_order(tmp_path, rows, expected, why):
    lines = reference_lines()
    content = {"tg": lines, "shifted": [shifted(p, 500, -20) for p in lines],
               "reversed": [list(reversed(p)) for p in reversed(lines)]}
    built = {r: content[v] if isinstance(v, str) else v for r, v in rows.items()}
    assert both(rows_files(tmp_path, built)) == expected, why


def test_a_key_of_another_row_is_never_returned(tmp_path):
    # Row 1 holds the reference row; row 7's node 3 holds exactly the reference key,
    # but row 7 as a whole is far from the reference row.
    lines = reference_lines()
    node3 = [[p for p in line if -2000 < p[0] < 2000] for line in lines]
    answer = both(rows_files(tmp_path, {1: lines, 7: node3}))
    assert answer in ("0.028", "0.03", "0.032", "0.034")


@pytest.mark.parametrize("count", [1, 2, 3, 5, 7, 137, 209, 210, 416, 417, 418, 500, 700])
def test_rows_of_any_length_are_resampled_or_cut_as_numpy_does(tmp_path, count):
    # 209 points reach the 417 of the reference row at exact halves (k / 2).
    tg = [p for line in reference_lines() for p in line]
    points = (tg * 2)[:count]
    points = [[x, y + 7 * (i // len(tg)), z] for i, (x, y, z) in enumerate(points)]
    both(rows_files(tmp_path, {2: [points]}))


# ---- normalisation warnings ---------------------------------------------------------------

def test_constant_column_is_nan_with_a_runtime_warning(tmp_path):
    flat_y = [[[-1500 + 100 * j, 70000, BED_Z - 100 - j] for j in range(20)]]
    paths = rows_files(tmp_path, {3: flat_y})
    result, issued = outcome(tovalux.flow_detection_new_version_4node, paths)
    assert result == "0.048"
    assert ("RuntimeWarning", "invalid value encountered in divide") in issued
    assert both(paths) == "0.048"


def test_invalid_value_raised_under_errstate(tmp_path):
    paths = rows_files(tmp_path, {3: [[[0, 70000, BED_Z - 100]]]})
    with np.errstate(invalid="raise"), pytest.raises(FloatingPointError) as error:
        tovalux.flow_detection_new_version_4node(*paths)
    assert str(error.value) == "invalid value encountered in divide"
    assert tb_names(error) == [ENTRY, ENTRY + ".normalize_point_cloud"]
    with np.errstate(invalid="ignore"), warnings.catch_warnings():
        warnings.simplefilter("error")
        assert tovalux.flow_detection_new_version_4node(*paths) == "0.048"


# ---- node windows on level and tilted beds ------------------------------------------------

# A bed at z = 0: its fitted line is exactly k = 0, b = 0, so the levelled
# coordinates are the stored ones.
ZERO_BED = [[-8000 + 100 * j, 70000, 0] for j in range(201)]


def tilted(k, b=25000):
    """A table profile on z = k * x + b (x on a 100 grid, integer z)."""
    return [[x, 70000, int(round(k * x + b))] for x in range(-8000, 12001, 100)]


@pytest.mark.parametrize("k, point, expected, why", [
    (0, [7000, 70000, -100], "0.076", "node 1 on a level bed"),
    (0, [6500, 70000, -100], "IndexError", "6500 is a border"),
    (0, [6500.000000000001, 70000, -100], "0.076", "just past the border"),
    (0, [2000, 70000, -100], "IndexError", "2000 is a border"),
    (0, [-2000, 70000, -100], "IndexError", "-2000 is a border"),
    (0, [-6000, 70000, -100], "IndexError", "-6000 is outside node 4"),
    (0, [10000, 70000, -100], "IndexError", "10000 is outside node 1"),
    (0, [-5999, 70000, -100], "0.082", "just inside node 4"),
    (0, [1999, 70000, -61], "0.08", "61 below the bed"),
    (0, [1999, 70000, -60], "IndexError", "60 below the bed is not deeper than 60"),
    (0, [1999, 70000, -60.00000000000001], "0.08", "just deeper than 60"),
    (0.05, [2010, 70000, 25000 + 100 - 500], "0.08", "stored x in node 2, levelled x in node 3"),
    (-0.05, [1990, 70000, 25000 - 100 - 500], "0.078", "stored x in node 3, levelled x in node 2"),
    (0.05, [6600, 70000, 25000 + 330 - 2500], "0.078", "stored x in node 1, levelled x in node 2"),
    (0.05, [0, 70000, 25000 - 60], "IndexError", "60 below a tilted bed is 59.9 across it"),
    (0.05, [0, 70000, 25000 - 61], "0.08", "61 below is 60.9 across"),
])
def test_node_windows_are_strict_and_taken_on_levelled_coordinates(tmp_path, k, point, expected, why):
    bed = ZERO_BED if k == 0 else tilted(k)
    table, scan = scans({}, keys=170, table_profile=bed)
    scan["scan156"] = bed + [point]
    answer = both(write(tmp_path, table, scan))
    assert (answer if isinstance(answer, str) else answer[0]) == expected, why


# ---- the profile walk ---------------------------------------------------------------------

def row1_files(tmp_path, keys, scan_object=None, drop=(), name="w"):
    lines = reference_lines()
    printed = {13 + j: lines[j] for j in range(5)}
    table, scan = scans(printed, keys=keys)
    for key in drop:
        (table if key.startswith("table") else scan).pop(key)
    return write(tmp_path, table, scan if scan_object is None else scan_object, name=name)


def test_thirteen_keys_reach_no_row_and_never_read_the_scan_file(tmp_path):
    paths = row1_files(tmp_path, 13, scan_object=[1, 2])
    with pytest.raises(IndexError, match="list index out of range") as error:
        tovalux.flow_detection_new_version_4node(*paths)
    assert tb_names(error) == [ENTRY]
    assert both(paths) == ("IndexError", "list index out of range")


@pytest.mark.parametrize("keys, expected", [(14, "0.026"), (16, "0.026"), (18, "0.024")])
def test_only_the_table_files_keys_are_counted(tmp_path, keys, expected):
    # The scan file holds 170 profiles; only the first keys - 13 of the row's five
    # profiles are measured, and only all five make node 3 the reference key.
    table, scan = scans({13 + j: line for j, line in enumerate(reference_lines())}, keys=170)
    table = {k: v for k, v in table.items() if int(k[5:]) < keys}
    assert both(write(tmp_path, table, scan)) == expected


def test_key_names_play_no_part_in_the_count(tmp_path):
    table, scan = scans({13 + j: line for j, line in enumerate(reference_lines())}, keys=18)
    renamed = {("other%d" % i if i < 13 else k): v for i, (k, v) in enumerate(table.items())}
    assert both(write(tmp_path, renamed, scan)) == "0.024"


@pytest.mark.parametrize("drop", [("table20",), ("scan20",), ("table100", "scan100"), ("scan169",)])
def test_missing_profiles_outside_the_windows_change_nothing(tmp_path, drop):
    assert both(row1_files(tmp_path, 170, drop=drop)) == "0.024"


@pytest.mark.parametrize("drop, keys", [(("scan15",), 170), (("table15",), 170), (("table15", "scan15"), 170)])
def test_missing_profile_in_a_window_fails_in_kb(tmp_path, drop, keys):
    paths = row1_files(tmp_path, keys, drop=drop)
    with pytest.raises(IndexError, match="too many indices for array") as error:
        tovalux.flow_detection_new_version_4node(*paths)
    assert tb_names(error) == [ENTRY, ENTRY + ".kb"]
    assert both(paths)[0] == "IndexError"


def test_scan_file_with_fewer_profiles_fails_at_the_first_missing_window_index(tmp_path):
    table, scan = scans({13 + j: line for j, line in enumerate(reference_lines())}, keys=170)
    scan = {k: v for k, v in scan.items() if int(k[4:]) < 35}
    paths = write(tmp_path, table, scan)
    with pytest.raises(IndexError) as error:
        tovalux.flow_detection_new_version_4node(*paths)
    assert tb_names(error) == [ENTRY, ENTRY + ".kb"]
    assert both(paths)[0] == "IndexError"


@pytest.mark.parametrize("table_points, expected", [
    (100, ("TypeError", "expected non-empty vector for x")),
    # One point in the fit: polyfit's minimum-norm line through it, with its
    # RankWarning, is steep, and nothing lies below it in the windows.
    (101, ("IndexError", "list index out of range")),
    (102, "0.026"),
])
def test_table_profile_needs_more_than_100_points(tmp_path, table_points, expected):
    profile = [[-4950 + 100 * j, 70000, BED_Z + j % 3] for j in range(table_points)]
    table, scan = scans({13: [[0, 70000, BED_Z - 100], [-3000, 70000, BED_Z - 90]]}, keys=14, table_profile=profile)
    paths = write(tmp_path, table, scan)
    assert both(paths) == expected
    if table_points == 101:
        with pytest.warns(np.RankWarning, match="Polyfit may be poorly conditioned"), pytest.raises(IndexError):
            tovalux.flow_detection_new_version_4node(*paths)
    if table_points == 100:
        with pytest.raises(TypeError) as error:
            tovalux.flow_detection_new_version_4node(*paths)
        assert tb_names(error) == [ENTRY, ENTRY + ".kb"]


@pytest.mark.parametrize("which, top_level, error", [
    ("table", [1, 2], AttributeError), ("scan", [1, 2], AttributeError),
    ("table", "", json.JSONDecodeError), ("scan", "{", json.JSONDecodeError),
])
def test_files_that_hold_no_object(tmp_path, which, top_level, error):
    table, scan = scans({}, keys=20)
    paths = write(tmp_path, top_level if which == "table" else table, top_level if which == "scan" else scan)
    with pytest.raises(error) as raised:
        tovalux.flow_detection_new_version_4node(*paths)
    assert tb_names(raised) == ([ENTRY, ENTRY + ".kb"] if which == "scan" and error is AttributeError else [ENTRY])
    assert both(paths)[0] == error.__name__


def test_missing_and_swapped_files(tmp_path):
    table_path, scan_path = row1_files(tmp_path, 20)
    with pytest.raises(FileNotFoundError):
        tovalux.flow_detection_new_version_4node(str(tmp_path / "none.json"), scan_path)
    with pytest.raises(FileNotFoundError):
        tovalux.flow_detection_new_version_4node(table_path, str(tmp_path / "none.json"))
    with pytest.raises(IndexError) as error:
        tovalux.flow_detection_new_version_4node(scan_path, table_path)
    assert tb_names(error) == [ENTRY, ENTRY + ".kb"]


def test_points_with_a_fourth_entry_and_float_coordinates(tmp_path):
    lines = reference_lines()
    table, scan = scans({13 + j: line for j, line in enumerate(lines)}, keys=20)
    scan["scan13"] = [[x, y, z, 9] for x, y, z in scan["scan13"]]
    scan["scan14"] = [[x + 0.5, y, z + 0.25] for x, y, z in scan["scan14"]]
    table["table15"] = [[x + 0.5, y, z, 1] for x, y, z in BED]
    assert both(write(tmp_path, table, scan)) == "0.024"


def test_nested_function_entries_when_numpy_fails(tmp_path, monkeypatch):
    paths = row1_files(tmp_path, 20)
    broken = types.SimpleNamespace(**{name: getattr(np, name) for name in ("array", "polyfit", "linalg", "cos",
                                                                             "sin", "column_stack", "dot")})

    def arctan(_):
        raise ArithmeticError("no arctan")

    broken.arctan = arctan
    monkeypatch.setattr(tovalux, "np", broken)
    with pytest.raises(ArithmeticError) as error:
        tovalux.flow_detection_new_version_4node(*paths)
    assert tb_names(error) == [ENTRY, ENTRY + ".transformed_show", ENTRY + ".transformed"]


# ---- calling forms -------------------------------------------------------------------------

@pytest.fixture
def counted_loads(monkeypatch):
    loads = []
    real = json.load

    def load(f):
        loads.append(f.name)
        return real(f)

    monkeypatch.setattr(tovalux, "json", types.SimpleNamespace(load=load))
    return loads


def test_accepted_call_forms_hand_the_table_file_first(tmp_path, counted_loads):
    table_path, scan_path = row1_files(tmp_path, 20)
    f = tovalux.flow_detection_new_version_4node
    for call in (lambda: f(table_path, scan_path),
                 lambda: f(table_path, scan_path, **{}),
                 lambda: f(table_path, scan_flow_line_point_path=scan_path),
                 lambda: f(scan_flow_table_point_path=table_path, scan_flow_line_point_path=scan_path),
                 lambda: f(scan_flow_line_point_path=scan_path, scan_flow_table_point_path=table_path)):
        counted_loads.clear()
        assert call() == "0.024"
        assert counted_loads == [table_path, scan_path]


T, L = "scan_flow_table_point_path", "scan_flow_line_point_path"


@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "takes exactly 2 positional arguments (0 given)"),
    (("t",), {}, "takes exactly 2 positional arguments (1 given)"),
    (("t", "s", "x"), {}, "takes exactly 2 positional arguments (3 given)"),
    (("t", "s", "x"), {L: "s"}, "takes exactly 2 positional arguments (3 given)"),
    ((), {L: "s"}, "takes exactly 2 positional arguments (0 given)"),
    ((), {T: "t"}, "takes exactly 2 positional arguments (1 given)"),
    (("t",), {T: "t"}, "takes exactly 2 positional arguments (1 given)"),
    (("t",), {"other": 1}, "takes exactly 2 positional arguments (1 given)"),
    (("t", "s"), {L: "s"}, "got multiple values for keyword argument '%s'" % L),
    (("t",), {T: "t", L: "s"}, "got multiple values for keyword argument '%s'" % T),
    (("t",), {L: "s", T: "t"}, "got multiple values for keyword argument '%s'" % T),
    (("t", "s"), {"other": 1}, "got an unexpected keyword argument 'other'"),
    (("t", "s"), {"other": 1, T: "t"}, "got an unexpected keyword argument 'other'"),
    (("t", "s"), {T: "t", "other": 1}, "got multiple values for keyword argument '%s'" % T),
])
def test_wrong_calls_fail_before_any_file_is_read(counted_loads, args, kwargs, message):
    with pytest.raises(TypeError) as error:
        tovalux.flow_detection_new_version_4node(*args, **kwargs)
    assert str(error.value) == NAME + "() " + message
    assert tb_names(error) == [ENTRY]
    assert counted_loads == []


@pytest.mark.parametrize("args", [("t", "s"), ()])
def test_non_string_keywords(counted_loads, args):
    # The host refuses a mapping with a non-string key before the function is reached.
    with pytest.raises(TypeError, match="keywords must be strings"):
        tovalux.flow_detection_new_version_4node(*args, **{1: "x"})
    assert counted_loads == []


# ---- scan profiles that hold no numbers ---------------------------------------------------

@pytest.mark.parametrize("bad_point, why", [
    ([0, "70000", BED_Z - 100], "a text anywhere makes the whole profile texts"),
    ([None, 70000, BED_Z - 100], "a null x"),
    ([0, 70000, None], "a null z"),
    ([0, 70000, {"z": 1}], "an object in z"),
])
def test_profile_without_numbers_fails_in_the_levelling(tmp_path, bad_point, why):
    lines = reference_lines()
    table, scan = scans({13 + j: line for j, line in enumerate(lines)}, keys=20)
    scan["scan14"] = scan["scan14"] + [bad_point]
    paths = write(tmp_path, table, scan)
    with pytest.raises(TypeError) as error:
        tovalux.flow_detection_new_version_4node(*paths)
    assert tb_names(error) == [ENTRY, ENTRY + ".transformed_show", ENTRY + ".transformed"], why
    assert both(paths)[0] in ("TypeError", "UFuncTypeError")  # numpy names its own subclass


@pytest.mark.parametrize("bad_points, why", [
    ([[0, None, BED_Z - 100]], "a null y in node 3"),
    ([[7000, {"y": 1}, BED_Z - 100]], "an object y in node 1"),
    ([[0, None, BED_Z - 100], [-3000, None, BED_Z - 100]], "two null ys"),
    ([[0, "70000", BED_Z - 100], [11000, None, BED_Z - 100]],
     "a text y with a null outside the windows: the row is held as texts"),
    ([[0, "y", BED_Z - 100], [-3000, None, BED_Z - 100]], "a text y and a null y: the row is held as objects"),
])
def test_y_that_is_no_number_in_a_node_fails_in_the_normalisation(tmp_path, bad_points, why):
    lines = reference_lines()
    table, scan = scans({13 + j: line for j, line in enumerate(lines)}, keys=20)
    scan["scan14"] = scan["scan14"] + bad_points
    paths = write(tmp_path, table, scan)
    with pytest.raises(TypeError) as error:
        tovalux.flow_detection_new_version_4node(*paths)
    assert tb_names(error) == [ENTRY, ENTRY + ".normalize_point_cloud"], why
    assert both(paths)[0] in ("TypeError", "UFuncTypeError"), why


def test_a_single_point_with_a_null_y_fails_in_its_key(tmp_path):
    # Row 7 holds one point: numpy's maximum of one row compares nothing, and the
    # subtraction of the minima meets the null.
    paths = rows_files(tmp_path, {6: [[[7000, None, BED_Z - 100]]]})
    with pytest.raises(TypeError) as error:
        tovalux.flow_detection_new_version_4node(*paths)
    assert tb_names(error) == [ENTRY, ENTRY + ".normalize_point_cloud"]
    assert both(paths) == ("TypeError", "unsupported operand type(s) for -: 'NoneType' and 'NoneType'")


def test_null_y_outside_the_windows_is_carried_without_harm(tmp_path):
    lines = reference_lines()
    table, scan = scans({13 + j: line for j, line in enumerate(lines)}, keys=20)
    scan["scan14"] = scan["scan14"] + [[11000, None, BED_Z - 100], [0, 70000, BED_Z]]
    assert both(write(tmp_path, table, scan)) == "0.024"
