"""Line fits, distances, line heights and the laser level, as the host sees them:
values bit for bit against a plain Python + numpy rendering, result types,
warnings, errors with their traceback entries."""
import math
import random
import struct
import traceback
import warnings

import numpy as np
import pytest

import tovalux
from exact import bits
from reference import scan_core as reference


def profile(n, seed, rounded=True):
    """A scanned profile in millimetres (rounded array form), x ascending."""
    rng = random.Random(seed)
    raw = [[-60000 + 120000 * i // max(n, 1) + rng.randint(-20, 20), 7000,
            25300 + (i * 4) // 10 + rng.randint(-30, 30) - (200 if n // 3 < i < n // 2 else 0)]
           for i in range(n)]
    return np.round(np.array(raw) / 1000, 3) if rounded else raw


SIZES = [3, 9, 130, 2000, 9001]


@pytest.mark.parametrize("n", SIZES)
def test_fits_match_numpy_bit_for_bit(n):
    a = profile(n, n)
    xs, zs = a[:, 0].tolist(), a[:, 2].tolist()
    assert bits(tovalux.linear_fit(xs, zs)) == bits(reference.linear_fit(xs, zs))
    assert bits(tovalux.linear_fit(a[:, 0], a[:, 2])) == bits(reference.linear_fit(a[:, 0], a[:, 2]))
    assert bits(tovalux.first_layer_detect_linear_fit(a)) == bits(reference.first_layer_detect_linear_fit(a))
    assert bits(tovalux.first_layer_detect_linear_fit(a.tolist())) == bits(reference.first_layer_detect_linear_fit(a))
    # Columns read in place from any memory order.
    wide = np.asfortranarray(np.hstack([a, a[:, :1]])[::-1])
    assert bits(tovalux.first_layer_detect_linear_fit(wide)) == bits(reference.first_layer_detect_linear_fit(wide))


@pytest.mark.parametrize("x_list, y_list", [
    (np.arange(5, dtype=np.float32), np.arange(5, dtype=np.float32) * 2 + 1),  # float32 sums
    ([1, 2, 4], [3, 5, 9]),  # ints
    ([True, False, True], [1.0, 2.0, 3.0]),
    ((0.5, 1.5), (2.0, 3.0)),
    ([3.0], [1.0, 2.0, 4.0]),  # one value broadcast against the other
])
def test_linear_fit_other_inputs(x_list, y_list):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert bits(tovalux.linear_fit(x_list, y_list)) == bits(reference.linear_fit(x_list, y_list))


def test_first_layer_fit_of_float32_array_sums_in_float32():
    a = profile(500, 3).astype(np.float32)
    assert bits(tovalux.first_layer_detect_linear_fit(a)) == bits(reference.first_layer_detect_linear_fit(a))


def test_fits_on_an_exact_line():
    assert tovalux.linear_fit([0, 1, 2], [1, 3, 5]) == (2.0, 1.0)
    k, b = tovalux.first_layer_detect_linear_fit([[0, 9, 1], [1, 9, 3], [2, 9, 5]])
    assert (k, b) == (2.0, 1.0) and type(k) is np.float64 and type(b) is np.float64


@pytest.mark.parametrize("x_list, y_list", [
    ([], []),
    ([2.0], [3.0]),
    ([1.0, 1.0, 1.0], [1.0, 2.0, 3.0]),
])
def test_linear_fit_without_a_line_gives_nan_and_warns(x_list, y_list):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        k, b = tovalux.linear_fit(x_list, y_list)
    assert math.isnan(k) and math.isnan(b)
    assert type(k) is np.float64
    assert [(w.category, str(w.message)) for w in caught] == \
        [(RuntimeWarning, "invalid value encountered in scalar divide")] * 2


def test_linear_fit_zero_denominator_with_nonzero_numerator_gives_inf():
    # all x equal but one y off the line: the intercept's numerator stays nonzero
    x, y = [1e-3, 1e-3], [1.0, 2.0]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        expected = reference.linear_fit(x, y)
        expected_warnings = [str(w.message) for w in caught]
        del caught[:]
        got = tovalux.linear_fit(x, y)
    assert bits(got) == bits(expected)
    assert [str(w.message) for w in caught] == expected_warnings


# A nan with the quiet bit of the IEEE 754-2008 encoding clear.
OTHER_NAN = struct.unpack("<d", struct.pack("<Q", 0x7FF4000000000000))[0]


def caught_warnings(function, *args):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = bits(function(*args))
    return result, [(w.category, str(w.message)) for w in caught]


@pytest.mark.parametrize("x_list, y_list", [
    ([1e200, 1.0], [1.0, 2.0]),  # a square overflows
    ([1e308, 1e308], [1.0, 2.0]),  # the sum of x, and products
    ([1e200, 1.0], [1e200, 2.0]),  # x * y
    ([float("inf"), 1.0], [1.0, 2.0]),
    ([float("nan"), 1.0], [1.0, 2.0]),  # numpy's warnings for the host's nan are the FPU's
    ([OTHER_NAN, 1.0], [1.0, 2.0]),  # signalling where float('nan') is quiet, and the reverse
    ([float("-inf"), float("inf")], [1.0, 2.0]),  # inf - inf in the sum
    ([1e39, 1.0], [1.0, 2.0]),  # float32 casts of the point fit's sums overflow
])
def test_fits_warn_of_their_array_operations_as_numpy(x_list, y_list):
    """Sums, element-wise products and squares, and the float32 casts of the point
    fit, give numpy's warnings in numpy's order, before those of the closed form."""
    assert caught_warnings(tovalux.linear_fit, x_list, y_list) == caught_warnings(reference.linear_fit, x_list, y_list)
    points = [[x, 0, y] for x, y in zip(x_list, y_list)]
    assert caught_warnings(tovalux.first_layer_detect_linear_fit, points) == \
        caught_warnings(reference.first_layer_detect_linear_fit, points)
    rows = np.array(points, dtype=float)
    assert caught_warnings(tovalux.first_layer_detect_linear_fit, rows) == \
        caught_warnings(reference.first_layer_detect_linear_fit, rows)


@pytest.mark.parametrize("k, h", [(2.0, 1.0), (np.float64(1e200), 1.0), (1e200, np.float64(3.0)),
                                  (np.float64(0.5), np.float64(-1e308))])
@pytest.mark.parametrize("x, y", [
    ([1.0, 2.0, 3.0], [0.5, 0.25, 4.0]),
    ([1e308, -1e308, 2.0], [1.0, -1e308, 3.0]),  # products and sums overflow
    ([float("inf"), 1.0, float("-inf")], [float("inf"), 2.0, 1.0]),  # inf - inf
    ([float("nan"), 1.0, OTHER_NAN], [1.0, float("nan"), 2.0]),
])
def test_array_lines_warn_of_their_operations_as_numpy(k, h, x, y):
    """The distances and heights of arrays, computed in one pass, give numpy's warnings
    of each array operation (and of the scalar ones of a numpy slope), in its order."""
    rows = np.array([x, y]).T
    assert caught_warnings(tovalux.euclidean_distance_jiasu, k, h, rows) == \
        caught_warnings(reference.euclidean_distance_jiasu, k, h, rows)
    assert caught_warnings(tovalux.straight_line_equation_for_y, k, h, rows[:, 0]) == \
        caught_warnings(reference.straight_line_equation_for_y, k, h, rows[:, 0])


def test_linear_fit_warnings_follow_numpy_error_state():
    with np.errstate(divide="raise", invalid="raise"):
        with pytest.raises(FloatingPointError, match="invalid value encountered in scalar divide"):
            tovalux.linear_fit([], [])
    with np.errstate(invalid="ignore"), warnings.catch_warnings():
        warnings.simplefilter("error")
        k, b = tovalux.linear_fit([], [])
    assert math.isnan(k)


@pytest.mark.parametrize("function, args, error, message", [
    (tovalux.linear_fit, ([1.0, 2.0], [1.0, 2.0, 3.0]), ValueError,
     "operands could not be broadcast together with shapes (2,) (3,) "),
    (tovalux.first_layer_detect_linear_fit, ([],), IndexError,
     "too many indices for array: array is 1-dimensional, but 2 were indexed"),
    (tovalux.first_layer_detect_linear_fit, ([[1, 2], [3, 4]],), IndexError,
     "index 2 is out of bounds for axis 1 with size 2"),
    (tovalux.first_layer_detect_linear_fit, ([[1, 2, 3], [3, 4]],), ValueError, None),
    (tovalux.euclidean_distance, (1.0, 0.0, [1.0]), IndexError, "list index out of range"),
    (tovalux.euclidean_distance, (1.0, 0.0, [1.0, "a"]), TypeError, None),
    (tovalux.euclidean_distance_jiasu, (1.0, 0.0, np.array([1.0, 2.0])), IndexError,
     "too many indices for array: array is 1-dimensional, but 2 were indexed"),
    (tovalux.euclidean_distance_jiasu, (1.0, 0.0, [[1.0, 2.0]]), TypeError,
     "list indices must be integers or slices, not tuple"),
    (tovalux.laser_level, ([],), ZeroDivisionError, "division by zero"),
    (tovalux.laser_level, ([[1, 2, 3], []],), IndexError, "list index out of range"),
    (tovalux.laser_level, ([[1, 2, "z"]],), TypeError, "bad operand type for abs(): 'str'"),
    (tovalux.straight_line_equation_for_y, (2.0, 1.0, "x"), TypeError, None),
])
def test_errors_and_traceback_entries(function, args, error, message):
    with pytest.raises(error) as caught:
        function(*args)
    if message is not None:
        assert str(caught.value) == message
    entry = traceback.extract_tb(caught.tb)[-1]
    assert (entry.name, entry.filename) == ("tovalux." + function.__name__, "tovalux")


@pytest.mark.parametrize("k, h, point, expected", [
    (0.5, 1.0, [2.0, 3.0], 0.8944271909999159),
    (0.5, 1.0, [2.0, 1.0], 0.8944271909999159),  # the mirror image below the line
    (2.0, 1.0, (1.0, 3.0), 0.0),
    (0, 1000, [7, 945], 55.0),
    (1, 0, [1, 0, 99], 1 / math.sqrt(2)),  # a third entry changes nothing
    (np.float64(0.5), np.float64(1.0), np.array([2.0, 3.0]), 0.8944271909999159),
    (np.float32(0.5), 1.0, [2.0, 3.0], 0.8944271909999159),
])
def test_euclidean_distance(k, h, point, expected):
    result = tovalux.euclidean_distance(k, h, point)
    assert type(result) is float and result == expected
    assert bits(result) == bits(reference.euclidean_distance(k, h, point))


def test_euclidean_distance_jiasu_rows():
    rows = np.array([[2.0, 3.0, 7.0], [0.0, 1.0, 7.0]])
    result = tovalux.euclidean_distance_jiasu(0.5, 1.0, rows)
    assert result.dtype == np.float64 and result.tolist() == [0.8944271909999159, 0.0]


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64])
def test_distances_and_heights_match_numpy_on_a_profile(dtype):
    a = profile(2000, 7)
    rows = a[:, [0, 2]].astype(dtype) if dtype is not np.int64 else (a[:, [0, 2]] * 1000).astype(dtype)
    k, b = tovalux.first_layer_detect_linear_fit(a)
    assert bits(tovalux.euclidean_distance_jiasu(k, b, rows)) == bits(reference.euclidean_distance_jiasu(k, b, rows))
    heights = tovalux.straight_line_equation_for_y(k, b, rows[:, 0])
    assert bits(heights) == bits(k * rows[:, 0] + b)
    for x, z in rows[:50].tolist():
        assert bits(tovalux.euclidean_distance(k, b, [x, z])) == bits(reference.euclidean_distance(k, b, [x, z]))


@pytest.mark.parametrize("k, b, x", [
    (2.0, 1.0, 3.0),
    (2, 1, 3),
    (np.float64(2.0), np.float64(1.0), 3.0),
    (2.0, 1.0, np.array([0.0, 1.0])),
    (2.0, 1.0, np.array([[0.0], [1.0]])),
    (2.0, 1.0, np.array([0, 1], dtype=np.float32)),
])
def test_straight_line_equation_for_y_keeps_the_host_types(k, b, x):
    assert bits(tovalux.straight_line_equation_for_y(k, b, x)) == bits(k * x + b)


@pytest.mark.parametrize("n, sign, expected", [
    (40, 1, 1.0195),
    (40, -1, 1.0195),
    (1, 1, 1.0),
    (10, 1, 1.0045),
    (20, 1, 1.017),  # the last five values
    (29, 1, 1.028),  # the last value alone
    (30, 1, 1.0145),
])
def test_laser_level_window(n, sign, expected):
    points = [[0, 0, sign * (1000 + i)] for i in range(n)]
    result = tovalux.laser_level(points)
    assert type(result) is float and result == expected


@pytest.mark.parametrize("points", [
    [[0, 0, 25300 + i * 0.37] for i in range(2000)],
    [(1, 2, 3, 25000 + i) for i in range(77)],  # the last entry is z
    np.array([[0, 0, 25000 + 3 * i] for i in range(64)]),  # numpy scalars: numpy's round
    [[0, 0, np.float32(25000.5 + i)] for i in range(33)],
    (p for p in [[0, 0, 1500], [0, 0, 2500]]),
])
def test_laser_level_matches_plain_python(points):
    if not isinstance(points, (list, tuple, np.ndarray)):
        points = list(points)
        assert bits(tovalux.laser_level(iter(points))) == bits(reference.laser_level(points))
    else:
        assert bits(tovalux.laser_level(points)) == bits(reference.laser_level(points))


def test_docstrings():
    assert tovalux.laser_level.__doc__ == ("\n    :param: point_xyz (list) : Point cloud data\n"
                                           "    :return: z_mean (float) : Average distance to laser emitter\n    ")
    for name in ["linear_fit", "first_layer_detect_linear_fit", "euclidean_distance", "straight_line_equation_for_y"]:
        assert getattr(tovalux, name).__doc__ == "\n    "
    assert tovalux.euclidean_distance_jiasu.__doc__ is None


@pytest.mark.parametrize("call, message", [
    (lambda: tovalux.laser_level(), "laser_level() takes exactly one argument (0 given)"),
    (lambda: tovalux.laser_level(point_xyz=[]), "laser_level() takes no keyword arguments"),
    (lambda: tovalux.linear_fit([1]), "linear_fit() takes exactly 2 positional arguments (1 given)"),
    (lambda: tovalux.linear_fit(y_list=[1]), "linear_fit() takes exactly 2 positional arguments (0 given)"),
    (lambda: tovalux.linear_fit([1], [2], x_list=[3]), "linear_fit() got multiple values for keyword argument 'x_list'"),
    (lambda: tovalux.linear_fit([1], [2], z=[3]), "linear_fit() got an unexpected keyword argument 'z'"),
])
def test_calling_forms(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


def test_keywords_in_any_order():
    assert tovalux.linear_fit(y_list=[1.0, 3.0, 5.0], x_list=[0.0, 1.0, 2.0]) == (2.0, 1.0)
    assert tovalux.euclidean_distance(pointIndex=[2.0, 3.0], h=1.0, k=0.5) == 0.8944271909999159


ODD_CLOUDS = {
    "empty": [],
    "empty_point": [[]],
    "two_entries": [[1, 2]],
    "ragged": [[1, 2, 3], [4, 5]],
    "text_entry": [[1, 2, "a"]],
    "null_entries": [[None, None, None]],
    "tuples": [(1, 2, 3), (2, 2, 5), (4, 2, 9)],
    "bools": [[True, False, True], [False, False, True]],
    "huge_int": [[2 ** 70, 1, 1], [1, 1, 1]],
    "nan_points": [[float("nan")] * 3] * 5,
    "none_point": [[1, 2, 3], None],
    "flat_numbers": [1.5, 2.5, 3.5],
    "float32_array": np.array([[1, 2, 3], [2, 5, 7]], dtype=np.float32),
    "three_dimensional": np.zeros((2, 3, 4)),
    "strided_rows": np.arange(24.0).reshape(8, 3)[::2],
    "text_array": np.array(["a", "b"]),
    "dict": {"a": 1},
    "number": 1.5,
}


def outcome_of(function, *args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return "ok", bits(function(*args))
        except Exception as e:  # the type is what the rendering can tell
            return "error", type(e)


@pytest.mark.parametrize("name", sorted(ODD_CLOUDS))
def test_odd_inputs_behave_as_plain_python(name):
    cloud = ODD_CLOUDS[name]
    assert outcome_of(tovalux.laser_level, cloud) == outcome_of(reference.laser_level, cloud)
    assert outcome_of(tovalux.first_layer_detect_linear_fit, cloud) == \
        outcome_of(reference.first_layer_detect_linear_fit, cloud)
    for other in ([1.0, 2.0, 4.0], [], [[1, 2, 3]]):
        assert outcome_of(tovalux.linear_fit, cloud, other) == outcome_of(reference.linear_fit, cloud, other)
    for k, h in ((0.5, 1.0), (np.float32(0.5), 3), ("a", 1.0)):
        assert outcome_of(tovalux.euclidean_distance, k, h, cloud) == \
            outcome_of(reference.euclidean_distance, k, h, cloud)
        assert outcome_of(tovalux.euclidean_distance_jiasu, k, h, cloud) == \
            outcome_of(reference.euclidean_distance_jiasu, k, h, cloud)


def unaligned(values):
    """A float64 array whose data lies one byte off the alignment of a double."""
    raw = bytearray(8 * len(values) + 1)
    array = np.frombuffer(raw, dtype=np.float64, offset=1, count=len(values))
    raw[1:] = np.array(values, dtype=np.float64).tobytes()
    assert not array.flags.aligned
    return array


def test_unaligned_arrays_compute_as_numpy():
    x = unaligned([1.5, -2.25, 1e308, 0.1])
    assert caught_warnings(tovalux.straight_line_equation_for_y, 2.0, 0.5, x) == \
        caught_warnings(reference.straight_line_equation_for_y, 2.0, 0.5, x)
    assert caught_warnings(tovalux.straight_line_equation_for_y, 0.5, 0.25, x[:2]) == \
        caught_warnings(reference.straight_line_equation_for_y, 0.5, 0.25, x[:2])
    rows = np.lib.stride_tricks.as_strided(x, shape=(2, 2), strides=(16, 8))
    assert caught_warnings(tovalux.euclidean_distance_jiasu, 0.5, 1.0, rows) == \
        caught_warnings(reference.euclidean_distance_jiasu, 0.5, 1.0, rows)
