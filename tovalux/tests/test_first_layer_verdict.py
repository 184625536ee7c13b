"""First_Layer_Detect_New: the verdict over the segment codes, the codes of its
nested Calculation, the alignment of the two scans, and the fallback 0."""
import json
import types
import os
import random
import traceback
import warnings

import numpy as np
import pytest

import first_layer_scans as scans
import signalling
import tovalux
from reference import first_layer as reference

HERE = os.path.dirname(os.path.abspath(__file__))

POINTS = 100  # per profile, 0.1 mm apart
FAR_AWAY = [-999_000, -999_000, 0]  # keeps the G-code cloud non-empty


# ---- a layer built segment by segment ----------------------------------------
#
# The bed profiles are flat at z = 0, so the bed line is exactly z = 0 and a print
# point's distance from it is exactly its depth below (or height above) it.


class Seg:
    """One segment: the depth (raw unit) of each print point below the bed line,
    and whether the G-code has material at the print's position."""

    def __init__(self, depths, gcode=True, print_key=True):
        self.depths = depths
        self.gcode = gcode
        self.print_key = print_key


def good():
    return Seg([100] * POINTS)


def high(count, depth=500):
    return Seg([depth] * count + [100] * (POINTS - count) if count <= POINTS else [depth] * count)


def missing():  # no material, but the G-code has some there: code 2
    return Seg([0] * POINTS)


def nothing():  # no material and no G-code there: code 20
    return Seg([0] * POINTS, gcode=False)


def absent(seg=None):  # the print scan has no key for this index
    seg = seg or good()
    seg.print_key = False
    return seg


def y_of(i):
    return 10_000 * i


def profile(i, depths):
    return [[x * 100, y_of(i), -d] for x, d in enumerate(depths)]


def write(folder, name, data):
    path = os.path.join(str(folder), name)
    with open(path, "w") as f:
        f.write(data if isinstance(data, str) else json.dumps(data))
    return path


def layer(folder, segs, extra_bed_key=True, gcode=None):
    """Writes bed, print and G-code files; the bed file holds one key more so that
    it is the one that loses its highest key, unless `extra_bed_key` is False."""
    bed = {"table%d" % i: [[x * 100, y_of(i), 0] for x in range(POINTS)] for i in range(len(segs))}
    if extra_bed_key:
        bed["table%d" % len(segs)] = bed["table0"]
    printed = {"scan%d" % i: profile(i, s.depths) for i, s in enumerate(segs) if s.print_key}
    if gcode is None:
        gcode = [FAR_AWAY] + [[POINTS * 50, y_of(i), 200] for i, s in enumerate(segs) if s.gcode]
    return (write(folder, "bed.json", bed), write(folder, "print.json", printed), write(folder, "gcode.json", gcode))


def verdict(paths):
    """The module's verdict, checked against the plain rendering's, warnings included."""
    with warnings.catch_warnings(record=True) as ours:
        warnings.simplefilter("always")
        result = tovalux.First_Layer_Detect_New(*paths)
    with warnings.catch_warnings(record=True) as theirs:
        warnings.simplefilter("always")
        expected = reference.First_Layer_Detect_New(*paths)
    assert type(result) is int
    assert result == expected
    assert [(w.category, str(w.message)) for w in ours] == [(w.category, str(w.message)) for w in theirs]
    return result


# ---- the verdict ----------------------------------------------------------------


@pytest.mark.parametrize(
    "segs, expected",
    [
        pytest.param([good()] * 10, 0, id="all_good"),
        pytest.param([high(60)] + [good()] * 9, 1, id="code1_exactly_10_percent"),
        pytest.param([high(60)] + [good()] * 10, 0, id="code1_1_of_11"),
        pytest.param([missing()] * 5 + [good()] * 5, 1, id="code2_exactly_half"),
        pytest.param([missing()] * 4 + [good()] * 5, 0, id="code2_under_half"),
        pytest.param([nothing()] * 10, 0, id="code20_counts_only_in_total"),
        pytest.param([high(60, 1900)] + [good()] * 19, 1, id="high_mean_above_1_8"),
        pytest.param([high(60, 1800)] + [good()] * 19, 0, id="high_mean_exactly_1_8"),
        pytest.param([high(225)] * 2 + [good()] * 28, 0, id="two_super_high_segments"),
        pytest.param([high(225)] * 3 + [good()] * 28, 1, id="three_super_high_segments"),
        pytest.param([high(224)] * 3 + [good()] * 28, 0, id="224_high_points_are_not_super_high"),
        # A missing print key repeats the code before it: the code counts twice,
        # its high points once.
        pytest.param([missing()] * 4 + [absent()] + [good()] * 5, 1, id="absent_key_repeats_code2"),
        pytest.param([high(225), absent(), high(225)] + [good()] * 28, 0, id="repeated_code1_points_count_once"),
        pytest.param([absent(missing())] + [missing()] * 9, 0, id="absent_key_at_index_0_fails"),
    ],
)
def test_verdict(tmp_path, segs, expected):
    assert verdict(layer(tmp_path, segs)) == expected


def test_equal_key_counts_the_print_scan_loses_its_highest_key(tmp_path):
    segs = [good()] * 5 + [missing()] * 4 + [good()]
    assert verdict(layer(tmp_path, segs)) == 0  # 4 of 10
    # Without the bed's extra key the print scan loses "scan9"; index 9 repeats 2.
    assert verdict(layer(tmp_path, segs, extra_bed_key=False)) == 1


@pytest.mark.parametrize(
    "bed, printed, expected",
    [
        pytest.param({"table0": "P"}, {"scan0": "P"}, 0, id="one_key_each"),
        pytest.param({"table0": "P"}, {}, 0, id="one_bed_key_empty_print"),
        pytest.param({}, {}, 0, id="both_empty"),
        # Keys are compared as numbers: "table10" is the highest, not "table9".
        pytest.param({"table%d" % i: "P" for i in range(11)}, {"scan%d" % i: "G" for i in range(10)}, 1,
                     id="highest_key_by_number"),
    ],
)
def test_alignment(tmp_path, bed, printed, expected):
    flat = [[x * 100, 0, 0] for x in range(POINTS)]
    gap = [[x * 100, 0, 0] for x in range(POINTS)]  # no material, G-code there: code 2
    bed = {k: flat for k in bed}
    printed = {k: gap for k in printed}
    paths = (write(tmp_path, "b.json", bed), write(tmp_path, "p.json", printed),
             write(tmp_path, "g.json", [[POINTS * 50, 0, 200]]))
    assert verdict(paths) == expected


def test_samples_give_a_verdict():
    folder = os.path.join(HERE, "..", "..", "samples", "first_layer")
    sample = lambda name: os.path.join(folder, name)  # noqa: E731
    assert tovalux.First_Layer_Detect_New(sample("first_layer_bed.json"), sample("first_layer_print.json"),
                                          sample("first_layer_gcode.json")) == 0
    assert tovalux.First_Layer_Detect_New(sample("first_layer_bed.json"), sample("first_layer_print_gaps.json"),
                                          sample("first_layer_gcode.json")) == 1


def test_arguments_by_keyword(tmp_path):
    bed, printed, gcode = layer(tmp_path, [missing()] * 2)
    assert tovalux.First_Layer_Detect_New(gcode_pointcloud_path=gcode, scan2_path=printed, scan1_path=bed) == 1


def test_argument_errors_are_not_caught(tmp_path):
    bed, printed, gcode = layer(tmp_path, [missing()] * 2)
    with pytest.raises(TypeError) as info:
        tovalux.First_Layer_Detect_New(bed, printed)
    assert str(info.value) == "First_Layer_Detect_New() takes exactly 3 positional arguments (2 given)"
    assert traceback.extract_tb(info.tb)[-1].name == "tovalux.First_Layer_Detect_New"
    with pytest.raises(TypeError, match="unexpected keyword argument 'gcode'"):
        tovalux.First_Layer_Detect_New(bed, printed, gcode, gcode=gcode)


# ---- the segment codes of Calculation ---------------------------------------------
#
# A layer of one segment: code 1, 2 or 3 makes it bad, every other code good.


def one_segment(tmp_path, depths, gcode_points=None, x_step=100):
    bed = {"table0": [[x * x_step, 0, 0] for x in range(len(depths))], "table1": []}
    printed = {"scan0": [[x * x_step, 0, -d] for x, d in enumerate(depths)]}
    gcode = gcode_points if gcode_points is not None else [FAR_AWAY]
    return write(tmp_path, "b.json", bed), write(tmp_path, "p.json", printed), write(tmp_path, "g.json", gcode)


ON_PRINT = [FAR_AWAY, [500, 0, 200]]
MAX_X = (POINTS - 1) * 100  # raw x of the last print point


@pytest.mark.parametrize(
    "depths, gcode, expected",
    [
        pytest.param([55] * POINTS, ON_PRINT, 1, id="distance_0055_is_no_material"),
        pytest.param([56] * POINTS, ON_PRINT, 0, id="distance_0056_is_material"),
        pytest.param([400] * 60, None, 1, id="60_high_points_at_0_4"),
        pytest.param([400] * 59 + [100], None, 0, id="59_high_points"),
        pytest.param([399] * 60, None, 0, id="0_399_is_not_high"),
        pytest.param([100] + [-500] * 60, None, 1, id="high_points_above_the_bed_line_count"),
        pytest.param([-500] * 80, None, 0, id="above_the_line_is_no_material_code20"),
        pytest.param([-500] * 80, ON_PRINT, 1, id="above_the_line_is_no_material_code2"),
        pytest.param([0] * POINTS, [FAR_AWAY, [MAX_X + 1000, 0, 0]], 1, id="gcode_on_x_border"),
        pytest.param([0] * POINTS, [FAR_AWAY, [MAX_X + 1001, 0, 0]], 0, id="gcode_beyond_x_border"),
        pytest.param([0] * POINTS, [FAR_AWAY, [-1000, 0, 0]], 1, id="gcode_on_x_min_border"),
        pytest.param([0] * POINTS, [FAR_AWAY, [500, 300, 0]], 1, id="gcode_on_y_border"),
        pytest.param([0] * POINTS, [FAR_AWAY, [500, -301, 0]], 0, id="gcode_beyond_y_border"),
        pytest.param([0] * POINTS, [FAR_AWAY, [500, 0, 99_000]], 1, id="gcode_height_plays_no_part"),
        pytest.param([0] * POINTS, [FAR_AWAY[:2], [500, 0]], 1, id="gcode_of_xy_points"),
    ],
)
def test_segment_code(tmp_path, depths, gcode, expected):
    assert verdict(one_segment(tmp_path, depths, gcode)) == expected


def test_coordinates_are_rounded_to_micrometres(tmp_path):
    # The print ends at raw x 987.6, used as 0.988: the area reaches 1.988.
    bed = {"table0": [[0, 0, 0], [500, 0, 0], [987.6, 0, 0]], "table1": []}
    printed = {"scan0": [[0, 0, 0], [500, 0, 0], [987.6, 0, 0]]}
    for gcode_x, expected in ((1988, 1), (1988.6, 0)):
        paths = (write(tmp_path, "b.json", bed), write(tmp_path, "p.json", printed),
                 write(tmp_path, "g.json", [[gcode_x, 0, 0]]))
        assert verdict(paths) == expected


@pytest.mark.parametrize(
    "bed0, print0",
    [
        pytest.param([], [[1, 2]], id="empty_bed_is_6_before_a_bad_print"),
        pytest.param([[1, 2]], [], id="empty_print_is_7_before_a_bad_bed"),
    ],
)
def test_empty_profiles_give_a_code_not_a_failure(tmp_path, bed0, print0):
    flat = [[x * 100, y_of(1), 0] for x in range(POINTS)]
    bed = {"table0": bed0, "table1": flat, "table2": flat}
    printed = {"scan0": print0, "scan1": profile(1, [0] * POINTS)}
    paths = (write(tmp_path, "b.json", bed), write(tmp_path, "p.json", printed),
             write(tmp_path, "g.json", [[POINTS * 50, y_of(1), 200]]))
    assert verdict(paths) == 1  # codes [6 or 7, 2]: half are code 2


# ---- failures give 0 ----------------------------------------------------------------


def bad_layer(tmp_path):
    """A layer that is judged bad (every segment code 2) when nothing fails."""
    return layer(tmp_path, [missing()] * 4)


def replace_in(path, edit):
    with open(path) as f:
        data = json.load(f)
    write(*os.path.split(path), edit(data))


@pytest.mark.parametrize(
    "which, edit",
    [
        pytest.param(2, lambda d: "[[1, 2, 3]", id="gcode_not_json"),
        pytest.param(0, lambda d: "{'table0': []}", id="bed_not_json"),
        pytest.param(0, lambda d: list(d.values()), id="bed_scan_not_an_object"),
        pytest.param(1, lambda d: list(d.values()), id="print_scan_not_an_object"),
        pytest.param(0, lambda d: dict(d, tablex=[]), id="bed_key_without_number"),
        pytest.param(0, lambda d: {("table%d" % (2 * i) if k != "table0" else k): v
                                   for i, (k, v) in enumerate(d.items())}, id="bed_key_gap"),
        pytest.param(1, lambda d: dict(d, scan1=[[1, 2]] * 5), id="print_points_of_two_entries"),
        pytest.param(0, lambda d: dict(d, table1=[[1, 2, 3], [1, 2]]), id="ragged_bed_profile"),
        pytest.param(1, lambda d: dict(d, scan2=[[1, "2", 3]]), id="text_coordinate"),
        pytest.param(1, lambda d: dict(d, scan2=[[1, None, 3]]), id="null_coordinate"),
        pytest.param(1, lambda d: dict(d, scan2=[[1, 2**70, 3]] * 5), id="integer_beyond_64_bits"),
        pytest.param(1, lambda d: dict(d, scan2=[1, 2, 3]), id="flat_print_profile"),
        pytest.param(0, lambda d: dict(d, table3=7), id="number_as_bed_profile"),
        pytest.param(2, lambda d: [p[:1] for p in d], id="gcode_without_y_when_asked"),
        pytest.param(2, lambda d: [[1, 2, 3], [1, 2]], id="ragged_gcode"),
        pytest.param(2, lambda d: 5, id="gcode_a_number_when_asked"),
    ],
)
def test_failures_give_0(tmp_path, which, edit):
    paths = bad_layer(tmp_path)
    replace_in(paths[which], edit)
    assert verdict(paths) == 0


@pytest.mark.parametrize(
    "points",
    [
        [[x * 100, 0, x % 2 == 0] for x in range(POINTS)],
        [[x * 100, 0, float("nan") if x == 3 else -100] for x in range(POINTS)],
        [[x * 100 + 2**63, 0, -100] for x in range(POINTS)],
        [[x * 100, 0, -100, None] for x in range(POINTS)],
    ],
    ids=["json_booleans", "nan_reading", "integers_beyond_int64", "null_after_z"],
)
def test_unusual_numbers_as_numpy_takes_them(tmp_path, points):
    paths = bad_layer(tmp_path)
    replace_in(paths[1], lambda d: dict(d, scan1=points))
    verdict(paths)


@pytest.fixture
def marks_as_signalling_nans(monkeypatch):
    stand_in = signalling.json_with_signalling_nans()
    monkeypatch.setattr(tovalux, "json", stand_in)
    monkeypatch.setattr(reference, "json", stand_in)


def with_mark(point, column):
    return point[:column] + [signalling.MARK] + point[column + 1:]


@pytest.mark.parametrize(
    "which, edit",
    [
        pytest.param(0, lambda d: dict(d, table1=[with_mark(p, 2) for p in d["table1"]]), id="bed"),
        pytest.param(1, lambda d: dict(d, scan2=[with_mark(p, 0) if i == 7 else p for i, p in enumerate(d["scan2"])]),
                     id="print"),
        pytest.param(2, lambda d: d + [[signalling.MARK, 0, 0]], id="gcode"),
        pytest.param(2, lambda d: [p + [signalling.MARK] for p in d], id="gcode_fourth_entry"),
        pytest.param(2, lambda d: [p[:1] + [signalling.MARK] for p in d], id="gcode_without_z"),
        pytest.param(2, lambda d: d + [[signalling.MARK, 0]], id="ragged_gcode"),
    ],
)
def test_signalling_nan_readings_warn_as_numpy(tmp_path, marks_as_signalling_nans, which, edit):
    """numpy's division warns of a signalling nan where the analysis converts the
    profile, the G-code cloud in every segment; 0 or the verdict as the plain rendering."""
    paths = bad_layer(tmp_path)
    replace_in(paths[which], edit)
    verdict(paths)


def test_all_three_are_converted_before_a_narrow_print_profile_fails(tmp_path, marks_as_signalling_nans):
    paths = bad_layer(tmp_path)
    replace_in(paths[1], lambda d: dict(d, scan0=[p[:2] for p in d["scan0"]]))
    replace_in(paths[0], lambda d: dict(d, table0=[with_mark(p, 0) for p in d["table0"]]))
    replace_in(paths[2], lambda d: d + [[signalling.MARK, 0, 0]])
    assert verdict(paths) == 0
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        tovalux.First_Layer_Detect_New(*paths)
    assert [str(w.message) for w in caught] == ["invalid value encountered in divide"] * 2  # bed and G-code


def test_missing_file_gives_0(tmp_path):
    bed, printed, gcode = bad_layer(tmp_path)
    assert tovalux.First_Layer_Detect_New(bed, printed, str(tmp_path / "none.json")) == 0
    assert tovalux.First_Layer_Detect_New(bed, None, gcode) == 0


def test_gcode_without_y_passes_while_no_segment_asks(tmp_path):
    # Material everywhere: the area test never runs, so [[1]] is never indexed.
    paths = layer(tmp_path, [good(), high(60)], gcode=[[1]])
    assert verdict(paths) == 1


def test_empty_gcode_cloud_is_code_8_everywhere(tmp_path, monkeypatch):
    calls = []
    monkeypatch.setattr(tovalux, "first_layer_detect_linear_fit", lambda a: calls.append(a))
    assert verdict(layer(tmp_path, [missing()] * 4, gcode=[])) == 0
    assert calls == []


# ---- calls through the module namespace --------------------------------------------


def recorder(name, calls):
    original = getattr(reference, name)

    def record(*args):
        calls.append((name, args))
        return original(*args)

    return record


CALLEES = ("first_layer_detect_linear_fit", "straight_line_equation_for_y", "euclidean_distance_jiasu")


def test_calculation_calls_the_bound_functions_in_order(tmp_path, monkeypatch):
    calls = []
    for name in CALLEES:
        monkeypatch.setattr(tovalux, name, recorder(name, calls))
    segs = [good(), missing(), high(70)]
    bed, printed, gcode = layer(tmp_path, segs)
    assert tovalux.First_Layer_Detect_New(bed, printed, gcode) == 1
    assert [name for name, _ in calls] == list(CALLEES) * 3
    with open(bed) as f:
        bed_profile = json.load(f)["table2"]
    fit_arg = calls[6][1][0]
    assert fit_arg.dtype == np.float64 and fit_arg.shape == (POINTS, 3)
    assert np.array_equal(fit_arg, np.round(np.array(bed_profile) / 1000, 3))
    k, b, xs = calls[7][1]
    assert (type(k), type(b)) == (np.float64, np.float64)
    assert np.array_equal(xs, np.round(np.arange(POINTS) * 100 / 1000, 3))
    point_index = calls[8][1][2]
    assert point_index.shape == (POINTS, 2)
    assert np.array_equal(point_index[:, 1], -np.array(segs[2].depths) / 1000)


def test_a_rebound_function_decides(tmp_path, monkeypatch):
    paths = layer(tmp_path, [good()] * 4)
    assert verdict(paths) == 0
    # Distances of 0 hide the material: every segment asks the G-code, which has some.
    monkeypatch.setattr(tovalux, "euclidean_distance_jiasu", lambda k, h, p: np.zeros(len(p)))
    assert tovalux.First_Layer_Detect_New(*paths) == 1


@pytest.mark.parametrize("error", [ValueError("bad fit"), ZeroDivisionError()])
def test_errors_of_a_callee_give_0(tmp_path, monkeypatch, error):
    def fail(a):
        raise error

    monkeypatch.setattr(tovalux, "first_layer_detect_linear_fit", fail)
    assert tovalux.First_Layer_Detect_New(*bad_layer(tmp_path)) == 0


@pytest.mark.parametrize("signal", [KeyboardInterrupt, SystemExit])
def test_interrupt_and_exit_pass_the_catch_all(tmp_path, monkeypatch, signal):
    def stop(k, b, x):
        raise signal()

    monkeypatch.setattr(tovalux, "straight_line_equation_for_y", stop)
    with pytest.raises(signal) as info:
        tovalux.First_Layer_Detect_New(*bad_layer(tmp_path))
    names = [entry.name for entry in traceback.extract_tb(info.tb)]
    assert names[1:] == ["tovalux.First_Layer_Detect_New", "tovalux.First_Layer_Detect_New.Calculation", "stop"]


def test_name_unbound_gives_0(tmp_path, monkeypatch):
    monkeypatch.delattr(tovalux, "euclidean_distance_jiasu")
    assert tovalux.First_Layer_Detect_New(*bad_layer(tmp_path)) == 0


# ---- agreement with the plain Python + numpy rendering ------------------------------


@pytest.mark.parametrize("defect", [None, "gaps", "blobs"])
@pytest.mark.parametrize("seed", range(4))
def test_agrees_with_reference_on_realistic_layers(tmp_path, defect, seed):
    data = scans.make_layer(profiles=8, points=240, gcode_points=2_000, defect=defect, seed=seed)
    verdict(scans.write_layer(str(tmp_path), *data))


@pytest.mark.parametrize("seed", range(12))
def test_agrees_with_reference_near_the_limits(tmp_path, seed):
    """Random depths around the material and high-point limits, a tilted noisy
    bed, and G-code that covers some segments: each segment's code is in doubt."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 8))
    k = rng.uniform(-0.01, 0.01)
    bed, printed, gcode = {}, {}, [FAR_AWAY]
    for i in range(n + 1):
        xs = np.sort(rng.uniform(0, 30_000, 120)).round(1)
        line = 25_000 + k * xs
        bed["table%d" % i] = [[x, y_of(i), z] for x, z in zip(xs.tolist(), (line + rng.normal(0, 3, 120)).tolist())]
        depth = rng.choice([0, 50, 55, 56, 100, 395, 400, 405, 2000], size=120, p=[.3, .1, .1, .1, .1, .1, .1, .05, .05])
        if rng.random() < 0.3:
            depth[:] = rng.choice([0, 40, -600])
        printed["scan%d" % i] = [[x, y_of(i), z] for x, z in zip(xs.tolist(), (line - depth).tolist())]
        if rng.random() < 0.5:
            gcode.append([float(rng.uniform(-1500, 31_500)), y_of(i) + float(rng.uniform(-400, 400)), 200])
    paths = (write(tmp_path, "b.json", bed), write(tmp_path, "p.json", printed), write(tmp_path, "g.json", gcode))
    verdict(paths)


@pytest.mark.parametrize("seed", range(3))
def test_rebound_functions_agree_with_the_module_own(tmp_path, monkeypatch, seed):
    paths = scans.write_layer(str(tmp_path), *scans.make_layer(profiles=6, points=200, defect="blobs", seed=seed))
    own = tovalux.First_Layer_Detect_New(*paths)
    for name in CALLEES:
        monkeypatch.setattr(tovalux, name, getattr(reference, name))
    assert tovalux.First_Layer_Detect_New(*paths) == own


@pytest.mark.parametrize("seed", range(4))
def test_agrees_with_reference_on_malformed_files(tmp_path, seed):
    """Random keys, profiles and points, some of them malformed: the module fails
    (0) exactly where the plain rendering does, and judges alike elsewhere."""
    rnd = random.Random(seed)

    def odd_value():
        return rnd.choice([None, "5", True, False, [1], 2**70, 2**63, float("nan"), float("inf"), {}, 1e308])

    def point():
        size = 3 if rnd.random() < 0.8 else rnd.choice([0, 1, 2, 4])
        return [odd_value() if rnd.random() < 0.05 else rnd.randint(-500, 500) for _ in range(size)]

    def a_profile():
        r = rnd.random()
        if r < 0.05:
            return []
        if r < 0.08:
            return odd_value()
        n = rnd.randint(1, 12)
        if r < 0.7:
            return [[rnd.randint(0, 3000), rnd.randint(0, 300), rnd.randint(-600, 100)] for _ in range(n)]
        return [point() for _ in range(n)]

    for _ in range(60):
        bed = {("table%d" % i if rnd.random() < 0.97 else rnd.choice(["tablex", "table 1", "table1_0"])): a_profile()
               for i in range(rnd.randint(0, 4))}
        printed = {("scan%d" % i if rnd.random() < 0.95 else "scan%d" % (i + 5)): a_profile()
                   for i in range(rnd.randint(0, 4))}
        r = rnd.random()
        gcode = [] if r < 0.1 else odd_value() if r < 0.2 else [
            point() if rnd.random() < 0.3 else [rnd.randint(0, 3000), rnd.randint(-300, 600), 0]
            for _ in range(rnd.randint(1, 6))]
        verdict((write(tmp_path, "b.json", bed), write(tmp_path, "p.json", printed),
                 write(tmp_path, "g.json", gcode)))


class NoEquality(list):
    """A print profile that fails any comparison with []."""

    def __eq__(self, other):
        raise AssertionError("compared")


def test_calculation_tests_its_empty_inputs_one_after_the_other(tmp_path, monkeypatch):
    # Segment 0 has an empty bed profile: code 6 before its print profile is compared
    # with []. Segment 1 misses material the G-code has (code 2): half of the
    # segments, a bad layer.
    paths = layer(tmp_path, [good(), missing()])
    loaded = {}
    for side in (tovalux, reference):
        files = []
        for path in paths:
            with open(path) as f:
                files.append(json.load(f))
        files[0]["table0"] = []
        files[1]["scan0"] = NoEquality(files[1]["scan0"])
        loaded[side] = iter(files[2:] + files[:2])  # the G-code file is read first
        monkeypatch.setattr(side, "json", types.SimpleNamespace(load=lambda f, side=side: next(loaded[side])))
    assert reference.First_Layer_Detect_New(*paths) == 1
    assert tovalux.First_Layer_Detect_New(*paths) == 1
