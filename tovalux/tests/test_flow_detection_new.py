"""flow_detection_new: the parser-based flow form, its lenient scan reader as the host
sees it, the path-or-text rule, the module namespace calls, fallbacks and errors;
checked against a plain Python + numpy rendering of the same algorithm."""
import json
import os
import random
import re
import sys
import traceback
import warnings

import pytest

import flow_scans
import tovalux
from reference import flow_new as reference

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "samples", "flow")


def texts(table, scan):
    """Two scan texts, padded past 400 characters so that they are read as texts."""
    return (flow_scans.json_text(table).ljust(401),
            flow_scans.json_text(scan).ljust(401))


# The scans' texts are json.dumps' own, whichever part of them is encoded apart: profiles,
# runs of rows, keys that are no strings, subclasses, values that are no rows.
ROWS = [[-6000 + i, 7000, 25000 + i % 7] for i in range(2 * flow_scans.ROWS_A_CALL + 1)]


@pytest.mark.parametrize("obj", [
    {"table0": ROWS, "table1": [], "t\u00e9": [[1.5, float("nan"), float("-inf")]]},
    ROWS, ROWS[:flow_scans.ROWS_A_CALL], {1: ROWS[:2], "a": [True, None, "x"]},
    type("Keyed", (dict,), {})(a=ROWS), [ROWS, {"b": ROWS}], {}, [], 3.25, "scan",
], ids=["keyed", "long", "one call", "int key", "dict subclass", "nested", "empty dict",
        "empty list", "number", "string"])
@pytest.mark.parametrize("separators", [(",", ":"), flow_scans.JSON_SEPARATORS])
def test_scan_texts_are_json_dumps_own(obj, separators):
    assert flow_scans.dumps(obj, separators) == json.dumps(obj, separators=separators)


def both(table_text, scan_text):
    """(module outcome, reference outcome) for the same call: the result or the
    error's kind and message, with the warnings issued on the way."""
    outcomes = []
    for function in (tovalux.flow_detection_new, reference.flow_detection_new):
        with warnings.catch_warnings(record=True) as issued:
            warnings.simplefilter("always")
            try:
                outcome = function(table_text, scan_text)
            except Exception as error:  # compared by kind and message
                outcome = (type(error).__name__, str(error))
        outcomes.append((outcome, [(w.category.__name__, str(w.message)) for w in issued]))
    return outcomes


def tb_names(excinfo):
    return [entry.name for entry in traceback.extract_tb(excinfo.tb) if entry.filename == "tovalux"]


# ---- realistic scans ---------------------------------------------------------------

def test_shipped_samples_as_paths_and_as_texts():
    table_path, scan_path = os.path.join(SAMPLES, "table.json"), os.path.join(SAMPLES, "scan.json")
    assert tovalux.flow_detection_new(table_path, scan_path) == "0.036"
    with open(table_path) as t, open(scan_path) as s:
        result = tovalux.flow_detection_new(t.read(), s.read())
    assert type(result) is str and result == "0.036"


@pytest.mark.parametrize("best", ["0.02", "0.05", "0.052", "0.082"])
def test_realistic_scans_give_the_best_key(tmp_path, best):
    table_path, scan_path = flow_scans.write(str(tmp_path), best, seed=len(best))
    assert tovalux.flow_detection_new(table_path, scan_path) == best


# ---- agreement with plain Python + numpy on awkward scans ----------------------------

def awkward_scans(seed):
    """Small scans with the cases that steer the algorithm: missing keys, short table
    profiles, points at the thresholds and window borders, empty windows, more than
    sixteen peaks, keys of another form."""
    rng = random.Random(seed)
    profiles = rng.randint(5, 70)
    table, scan = {}, {}
    for i in range(profiles):
        count = rng.choice([40, 50, 51, 120, 160])
        xs = sorted(rng.sample(range(-6000, 6000), count - 6) + [2000, 5000, -1000, 1000, 2001, -999])
        bed = rng.randint(8000, 30000)
        tilt = rng.choice([0, 1, -2])
        peak = i % rng.choice([2, 3, 6]) == 0
        table_points, scan_points = [], []
        for x in xs:
            z = bed + tilt * x // 1000
            table_points.append([x, i * 100, z + rng.randint(-3, 3)])
            drop = rng.choice([0, 0, 74, 75, 76, 200]) if (peak or x < -2000) else rng.choice([0, 75, 76])
            if not peak and x > -2000 + 40 * (i % 6):
                drop = 0
            scan_points.append([x, i * 100, z - drop])
        if rng.random() < 0.08:
            continue  # index missing from both files
        table["table%d" % i] = table_points
        if rng.random() < 0.05:
            continue  # missing from the scan file only
        scan["scan%d" % i] = scan_points
    if rng.random() < 0.2:
        table["extra"] = []  # counted in n, never read
    return table, scan


@pytest.mark.parametrize("seed", range(24))
def test_agrees_with_plain_numpy(seed):
    table, scan = awkward_scans(seed)
    module, plain = both(*texts(table, scan))
    assert module == plain


@pytest.mark.parametrize("table, scan, expected", [
    ({"a": [[1, 2, 3]]}, {"b": [[1, 2, 3]]}, "0.04"),       # no key of the expected form
    ({"table0": [[1, 2, 3]]}, {"scan1": [[1, 2, 3]]}, "0.04"),  # no index in both
])
def test_no_profiles_fall_back(table, scan, expected):
    assert tovalux.flow_detection_new(*texts(table, scan)) == expected


# ---- keys and windows, one selected profile at a time -----------------------------------

SHORT_KEYS = ["0.02", "0.022", "0.024", "0.026", "0.028", "0.03", "0.032", "0.034", "0.036", "0.038", "0.04",
              "0.042", "0.044", "0.046", "0.048", "0.05", "0.052", "0.054", "0.056", "0.058", "0.06", "0.062",
              "0.064", "0.066", "0.068", "0.07", "0.072", "0.074", "0.076", "0.078", "0.08", "0.082"]


def line_scans(lines):
    """Texts of a flat bed (z = 10 mm) whose selected profiles j = 0, 1, ... hold the
    raw x values lines[j] as material 0.2 mm high. The profiles between them only
    cross a guide mark near x = -4 mm that moves out with every profile, so the
    profiles of `lines` are exactly the peaks, from position 7 on."""
    grid = list(range(-6000, 6001, 100))
    table, scan = {}, {}
    count = 7 + 2 * len(lines) + 1
    for p in range(count):
        line = p >= 7 and (p - 7) % 2 == 0 and (p - 7) // 2 < len(lines)
        material = set(lines[(p - 7) // 2]) if line else set()
        xs = sorted(set(grid) | material | {-4000 + 10 * p})
        table["table%d" % p] = [[x, p, 10000] for x in xs]
        scan["scan%d" % p] = [[x, p, 10000 - (200 if x in material or x == -4000 + 10 * p else 0)] for x in xs]
    return texts(table, scan)


@pytest.mark.parametrize("n", range(32))
def test_key_of_every_line(n):
    # Line n is the one 1.35 mm wide: node 1 of profile n for n < 16, else node 2 of
    # profile n - 16; every other window holds 0.5 mm.
    lines = []
    for j in range(16):
        node1 = 1350 if n == j else 500
        node2 = 1350 if n == j + 16 else 500
        lines.append([2500, 2500 + node1, -600, -600 + node2])
    assert tovalux.flow_detection_new(*line_scans(lines)) == SHORT_KEYS[n]


@pytest.mark.parametrize("node1_of_17th, node2_of_17th, expected", [
    (1350, 500, "0.052"),  # the 17th profile's node 1 goes under "0.052", replacing profile 0's node 2
    (500, 1350, "0.04"),   # its node 2 is "0.084", above the range: the fallback
    (500, 500, "0.02"),    # all alike: the first key stored
])
def test_seventeen_selected_profiles(node1_of_17th, node2_of_17th, expected):
    lines = [[2500, 3000, -600, -100]] * 16 + [[2500, 2500 + node1_of_17th, -600, -600 + node2_of_17th]]
    module, plain = both(*line_scans(lines))
    assert module == plain == (expected, [])


@pytest.mark.parametrize("node1, node2, expected", [
    ([2000, 3350], [-500, 800], "0.052"),    # x = 2 mm is outside node 1: one point, width 0
    ([2001, 3351], [-500, 800], "0.02"),     # just inside: 1.35 mm
    ([3650, 5000], [-500, 800], "0.052"),    # x = 5 mm is outside
    ([3649, 4999], [-500, 800], "0.02"),
    ([2500, 3800], [-1000, 350], "0.02"),    # x = -1 mm is outside node 2
    ([2500, 3800], [-999, 351], "0.052"),
    ([2500, 3800], [-350, 1000], "0.02"),    # x = 1 mm is outside
    ([2500, 3800], [-349, 999], "0.052"),
    ([5500], [], "0.02"),                    # material outside both windows: width 0 twice, the first key
])
def test_window_borders(node1, node2, expected):
    assert tovalux.flow_detection_new(*line_scans([node1 + node2])) == expected


# ---- lenient reading, as far as the host can see it ----------------------------------

def sample_texts():
    with open(os.path.join(SAMPLES, "table.json")) as t, open(os.path.join(SAMPLES, "scan.json")) as s:
        return t.read(), s.read()


@pytest.mark.parametrize("rewrite", [
    lambda t: t.replace(",", ", ").replace("],", "],\n   "),           # blanks and line ends anywhere
    lambda t: t.replace("{", '{"note": "hello, world", "on": true, "off": null, ', 1),  # words and strings
    lambda t: t + ' {"table0": []} trailing text',                      # after the first object
    lambda t: t[:-1],                                                    # an unclosed object
    lambda t: t.replace('"table5"', '"ta ble5"').replace('"scan5"', '"sc\nan5"'),  # blanks inside keys
], ids=["blanks", "words", "trailing", "unclosed", "blanks-in-keys"])
def test_lenient_texts_read_as_clean_ones(rewrite):
    table, scan = sample_texts()
    assert tovalux.flow_detection_new(rewrite(table), rewrite(scan)) == "0.036"


def test_inner_object_ends_the_outer_one():
    # Its closing brace ends the whole table object: no profile is read after it.
    table, scan = sample_texts()
    assert tovalux.flow_detection_new('{"m": {"n": 1},' + table[1:], scan) == "0.04"


@pytest.mark.parametrize("table_text, error, message, frames", [
    ('{"table0": [[1, 2, 3], [4, 5, -', IndexError, "string index out of range",
     ["eval_new", "parse_dict", "parse_list", "parse_list"]),
    ('{"table0": [[1, 2, 3]], "tab', ValueError, "unpaired quote in scan text", ["eval_new", "parse_dict"]),
    ('{"table0": [{"a": 1}, {"b', ValueError, "unpaired quote in scan text",
     ["eval_new", "parse_dict", "parse_list", "parse_dict"]),
    ('{"table0": [[1, 2, 3\u00b2]]}', ValueError, "invalid literal for int() with base 10: '3\u00b2'",
     ["eval_new", "parse_dict", "parse_list", "parse_list"]),
    ('{"table0": 99999999999999999999}', OverflowError, "integer in scan text does not fit in 64 bits",
     ["eval_new", "parse_dict"]),
])
def test_unreadable_texts_end_with_an_error(table_text, error, message, frames):
    with pytest.raises(error) as excinfo:
        tovalux.flow_detection_new(table_text.ljust(401), "{}".ljust(401))
    assert str(excinfo.value) == message
    assert tb_names(excinfo) == ["tovalux.flow_detection_new"] + ["tovalux.flow_detection_new." + f for f in frames]


def test_other_scripts_digits_are_read():
    table, scan = sample_texts()
    arabic = str.maketrans("0123456789", "\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669")
    # The profiles only: keys keep their ASCII index.
    table = re.sub(r'\[[^"]*', lambda m: m.group(0).translate(arabic), table)
    assert "\u0663" in table
    assert tovalux.flow_detection_new(table, scan) == "0.036"


def test_nesting_beyond_the_recursion_limit_raises_recursion_error():
    text = '{"table0": ' + "[" * (sys.getrecursionlimit() + 10) + "]"
    with pytest.raises(RecursionError, match="maximum recursion depth exceeded"):
        tovalux.flow_detection_new(text, "{}".ljust(401))
    # The host's bookkeeping is intact afterwards.
    assert tovalux.flow_detection_new(*texts({}, {})) == "0.04"


def test_deep_nesting_within_a_raised_limit_needs_no_stack():
    old = sys.getrecursionlimit()
    sys.setrecursionlimit(300_000)
    try:
        deep = '{"table0": ' + "[" * 200_000 + "7" + "]" * 200_000 + ', "table1": [[1, 2, 3]]}'
        # The profile is no list of points: numpy refuses it (too many dimensions).
        with pytest.raises(ValueError):
            tovalux.flow_detection_new(deep, '{"scan0": [[1, 2, 3]]}'.ljust(401))
        assert tovalux.flow_detection_new(deep, "{}".ljust(401)) == "0.04"
    finally:
        sys.setrecursionlimit(old)


# ---- profiles that are not rows of numbers: numpy's own errors -----------------------------

@pytest.mark.parametrize("profile", [
    [],                           # shape (0,)
    [[1, 2], [3, 4]],             # too few entries
    [[1, 2, 3], [4, 5]],          # points of different lengths
    [1, 2, 3],                    # a flat list
    5,                            # a number
    [[1, 2, {"a": 3}]],           # an object inside a point
])
@pytest.mark.parametrize("side", ["table", "scan"])
def test_irregular_profiles_fail_as_numpy_does(profile, side):
    good = [[x, 0, 9000] for x in range(0, 6000, 100)]
    table = {"table0": profile if side == "table" else good}
    scan = {"scan0": profile if side == "scan" else good}
    module, plain = both(*texts(table, scan))
    assert isinstance(module[0], tuple) and module == plain


def test_an_irregular_profile_under_a_missing_pair_is_never_read():
    assert tovalux.flow_detection_new(*texts({"table0": []}, {})) == "0.04"


# ---- path or text -------------------------------------------------------------------

@pytest.mark.parametrize("length, read_as", [(399, "path"), (400, "path"), (401, "text")])
def test_first_argument_length_decides_path_or_text(tmp_path, length, read_as):
    table_path, scan_path = flow_scans.write(str(tmp_path), "0.024", profiles=40)
    with open(table_path) as t, open(scan_path) as s:
        table_text, scan_text = t.read(), s.read()
    if read_as == "path":
        first = "/" * (length - len(table_path)) + table_path  # extra slashes name the same file
        assert len(first) == length
        assert tovalux.flow_detection_new(first, scan_path) == "0.024"
        # ... and then the second argument is a path whatever its length.
        with pytest.raises(OSError):
            tovalux.flow_detection_new(first, scan_text)
    else:
        first = "{}".ljust(length)
        assert tovalux.flow_detection_new(table_text, scan_text) == "0.024"
        # A short text as the second argument is still a text.
        assert tovalux.flow_detection_new(first, "{}") == "0.04"


def test_missing_file_raises_with_the_functions_entry(tmp_path):
    with pytest.raises(FileNotFoundError) as excinfo:
        tovalux.flow_detection_new(str(tmp_path / "no_table.json"), str(tmp_path / "no_scan.json"))
    assert tb_names(excinfo) == ["tovalux.flow_detection_new"]


@pytest.mark.parametrize("table, error", [(12, TypeError), ([1] * 401, AttributeError)])
def test_arguments_that_are_neither(table, error):
    with pytest.raises(error):
        tovalux.flow_detection_new(table, "x")


# ---- calls through the module namespace ------------------------------------------------

def test_line_functions_are_looked_up_in_the_module(monkeypatch):
    table, scan = texts(*flow_scans.make_scans("0.024", profiles=30))
    calls = {"linear_fit": 0, "straight_line_equation_for_y": 0, "euclidean_distance": 0}

    def counting(name):
        original = getattr(tovalux, name)

        def wrapper(*args):
            calls[name] += 1
            return original(*args)
        return wrapper

    for name in calls:
        monkeypatch.setattr(tovalux, name, counting(name))
    assert tovalux.flow_detection_new(table, scan) == "0.024"
    assert calls["linear_fit"] == 30
    assert calls["straight_line_equation_for_y"] > 30 * 900
    assert 0 < calls["euclidean_distance"] < calls["straight_line_equation_for_y"]


def test_rebound_distance_changes_the_result(monkeypatch):
    table, scan = texts(*flow_scans.make_scans("0.024", profiles=30))
    monkeypatch.setattr(tovalux, "euclidean_distance", lambda k, h, point: 0.0)
    assert tovalux.flow_detection_new(table, scan) == "0.04"


def test_unbound_line_function_raises_name_error(monkeypatch):
    table, scan = texts(*flow_scans.make_scans("0.024", profiles=12))
    monkeypatch.delattr(tovalux, "straight_line_equation_for_y")
    with pytest.raises(NameError, match="name 'straight_line_equation_for_y' is not defined"):
        tovalux.flow_detection_new(table, scan)


def test_calling_form():
    with pytest.raises(TypeError, match=r"flow_detection_new\(\) takes exactly 2 positional arguments \(1 given\)"):
        tovalux.flow_detection_new("x")
    assert tovalux.flow_detection_new(scan_flow_line_point_path="{}".ljust(401),
                                      scan_flow_table_point_path="{}".ljust(401)) == "0.04"
