"""flow_detection_new_version_4node on what the host can hand it besides plain lists
of numbers, through a `json` whose load gives the profiles as objects: items and
dict keys that run code while the detection reads them, arrays of every dtype,
byte order, memory order and writability, values of other number types, and
callees rebound in the module namespace (json.load, numpy's functions). The
module must end as the plain rendering ends: the same key (or the same exception
type and message) and the same warnings, one by one. Every case runs in the case
worker (case_worker.py), so that a crash fails the case and not the suite; under the
sanitizer build no case may touch an item its container let go of."""
import contextlib
import io
import types
import warnings
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import flow4_scans
import tovalux
from case_worker import in_worker
from reference import flow_4node
from test_binding_hostile_items import ClearingList, Hostile, ProfileClearingPoint, hostile

NAME = "flow_detection_new_version_4node"
BED_Z = 25700
BED = [[-8000 + 100 * j, 70000, BED_Z] for j in range(201)]
KEYS = 20  # row 1 (profiles 13 to 17) and nothing beyond
SCAN = 14  # the profile the cases change
NODE = len(BED) + 5  # a point of that scan profile in a node window, deep below the bed
FIT = 60  # a table point inside the fitted rows [50:-50]
EDGE = 5  # one outside them


# ---- running a case ------------------------------------------------------------------

def outcome(function):
    """The key or the error (type and text), and the warnings one by one. The text
    of UnboundLocalError is left out: the module words it as the board's Python 3.8
    does, this host anew."""
    with warnings.catch_warnings(record=True) as caught, contextlib.redirect_stdout(io.StringIO()):
        warnings.simplefilter("always")
        try:
            key = function(__file__, __file__)
            result = "result", type(key).__name__, key
        except UnboundLocalError:
            result = "error", "UnboundLocalError"
        except Exception as error:
            result = "error", type(error).__name__, str(error)
    return result, [(w.category.__name__, str(w.message)) for w in caught]


RUNNING = {}  # the module or the rendering a case runs


def run_case(side, build, rebind=None):
    """The outcome of the detection on the two objects `build()` makes, loaded by a
    stand-in json.load, with `rebind(module)` run first."""
    module = tovalux if side == "module" else flow_4node

    def run():
        RUNNING["module"] = module
        loaded = iter(build())
        module.json = types.SimpleNamespace(load=lambda f: next(loaded))
        if rebind:
            rebind(module)
        return outcome(getattr(module, NAME))
    return in_worker(run)


def assert_as_rendering(build, rebind=None):
    expected = run_case("rendering", build, rebind)
    assert isinstance(expected, tuple) and expected[0] != "harness failed", expected
    assert run_case("module", build, rebind) == expected


# ---- inputs ------------------------------------------------------------------------------

def scans(rows=1):
    """The two objects of a detection whose first `rows` rows hold the reference row."""
    lines = [[p for group in line for p in group] for line in flow4_scans.reference_lines()]
    starts = flow4_scans.ROW_STARTS[:rows]
    keys = max(KEYS, starts[-1] + 5)
    table = {"table%d" % i: [list(p) for p in BED] for i in range(keys)}
    scan = {"scan%d" % i: [list(p) for p in BED] for i in range(keys)}
    for start in starts:
        for line, points in enumerate(lines):
            scan["scan%d" % (start + line)] += [list(p) for p in points]
    return table, scan


POSITIONS = {  # where a value is put: file, profile, point, entry
    "scan node x": (1, SCAN, NODE, 0),
    "scan node y": (1, SCAN, NODE, 1),
    "scan node z": (1, SCAN, NODE, 2),
    "scan bed z": (1, SCAN, EDGE, 2),
    "table fit x": (0, SCAN, FIT, 0),
    "table fit z": (0, SCAN, FIT, 2),
    "table edge z": (0, SCAN, EDGE, 2),
}


def profile_of(files, which, index):
    return files[which][("table%d" if which == 0 else "scan%d") % index]


def with_value(position, make, rows=1):
    """The scans with one entry replaced by make(the stored value, its profile, the files)."""
    which, index, point, entry = POSITIONS[position]

    def build():
        files = scans(rows)
        profile = profile_of(files, which, index)
        profile[point][entry] = make(profile[point][entry], profile, files)
        return files
    return build


def with_profile(which, make):
    """The scans with the measured profile of one file replaced by make(profile)."""
    def build():
        files = scans()
        key = ("table%d" if which == 0 else "scan%d") % SCAN
        files[which][key] = make(files[which][key])
        return files
    return build


# ---- values of other number types ------------------------------------------------------

NUMBERS = {
    "float32": lambda v: np.float32(v),
    "float16": lambda v: np.float16(v),
    "longdouble": lambda v: np.longdouble(v) + np.longdouble(0.25),
    "complex": lambda v: complex(v, 1),
    "complex, no imaginary part": lambda v: complex(v, 0),
    "Decimal": lambda v: Decimal(v) + Decimal("0.5"),
    "Fraction": lambda v: Fraction(2 * v + 1, 2),
    "bool": lambda v: True,
    "numeric string": lambda v: str(v),
    "None": lambda v: None,
    "1-element array": lambda v: np.array([float(v)]),
    "1-element list": lambda v: [v],
    "int beyond 2**63": lambda v: 2 ** 63 + v,
    "10**20": lambda v: 10 ** 20,
    "int below -2**63": lambda v: -2 ** 63 - 1 - v,
    "numpy int32": lambda v: np.int32(v),
    "numpy uint64 beyond 2**63": lambda v: np.uint64(2 ** 63 + v),
    "numpy float64": lambda v: np.float64(v) + 0.5,
    "nan": lambda v: float("nan"),
    "inf": lambda v: float("inf"),
}


@pytest.mark.parametrize("position", sorted(POSITIONS))
@pytest.mark.parametrize("number", sorted(NUMBERS))
def test_values_of_other_number_types(number, position):
    assert_as_rendering(with_value(position, lambda v, profile, files: NUMBERS[number](v)))


def test_a_table_value_of_10_to_the_20_is_not_inexact():
    # np.array holds the table as objects, which np.polyfit refuses.
    build = with_value("table fit z", lambda v, profile, files: 10 ** 20)
    assert run_case("module", build)[0] == ("error", "ValueError", "data type <class 'numpy.object_'> not inexact")
    assert_as_rendering(build)


# ---- arrays of every dtype, byte order, memory order and writability ----------------------

DTYPES = ["<f8", ">f8", "<f4", ">f4", "<f2", "g", "<i8", ">i8", "<i4", ">i4", "<u4", "<u8", "<i2", "c16", "c8", "O",
          "<U12", "?"]


def as_array(dtype, layout="C"):
    def make(profile):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # narrow integers wrap; that is the array the case hands over
            if layout == "strided":  # a view of every other column of a wider array
                wide = np.array([[c for v in p for c in (v, -1)] for p in profile]).astype(dtype)
                return wide[:, ::2]
            array = np.array(profile).astype(dtype, order="F" if layout == "F" else "C")
        if layout == "read-only":
            array.setflags(write=False)
        return array
    return make


@pytest.mark.parametrize("which", [0, 1], ids=["table", "scan"])
@pytest.mark.parametrize("dtype", DTYPES)
def test_profiles_as_arrays_of_every_dtype(dtype, which):
    assert_as_rendering(with_profile(which, as_array(dtype)))


@pytest.mark.parametrize("which", [0, 1], ids=["table", "scan"])
@pytest.mark.parametrize("layout", ["F", "read-only", "strided"])
@pytest.mark.parametrize("dtype", ["<f8", ">f8", "<i8", "<f4", "O"])
def test_profiles_as_arrays_of_every_memory_order(dtype, layout, which):
    assert_as_rendering(with_profile(which, as_array(dtype, layout)))


def test_profiles_as_tuples_and_arrays_of_points():
    assert_as_rendering(with_profile(1, lambda p: tuple(tuple(point) for point in p)))
    assert_as_rendering(with_profile(1, lambda p: [np.array(point) for point in p]))
    assert_as_rendering(with_profile(0, lambda p: [np.array(point, dtype=np.float32) for point in p]))


# ---- items and dict keys that run code -----------------------------------------------------

@pytest.mark.parametrize("position", sorted(POSITIONS))
@pytest.mark.parametrize("kind", ["empties", "raises", "subclass"])
def test_hostile_item(kind, position):
    assert_as_rendering(with_value(position, lambda v, profile, files: hostile(kind, v, profile)))


@pytest.mark.parametrize("position", ["scan node y", "scan node z", "table fit z"])
def test_hostile_item_that_empties_the_other_file(position):
    # An item of the scan empties the table file, and the other way round.
    def make(v, profile, files):
        return hostile("empties", v, files[0] if position.startswith("scan") else files[1])
    assert_as_rendering(with_value(position, make))


@pytest.mark.parametrize("which", [0, 1], ids=["table", "scan"])
@pytest.mark.parametrize("make", ["clearing points", "profile-clearing points", "clearing profile"])
def test_self_emptying_lists(make, which):
    def change(profile):
        if make == "clearing points":
            return [ClearingList(p) for p in profile]
        if make == "clearing profile":
            return ClearingList(profile)
        cloud = []
        cloud.extend(ProfileClearingPoint(p, cloud) for p in profile)
        return cloud
    assert_as_rendering(with_profile(which, change))


class Key(str):
    """A key equal to the profile keys' hash that, once armed, acts when compared."""

    def __new__(cls, act):
        key = super().__new__(cls, "other key")
        key.act, key.armed = act, False
        return key

    def __hash__(self):
        return hash("scan%d" % SCAN)

    def __eq__(self, other):
        if self.armed:
            self.act()
        return False

    __ne__ = str.__ne__


def with_hostile_key(which, act):
    def build():
        files = scans()
        target = files[which]
        key = Key(lambda: act(target))
        target[key] = [[0, 0, 0]]
        key.armed = True
        return files
    return build


def fail(_):
    raise LookupError("hostile key")


@pytest.mark.parametrize("which", [0, 1], ids=["table", "scan"])
@pytest.mark.parametrize("act", [dict.clear, fail, lambda d: d.pop("scan%d" % SCAN, None)],
                         ids=["clears its file", "raises", "removes the profile"])
def test_hostile_dict_keys(which, act):
    assert_as_rendering(with_hostile_key(which, act))


class GetClears(dict):
    """A file whose get() empties it after the lookup."""

    def get(self, key, default=None):
        value = super().get(key, default)
        self.clear()
        return value


class OddKeys(dict):
    def keys(self):
        return ["k"] * 16


@pytest.mark.parametrize("which, cls", [(0, GetClears), (1, GetClears), (0, OddKeys)],
                         ids=["table get clears", "scan get clears", "keys() of another length"])
def test_files_of_dict_subclasses(which, cls):
    def build():
        files = list(scans())
        files[which] = cls(files[which])
        return files
    assert_as_rendering(build)


# ---- callees rebound in the namespace -----------------------------------------------------

@pytest.mark.parametrize("loaded", [[1, 2], None, "text", {}, {"table0": []}],
                         ids=["a list", "None", "a str", "an empty object", "one empty profile"])
@pytest.mark.parametrize("which", [0, 1], ids=["table", "scan"])
def test_json_load_giving_other_objects(loaded, which):
    def build():
        files = list(scans())
        files[which] = loaded
        return files
    assert_as_rendering(build)


class NumpyWith:
    """numpy with some of its functions replaced."""

    def __init__(self, **replaced):
        self.replaced = replaced

    def __getattr__(self, name):
        if name in self.replaced:
            return self.replaced[name]
        return getattr(np, name)


def linalg_with(**replaced):
    """numpy.linalg with some of its functions replaced."""
    functions = {name: getattr(np.linalg, name) for name in dir(np.linalg) if not name.startswith("__")}
    return types.SimpleNamespace(**{**functions, **replaced})


REBOUND = {
    "arctan to float32": dict(arctan=lambda x: np.float32(np.arctan(x))),
    "arctan to Decimal": dict(arctan=lambda x: Decimal(float(np.arctan(x)))),
    "arctan to Fraction": dict(arctan=lambda x: Fraction(float(np.arctan(x)))),
    "arctan to None": dict(arctan=lambda x: None),
    "arctan to two values": dict(arctan=lambda x: np.array([np.arctan(x)] * 2)),
    "polyfit to float32": dict(polyfit=lambda x, y, d: np.polyfit(x, y, d).astype(np.float32)),
    "polyfit to Decimals": dict(polyfit=lambda x, y, d: [Decimal(float(c)) for c in np.polyfit(x, y, d)]),
    "polyfit to Fractions": dict(polyfit=lambda x, y, d: [Fraction(float(c)) for c in np.polyfit(x, y, d)]),
    "polyfit to three values": dict(polyfit=lambda x, y, d: np.polyfit(x, y, 2)),
    "polyfit to one value": dict(polyfit=lambda x, y, d: np.polyfit(x, y, d)[:1]),
    "polyfit to None": dict(polyfit=lambda x, y, d: None),
    "norm to float32": dict(linalg=linalg_with(norm=lambda a: np.float32(np.linalg.norm(a)))),
    "norm to Decimal": dict(linalg=linalg_with(norm=lambda a: Decimal(float(np.linalg.norm(a))))),
    "norm to Fraction": dict(linalg=linalg_with(norm=lambda a: Fraction(float(np.linalg.norm(a))))),
    "norm to None": dict(linalg=linalg_with(norm=lambda a: None)),
    "linspace of another length": dict(linspace=lambda a, b, n: np.linspace(a, b, n + 1)),
    "array as float32": dict(array=lambda a: np.array(a).astype(np.float32)),
    "array of ones": dict(array=lambda a: np.ones_like(np.array(a), dtype=float)),
    "min failing": dict(min=lambda a, axis: 1 / 0),
}


@pytest.mark.parametrize("name", sorted(REBOUND))
def test_numpy_rebound_in_the_namespace(name):
    def rebind(module):
        module.np = NumpyWith(**REBOUND[name])
    assert_as_rendering(scans, rebind)


@pytest.mark.parametrize("name", ["arctan", "cos", "column_stack", "polyfit", "max"])
def test_numpy_function_replaced_in_numpy(name):
    # A function replaced in numpy itself is what the plain rendering calls too.
    original = getattr(np, name)

    def rebind(module):
        setattr(np, name, lambda *a, **k: np.float32(original(*a, **k)) if name != "column_stack"
                else original(*a, **k).astype(np.float32))
    assert_as_rendering(scans, rebind)


@pytest.mark.parametrize("position", ["scan node x", "scan node y", "scan node z"])
@pytest.mark.parametrize("name", ["arctan to float32", "norm to Decimal", "array of ones", "min failing"])
def test_numpy_rebound_by_an_item_while_the_call_runs(name, position):
    # The item rebinds np at its first use: the steps after it call what is bound then.
    def act():
        if not isinstance(RUNNING["module"].np, NumpyWith):
            RUNNING["module"].np = NumpyWith(**REBOUND[name])
    # A second row, scored after the first, is scored with what is bound then.
    assert_as_rendering(with_value(position, lambda v, profile, files: Hostile(v, act), rows=2))


def test_a_plain_call_runs_the_kernels_and_agrees():
    assert_as_rendering(scans)
    assert run_case("module", scans)[0] == ("result", "str", "0.024")
