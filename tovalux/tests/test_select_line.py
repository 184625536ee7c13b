"""select_line: the key of the caller's width closest to 0.824, within its band."""
import math
import random
import traceback
from fractions import Fraction

import numpy as np
import pytest

import tovalux
from reference import flow_forms as reference


def widths_with(best_at, value=0.824, far=0.2):
    widths = [far] * 32
    widths[best_at] = value
    return widths[:16], widths[16:]


@pytest.mark.parametrize("best_at, expected", [
    (7, "0.04"),      # "0.034": just below the band
    (8, "0.036"),     # lower band edge kept
    (10, "0.040"),    # three-decimal key, not the fallback's "0.04"
    (13, "0.046"),    # upper band edge kept
    (14, "0.04"),     # "0.048": just above the band
    (0, "0.04"),
    (16, "0.04"),     # first key of line2
    (31, "0.04"),
])
def test_band_edges(best_at, expected):
    line1, line2 = widths_with(best_at)
    assert tovalux.select_line(line1, line2, None) == expected


@pytest.mark.parametrize("widths, expected, why", [
    ({11: 0.699, 9: 0.949}, "0.038", "equal distances: the earlier key stays"),
    ({12: 0.824, 9: 0.824}, "0.038", "two exact hits: the smaller index wins"),
    ({10: float("nan"), 11: 0.9}, "0.042", "a NaN width is never chosen"),
    ({10: float("inf"), 11: 0.9}, "0.042", "an infinite width is never chosen"),
    ({8: 1, 13: 0.83}, "0.046", "an int width compares as its float"),
    ({9: True, 12: 0.5}, "0.038", "a bool is the int 1"),
])
def test_choice(widths, expected, why):
    all_widths = [5.0] * 32
    for n, w in widths.items():
        all_widths[n] = w
    assert tovalux.select_line(all_widths[:16], all_widths[16:], None) == expected, why


def test_equal_width_in_both_lists_goes_to_line1():
    line1, line2 = [0.0] * 16, [0.0] * 16
    line1[12] = line2[0] = 0.8
    assert tovalux.select_line(line1, line2, "anything") == "0.044"


def test_sequences_of_any_kind_and_extra_items():
    line1, line2 = widths_with(9)
    assert tovalux.select_line(tuple(line1) + (0.824,), np.array(line2 + [0.824]), line3=object()) == "0.038"
    assert tovalux.select_line(np.array(line1, dtype=np.float32), [Fraction(1, 5)] * 16, 1) == "0.038"


def test_matches_reference_on_random_widths():
    rng = random.Random(5)
    for _ in range(500):
        line1 = [rng.choice([round(rng.uniform(0.6, 1.0), 3), rng.randint(0, 2), 0.824]) for _ in range(16)]
        line2 = [round(rng.uniform(0.6, 1.0), 2) for _ in range(16)]
        assert tovalux.select_line(line1, line2, None) == reference.select_line(line1, line2, None)


@pytest.mark.parametrize("line1, line2, error, message", [
    ([0.8] * 15, [0.8] * 16, IndexError, "list index out of range"),
    ([0.8] * 16, [0.8] * 3, IndexError, "list index out of range"),
    ([0.8] * 15, "x", IndexError, "list index out of range"),   # line1 is read first
    ([0.8] * 16, [0.8] * 15 + ["0.8"], TypeError, "unsupported operand type(s) for -: 'str' and 'float'"),
    ([None] + [0.8] * 15, [0.8] * 16, TypeError, "unsupported operand type(s) for -: 'NoneType' and 'float'"),
    ([math.nan] * 16, [math.inf] * 16, TypeError, None),   # no key chosen: float(None)
    ([10 ** 400] + [0.8] * 15, [0.8] * 16, OverflowError, "int too large to convert to float"),
])
def test_errors_reach_the_caller(line1, line2, error, message):
    with pytest.raises(error) as info:
        tovalux.select_line(line1, line2, None)
    if message is None:
        with pytest.raises(error) as host:
            float(None)
        message = str(host.value)
    assert str(info.value) == message
    names = [frame.name for frame in traceback.extract_tb(info.tb)]
    assert names[-1] == "tovalux.select_line"


def test_calling_form():
    with pytest.raises(TypeError, match=r"select_line\(\) takes exactly 3 positional arguments \(2 given\)"):
        tovalux.select_line([0.8] * 16, [0.8] * 16)
    with pytest.raises(TypeError, match="unexpected keyword argument 'line4'"):
        tovalux.select_line([0.8] * 16, [0.8] * 16, None, line4=1)
