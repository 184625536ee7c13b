"""The line regression, the signed line distance and the laser's x/y offset."""
import traceback

import numpy as np
import pytest

import calib_scans
import tovalux
from exact import bits, same, warned_outcome
from reference import calib as reference


# ---- linear_regression and get_distance_from_point_to_line_arrary ------------------

def test_regression_returns_intercept_then_slope():
    result = tovalux.linear_regression(np.array([0.0, 1.0, 2.0]), np.array([1.0, 3.0, 5.0]))
    assert type(result) is np.ndarray and result.dtype == np.float64 and result.tolist() == [1.0, 2.0]
    ints = tovalux.linear_regression(x=np.array([0, 1, 2]), y=np.array([1, 3, 5]))
    assert ints.dtype == np.float64 and ints.tolist() == [1.0, 2.0]


@pytest.mark.parametrize("points", [400, 2000])
def test_regression_agrees_with_plain_numpy(points):
    rng = np.random.default_rng(points)
    x = np.sort(rng.uniform(-30, 30, points))
    z = 30 + 0.003 * x + rng.normal(0, 0.01, points)
    assert tovalux.linear_regression(x, z).tolist() == reference.linear_regression(x, z).tolist()


@pytest.mark.parametrize("x,y,error", [
    (np.array([]), np.array([]), np.linalg.LinAlgError),
    (np.array([1.0, 2.0]), np.array([1.0, 2.0, 3.0]), ValueError),
    ([1.0, 2.0], [1.0, 2.0], TypeError),
    (3, np.array([1.0]), TypeError),
])
def test_regression_failures(x, y, error):
    with pytest.raises(error) as raised:
        tovalux.linear_regression(x, y)
    assert [f.name for f in traceback.extract_tb(raised.tb) if f.name.startswith("tovalux")] == [
        "tovalux.linear_regression"]


def test_regression_pairs_a_single_y_with_every_x():
    x, y = np.array([1.0, 2.0, 4.0]), np.array([2.0])
    assert tovalux.linear_regression(x, y).tolist() == reference.linear_regression(x, y).tolist()


@pytest.mark.parametrize("args,expected", [
    ((0, 0, 3, 4, 10), 2.0),
    ((0, 0, 2, -1, 1), 1 / np.sqrt(5)),
    ((0, 2, 2, -1, 1), -1 / np.sqrt(5)),
])
def test_distance_is_signed(args, expected):
    result = tovalux.get_distance_from_point_to_line_arrary(*args)
    assert result == expected and isinstance(result, float)


def test_distance_of_many_points():
    x, z = np.array([0.0, 1.0, 2.0]), np.array([1.0, 0.0, 9.0])
    result = tovalux.get_distance_from_point_to_line_arrary(pointX=x, pointY=z, A=np.float64(2.5), B=-1, C=0.5)
    assert result.tolist() == reference.get_distance_from_point_to_line_arrary(x, z, np.float64(2.5), -1, 0.5).tolist()
    with np.errstate(all="ignore"):
        assert np.isinf(tovalux.get_distance_from_point_to_line_arrary(1, 1, 0, 0, 1))


# ---- get_xy_offset -------------------------------------------------------------------

def flat_reference(points=1001):
    return [[100 * i, 0, 30_000] for i in range(points)]


def target(selected, step=100, y=12_000, points=1001):
    """A target scan 0 .. (points - 1) * step whose points at the indices in `selected`
    lie 1 mm nearer to the scanner."""
    chosen = set(selected)
    return [[step * i, y, 29_000 if i in chosen else 30_000] for i in range(points)]


def test_worked_example():
    # The run spans x 50.0 to 70.0 (last y 12.0) of a target scan from 0.0 to 100.0.
    result = tovalux.get_xy_offset(flat_reference(), target(range(500, 701)), 30, 60)
    assert same(result, (np.float64(10.0), np.float64(38.0), np.float64(50.0)))


@pytest.mark.parametrize("count,expected", [(199, (0, 0, 0)), (200, None)])
def test_two_hundred_points_are_needed(count, expected):
    result = tovalux.get_xy_offset(flat_reference(), target(range(100, 100 + count)), 30, 60)
    if expected is not None:
        assert same(result, expected)
    else:
        assert all(type(v) is np.float64 for v in result)
        assert same(result, reference.get_xy_offset(flat_reference(), target(range(100, 100 + count)), 30, 60))


def test_no_target_points_and_empty_target_scan():
    assert same(tovalux.get_xy_offset(flat_reference(), target([]), 30, 60), (0, 0, 0))
    assert same(tovalux.get_xy_offset(flat_reference(), [], 30, 60), (0, 0, 0))


def test_a_step_of_exactly_half_a_millimetre_ends_a_run():
    # Points 0.25 mm apart; a step of exactly 0.5 mm after x = 62.25 splits the 250
    # target points from x = 25.0 into runs of 150 and 100: the first is the target.
    scan = target(range(100, 350), step=250, points=1000)
    for p in scan[250:]:
        p[0] += 250
    split = tovalux.get_xy_offset(flat_reference(), scan, 30, 60)
    assert split[0] == 35.0 and split[2] == (62.25 - 25.0) + 25.0
    assert same(split, reference.get_xy_offset(flat_reference(), scan, 30, 60))
    for p in scan[250:]:
        p[0] -= 1  # a step of 0.499 mm: one run of 250 points
    joined = tovalux.get_xy_offset(flat_reference(), scan, 30, 60)
    assert joined[2] > split[2]
    assert same(joined, reference.get_xy_offset(flat_reference(), scan, 30, 60))


def test_point_entries_and_numbers():
    scan = [("%d" % x, str(y), z) for x, y, z in target(range(300, 600))]
    assert same(tovalux.get_xy_offset(flat_reference(), scan, 30.5, 60),
                reference.get_xy_offset(flat_reference(), scan, 30.5, 60))
    with pytest.raises(TypeError):
        tovalux.get_xy_offset(flat_reference(), target(range(300, 600)), "30", 60)
    with pytest.raises(TypeError, match=r"takes exactly 4 positional arguments \(2 given\)"):
        tovalux.get_xy_offset(scan1=[], scan2=[], cy=1)
    with pytest.raises(ValueError):
        tovalux.get_xy_offset([[1, 2, "a"]], [], 30, 60)


def test_empty_reference_scan_is_singular():
    with pytest.raises(np.linalg.LinAlgError) as error:
        tovalux.get_xy_offset([], target(range(300)), 30, 60)
    assert [f.name for f in traceback.extract_tb(error.tb) if f.name.startswith("tovalux")] == [
        "tovalux.get_xy_offset", "tovalux.linear_regression"]


@pytest.mark.parametrize("points", [400, 1000, 2000])
@pytest.mark.parametrize("cx,cy", [(30, 60), (12.5, 88.25)])
def test_realistic_scans_agree_with_plain_numpy(points, cx, cy):
    ref, scan = calib_scans.offset_scans(points=points, step=40_000 // points, seed=points)
    assert same(tovalux.get_xy_offset(ref, scan, cx, cy), reference.get_xy_offset(ref, scan, cx, cy))


def test_callees_are_looked_up_in_the_module(monkeypatch):
    ref, scan = calib_scans.offset_scans(points=1000)
    before = tovalux.get_xy_offset(ref, scan, 30, 60)
    # A reference line 1 mm nearer to the scanner leaves no target point clear of it.
    plain = reference.linear_regression
    shifted = lambda x, y: plain(x, y) - [1.0, 0]  # noqa: E731
    monkeypatch.setattr(tovalux, "linear_regression", shifted)
    monkeypatch.setattr(reference, "linear_regression", shifted)
    moved = tovalux.get_xy_offset(ref, scan, 30, 60)
    assert same(moved, reference.get_xy_offset(ref, scan, 30, 60)) and same(moved, (0, 0, 0)) and before != moved
    monkeypatch.setattr(tovalux, "get_distance_from_point_to_line_arrary", lambda *args: np.zeros(len(args[0])))
    assert same(tovalux.get_xy_offset(ref, scan, 30, 60), (0, 0, 0))
    monkeypatch.delattr(tovalux, "get_distance_from_point_to_line_arrary")
    with pytest.raises(NameError, match="name 'get_distance_from_point_to_line_arrary' is not defined"):
        tovalux.get_xy_offset(ref, scan, 30, 60)



def distance_outcome(function, args, mode):
    """The result's bits, or the error, and numpy's warnings given on the way."""
    with np.errstate(all=mode):
        result, warned = warned_outcome(function, *args)
    return (bits(result[1]) if result[0] == "result" else result), warned

BIG = np.array([1e308, -2.0, 3.5])
NAN = np.array([1.0, np.nan, -np.inf])


@pytest.mark.parametrize("args", [
    (np.array([0.0, 1.0, 2.0]), np.array([1.0, 0.0, 9.0]), np.float64(2.5), -1, np.float64(0.5)),
    (np.arange(12.0).reshape(3, 4)[:, 1], np.array([1.0, 0.0, 9.0]), 0.25, -1, 3),
    (np.array([1.0, 2.0]), np.array([3.0, 4.0]), 0, 0, 1.0),      # a zero norm: numpy's divide warnings
    (np.array([0.0, 2.0]), np.array([0.0, 4.0]), 0.0, 0.0, 0.0),  # 0 / 0
    (BIG, BIG, 10.0, 3, 1.0),                                     # an overflowing numerator
    (NAN, NAN, 2.0, -1, 0.5),                                     # nan and infinity in the points
    (np.array([1.0, 2.0]), np.array([3.0, 4.0]), np.float64(1e200), -1, 0.0),  # scalar power overflows
    (np.array([1.0, 2.0]), np.array([3.0, 4.0]), 1e200, -1, 0.0),              # the host's OverflowError
    (np.array([1.0, 2.0]), np.array([3.0, 4.0]), 1e-200, 0, 1.0),              # a tiny norm
    (np.array([1.0, 2.0]), np.array([3.0, 4.0, 5.0]), 1.0, -1, 0.0),           # numpy's broadcast error
    (np.array([], dtype=float), np.array([], dtype=float), 1.5, -1, 2.0),
    (np.linspace(-3, 7, 101), np.linspace(5, -1, 101) ** 3, 0.7, 1.3, -0.2),  # pairs of values, and one left
    (np.linspace(-3, 7, 101), np.linspace(5, -1, 101) ** 3, 0.7, -1, -0.2),
])
@pytest.mark.parametrize("mode", ["warn", "raise", "ignore"])
def test_distance_of_arrays_warns_and_fails_as_numpy(args, mode):
    assert distance_outcome(tovalux.get_distance_from_point_to_line_arrary, args, mode) == \
        distance_outcome(reference.get_distance_from_point_to_line_arrary, args, mode)


def test_distance_of_unaligned_arrays():
    raw = bytearray(8 * 4 + 1)
    raw[1:] = np.array([1.5, -2.25, 1e308, 0.1]).tobytes()
    x = np.frombuffer(raw, dtype=np.float64, offset=1)
    assert not x.flags.aligned
    y = np.array([0.5, 3.0, -1e308, np.nan])
    for b in (-1, 0.5):
        assert distance_outcome(tovalux.get_distance_from_point_to_line_arrary, (x, y, 0.5, b, 2.0), "warn") == \
            distance_outcome(reference.get_distance_from_point_to_line_arrary, (x, y, 0.5, b, 2.0), "warn")
