"""The plane-fit height check (fit_plane, point_to_plane_distance,
first_layer_detect_height) and bed_pointcloud, as the host sees them."""
import copy
import math
import traceback
from fractions import Fraction

import numpy as np
import pytest

import tovalux
from exact import same
from reference import first_layer as reference


def raised(call, *args):
    with pytest.raises(Exception) as info:
        call(*args)
    return info


def same_error(name, *args):
    """The module raises what the plain rendering raises, with its traceback entry."""
    ours = raised(getattr(tovalux, name), *args)
    theirs = raised(getattr(reference, name), *args)
    assert (ours.type, str(ours.value)) == (theirs.type, str(theirs.value))
    entries = [(e.name, e.filename) for e in traceback.extract_tb(ours.tb)]
    assert entries[1] == ("tovalux." + name, "tovalux")  # after the caller's own frame
    return ours


def same_outcome(name, *args):
    """The same result, or the same exception, as the plain rendering."""
    try:
        expected = getattr(reference, name)(*args)
    except Exception:
        same_error(name, *args)
        return
    assert same(getattr(tovalux, name)(*args), expected)


# ---- fit_plane -------------------------------------------------------------------


def test_fit_plane_through_exact_plane():
    xs, ys = [0.0, 1.0, 0.0, 2.0, 3.0], [0.0, 0.0, 1.0, 5.0, -1.0]
    zs = [2 * x - 3 * y + 5 for x, y in zip(xs, ys)]
    result = tovalux.fit_plane(xs, ys, zs)
    assert type(result) is tuple and all(type(v) is np.float64 for v in result)
    assert np.allclose(result, (2, -3, 5), atol=1e-12)


def random_cloud(seed, n, shape):
    rng = np.random.default_rng(seed)
    xs, ys = rng.uniform(-50, 50, n), rng.uniform(-50, 50, n)
    if shape == "collinear":
        ys = 2 * xs + 1
    if shape == "one_point_repeated":
        xs, ys = np.full(n, xs[0]), np.full(n, ys[0])
    zs = 0.01 * xs - 0.02 * ys + 25 + rng.normal(0, 0.05, n)
    return xs.tolist(), ys.tolist(), zs.tolist()


@pytest.mark.parametrize(
    "n, shape",
    [(1, "random"), (2, "random"), (3, "random"), (50, "random"), (3000, "random"),
     (20, "collinear"), (10, "one_point_repeated"), (0, "random")],
)
@pytest.mark.parametrize("seed", range(3))
def test_fit_plane_agrees_with_numpy_least_squares(seed, n, shape):
    cloud = random_cloud(seed, n, shape)
    assert same(tovalux.fit_plane(*cloud), reference.fit_plane(*cloud))


def test_fit_plane_other_inputs_as_numpy_takes_them():
    ints = ([0, 1, 0, 3], [0, 0, 1, 2], [5, 7, 2, 9])
    assert same(tovalux.fit_plane(*ints), reference.fit_plane(*ints))
    arrays = tuple(np.array(c) for c in random_cloud(1, 30, "random"))
    assert same(tovalux.fit_plane(*arrays), reference.fit_plane(*arrays))


@pytest.mark.parametrize(
    "args",
    [([1.0, 2.0, 3.0], [1.0, 2.0], [1.0, 2.0, 3.0]), ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0])],
    ids=["x_and_y_differ", "z_differs"],
)
def test_fit_plane_unequal_lengths_raise_numpys_error(args):
    same_error("fit_plane", *args)


# ---- point_to_plane_distance ------------------------------------------------------


@pytest.mark.parametrize(
    "point, plane, distance",
    [
        ([0, 0, 1], [0, 0, 0], 1.0),
        ([1, 1, 0], [1, 1, 0], 2 / math.sqrt(3)),
        ([2.0, -1.0, 5 * 2.0 - 3 * -1.0 + 4], [5.0, -3.0, 4.0], 0.0),
        ([0.0, 0.0, -1.0], [0.0, 0.0, 0.0], 1.0),
    ],
    ids=["above_flat_plane", "along_the_normal", "on_the_plane", "below_is_positive"],
)
def test_point_to_plane_distance(point, plane, distance):
    result = tovalux.point_to_plane_distance(point, plane)
    assert type(result) is np.float64
    assert result == distance


def mixed_numbers(seed):
    rng = np.random.default_rng(seed)
    kinds = [float, int, np.float64, np.float32, np.int64, Fraction, bool]
    values = []
    for _ in range(6):
        kind = kinds[int(rng.integers(len(kinds)))]
        v = rng.uniform(-3, 3)
        values.append(Fraction(int(v * 8), 8) if kind is Fraction else kind(v) if kind is not bool else bool(v > 0))
    return values


@pytest.mark.parametrize("seed", range(40))
def test_point_to_plane_distance_computes_as_the_host(seed):
    values = mixed_numbers(seed)
    same_outcome("point_to_plane_distance", values[:3], tuple(values[3:]))


@pytest.mark.parametrize(
    "point, plane",
    [([2**60 + 1, 3, 2**70], [3, 5, 7]), ([2**53 + 1, 1, 0], [1, 0, 0]), ([1, 2, 3], [2**40, 1, 0]),
     ([1, 2, 3], [2**70, 1, 0])],
    ids=["big_point", "just_beyond_exact_doubles", "big_plane", "plane_too_big_for_numpy"],
)
def test_point_to_plane_distance_big_integers(point, plane):
    same_outcome("point_to_plane_distance", point, plane)


@pytest.mark.parametrize(
    "point, plane, message",
    [
        ([1, 2, 3], [1, 2], "need more than 2 values to unpack"),
        ([1, 2, 3], [1, 2, 3, 4], "too many values to unpack (expected 3)"),
        ([1], [1, 2, 3], "need more than 1 value to unpack"),
        ([1, 2], [1], "need more than 1 value to unpack"),  # the plane is unpacked first
        ([1, 2, 3], (v for v in [1, 2, 3, 4]), "too many values to unpack (expected 3)"),
    ],
)
def test_point_to_plane_distance_unpacking(point, plane, message):
    info = raised(tovalux.point_to_plane_distance, point, plane)
    assert info.type is ValueError and str(info.value) == message
    assert traceback.extract_tb(info.tb)[-1].name == "tovalux.point_to_plane_distance"


# ---- first_layer_detect_height ----------------------------------------------------

GRID = [(x * 1000, y * 1000) for x in range(4) for y in range(3)]  # 12 positions, not on one line


@pytest.mark.parametrize("print_z, expected", [(800, 0), (1200, 1)])
def test_height_the_print_enters_the_plane(print_z, expected):
    before = [[x, y, 0] for x, y in GRID]
    after = [[x, y, print_z] for x, y in GRID]
    assert tovalux.first_layer_detect_height(before, after, []) == expected


def flat_bed_with_far_points(far_count, near_count=10):
    """A large flat first scan and a print scan with `far_count` points 0.6 mm off
    the plane (alternating above and below, so the plane barely moves)."""
    before = [[x * 500, y * 500, 0] for x in range(20) for y in range(20)]
    after = [[x * 700, 3000, 600 if x % 2 else -600] for x in range(far_count)]
    after += [[x * 700, 5000, 100] for x in range(near_count)]
    return before, after


@pytest.mark.parametrize("far, expected", [(10, 0), (11, 1), (0, 0)])
def test_height_counts_more_than_ten_far_points(far, expected):
    before, after = flat_bed_with_far_points(far)
    result = tovalux.first_layer_detect_height(before, after, [[0, 0, 0]])
    assert type(result) is int
    assert result == expected == reference.first_layer_detect_height(before, after, [[0, 0, 0]])


@pytest.mark.parametrize("offset, expected", [(500, 0), (500.0000001, 1)])
def test_height_exactly_half_a_millimetre_never_counts(monkeypatch, offset, expected):
    monkeypatch.setattr(tovalux, "fit_plane", lambda xs, ys, zs: (0.0, 0.0, 0.0))
    after = [[x * 100, 0, offset] for x in range(11)]
    assert tovalux.first_layer_detect_height([], after, []) == expected


def test_height_empty_print_scan_measures_nothing():
    assert tovalux.first_layer_detect_height([[0, 0, 0], [1000, 0, 0], [0, 1000, 5000]], [], []) == 0
    assert tovalux.first_layer_detect_height([], [], []) == 0


def test_height_calls_through_the_namespace(monkeypatch):
    calls = []

    def distance(point, plane):
        calls.append((point, plane))
        return reference.point_to_plane_distance(point, plane)

    monkeypatch.setattr(tovalux, "point_to_plane_distance", distance)
    before, after = flat_bed_with_far_points(11)
    assert tovalux.first_layer_detect_height(before, after, []) == 1
    assert len(calls) == len(after)
    assert calls[0][0] == [0.0, 3.0, -0.6]
    assert all(plane is calls[0][1] for _, plane in calls) and type(calls[0][1]) is list


def test_height_a_rebinding_callee_is_seen_at_the_next_point(monkeypatch):
    seen = []

    def rebind_once(point, plane):
        seen.append(point)
        monkeypatch.setattr(tovalux, "point_to_plane_distance", lambda p, c: 1.0)
        return 0.0

    monkeypatch.setattr(tovalux, "point_to_plane_distance", rebind_once)
    after = [[x * 100, 0, 0] for x in range(12)]
    assert tovalux.first_layer_detect_height([], after, []) == 1  # 11 distances of 1.0
    assert len(seen) == 1


def test_height_points_keep_unchanged_and_extra_entries_are_ignored():
    before = [[x, y, 0, 99] for x, y in GRID]
    after = [(x, y, 1200, "ignored") for x, y in GRID]
    kept = copy.deepcopy((before, after))
    assert tovalux.first_layer_detect_height(before, after, [[1, 2, 3, 4]]) == 1
    assert (before, after) == kept


@pytest.mark.parametrize(
    "before, after, gcode",
    [
        ([[0, 0, 0]], [[0, 0, 0]], [[1, 2]]),
        ([[0, 0]], [[0, 0, 0]], []),
        ([[0, 0, "1"]], [], []),
        ([[0, 0, 0]], [[0, None, 0]], []),
        (None, [], []),
        ([[0, 0, 0]], [7], []),
    ],
    ids=["gcode_point_of_two_entries", "short_point", "text_coordinate", "null_coordinate", "not_iterable",
         "number_as_point"],
)
def test_height_malformed_points_raise(before, after, gcode):
    same_error("first_layer_detect_height", before, after, gcode)


@pytest.mark.parametrize(
    "before, after",
    [
        ([[x, y, 0] for x, y in GRID], [[x, y, Fraction(1200)] for x, y in GRID]),
        ([[x, y, 0] for x, y in GRID], [[np.float32(x), y, 1200] for x, y in GRID]),
        (np.array([[x, y, 0] for x, y in GRID]), np.array([[x, y, 1200.5] for x, y in GRID])),
        ([[x, y, 2**60] for x, y in GRID], [[x, y, 2**60 + 10**6] for x, y in GRID]),
    ],
    ids=["fraction_coordinates", "float32_coordinates", "numpy_arrays", "integers_beyond_doubles"],
)
def test_height_computes_as_the_host(before, after):
    same_outcome("first_layer_detect_height", before, after, [])


@pytest.mark.parametrize("seed", range(6))
def test_height_agrees_with_reference(seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(3, 300))
    before = [[int(x), int(y), int(z)] for x, y, z in zip(rng.integers(0, 50_000, n), rng.integers(0, 50_000, n),
                                                          rng.integers(-100, 100, n))]
    after = [[float(x), float(y), float(z)] for x, y, z in zip(rng.uniform(0, 50_000, n), rng.uniform(0, 50_000, n),
                                                               rng.normal(200, 400, n))]
    assert tovalux.first_layer_detect_height(before, after, []) == reference.first_layer_detect_height(before, after, [])


# ---- bed_pointcloud ---------------------------------------------------------------


@pytest.mark.parametrize(
    "points, nozzle, expected",
    [
        ([[1500, -2000, 25300]], [100, 50, 7], [[101.5], [48.0], [25.3]]),
        ([[1000, 2000, 3000, 4000]], (0, 0), [[1.0], [2.0], [3.0]]),
        ([], None, [[], [], []]),
        ([[1, 2, 3], [4, 5, 6]], [0.5, -0.5], [[0.501, 0.504], [-0.498, -0.495], [0.003, 0.006]]),
    ],
    ids=["shifted_by_nozzle", "fourth_entry_dropped", "no_points_never_read_nozzle", "floats_from_ints"],
)
def test_bed_pointcloud(points, nozzle, expected):
    assert same(tovalux.bed_pointcloud(points, nozzle), expected)


@pytest.mark.parametrize(
    "points, nozzle",
    [
        (np.array([[1500, -2000, 25300], [7, 8, 9]]), [100, 50]),
        ([[1500.5, 2, 3]], np.array([1.5, 2.5])),
        ([[np.float32(1.1), 2, 3]], [0, 0]),
        ([[Fraction(3, 7), 2**60, -3]], [Fraction(1, 3), 1]),
        ([(True, 2, 3)], (np.int64(4), 2.5)),
        (((2**40 + 1, -2**31 - 1, 2**53), [-2**53, 1.5, float("inf")]), (1, -2**53)),
        ([[1, 2, 3], [4, 5, 6], [7, 8, 2**53 + 1]], [0.5, 0]),
    ],
    ids=["numpy_rows", "numpy_nozzle", "float32_coordinate", "fractions_and_big_ints", "bool_and_numpy_int",
         "wide_ints_in_tuples", "last_point_not_plain"],
)
def test_bed_pointcloud_computes_as_the_host(points, nozzle):
    assert same(tovalux.bed_pointcloud(points, nozzle), reference.bed_pointcloud(points, nozzle))


@pytest.mark.parametrize(
    "points, nozzle",
    [
        ([[1, 2]], [0, 0]),
        ([[1, 2, 3]], [0]),
        ([[1, 2, 3]], None),
        ([[1, "2", 3]], [0, 0]),
        ([[1, 2, 3]], ["a", 0]),
        ([[1, 2, 3], [1, 2]], []),  # every point is converted before the nozzle is read
        (5, [0, 0]),
    ],
    ids=["short_point", "nozzle_without_y", "no_nozzle", "text_coordinate", "text_nozzle", "conversion_first",
         "not_iterable"],
)
def test_bed_pointcloud_errors(points, nozzle):
    same_error("bed_pointcloud", points, nozzle)


def test_bed_pointcloud_leaves_its_arguments():
    points, nozzle = [[1500, -2000, 25300]], [100, 50, 7]
    tovalux.bed_pointcloud(points, nozzle)
    assert points == [[1500, -2000, 25300]] and nozzle == [100, 50, 7]
