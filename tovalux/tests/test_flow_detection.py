"""flow_detection: the two test-line widths of one profile, returned and printed."""
import random
import traceback

import numpy as np
import pytest

import tovalux
from reference import flow_forms as reference


def run_both(points, capsys):
    """The module's and the reference's result and printed line, for the same points."""
    result = tovalux.flow_detection(points)
    printed = capsys.readouterr().out
    expected = reference.flow_detection(points)
    expected_printed = capsys.readouterr().out
    assert printed == expected_printed
    assert result == expected
    assert [type(v) for v in result] == [type(v) for v in expected]
    return result, printed


def profile(lines=((-2000, -800, 200), (1000, 2350, 180)), points=1200, seed=0, step=10, x0=-6000):
    """A raw profile over a flat-ish bed with printed lines (start, end, height)."""
    rng = random.Random(seed)
    rows = []
    for j in range(points):
        x = x0 + step * j
        z = 30000 + 0.004 * x + rng.randint(-3, 3)
        for start, end, height in lines:
            if start <= x <= end:
                z -= height + rng.randint(-4, 4)
        rows.append([x, 7000, int(round(z))])
    return rows


@pytest.mark.parametrize("seed", range(6))
def test_realistic_profiles_match_reference(seed, capsys):
    (w1, w2, zero), printed = run_both(profile(seed=seed, points=1000 + 200 * seed), capsys)
    assert w1 == pytest.approx(1.35) and w2 == pytest.approx(1.2)
    assert zero == 0 and printed.startswith("node1_width: 1.35, node1_heigth: ")


def test_float_points_and_extra_entries_match_reference(capsys):
    rows = [[x / 3, y, z + 0.25, 99] for x, y, z in profile(seed=9)]
    run_both(rows, capsys)
    run_both(tuple(tuple(r) for r in rows), capsys)


def test_point_array_gives_numpy_widths(capsys):
    rows = profile(seed=2)
    for array in (np.array(rows), np.array(rows, dtype=float)):
        result, _ = run_both(array, capsys)
        assert type(result[0]) is np.float64 and type(result[2]) is int


def test_random_noise_matches_reference(capsys):
    rng = random.Random(3)
    for _ in range(20):
        rows = [[rng.uniform(-4000, 4500), 0, rng.uniform(29700, 30100)] for _ in range(rng.randint(0, 300))]
        rows.sort()
        run_both(rows, capsys)


@pytest.mark.parametrize("points, line, why", [
    ([], "node1_width: 0, node1_heigth: 0, node2_width: 0, node2_heigth: 0", "no points"),
    ([[1000, 0, 900]] * 50, "node1_width: 0, node1_heigth: 0, node2_width: 0, node2_heigth: 0",
     "50 points: the fit has nothing, every distance is NaN"),
])
def test_short_profiles_print_zeros(points, line, why, capsys):
    with pytest.warns(RuntimeWarning):
        result = tovalux.flow_detection(points)
    assert result == (0, 0, 0) and all(type(v) is int for v in result), why
    assert capsys.readouterr().out == line + "\n"


# A flat bed at z = 1 mm fitted through 100 points outside both nodes (the fit is
# then exactly k = 0, b = 1), followed by the points under test padded to the 50
# points that are left out of the fit.
BED = [[-5000 + 10 * j, 0, 1000] for j in range(100)]


def on_bed(points):
    return BED + points + [[4500 + 10 * j, 0, 1000] for j in range(50 - len(points))]


@pytest.mark.parametrize("points, expected, why", [
    ([[300, 0, 900], [3800, 0, 900], [-2800, 0, 900], [0, 0, 900]], (0, 0, 0), "window bounds are strict"),
    ([[1000, 0, 750], [2000, 0, 1000], [3000, 0, 1100]], (0, 0, 0), "0.25 away, on, or above the line"),
    ([[1000, 0, 900]], (0.0, 0, 0), "one point: width 0.0"),
    ([[500, 0, 900], [1734.56, 0, 950], [-2500, 0, 800], [-100, 0, 900]], (1.23456, 2.4, 0), "both nodes"),
])
def test_node_rules(points, expected, why, capsys):
    result, _ = run_both(on_bed(points), capsys)
    assert result == pytest.approx(expected), why
    assert [type(v) for v in result] == [type(v) for v in expected], why


def test_printed_line_rounds_each_value(capsys):
    result, printed = run_both(on_bed([[500, 0, 850.0000001], [1734.56, 0, 999.9999]]), capsys)
    assert printed == "node1_width: 1.235, node1_heigth: 0.15, node2_width: 0, node2_heigth: 0\n"
    assert result == (1734.56 / 1000 - 500 / 1000, 0, 0)  # returned unrounded


@pytest.mark.parametrize("points, error, message", [
    ([[1, 2]], IndexError, "list index out of range"),
    ([[1, 2, 3], 5], TypeError, None),
    ([[1, "2", 3]], TypeError, None),
    (None, TypeError, "'NoneType' object is not iterable"),
])
def test_bad_points_raise_before_printing(points, error, message, capsys):
    with pytest.raises(error) as info:
        tovalux.flow_detection(points)
    if message:
        assert str(info.value) == message
    assert traceback.extract_tb(info.tb)[-1].name == "tovalux.flow_detection"
    assert capsys.readouterr().out == ""


def test_calling_form():
    with pytest.raises(TypeError, match=r"^flow_detection\(\) takes no keyword arguments$"):
        tovalux.flow_detection(point_xyz_list=[])
    with pytest.raises(TypeError, match=r"^flow_detection\(\) takes exactly one argument \(2 given\)$"):
        tovalux.flow_detection([], [])


@pytest.fixture
def rebind():
    saved = {name: getattr(tovalux, name)
             for name in ("linear_fit", "euclidean_distance", "straight_line_equation_for_y")}
    yield lambda name, fn: setattr(tovalux, name, fn)
    for name, fn in saved.items():
        setattr(tovalux, name, fn)


def test_line_functions_are_looked_up_in_the_module(rebind, capsys):
    points = profile(seed=4)
    calls = {"fit": 0, "distance": 0, "line": 0}

    def fit(xs, zs):
        calls["fit"] += 1
        assert len(xs) == len(points) - 50
        return reference.linear_fit(xs, zs)

    def distance(k, h, p):
        calls["distance"] += 1
        return reference.euclidean_distance(k, h, p)

    def line(k, b, x):
        calls["line"] += 1
        return reference.straight_line_equation_for_y(k, b, x)

    rebind("linear_fit", fit)
    expected = tovalux.flow_detection(points)
    assert calls == {"fit": 1, "distance": 0, "line": 0}
    rebind("euclidean_distance", distance)
    rebind("straight_line_equation_for_y", line)
    assert tovalux.flow_detection(points) == expected
    assert calls["fit"] == 2 and calls["distance"] == len(points) and 0 < calls["line"] < len(points)
    capsys.readouterr()


def test_errors_of_a_rebound_helper_reach_the_caller(rebind):
    def fit(xs, zs):
        return (1.0, 2.0, 3.0)

    rebind("linear_fit", fit)
    with pytest.raises(ValueError, match=r"^too many values to unpack \(expected 2\)$") as info:
        tovalux.flow_detection(profile())
    assert traceback.extract_tb(info.tb)[-1].name == "tovalux.flow_detection"


def test_numpy_widths_print_as_numpy_rounds(capsys):
    # 0.5595 - 0.5 is 0.0595 exactly halfway in text but not in binary: round() of a
    # float gives 0.059, round() of a numpy float64 gives 0.06.
    points = on_bed([[500.0, 0, 900], [559.5, 0, 900]])
    _, printed = run_both(points, capsys)
    assert printed.startswith("node1_width: 0.059, ")
    _, printed = run_both(np.array(points), capsys)
    assert printed.startswith("node1_width: 0.06, ")
