"""Host values that run code while an entry reads its containers: an item whose
conversions or operations empty the container it sits in, one that raises, one
whose __float__ hands back a float subclass, and a list whose __getitem__ empties
itself. Every entry that reads host lists must end as the plain rendering ends
(the same result or the same exception type) and, under the sanitizer build,
never touch an item the container let go of."""
import contextlib
import io
import warnings

import numpy as np
import pytest

import tovalux
from reference import first_layer, flow_forms, scan_core


class FloatSubclass(float):
    pass


class Hostile:
    """A number whose every conversion and operation first runs `act`."""

    def __init__(self, value, act):
        self.value, self.act = value, act

    def _v(self):
        self.act()
        return self.value

    def __float__(self):
        return float(self._v())

    def __index__(self):
        return int(self._v())

    __int__ = __index__

    def __abs__(self):
        return abs(self._v())

    def __neg__(self):
        return -self._v()

    def __add__(self, other):
        return self._v() + other

    def __radd__(self, other):
        return other + self._v()

    def __sub__(self, other):
        return self._v() - other

    def __rsub__(self, other):
        return other - self._v()

    def __mul__(self, other):
        return self._v() * other

    def __rmul__(self, other):
        return other * self._v()

    def __truediv__(self, other):
        return self._v() / other

    def __rtruediv__(self, other):
        return other / self._v()

    def __pow__(self, other):
        return self._v() ** other

    def __lt__(self, other):
        return self._v() < other

    def __gt__(self, other):
        return self._v() > other

    def __le__(self, other):
        return self._v() <= other

    def __ge__(self, other):
        return self._v() >= other


class SubclassReturning(Hostile):
    """__float__ hands back a float subclass (which the host deprecates but takes)."""

    def __float__(self):
        return FloatSubclass(self._v())


class ClearingList(list):
    """A list whose indexing empties it after taking the item."""

    def __getitem__(self, index):
        item = super().__getitem__(index)
        self.clear()
        return item


class ProfileClearingPoint(list):
    """A point whose indexing empties the profile that holds it."""

    def __init__(self, entries, profile):
        super().__init__(entries)
        self.profile = profile

    def __getitem__(self, index):
        item = super().__getitem__(index)
        self.profile.clear()
        return item


def profile_clearing(n=60):
    cloud = []
    cloud.extend(ProfileClearingPoint(p, cloud) for p in points(n))
    return cloud


def hostile(kind, value, container):
    if kind == "empties":
        return Hostile(value, container.clear)
    if kind == "raises":
        def fail():
            raise ValueError("hostile item")
        return Hostile(value, fail)
    return SubclassReturning(value, lambda: None)


def points(n=60):
    """A profile in the raw unit, with a dip of printed material."""
    return [[-3000.0 + 100.0 * i, 7000.0, 25300.0 - (150.0 if 20 < i < 30 else 0.0)] for i in range(n)]


def plane_lists(n=20):
    xs = [float(i % 5) for i in range(n)]
    ys = [float(i // 5) for i in range(n)]
    return xs, ys, [0.1 * x - 0.2 * y + 3.0 for x, y in zip(xs, ys)]


# Each builder makes fresh arguments with a hostile item of `kind` inside a list
# the entry reads; the module and the rendering each get their own.
def with_point_entry(position):
    def build(kind):
        cloud = points()
        cloud[1][position] = hostile(kind, cloud[1][position], cloud)
        return cloud
    return build


def laser_level(kind):
    return (with_point_entry(2)(kind),)


def linear_fit(kind):
    xs, ys, _ = plane_lists()
    xs[3] = hostile(kind, xs[3], xs)
    return xs, ys


def first_layer_detect_linear_fit(kind):
    return (with_point_entry(0)(kind),)


def euclidean_distance(kind):
    point = [3.0, 4.0]
    point[0] = hostile(kind, 3.0, point)
    return 0.5, 1.0, point


def straight_line_equation_for_y(kind):
    return hostile(kind, 2.0, []), 5.0, 3.0


def select_line(kind):
    line1 = [0.80 + 0.002 * i for i in range(16)]
    line2 = [0.81 + 0.002 * i for i in range(16)]
    line1[4] = hostile(kind, line1[4], line1)
    return line1, line2, None


def flow_detection(kind):
    return (with_point_entry(0)(kind),)


def bed_pointcloud(kind):
    return with_point_entry(0)(kind), [10.0, 20.0, 0.0]


def bed_pointcloud_nozzle(kind):
    nozzle = [10.0, 20.0, 0.0]
    nozzle[0] = hostile(kind, 10.0, nozzle)
    return points(), nozzle


def fit_plane(kind):
    xs, ys, zs = plane_lists()
    ys[2] = hostile(kind, ys[2], ys)
    return xs, ys, zs


def point_to_plane_distance(kind):
    point = [1.0, 2.0, 3.0]
    point[1] = hostile(kind, 2.0, point)
    return point, [0.1, -0.2, 3.0]


def point_to_plane_distance_plane(kind):
    plane = [0.1, -0.2, 3.0]
    plane[0] = hostile(kind, 0.1, plane)
    return [1.0, 2.0, 3.0], plane


def first_layer_detect_height(kind):
    return with_point_entry(2)(kind), points(), points()


def first_layer_detect_height_print(kind):
    return points(), with_point_entry(0)(kind), points()


ENTRIES = {
    "laser_level": (tovalux.laser_level, scan_core.laser_level, laser_level),
    "linear_fit": (tovalux.linear_fit, scan_core.linear_fit, linear_fit),
    "first_layer_detect_linear_fit": (tovalux.first_layer_detect_linear_fit,
                                      scan_core.first_layer_detect_linear_fit, first_layer_detect_linear_fit),
    "euclidean_distance": (tovalux.euclidean_distance, scan_core.euclidean_distance, euclidean_distance),
    "straight_line_equation_for_y": (tovalux.straight_line_equation_for_y, scan_core.straight_line_equation_for_y,
                                     straight_line_equation_for_y),
    "select_line": (tovalux.select_line, flow_forms.select_line, select_line),
    "flow_detection": (tovalux.flow_detection, flow_forms.flow_detection, flow_detection),
    "bed_pointcloud": (tovalux.bed_pointcloud, first_layer.bed_pointcloud, bed_pointcloud),
    "bed_pointcloud, nozzle": (tovalux.bed_pointcloud, first_layer.bed_pointcloud, bed_pointcloud_nozzle),
    "fit_plane": (tovalux.fit_plane, first_layer.fit_plane, fit_plane),
    "point_to_plane_distance": (tovalux.point_to_plane_distance, first_layer.point_to_plane_distance,
                                point_to_plane_distance),
    "point_to_plane_distance, plane": (tovalux.point_to_plane_distance, first_layer.point_to_plane_distance,
                                       point_to_plane_distance_plane),
    "first_layer_detect_height": (tovalux.first_layer_detect_height, first_layer.first_layer_detect_height,
                                  first_layer_detect_height),
    "first_layer_detect_height, print": (tovalux.first_layer_detect_height, first_layer.first_layer_detect_height,
                                         first_layer_detect_height_print),
}


def comparable(value):
    """The value and type of a result, arrays, lists, tuples and dicts included; host
    objects an entry passes on (hostile items among them) by their type alone."""
    if isinstance(value, (tuple, list)):
        return type(value), tuple(comparable(v) for v in value)
    if isinstance(value, dict):
        return dict, tuple((k, comparable(v)) for k, v in value.items())
    if isinstance(value, np.ndarray):
        return np.ndarray, value.dtype.str, value.shape, value.tobytes()
    if isinstance(value, (float, np.floating)):
        return type(value), float(value).hex() if value == value else "nan"
    if isinstance(value, (int, str, np.integer)):
        return type(value), repr(value)
    return type(value).__name__


def outcome_of(function, args):
    """The result, or the error's type and message; the warnings issued, each shown;
    and what was printed."""
    with warnings.catch_warnings(record=True) as caught, contextlib.redirect_stdout(io.StringIO()) as printed:
        warnings.simplefilter("always")
        try:
            result = "ok", comparable(function(*args))
        except Exception as error:
            result = "error", type(error), str(error)
    return result, [(w.category, str(w.message)) for w in caught], printed.getvalue()


@pytest.mark.parametrize("kind", ["empties", "raises", "subclass"])
@pytest.mark.parametrize("name", sorted(ENTRIES))
def test_hostile_item_ends_as_the_rendering(name, kind):
    module, rendering, build = ENTRIES[name]
    assert outcome_of(module, build(kind)) == outcome_of(rendering, build(kind))


# Lists whose indexing empties them, and points whose indexing empties their
# profile, where the entry indexes what it is given.
CLEARING = {
    "euclidean_distance": (tovalux.euclidean_distance, scan_core.euclidean_distance,
                           lambda: (0.5, 1.0, ClearingList([3.0, 4.0]))),
    "select_line": (tovalux.select_line, flow_forms.select_line,
                    lambda: (ClearingList([0.8] * 16), [0.81] * 16, None)),
    "laser_level": (tovalux.laser_level, scan_core.laser_level,
                    lambda: ([ClearingList(p) for p in points()],)),
    "bed_pointcloud": (tovalux.bed_pointcloud, first_layer.bed_pointcloud,
                       lambda: ([ClearingList(p) for p in points()], ClearingList([10.0, 20.0, 0.0]))),
    "first_layer_detect_height": (tovalux.first_layer_detect_height, first_layer.first_layer_detect_height,
                                  lambda: ([ClearingList(p) for p in points()], points(), points())),
    "flow_detection": (tovalux.flow_detection, flow_forms.flow_detection,
                       lambda: ([ClearingList(p) for p in points()],)),
    "laser_level, profile": (tovalux.laser_level, scan_core.laser_level, lambda: (profile_clearing(),)),
    "flow_detection, profile": (tovalux.flow_detection, flow_forms.flow_detection, lambda: (profile_clearing(),)),
    "bed_pointcloud, profile": (tovalux.bed_pointcloud, first_layer.bed_pointcloud,
                                lambda: (profile_clearing(), [10.0, 20.0, 0.0])),
    "first_layer_detect_height, profile": (tovalux.first_layer_detect_height, first_layer.first_layer_detect_height,
                                           lambda: (points(), profile_clearing(), points())),
    "first_layer_detect_linear_fit, profile": (tovalux.first_layer_detect_linear_fit,
                                               scan_core.first_layer_detect_linear_fit, lambda: (profile_clearing(),)),
}


@pytest.mark.parametrize("name", sorted(CLEARING))
def test_self_emptying_list_ends_as_the_rendering(name):
    module, rendering, build = CLEARING[name]
    assert outcome_of(module, build()) == outcome_of(rendering, build())
