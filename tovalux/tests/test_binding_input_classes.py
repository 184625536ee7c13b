"""The line, plane and flow-line entries on values that are not plain floats: other
number types in a list, arrays of every dtype, byte order, memory order and
writability, int columns whose numpy arithmetic wraps, and line functions the host
rebound to return other types. Each case must end as its plain rendering ends: the
same result and types, or the same error and message, the same warnings one by one
and the same printed text."""
import decimal
import fractions
import re

import numpy as np
import pytest

import tovalux
from exact import observed
from reference import first_layer, flow_forms, scan_core



def module_message(error):
    """The module words a short unpacking its own way, in every function; the
    rendering's is the host's."""
    short = re.fullmatch(r"not enough values to unpack \(expected \d+, got (\d+)\)", str(error))
    if short:
        count = int(short.group(1))
        return "need more than %d value%s to unpack" % (count, "" if count == 1 else "s")
    return str(error)


def outcome(function, args):
    return observed(function, args, module_message)


def raw_points(n=60):
    """A profile in the raw unit, with a dip of printed material."""
    return [[-3000.0 + 100.0 * i, 7000.0, 25300.0 - (150.0 if 20 < i < 30 else 0.0)] for i in range(n)]


def mm_points(n=60):
    return [[x / 1000, y / 1000, z / 1000] for x, y, z in raw_points(n)]


def plane_lists(n=20):
    xs = [float(i % 5) for i in range(n)]
    ys = [float(i // 5) for i in range(n)]
    return xs, ys, [0.1 * x - 0.2 * y + 3.0 for x, y in zip(xs, ys)]


def widths():
    return [0.80 + 0.002 * i for i in range(16)], [0.81 + 0.002 * i for i in range(16)]


def with_entry(points, i, j, value):
    points[i][j] = value
    return points


NUMBERS = {
    "float32": lambda: np.float32(2.5), "float16": lambda: np.float16(2.5), "longdouble": lambda: np.longdouble(2.5),
    "complex": lambda: 2.5 + 0j, "numpy complex": lambda: np.complex128(2.5), "Decimal": lambda: decimal.Decimal("2.5"),
    "Fraction": lambda: fractions.Fraction(5, 2), "bool": lambda: True, "numeric str": lambda: "2.5",
    "None": lambda: None, "1-element array": lambda: np.array([2.5]), "int beyond 2**63": lambda: 2 ** 70,
    "numpy int64": lambda: np.int64(3), "inf": lambda: float("inf"),
}

# Where a value goes: (entry, rendering, arguments with the value `v` in place).
PLACES = {
    "laser_level z": (tovalux.laser_level, scan_core.laser_level, lambda v: (with_entry(raw_points(), 30, 2, v),)),
    "linear_fit x": (tovalux.linear_fit, scan_core.linear_fit,
                     lambda v: ([1.0, 2.0, v, 4.0, 5.0], [2.0, 3.5, 4.0, 6.5, 7.0])),
    "first_layer_detect_linear_fit": (tovalux.first_layer_detect_linear_fit, scan_core.first_layer_detect_linear_fit,
                                      lambda v: (with_entry(mm_points(), 3, 0, v),)),
    "euclidean_distance k": (tovalux.euclidean_distance, scan_core.euclidean_distance,
                             lambda v: (v, 1.0, [3.0, 4.0])),
    "euclidean_distance point": (tovalux.euclidean_distance, scan_core.euclidean_distance,
                                 lambda v: (0.5, 1.0, [v, 4.0])),
    "euclidean_distance_jiasu k": (tovalux.euclidean_distance_jiasu, scan_core.euclidean_distance_jiasu,
                                   lambda v: (v, 1.0, np.array([[3.0, 4.0], [1.0, 2.0]]))),
    "straight_line_equation_for_y k": (tovalux.straight_line_equation_for_y, scan_core.straight_line_equation_for_y,
                                       lambda v: (v, 5.0, 3.0)),
    "straight_line_equation_for_y x": (tovalux.straight_line_equation_for_y, scan_core.straight_line_equation_for_y,
                                       lambda v: (2.0, 5.0, v)),
    "select_line": (tovalux.select_line, flow_forms.select_line,
                    lambda v: ([w if i != 4 else v for i, w in enumerate(widths()[0])], widths()[1], None)),
    "flow_detection x": (tovalux.flow_detection, flow_forms.flow_detection,
                         lambda v: (with_entry(raw_points(), 25, 0, v),)),
    "flow_detection z": (tovalux.flow_detection, flow_forms.flow_detection,
                         lambda v: (with_entry(raw_points(), 25, 2, v),)),
    "bed_pointcloud point": (tovalux.bed_pointcloud, first_layer.bed_pointcloud,
                             lambda v: (with_entry(raw_points(), 3, 1, v), [10.0, 20.0, 0.0])),
    "bed_pointcloud nozzle": (tovalux.bed_pointcloud, first_layer.bed_pointcloud,
                              lambda v: (raw_points(), [v, 20.0, 0.0])),
    "fit_plane": (tovalux.fit_plane, first_layer.fit_plane,
                  lambda v: (plane_lists()[0], [y if i != 2 else v for i, y in enumerate(plane_lists()[1])],
                             plane_lists()[2])),
    "point_to_plane_distance point": (tovalux.point_to_plane_distance, first_layer.point_to_plane_distance,
                                      lambda v: ([1.0, v, 3.0], [0.1, -0.2, 3.0])),
    "point_to_plane_distance plane": (tovalux.point_to_plane_distance, first_layer.point_to_plane_distance,
                                      lambda v: ([1.0, 2.0, 3.0], [v, -0.2, 3.0])),
    "first_layer_detect_height scan": (tovalux.first_layer_detect_height, first_layer.first_layer_detect_height,
                                       lambda v: (with_entry(raw_points(), 3, 2, v), raw_points(), raw_points())),
    "first_layer_detect_height print": (tovalux.first_layer_detect_height, first_layer.first_layer_detect_height,
                                        lambda v: (raw_points(), with_entry(raw_points(), 3, 0, v), raw_points())),
}

# np.linalg.lstsq of a matrix holding an infinity does not return (LAPACK's loop),
# in the rendering as in the module: those pairs are left out.
NUMBER_CASES = [(place, number) for place in sorted(PLACES) for number in sorted(NUMBERS)
                if not (number == "inf" and place.startswith(("fit_plane", "first_layer_detect_height")))]


@pytest.mark.parametrize("place, number", NUMBER_CASES)
def test_a_number_of_another_type_ends_as_the_rendering(place, number):
    module, rendering, build = PLACES[place]
    value = NUMBERS[number]
    assert outcome(module, build(value())) == outcome(rendering, build(value()))


DTYPES = ["<f8", ">f8", "<f4", ">f4", "f2", "g", "<i8", ">i8", "i4", "i1", "u1", "?", "O", "U8", "c16"]
LAYOUTS = {
    "C": lambda a: a,
    "Fortran": np.asfortranarray,
    "read-only": lambda a: (a.setflags(write=False), a)[1],
    "strided": lambda a: np.repeat(a, 2, axis=0)[::2],
}


def array(values, dtype, layout):
    return LAYOUTS[layout](np.array(values).astype(dtype))


ARRAYS = {
    "laser_level": (tovalux.laser_level, scan_core.laser_level, lambda a: (a(raw_points()),)),
    "linear_fit": (tovalux.linear_fit, scan_core.linear_fit,
                   lambda a: (a([1.0, 2.0, 3.0, 4.0, 5.0]), [2.0, 3.5, 4.0, 6.5, 7.0])),
    "first_layer_detect_linear_fit": (tovalux.first_layer_detect_linear_fit, scan_core.first_layer_detect_linear_fit,
                                      lambda a: (a(mm_points()),)),
    "euclidean_distance": (tovalux.euclidean_distance, scan_core.euclidean_distance,
                           lambda a: (0.5, 1.0, a([3.0, 4.0]))),
    "euclidean_distance_jiasu": (tovalux.euclidean_distance_jiasu, scan_core.euclidean_distance_jiasu,
                                 lambda a: (0.5, 1.0, a([[3.0, 4.0], [1.0, 2.0], [2.0, 2.0]]))),
    "straight_line_equation_for_y": (tovalux.straight_line_equation_for_y, scan_core.straight_line_equation_for_y,
                                     lambda a: (2.0, 5.0, a([1.0, 2.0, 3.0]))),
    "select_line": (tovalux.select_line, flow_forms.select_line, lambda a: (a(widths()[0]), widths()[1], None)),
    "flow_detection": (tovalux.flow_detection, flow_forms.flow_detection, lambda a: (a(raw_points()),)),
    "bed_pointcloud": (tovalux.bed_pointcloud, first_layer.bed_pointcloud,
                       lambda a: (a(raw_points(5)), a([10.0, 20.0, 0.0]))),
    "fit_plane": (tovalux.fit_plane, first_layer.fit_plane, lambda a: (a(plane_lists()[0]),) + plane_lists()[1:]),
    "point_to_plane_distance": (tovalux.point_to_plane_distance, first_layer.point_to_plane_distance,
                                lambda a: (a([1.0, 2.0, 3.0]), a([0.1, -0.2, 3.0]))),
    "first_layer_detect_height": (tovalux.first_layer_detect_height, first_layer.first_layer_detect_height,
                                  lambda a: (a(raw_points()), a(raw_points()), a(raw_points()))),
}


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("entry", sorted(ARRAYS))
def test_an_array_of_any_kind_ends_as_the_rendering(entry, dtype, layout):
    module, rendering, build = ARRAYS[entry]
    args = lambda: build(lambda values: array(values, dtype, layout))  # noqa: E731
    assert outcome(module, args()) == outcome(rendering, args())


# Ints whose numpy arithmetic (int64 sums, and products in the elements' own type)
# leaves the range where doubles are exact, or wraps: numpy's own steps give the
# result, as in the rendering.
INT_COLUMNS = {
    "small ints": lambda: ([i for i in range(200)], [3 * i + 7 for i in range(200)]),
    "raw-unit ints": lambda: ([1000 * i for i in range(2000)], [3000 * i + 7 for i in range(2000)]),
    "wrapping squares": lambda: ([10 ** 8 * i for i in range(2000)], [3 * 10 ** 8 * i for i in range(2000)]),
    "ints and floats": lambda: ([1000 * i for i in range(2000)], [3000.5 * i for i in range(2000)]),
    "int8 array": lambda: (np.arange(-40, 40, dtype=np.int8), np.arange(80, dtype=np.int8)),
    "int16 array": lambda: (np.arange(0, 20000, 100, dtype=np.int16), np.arange(200, dtype=np.int16)),
    "uint8 array": lambda: (np.arange(80, dtype=np.uint8), np.arange(80, 0, -1).astype(np.uint8)),
    "bool array": lambda: (np.arange(40) % 3 == 0, np.arange(40) % 2 == 0),
}


@pytest.mark.parametrize("columns", sorted(INT_COLUMNS))
def test_int_columns_fit_as_numpy_computes_them(columns):
    xs, ys = INT_COLUMNS[columns]()
    assert outcome(tovalux.linear_fit, (xs, ys)) == outcome(scan_core.linear_fit, (xs, ys))
    cloud = [[x, 0, y] for x, y in zip(np.asarray(xs).tolist(), np.asarray(ys).tolist())]
    if isinstance(xs, np.ndarray):
        cloud = np.column_stack((xs, np.zeros_like(xs), ys))
    assert outcome(tovalux.first_layer_detect_linear_fit, (cloud,)) == \
        outcome(scan_core.first_layer_detect_linear_fit, (cloud,))


# Line functions the host rebound in the module namespace, and their plain
# renderings' counterparts.
RETURNS = {
    "float32": lambda *a: np.float32(0.1), "Decimal": lambda *a: decimal.Decimal("0.1"),
    "Fraction": lambda *a: fractions.Fraction(1, 10), "None": lambda *a: None,
}
FITS = {
    "three values": lambda xs, zs: (0.001, 25.3, 0.0),
    "float32 pair": lambda xs, zs: (np.float32(0.0), np.float32(25.3)),
    "Decimal pair": lambda xs, zs: (decimal.Decimal(0), decimal.Decimal("25.3")),
    "Fraction pair": lambda xs, zs: (fractions.Fraction(0), fractions.Fraction(253, 10)),
    "None pair": lambda xs, zs: (None, None),
}


@pytest.fixture
def rebind(monkeypatch):
    def bind(name, function):
        monkeypatch.setattr(tovalux, name, function)
        if hasattr(first_layer, name):
            monkeypatch.setattr(first_layer, name, function)
    return bind


@pytest.mark.parametrize("fit", sorted(FITS))
def test_flow_detection_with_a_rebound_fit(fit, rebind):
    rebind("linear_fit", FITS[fit])
    assert outcome(tovalux.flow_detection, (raw_points(),)) == \
        outcome(lambda p: flow_forms.flow_detection(p, fit=FITS[fit]), (raw_points(),))


@pytest.mark.parametrize("returned", sorted(RETURNS))
@pytest.mark.parametrize("name", ["euclidean_distance", "straight_line_equation_for_y"])
def test_flow_detection_with_a_rebound_line_function(name, returned, rebind):
    rebind(name, RETURNS[returned])
    keyword = {"euclidean_distance": "distance", "straight_line_equation_for_y": "line"}[name]
    rendering = lambda p: flow_forms.flow_detection(p, **{keyword: RETURNS[returned]})  # noqa: E731
    assert outcome(tovalux.flow_detection, (raw_points(),)) == outcome(rendering, (raw_points(),))


PLANES = {
    "two values": lambda xs, ys, zs: (0.0, 25.3),
    "float32": lambda xs, ys, zs: (np.float32(0.0), np.float32(0.0), np.float32(25.3)),
    "Decimal": lambda xs, ys, zs: (decimal.Decimal(0), decimal.Decimal(0), decimal.Decimal("25.3")),
    "Fraction": lambda xs, ys, zs: (fractions.Fraction(0), fractions.Fraction(0), fractions.Fraction(253, 10)),
    "None": lambda xs, ys, zs: (None, None, None),
}


REBOUND_STEPS = [("fit_plane", name, PLANES[name]) for name in sorted(PLANES)] + \
    [("point_to_plane_distance", name, RETURNS[name]) for name in sorted(RETURNS)]


@pytest.mark.parametrize("step, returned, function", REBOUND_STEPS, ids=["%s: %s" % c[:2] for c in REBOUND_STEPS])
def test_first_layer_detect_height_with_a_rebound_step(step, returned, function, rebind):
    rebind(step, function)
    args = lambda: (raw_points(), raw_points(), raw_points())  # noqa: E731
    assert outcome(tovalux.first_layer_detect_height, args()) == \
        outcome(first_layer.first_layer_detect_height, args())
