"""The calibration entries on input the host can hand them besides plain lists of
floats and ints: items and dict keys that run code while the entry reads them,
arrays of every dtype, byte order, memory order and writability, values of other
number types, and callees rebound in the module namespace. Each entry must end as
the plain rendering ends: the same result with the same types (or the same
exception type and message) and the same warnings, one by one. Every case runs in
the case worker (case_worker.py), so that a crash fails the case and not the suite;
under the sanitizer build no case may touch an item its container let go of."""
import json
import os
import tempfile
import traceback
import types
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import calib_scans
import tovalux
from reference import calib
from case_worker import in_worker
from exact import described, observed as outcome
from test_binding_hostile_items import ClearingList, Hostile, hostile

ENTRIES = ("TwoPointCalib", "TwoPointCalibFuse", "get_xy_offset", "ai_laser_install_factory", "linear_regression",
           "get_distance_from_point_to_line_arrary", "pointcloud_fusion", "fill_pointcloud")


# ---- running a case ------------------------------------------------------------------

def run_case(side, entry, build, rebind=None):
    """The outcome of `entry` on the arguments `build()` makes, with the names in
    `rebind` (name -> function of the side's module) rebound first."""
    module = tovalux if side == "module" else calib

    def run():
        for name, make in (rebind or {}).items():
            setattr(module, name, make(module))
        return outcome(getattr(module, entry), build())
    return in_worker(run)


def assert_as_rendering(entry, build, rebind=None):
    expected = run_case("rendering", entry, build, rebind)
    assert "harness failed" not in expected and not isinstance(expected, str), expected
    assert run_case("module", entry, build, rebind) == expected


def case_id(case):
    return case[0]


# ---- inputs ------------------------------------------------------------------------------

def target_points():
    """A scan across the two-point target: 300 points 100 apart, the block from -5 to 5 mm."""
    return calib_scans.target_scan(points=300, step=100, target=(-5_000, 5_000))


def records(points):
    return [{"x": p[0], "y": p[1], "z": p[2]} for p in points]


def fused_cloud():
    first, second = calib_scans.fuse_scans(points=300, step=100)
    return calib.pointcloud_fusion(records(first), records(second))


def gap_cloud():
    """A fused cloud with a gap the filling fills (at record 150)."""
    cloud = [{"x": 10 * i + (300 if i >= 151 else 0), "y": 5_000, "z": 30_000} for i in range(300)]
    return cloud


def offset_points():
    return calib_scans.offset_scans()


def with_entry(points, index, position, value):
    points[index][position] = placed(value, points)
    return points


def with_value(cloud, index, key, value):
    cloud[index][key] = placed(value, cloud)
    return cloud


def regression_arrays():
    x = np.array([0.0, 1.0, 2.0, 3.5])
    return x, 1.0 + 2.0 * x


# Where each entry reads one host value, for the tables below: (entry, how to put
# `value` into fresh arguments).
VALUE_PLACES = [
    ("TwoPointCalib, z at the fall", "TwoPointCalib",
     lambda v: (with_entry(target_points(), 100, 2, v),)),
    ("TwoPointCalib, x at the rise", "TwoPointCalib",
     lambda v: (with_entry(target_points(), 199, 0, v),)),
    ("TwoPointCalib, z before the edges", "TwoPointCalib",
     lambda v: (with_entry(target_points(), 3, 2, v),)),
    ("TwoPointCalib, y before the edges", "TwoPointCalib",
     lambda v: (with_entry(target_points(), 3, 1, v),)),
    ("TwoPointCalib, z after the edges", "TwoPointCalib",
     lambda v: (with_entry(target_points(), 250, 2, v),)),
    ("TwoPointCalibFuse, x of the first scan", "TwoPointCalibFuse",
     lambda v: (with_entry(target_points(), 150, 0, v), target_points())),
    ("TwoPointCalibFuse, z of the second scan", "TwoPointCalibFuse",
     lambda v: (target_points(), with_entry(target_points(), 120, 2, v))),
    ("get_xy_offset, z of the reference", "get_xy_offset",
     lambda v: (with_entry(offset_points()[0], 7, 2, v), offset_points()[1], 30, 60)),
    ("get_xy_offset, x of the target", "get_xy_offset",
     lambda v: (offset_points()[0], with_entry(offset_points()[1], 150, 0, v), 30, 60)),
    ("get_xy_offset, cx", "get_xy_offset", lambda v: (*offset_points(), placed(v, []), 60)),
    ("get_xy_offset, cy", "get_xy_offset", lambda v: (*offset_points(), 30, placed(v, []))),
    ("pointcloud_fusion, x of the first", "pointcloud_fusion",
     lambda v: (with_value(records(target_points()), 5, "x", v), records(target_points()))),
    ("pointcloud_fusion, z of the second", "pointcloud_fusion",
     lambda v: (records(target_points()), with_value(records(target_points()), 5, "z", v))),
    ("pointcloud_fusion, y of the second's rest", "pointcloud_fusion",
     lambda v: (records(target_points()[:10]), with_value(records(target_points()), 200, "y", v))),
    ("fill_pointcloud, y in the left window", "fill_pointcloud",
     lambda v: (with_value(fused_cloud(), 3, "y", v),)),
    ("fill_pointcloud, x in the right window", "fill_pointcloud",
     lambda v: (with_value(fused_cloud(), -2, "x", v),)),
    ("fill_pointcloud, x in the walk", "fill_pointcloud",
     lambda v: (with_value(fused_cloud(), 150, "x", v),)),
    ("fill_pointcloud, z at a gap", "fill_pointcloud",
     lambda v: (with_value(gap_cloud(), 150, "z", v),)),
    ("fill_pointcloud, y never read", "fill_pointcloud",
     lambda v: (with_value(fused_cloud(), 150, "y", v),)),
    ("linear_regression, x", "linear_regression",
     lambda v: (np.array([0.0, 1.0, placed(v, []), 3.0], dtype=object), np.array([1.0, 3.0, 5.0, 7.0]))),
    ("linear_regression, y", "linear_regression",
     lambda v: (np.array([0.0, 1.0, 2.0, 3.0]), np.array([1.0, 3.0, placed(v, []), 7.0], dtype=object))),
    ("get_distance_from_point_to_line_arrary, A", "get_distance_from_point_to_line_arrary",
     lambda v: (np.array([0.0, 1.0, 2.0]), np.array([1.0, 2.0, 4.0]), placed(v, []), -1, 0.5)),
    ("get_distance_from_point_to_line_arrary, C", "get_distance_from_point_to_line_arrary",
     lambda v: (1.5, 2.5, 2, -1, placed(v, []))),
]


# ---- hostile items and dict keys -------------------------------------------------------

class ClearingKey:
    """A dict key with the hash of "x": every lookup of "x" in its record asks its
    __eq__, which empties `victim` once armed (the reproducer of the crash in the
    record readers)."""

    def __init__(self, victim):
        self.victim, self.armed = victim, False

    def __hash__(self):
        return hash("x")

    def __eq__(self, other):
        if self.armed:
            self.victim.clear()
        return False


def cleared_by_key(cloud, victim=None, at=None):
    """Every record of `cloud` (or record `at` alone) given a ClearingKey that
    empties `victim` (the cloud itself by default)."""
    victim = cloud if victim is None else victim
    keys = []
    for i, r in enumerate(cloud):
        if at is None or i == at:
            values = dict(r)
            r.clear()
            keys.append(ClearingKey(victim))
            r[keys[-1]] = 0
            r.update(values)
    for key in keys:
        key.armed = True
    return cloud


def issue_reproducer():
    cloud, keys = [], []
    for i in range(300):
        keys.append(ClearingKey(cloud))
        d = {keys[-1]: 0}
        d.update(x=100 * i, y=10000, z=30000)
        cloud.append(d)
    for key in keys:
        key.armed = True
    return (cloud,)


class ClearingPointKey:
    """An int key 0 of a point written as a dict, whose __eq__ empties the scan."""

    def __init__(self, victim):
        self.victim = victim

    def __hash__(self):
        return hash(0)

    def __eq__(self, other):
        self.victim.clear()
        return False


def dict_points(points, at):
    """The points as dicts {0: x, 1: y, 2: z}; the one at `at` with a key that empties the scan."""
    out = []
    for i, p in enumerate(points):
        d = {ClearingPointKey(out): None} if i == at else {}
        d.update({0: p[0], 1: p[1], 2: p[2]})
        out.append(d)
    return out


class ClearingRecord(dict):
    """A record whose reading of "z" empties `victim`."""

    def __init__(self, values, victim):
        super().__init__(values)
        self.victim = victim

    def __getitem__(self, key):
        if key == "z":
            self.victim.clear()
        return super().__getitem__(key)


def clearing_records(cloud, at):
    cloud[at] = ClearingRecord(cloud[at], cloud)
    return cloud


def fused_by(make_records):
    """A stand-in for pointcloud_fusion that returns make_records(fused cloud)."""
    def make(module):
        own = getattr(module, "pointcloud_fusion")
        return lambda pc1, pc2: make_records(own(pc1, pc2))
    return make


HOSTILE_KEYS = [
    ("fill_pointcloud, the issue's reproducer", "fill_pointcloud", issue_reproducer, None),
    ("fill_pointcloud, key in the right window", "fill_pointcloud",
     lambda: (cleared_by_key(fused_cloud(), at=-3),), None),
    ("fill_pointcloud, key in the walk", "fill_pointcloud", lambda: (cleared_by_key(gap_cloud(), at=150),), None),
    ("fill_pointcloud, record reading z empties the cloud", "fill_pointcloud",
     lambda: (clearing_records(gap_cloud(), 150),), None),
    ("pointcloud_fusion, keys empty the second", "pointcloud_fusion",
     lambda: (lambda second: (cleared_by_key(records(target_points()), victim=second), second))(
         records(target_points())), None),
    ("pointcloud_fusion, keys empty the first", "pointcloud_fusion",
     lambda: (lambda first: (first, cleared_by_key(records(target_points()), victim=first)))(
         records(target_points())), None),
    ("pointcloud_fusion, record reading z empties the second", "pointcloud_fusion",
     lambda: (lambda second: (records(target_points()), clearing_records(second, 3)))(
         records(target_points())), None),
    ("TwoPointCalibFuse, fused records with keys that empty them", "TwoPointCalibFuse",
     lambda: (target_points(), target_points()), {"pointcloud_fusion": fused_by(cleared_by_key)}),
    ("TwoPointCalibFuse, fused record reading z empties them", "TwoPointCalibFuse",
     lambda: (target_points(), target_points()),
     {"pointcloud_fusion": fused_by(lambda cloud: clearing_records(cloud, 140))}),
    ("TwoPointCalibFuse, point keys empty the scan", "TwoPointCalibFuse",
     lambda: (dict_points(target_points(), 5), target_points()), None),
    ("TwoPointCalib, point keys empty the scan", "TwoPointCalib", lambda: (dict_points(target_points(), 5),), None),
    ("get_xy_offset, point keys empty the target", "get_xy_offset",
     lambda: (offset_points()[0], dict_points(offset_points()[1], 9), 30, 60), None),
]


@pytest.mark.parametrize("case", HOSTILE_KEYS, ids=case_id)
def test_keys_and_records_that_run_code(case):
    name, entry, build, rebind = case
    assert_as_rendering(entry, build, rebind)


class InContainer:
    """A value made for the list it is put into (a hostile item that empties it)."""

    def __init__(self, make):
        self.make = make


def placed(value, container):
    return value.make(container) if isinstance(value, InContainer) else value


@pytest.mark.parametrize("kind", ["empties", "raises", "subclass"])
@pytest.mark.parametrize("place", VALUE_PLACES, ids=case_id)
def test_hostile_items(place, kind):
    _, entry, put = place
    assert_as_rendering(entry, lambda: put(InContainer(lambda container: hostile(kind, 30_000.0, container))))


CLEARING = {
    "TwoPointCalib": lambda: ([ClearingList(p) for p in target_points()],),
    "get_xy_offset": lambda: (target_points(), [ClearingList(p) for p in target_points()], 30, 60),
    "TwoPointCalibFuse": lambda: ([ClearingList(p) for p in target_points()], []),
    "pointcloud_fusion": lambda: (records(target_points()), ClearingList(records(target_points()))),
    "fill_pointcloud": lambda: (ClearingList(fused_cloud()),),
    "linear_regression": lambda: (ClearingList([0.0, 1.0, 2.0]), np.array([1.0, 3.0, 5.0])),
}


@pytest.mark.parametrize("entry", sorted(CLEARING))
def test_self_emptying_list(entry):
    assert_as_rendering(entry, CLEARING[entry])


def without(cloud, index, key):
    del cloud[index][key]
    return cloud


# Records that lack a key: the error is the KeyError of the first key the walk reads,
# and a key the walk never reads is never missed.
MISSING_KEYS = [
    ("fill_pointcloud, z of a window record", "fill_pointcloud", lambda: (without(fused_cloud(), 5, "z"),)),
    ("fill_pointcloud, x and z of window records", "fill_pointcloud",
     lambda: (without(without(fused_cloud(), 7, "z"), 200, "x"),)),
    ("fill_pointcloud, y of a walk record", "fill_pointcloud", lambda: (without(fused_cloud(), 150, "y"),)),
    ("fill_pointcloud, z where no gap asks for it", "fill_pointcloud", lambda: (without(fused_cloud(), 150, "z"),)),
    ("fill_pointcloud, z at a gap", "fill_pointcloud", lambda: (without(gap_cloud(), 151, "z"),)),
    ("pointcloud_fusion, z of the first", "pointcloud_fusion",
     lambda: (without(records(target_points()), 4, "z"), records(target_points()))),
    ("pointcloud_fusion, x of the second", "pointcloud_fusion",
     lambda: (records(target_points()), without(records(target_points()), 9, "x"))),
    ("pointcloud_fusion, y of the second's rest", "pointcloud_fusion",
     lambda: (records(target_points()[:5]), without(records(target_points()), 250, "y"))),
]


@pytest.mark.parametrize("case", MISSING_KEYS, ids=case_id)
def test_missing_keys(case):
    _, entry, build = case
    assert_as_rendering(entry, build)


def fused_without(index, key):
    return own_then("pointcloud_fusion", lambda cloud: without(cloud, index, key))


@pytest.mark.parametrize("index,key", [(3, "y"), (160, "z"), (160, "x")])
def test_missing_keys_of_a_rebound_fusion(index, key):
    assert_as_rendering("TwoPointCalibFuse", lambda: (target_points(), target_points()),
                        {"pointcloud_fusion": fused_without(index, key)})


# ---- values of other number types ----------------------------------------------------------

OTHER_NUMBERS = [
    ("float32", lambda: np.float32(30_000.5)),
    ("float16", lambda: np.float16(2_048)),
    ("longdouble", lambda: np.longdouble(30_000.25)),
    ("float64", lambda: np.float64(29_000.75)),
    ("int32", lambda: np.int32(30_000)),
    ("complex", lambda: complex(30_000, 0)),
    ("complex64", lambda: np.complex64(30_000)),
    ("Decimal", lambda: Decimal("30000.5")),
    ("Fraction", lambda: Fraction(60_001, 2)),
    ("bool", lambda: True),
    ("numeric string", lambda: "30000"),
    ("None", lambda: None),
    ("1-element array", lambda: np.array([30_000.0])),
    ("0-d array", lambda: np.array(30_000.0)),
    ("int beyond 2**63", lambda: 2 ** 64 + 7),
    ("int beyond 2**53", lambda: 2 ** 53 + 1),
    ("inf", lambda: float("inf")),
    ("nan", lambda: float("nan")),
    ("beyond float32", lambda: 1e39),
    ("float64 inf", lambda: np.float64("inf")),
]


# Values far out along x make the gap filling fill a range it can never finish, in
# the rendering as in the module: they are not put where the filling reads x.
ENDLESS_FILLS = {"int beyond 2**63", "int beyond 2**53", "beyond float32"}
ENDLESS_PLACES = {"fill_pointcloud, x in the walk", "fill_pointcloud, x in the right window",
                  "TwoPointCalibFuse, x of the first scan"}


def number_cases():
    return [(place, value) for place in VALUE_PLACES for value in OTHER_NUMBERS
            if not (value[0] in ENDLESS_FILLS and place[0] in ENDLESS_PLACES)]


@pytest.mark.parametrize("place,value", number_cases(), ids=lambda c: c[0])
def test_values_of_other_number_types(place, value):
    _, entry, put = place
    assert_as_rendering(entry, lambda: put(value[1]()))


# ---- arrays of every dtype, byte order, memory order and writability -------------------------

DTYPES = ["?", "i1", "i2", "i4", "i8", "u1", "u2", "u8", "f2", "f4", "f8", "g", "c8", "c16", "O", "U12"]
LAYOUTS = ["C", "F", "strided", "reversed"]


def shaped(values, dtype, byteorder="=", layout="C", writable=True):
    """`values` as an array of `dtype` in `byteorder`, laid out as `layout` says."""
    a = np.asarray(values, dtype=object if dtype == "O" else None)
    a = a.astype(np.dtype(dtype).newbyteorder(byteorder) if dtype not in ("O", "?") else dtype)
    if layout == "F":
        a = np.asfortranarray(a)
    elif layout == "strided":
        wide = np.zeros((2 * a.shape[0],) + a.shape[1:], a.dtype)
        wide[::2] = a
        a = wide[::2]
    elif layout == "reversed":
        a = a[::-1].copy()[::-1]
    a.flags.writeable = writable
    return a


def array_forms():
    """(name, dtype, byte order, layout, writable): every dtype in both byte orders,
    and every layout and writability of the float64 and int64 arrays."""
    forms = []
    for dtype in DTYPES:
        orders = ["<", ">"] if np.dtype(dtype).itemsize > 1 and dtype not in ("O",) else ["="]
        forms += [("%s%s" % (order if order != "=" else "", dtype), dtype, order, "C", True) for order in orders]
    for dtype in ("f8", "i8"):
        for layout in LAYOUTS:
            for writable in (True, False):
                forms.append(("%s %s %s" % (dtype, layout, "writable" if writable else "read-only"),
                              dtype, "=", layout, writable))
    return forms


def regression_inputs():
    return np.array([0.0, 1.0, 2.0, 3.0, 5.0]), np.array([1.0, 3.0, 5.0, 7.0, 11.0])


ARRAY_PLACES = [
    ("linear_regression, x and y", "linear_regression",
     lambda form: tuple(shaped(a, *form) for a in regression_inputs())),
    ("linear_regression, y alone", "linear_regression",
     lambda form: (regression_inputs()[0], shaped(regression_inputs()[1], *form))),
    ("get_distance_from_point_to_line_arrary, points", "get_distance_from_point_to_line_arrary",
     lambda form: (shaped([0.0, 1.0, 2.5], *form), shaped([1.0, 2.0, 4.0], *form), 2.0, -1, 0.5)),
    ("TwoPointCalib, the scan", "TwoPointCalib", lambda form: (shaped(target_points(), *form),)),
    ("TwoPointCalibFuse, both scans", "TwoPointCalibFuse",
     lambda form: (shaped(target_points(), *form), shaped(target_points(), *form))),
    ("get_xy_offset, both scans", "get_xy_offset",
     lambda form: (shaped(offset_points()[0], *form), shaped(offset_points()[1], *form), 30, 60)),
    ("pointcloud_fusion, values of the first", "pointcloud_fusion",
     lambda form: (records(shaped(target_points(), *form)), records(target_points()))),
    ("fill_pointcloud, values", "fill_pointcloud",
     lambda form: (records(shaped([[r["x"], r["y"], r["z"]] for r in gap_cloud()], *form)),)),
]


@pytest.mark.parametrize("form", array_forms(), ids=case_id)
@pytest.mark.parametrize("place", ARRAY_PLACES, ids=case_id)
def test_arrays_of_every_form(place, form):
    _, entry, put = place
    assert_as_rendering(entry, lambda: put(form[1:]))


def test_big_endian_regression_gives_the_line():
    """The issue's reproducer: a big-endian float64 array was read as native bytes."""
    x = np.array([0.0, 1.0, 2.0], dtype=">f8")
    assert described(tovalux.linear_regression(x, np.array([1.0, 3.0, 5.0], dtype=">f8"))) == described(
        np.array([1.0, 2.0]))


# ---- callees rebound in the module namespace -------------------------------------------------

def returning(value):
    return lambda module: (lambda *args: value)


def own_then(callee, change):
    """A stand-in for `callee` that changes what the module's (or the rendering's) own returns."""
    def make(module):
        own = getattr(module, callee)
        return lambda *args: change(own(*args))
    return make


def record_values(kind):
    return lambda cloud: [{k: kind(v) for k, v in r.items()} for r in cloud]


REBOUND = [
    ("TwoPointCalibFuse", "pointcloud_fusion", "a shorter cloud", own_then("pointcloud_fusion", lambda pc: pc[:50])),
    ("TwoPointCalibFuse", "pointcloud_fusion", "float32 values",
     own_then("pointcloud_fusion", record_values(np.float32))),
    ("TwoPointCalibFuse", "pointcloud_fusion", "Decimal values",
     own_then("pointcloud_fusion", record_values(lambda v: Decimal(repr(v))))),
    ("TwoPointCalibFuse", "pointcloud_fusion", "Fraction values",
     own_then("pointcloud_fusion", record_values(Fraction))),
    ("TwoPointCalibFuse", "pointcloud_fusion", "None", returning(None)),
    ("TwoPointCalibFuse", "pointcloud_fusion", "a tuple of records",
     own_then("pointcloud_fusion", tuple)),
    ("TwoPointCalibFuse", "fill_pointcloud", "a shorter cloud", own_then("fill_pointcloud", lambda pc: pc[:120])),
    ("TwoPointCalibFuse", "fill_pointcloud", "float32 values", own_then("fill_pointcloud", record_values(np.float32))),
    ("TwoPointCalibFuse", "fill_pointcloud", "Decimal values",
     own_then("fill_pointcloud", record_values(lambda v: Decimal(repr(float(v)))))),
    ("TwoPointCalibFuse", "fill_pointcloud", "Fraction values", own_then("fill_pointcloud", record_values(Fraction))),
    ("TwoPointCalibFuse", "fill_pointcloud", "None", returning(None)),
    ("TwoPointCalibFuse", "fill_pointcloud", "an empty cloud", returning([])),
    ("get_xy_offset", "linear_regression", "three values", returning(np.array([25.0, 0.001, 3.0]))),
    ("get_xy_offset", "linear_regression", "float32 values",
     own_then("linear_regression", lambda line: tuple(np.float32(v) for v in line))),
    ("get_xy_offset", "linear_regression", "Decimal values",
     own_then("linear_regression", lambda line: [Decimal(repr(float(v))) for v in line])),
    ("get_xy_offset", "linear_regression", "Fraction values",
     own_then("linear_regression", lambda line: [Fraction(float(v)) for v in line])),
    ("get_xy_offset", "linear_regression", "host floats", own_then("linear_regression", lambda line: line.tolist())),
    ("get_xy_offset", "linear_regression", "None", returning(None)),
    ("get_xy_offset", "get_distance_from_point_to_line_arrary", "a shorter array",
     own_then("get_distance_from_point_to_line_arrary", lambda d: d[:-5])),
    ("get_xy_offset", "get_distance_from_point_to_line_arrary", "float32 values",
     own_then("get_distance_from_point_to_line_arrary", lambda d: d.astype(np.float32))),
    ("get_xy_offset", "get_distance_from_point_to_line_arrary", "a list",
     own_then("get_distance_from_point_to_line_arrary", lambda d: d.tolist())),
    ("get_xy_offset", "get_distance_from_point_to_line_arrary", "a Decimal", returning(Decimal(1))),
    ("get_xy_offset", "get_distance_from_point_to_line_arrary", "a Fraction", returning(Fraction(1, 3))),
    ("get_xy_offset", "get_distance_from_point_to_line_arrary", "None", returning(None)),
    ("get_xy_offset", "get_distance_from_point_to_line_arrary", "a float64 scalar", returning(np.float64(1.0))),
]

REBOUND_ARGS = {
    "TwoPointCalibFuse": lambda: (target_points(), target_points()),
    "get_xy_offset": lambda: (*offset_points(), 30, 60),
}


@pytest.mark.parametrize("case", REBOUND, ids=lambda c: "%s, %s returns %s" % c[:3])
def test_rebound_callees(case):
    entry, callee, _, make = case
    assert_as_rendering(entry, REBOUND_ARGS[entry], {callee: make})


def test_the_cases_reach_the_results():
    """The scans of these tables give results, not the early sentinels, so that the
    values put into them are computed with."""
    assert type(calib.TwoPointCalib(target_points())[0]) is np.float64
    assert type(calib.TwoPointCalibFuse(target_points(), target_points())[0]) is np.float64
    assert type(calib.get_xy_offset(*offset_points(), 30, 60)[0]) is np.float64
    filled = calib.fill_pointcloud(gap_cloud())
    assert len(filled) > len(gap_cloud())


# ---- the installation test: files, and what json.load hands over --------------------------------

def install_files():
    """The two files of the installation test in a folder of their own; the line
    scan has material in the normal window, so that the verdict is 0."""
    folder = tempfile.mkdtemp(prefix="install_")
    table, line = calib_scans.install_scans(points=400, step=75, seed=3)
    return calib_scans.write_json(folder, "table.json", table), calib_scans.write_json(folder, "line.json", line)


def loading(change):
    """A stand-in for the module's `json` whose load hands over change(which, data)
    for the table file (which 0) and the line file (which 1)."""
    def make(module):
        calls = []

        def load(f):
            data = json.load(f)
            calls.append(None)
            return change(len(calls) - 1, data)
        return types.SimpleNamespace(load=load)
    return make


def in_file(which, index, position, value):
    def change(file, data):
        if file == which:
            data[index][position] = value() if callable(value) else value
        return data
    return loading(change)


def as_array(form, which=None):
    return loading(lambda file, data: shaped(data, *form) if which in (None, file) else data)


INSTALL = [
    ("text z in the line file", in_file(1, 200, 2, "30000")),
    ("text z in the table file", in_file(0, 200, 2, "30000")),
    ("text x in the line file's first point", in_file(1, 0, 0, "-5000")),
    ("null in the line file", in_file(1, 200, 2, None)),
    ("null in the table file", in_file(0, 20, 1, None)),
    ("true in the line file", in_file(1, 200, 1, True)),
    ("int beyond 2**64 in the line file", in_file(1, 200, 2, 2 ** 64)),
    ("int beyond 2**64 in the table file", in_file(0, 200, 2, 2 ** 64)),
    ("inf in the line file", in_file(1, 200, 2, float("inf"))),
    ("nan in the table file", in_file(0, 150, 2, float("nan"))),
    ("a short point in the line file", in_file(1, 3, 2, None)),
    ("Decimal in the line file", in_file(1, 200, 2, lambda: Decimal("29950.5"))),
    ("Fraction in the table file", in_file(0, 200, 2, lambda: Fraction(60001, 2))),
    ("float32 in the line file", in_file(1, 200, 0, lambda: np.float32(-2000.5))),
    ("complex in the line file", in_file(1, 200, 2, 1j)),
    ("hostile item in the line file", in_file(1, 200, 2, lambda: Hostile(29_000.0, lambda: None))),
]
INSTALL += [("%s arrays" % form[0], as_array(form[1:])) for form in array_forms()]
INSTALL += [("%s line array" % form[0], as_array(form[1:], which=1)) for form in array_forms() if "U" in form[1]]


@pytest.mark.parametrize("case", INSTALL, ids=case_id)
def test_installation_test_on_what_json_hands_over(case):
    name, make = case
    assert_as_rendering("ai_laser_install_factory", install_files, {"json": make})


def test_text_in_the_line_file_fails_in_the_levelling(tmp_path):
    """The issue's reproducer: numpy's own error, raised by the levelling that the
    point windows call, with both nested functions' traceback entries."""
    table, line = calib_scans.install_scans(points=400, step=75, seed=3)
    line[200][2] = "30000"
    paths = []
    for name, data in (("table.json", table), ("line.json", line)):
        paths.append(str(tmp_path / name))
        (tmp_path / name).write_text(json.dumps(data))
    with pytest.raises(TypeError) as error:
        tovalux.ai_laser_install_factory(*paths)
    with pytest.raises(type(error.value)) as expected:
        calib.ai_laser_install_factory(*paths)
    assert str(error.value) == str(expected.value)
    names = [frame.name for frame in traceback.extract_tb(error.tb) if frame.filename == "tovalux"]
    assert names == ["tovalux.ai_laser_install_factory", "tovalux.ai_laser_install_factory.transformed_show",
                     "tovalux.ai_laser_install_factory.transformed"]


def test_every_class_covers_every_entry():
    """Each class of input reaches each entry that can be given it: the installation
    test through what json.load hands over, the callees of the two entries that call
    through the namespace."""
    install = {"ai_laser_install_factory"}
    assert {entry for _, entry, _ in VALUE_PLACES} | install == set(ENTRIES)
    assert {entry for _, entry, _ in ARRAY_PLACES} | install == set(ENTRIES)
    assert {entry for _, entry, _, _ in HOSTILE_KEYS} >= set(ENTRIES) - install - {
        "linear_regression", "get_distance_from_point_to_line_arrary"}  # no records or points there
    assert {(entry, callee) for entry, callee, _, _ in REBOUND} == {
        ("TwoPointCalibFuse", "pointcloud_fusion"), ("TwoPointCalibFuse", "fill_pointcloud"),
        ("get_xy_offset", "linear_regression"), ("get_xy_offset", "get_distance_from_point_to_line_arrary")}


# ---- numpy's error state ---------------------------------------------------------------------

def raising(build):
    """The arguments of `build`, with numpy told to raise on every floating-point event."""
    def build_raising():
        np.seterr(all="raise")
        return build()
    return build_raising


ERROR_STATE = [
    ("fill_pointcloud, inf in the left window", "fill_pointcloud",
     lambda: (with_value(fused_cloud(), 3, "y", float("inf")),)),
    ("fill_pointcloud, both centres at one x", "fill_pointcloud", lambda: ([{"x": 0, "y": 0, "z": 0}] * 100,)),
    ("pointcloud_fusion, float64 infinities paired", "pointcloud_fusion",
     lambda: ([{"x": np.float64("inf"), "y": 0, "z": 0}], [{"x": np.float64("inf"), "y": 0, "z": 0}])),
    ("TwoPointCalib, inf x at the rise", "TwoPointCalib", lambda: (with_entry(target_points(), 199, 0, float("inf")),)),
    ("get_xy_offset, inf cx and cy", "get_xy_offset", lambda: (*offset_points(), float("inf"), float("inf"))),
    ("linear_regression, infinities of both signs", "linear_regression",
     lambda: (np.array([np.inf, -np.inf, 1.0]), np.array([1.0, 2.0, 3.0]))),
]


@pytest.mark.parametrize("case", ERROR_STATE, ids=case_id)
def test_numpy_raising_on_floating_point_events(case):
    _, entry, build = case
    assert_as_rendering(entry, raising(build))
