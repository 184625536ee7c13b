"""getOffsetXYbyICP and offsetDxDy with host input that is not what the scanner
writes: arrays of every dtype, byte order, memory order and writability, other
shapes and containers, values of other number types, items and dict keys that run
code while they are read, and measurement functions rebound in the module namespace
that return something else than two floats. Each case must end as the plain
rendering ends: the same result and types, or the same error type and message, the
same traceback entries, the same printed line, the same warnings one by one and the
same draws from numpy's generator.

Each case runs in the case worker (case_worker.py), so that a crash is a failed
case, under the sanitizer build too."""
import contextlib
import hashlib
import io
import json
import os
import tempfile
import traceback
import types
import warnings
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import offset_scans
import tovalux
from case_worker import in_worker
from reference import offset as reference
from test_binding_hostile_items import ClearingList, ProfileClearingPoint, hostile


# ---- the cases (built in the worker) -----------------------------------------------


def profile_pair(points=600, seed=1):
    """A table reference segment and a scan profile in millimetres, as offsetDxDy
    hands them to the measurement: three slots in the scan."""
    table, scan = offset_scans.make_offset_files(profiles=1, seed=seed, table_points=points, scan_points=points)

    def working_unit(cloud):
        a = np.array([[float(v) / 1000 for v in p[:3]] for p in cloud])
        return a[a[:, 2] != 0]

    return working_unit(table)[1:-2], working_unit(scan["scan0"])


def raw_pair():
    """The same profiles as lists of ints in thousandths of a millimetre: their x
    steps are wider than 0.1, so the resampling copies rows and never blends lists."""
    return tuple([[round(v * 1000) for v in row] for row in a.tolist()] for a in profile_pair())


def changed(array, row, column, value):
    array[row, column] = value
    return array


def both(convert):
    return lambda: tuple(convert(a) for a in profile_pair())


def with_entry(row, column, value, which=0):
    """The raw profiles with one entry of the table (0) or scan (1) profile replaced."""
    def build():
        pair = raw_pair()
        pair[which][row][column] = value() if callable(value) else value
        return pair
    return build


def hostile_entry(kind, row=1, column=0):
    def build():
        table, scan = raw_pair()
        table[row][column] = hostile(kind, table[row][column], table)
        return table, scan
    return build


def hostile_in_object_array(kind):
    def build():
        table, scan = (np.array(p, dtype=object) for p in raw_pair())
        holder = [0]
        table[3, 0] = hostile(kind, table[3, 0], holder)
        return table, scan
    return build


def clearing_rows():
    table, scan = raw_pair()
    return [ClearingList(p) for p in table], scan


def profile_clearing_points():
    table, scan = raw_pair()
    cleared = []
    cleared.extend(ProfileClearingPoint(p, cleared) for p in table)
    return cleared, scan


def repeated_rows(dtype):
    """Rows repeated ten times: a drawn pair is often one row twice, whose zero
    direction numpy divides by, warning at each such draw."""
    flat = np.column_stack([np.linspace(0, 10, 50), np.zeros(50), np.full(50, 25.0)])
    return lambda: (flat.astype(dtype), np.repeat(flat[::10], 10, axis=0).astype(dtype))


def icp_cases():
    def readonly(a):
        a.setflags(write=False)
        return a

    arrays = {
        "float64, big-endian": both(lambda a: a.astype(">f8")),
        "float64, Fortran order": both(np.asfortranarray),
        "float64, strided view": both(lambda a: np.repeat(a, 2, axis=1)[:, ::2]),
        "float64, read-only": both(readonly),
        "float32": both(lambda a: a.astype(np.float32)),
        "float32, scan only": lambda: (profile_pair()[0], profile_pair()[1].astype(np.float32)),
        "float32, big-endian": both(lambda a: a.astype(">f4")),
        "float32, repeated rows": repeated_rows(np.float32),
        "float16": both(lambda a: a.astype(np.float16)),
        "longdouble": both(lambda a: a.astype(np.longdouble)),
        "complex64": both(lambda a: a.astype(np.complex64)),
        "complex128": both(lambda a: a.astype(complex)),
        "object of floats": both(lambda a: a.astype(object)),
        "object of Decimals": both(lambda a: np.array([[Decimal(v) for v in r] for r in a.tolist()], dtype=object)),
        "object of Fractions": both(lambda a: np.array([[Fraction(v) for v in r] for r in a.tolist()], dtype=object)),
        "int64, raw unit": lambda: tuple(np.array(p) for p in raw_pair()),
        "int64, raw unit, big-endian": lambda: tuple(np.array(p).astype(">i8") for p in raw_pair()),
        "int64 beyond exact products": lambda: tuple(np.array(p) * 2**20 for p in raw_pair()),
        "int32, raw unit": lambda: tuple(np.array(p, dtype=np.int32) for p in raw_pair()),
        "uint16": lambda: tuple((np.array(p) % 60000).astype(np.uint16) for p in raw_pair()),
        "bool": both(lambda a: a > 0),
        "text": both(lambda a: a.astype(str)),
        "two columns": both(lambda a: a[:, :2].copy()),
        "four columns": both(lambda a: np.hstack([a, a[:, :1]])),
        "one dimension": both(lambda a: a.ravel()),
        "three dimensions": both(lambda a: a[:, :, None]),
        "matrix subclass": both(np.matrix),
        "empty 0 x 3 and a profile": lambda: (np.empty((0, 3)), profile_pair()[1]),
    }
    # Plain arrays whose values make numpy warn as it computes.
    warning = {
        "float64 with an infinite x": lambda: (changed(profile_pair()[0], 5, 0, np.inf), profile_pair()[1]),
        "float64 with an infinite scan x": lambda: (profile_pair()[0], changed(profile_pair()[1], 9, 0, -np.inf)),
        "float64 with a NaN z": lambda: (profile_pair()[0], changed(profile_pair()[1], 7, 2, np.nan)),
        "float64 too large to square": lambda: (changed(profile_pair()[0], 5, 2, 1e300), profile_pair()[1]),
    }
    containers = {
        "lists of floats": both(lambda a: a.tolist()),
        "tuples of floats": both(lambda a: [tuple(r) for r in a.tolist()]),
        "lists of raw ints": raw_pair,
        "list of row arrays": both(list),
        "empty lists": lambda: ([], []),
        "None": lambda: (None, None),
    }
    numbers = {
        "a Decimal entry": with_entry(5, 0, Decimal("-7000")),
        "a Fraction entry": with_entry(5, 2, Fraction(25001, 1)),
        "a float32 entry": with_entry(5, 0, lambda: np.float32(-7000.5)),
        "a float16 entry": with_entry(5, 2, lambda: np.float16(2.5)),
        "a longdouble entry": with_entry(5, 2, lambda: np.longdouble(25000.25)),
        "a complex entry": with_entry(5, 1, 3 + 1j),
        "a bool entry": with_entry(5, 1, True),
        "a numeric string entry": with_entry(5, 2, "25000"),
        "a None entry": with_entry(5, 2, None),
        "a one-element array entry": with_entry(5, 0, lambda: np.array([-7000.0])),
        "an int beyond 2**63": with_entry(5, 2, 2**70),
        "an int beyond 2**63 in the scan": with_entry(7, 0, 2**64 + 3, which=1),
    }
    hostile = {"hostile item, %s" % kind: hostile_entry(kind) for kind in ("empties", "raises", "subclass")}
    hostile.update({"hostile item in an object array, %s" % kind: hostile_in_object_array(kind)
                    for kind in ("raises", "subclass")})
    hostile["rows that empty themselves"] = clearing_rows
    hostile["points that empty their profile"] = profile_clearing_points
    cases = {}
    for group in (arrays, warning, containers, numbers, hostile):
        cases.update({"getOffsetXYbyICP: " + name: ("icp", build) for name, build in group.items()})
    return cases


# ---- offsetDxDy -----------------------------------------------------------------------

TABLE = [[i * 10, i % 2, 25000 + i % 3] for i in range(20)]


class EqualityRaises:
    def __eq__(self, other):
        raise ValueError("no equality")

    def __repr__(self):
        return "EqualityRaises()"


class EqualityIsAnArray:
    def __eq__(self, other):
        return np.array([True, False])

    def __repr__(self):
        return "EqualityIsAnArray()"


def replies(values):
    """A stand-in measurement that returns the values in turn."""
    def bind(target):
        pending = iter(values)
        return lambda t, s: next(pending)
    return bind


def constant(value):
    return lambda target: (lambda t, s: value)


def mutates_then_own(target):
    own = target.getOffsetXYbyICP

    def measure(t, s):
        t[:, 0] += 0.01
        target.getOffsetXYbyICP = own
        return own(t, s)
    return measure


def reshapes_then_own(target):
    own = target.getOffsetXYbyICP

    def measure(t, s):
        t.shape = (-1,)
        target.getOffsetXYbyICP = own
        return 1.0, 2.0
    return measure


def unbinds(target):
    def measure(t, s):
        del target.getOffsetXYbyICP
        return 1.0, 2.0
    return measure


def loading(transform):
    """A stand-in for the module's `json` whose load changes what json.load read."""
    def make():
        def load(f):
            return transform(json.load(f))
        return types.SimpleNamespace(load=load)
    return make


def keys_that_empty_the_file(data):
    if not isinstance(data, dict):
        return data

    class Key(str):
        __hash__ = str.__hash__

        def __eq__(self, other):
            if other == "scan2":
                rebuilt.clear()
            return str.__eq__(self, other)

    rebuilt = {Key(k): v for k, v in data.items()}
    return rebuilt


class MoreKeys(dict):
    def keys(self):
        return list(super().keys()) + ["extra"]


def points_that_empty_their_profile(data):
    if isinstance(data, dict):
        profile = []
        profile.extend(ProfileClearingPoint(p, profile) for p in data["scan1"])
        data["scan1"] = profile
    return data


def hostile_value(kind, in_scan):
    """A hostile x of a scan point, or z of a table point, in the list that holds its point."""
    def transform(data):
        if in_scan and isinstance(data, dict):
            cloud = data["scan2"]
            cloud[3][0] = hostile(kind, cloud[3][0], cloud)
        elif not in_scan and isinstance(data, list):
            data[4][2] = hostile(kind, data[4][2], data)
        return data
    return transform


def scan_entry(value, key="scan1", point=2, position=2):
    def transform(data):
        if isinstance(data, dict):
            data[key][point][position] = value() if callable(value) else value
        return data
    return transform


def dxdy_cases():
    few = dict(profiles=6, table_points=400, scan_points=400, seed=3)
    rebound = {
        "(None, 1.0) for every profile": (6, constant((None, 1.0))),
        "(None, 1.0), four profiles": (4, constant((None, 1.0))),
        "three values": (6, constant((1.0, 2.0, 3.0))),
        "an array of two": (6, constant(np.array([0.5, 1.5]))),
        "an array of three": (6, constant(np.array([0.5, 1.5, 2.0]))),
        "float32 values": (7, replies([(np.float32(v), np.float32(2 * v)) for v in (.1, .7, .3, .9, .2, .5, .4)])),
        "float32 values whose sum overflows": (6, constant((np.float32(3e38), np.float32(1)))),
        "float16 values": (6, replies([(np.float16(v), np.float16(2 * v)) for v in (.1, .7, .3, .9, .2, .5)])),
        "longdouble values": (6, replies([(np.longdouble(v) / 3, np.longdouble(v)) for v in (1, 7, 3, 9, 2, 5)])),
        "Decimal values": (6, replies([(Decimal(v), Decimal(2 * v)) for v in (1, 7, 3, 9, 2, 5)])),
        "Fraction values": (6, replies([(Fraction(v, 3), Fraction(2 * v, 7)) for v in (1, 7, 3, 9, 2, 5)])),
        "int values": (6, replies([(v, 2 * v) for v in (1, 7, 3, 9, 2, 5)])),
        "ints and floats": (6, replies([(v, 2.5 * v) for v in (1, 7, 3, 9, 2, 5)])),
        "ints beyond 2**63": (6, replies([(2**70 + v, v) for v in (1, 7, 3, 9, 2, 5)])),
        "bools": (6, constant((True, False))),
        "complex values": (6, constant((1 + 2j, 0.5))),
        "numeric strings": (6, constant(("1.5", "2"))),
        "one-element arrays": (6, replies([(np.array([v]), np.array([2.0 * v])) for v in (1, 7, 3, 9, 2, 5)])),
        "float subclass": (6, replies([(type("Sub", (float,), {})(v), 1.0) for v in (1, 7, 3, 9, 2, 5)])),
        "zeros of several types": (6, replies([(0, 0.0), (-0.0, 0), (0.0, 0.7), (0.3, 0), (np.float32(0), 0), (1, 2)])),
        "infinities numpy's mean warns of": (6, replies([(-float("inf"), 1.0), (float("inf"), 1.0), (2.0, 1.0),
                                                          (-float("inf"), 1.0), (1.0, 1.0), (float("inf"), 1.0)])),
        "NaN among seventy": (70, replies([(float("nan") if v % 7 == 0 else float(v % 13), float(v))
                                            for v in range(70)])),
        "equality that raises": (6, constant((EqualityRaises(), 1.0))),
        "equality that is an array": (6, constant((EqualityIsAnArray(), 1.0))),
        "changes the reference, then binds the module's own": (None, mutates_then_own),
        "reshapes the reference, then binds the module's own": (None, reshapes_then_own),
        "unbinds the name": (None, unbinds),
    }
    loads = {
        "dict keys that empty the file": keys_that_empty_the_file,
        "keys() longer than the file": lambda data: MoreKeys(data) if isinstance(data, dict) else data,
        "points that empty their profile": points_that_empty_their_profile,
        "a Decimal in a scan point": scan_entry(Decimal("12.5")),
        "a Fraction in a scan point": scan_entry(Fraction(51, 2)),
        "a float32 in a scan point": scan_entry(lambda: np.float32(12.5)),
        "a complex in a scan point": scan_entry(1j),
        "a None in a scan point": scan_entry(None),
        "a one-element array in a scan point": scan_entry(lambda: np.array([12.5])),
        "an int beyond 2**63 in a scan point": scan_entry(2**70),
        "a bool in a scan point": scan_entry(True),
    }
    for kind in ("empties", "raises", "subclass"):
        loads["hostile scan value, %s" % kind] = hostile_value(kind, in_scan=True)
        loads["hostile table value, %s" % kind] = hostile_value(kind, in_scan=False)
    spelled = json.dumps(TABLE[:3])[:-1] + ', [" 30 ", true, "25000"], ' + json.dumps(TABLE[4:])[1:]
    texts = {
        "numeric strings, booleans and NaN in the files": (spelled, '{"scan0": [["1", false, "2.5e3"], [5, 0, NaN]]}'),
        "ints beyond 2**63 in the files": (json.dumps(TABLE + [[2**70, 1, 25000]]), '{"scan0": [[%d, 0, 1]]}' % 2**64),
        "a table whose every z is 0": ("[[1, 2, 0], [3, 4, 0]]", "{}"),
        "a table whose every z is 0, and a profile": ("[[1, 2, 0], [3, 4, 0]]", '{"scan0": [[0, 0, 1]]}'),
        "an infinite table value": ("[[1e400, 0, 25000], " + json.dumps(TABLE)[1:], "{}"),
        "table values too large to square": (json.dumps([[1e305 * (i % 2), i % 2, 25000] for i in range(20)]), "{}"),
        "an infinite value in a scan profile": (json.dumps(TABLE), '{"scan0": [[0, 0, 1], [1e400, 0, 1]]}'),
    }
    cases = {}
    for name, (profiles, callee) in rebound.items():
        cases["offsetDxDy, measurement returns " + name] = ("dxdy", dict(files=few if profiles is None else profiles,
                                                                          callee=callee))
    for name, transform in loads.items():
        cases["offsetDxDy, json gives " + name] = ("dxdy", dict(files=few, load=loading(transform)))
    for name, (table, scan) in texts.items():
        cases["offsetDxDy, " + name] = ("dxdy", dict(files=(table, scan)))
    return cases


def all_cases():
    return {**icp_cases(), **dxdy_cases()}


# ---- running one case (in the worker) ----------------------------------------------


def write_files(folder, files):
    if isinstance(files, dict):
        return offset_scans.write_offset_files(folder, **files)
    table, scan = os.path.join(folder, "table.temp"), os.path.join(folder, "scan.temp")
    if isinstance(files, tuple):
        table_text, scan_text = files
    else:  # a count of one-point profiles beside a table with a reference segment
        table_text, scan_text = json.dumps(TABLE), json.dumps({"scan%d" % i: [[0, 0, 1]] for i in range(files)})
    with open(table, "w") as f:
        f.write(table_text)
    with open(scan, "w") as f:
        f.write(scan_text)
    return table, scan


def outcome(target, kind, spec, folder):
    """What one side gives: result (repr and types) or error (type, message,
    traceback entries by function name), printed text, warnings, generator state."""
    if kind == "icp":
        function, args = target.getOffsetXYbyICP, spec()
    else:
        args = write_files(folder, spec["files"])
        if "callee" in spec:
            target.getOffsetXYbyICP = spec["callee"](target)
        if "load" in spec:
            target.json = spec["load"]()
        function = target.offsetDxDy
    np.random.seed(5)
    printed = io.StringIO()
    report = {}
    with contextlib.redirect_stdout(printed), warnings.catch_warnings(record=True) as issued:
        warnings.simplefilter("always")
        try:
            result = function(*args)
            report["result"] = [repr(result), [type(v).__name__ for v in result]]
        except Exception as error:  # noqa: BLE001 - every outcome is compared
            report["error"] = [type(error).__name__, str(error)]
            # The rendering's own functions; the frames this host gives its list
            # comprehensions are not the functions' own.
            frames = [f.name.rpartition(".")[2] for f in traceback.extract_tb(error.__traceback__)
                      if f.name.startswith("tovalux.") or f.filename.endswith(os.path.join("reference", "offset.py"))]
            frames = [f for f in frames if f != "<listcomp>"]
            report["frames"] = frames
    state = np.random.get_state()
    report["printed"] = printed.getvalue()
    report["warnings"] = [[w.category.__name__, str(w.message)] for w in issued]
    report["generator"] = [hashlib.sha256(state[1].tobytes()).hexdigest(), int(state[2])]
    return report


# The module's own wording where this host words an error otherwise: its unpacking
# messages, which it gives in every function, and the unset local of the board's host.
OWN_MESSAGES = {
    "not enough values to unpack (expected 2, got 1)": "need more than 1 value to unpack",
    "cannot access local variable 'pts_t_f1' where it is not associated with a value":
        "local variable 'pts_t_f1' referenced before assignment",
}


def compare(name):
    kind, spec = all_cases()[name]
    with tempfile.TemporaryDirectory() as folder:
        module = outcome(tovalux, kind, spec, folder)
    with tempfile.TemporaryDirectory() as folder:
        plain = outcome(reference, kind, spec, folder)
    if "error" in plain:
        plain["error"][1] = OWN_MESSAGES.get(plain["error"][1], plain["error"][1])
    return {"module": module, "plain": plain}


# ---- the table ------------------------------------------------------------------------


def case_names():
    return sorted(all_cases())


@pytest.mark.parametrize("name", case_names())
def test_case_ends_as_the_rendering(name):
    report = in_worker(lambda: compare(name))
    assert isinstance(report, dict), report
    assert report["module"] == report["plain"]
