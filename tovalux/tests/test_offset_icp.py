"""getOffsetXYbyICP: one scan profile measured against the table profile, drawn
from numpy's global generator exactly as the plain rendering draws, and the
traceback entries of its nested functions."""
import warnings

import numpy as np
import pytest

import offset_scans
import tovalux
from offset_runs import both, run
from reference import offset as reference


def working_unit(points):
    a = np.array([[float(v) / 1000 for v in p[:3]] for p in points])
    return a[a[:, 2] != 0]


def profiles(count=4, seed=0, **kwargs):
    table, scan = offset_scans.make_offset_files(profiles=count, seed=seed, **kwargs)
    reference_segment = working_unit(table)[1:-2]
    return reference_segment, [working_unit(scan["scan%d" % i]) for i in range(count)]


@pytest.mark.parametrize("seed", range(4))
def test_agrees_with_plain_numpy_on_realistic_profiles(seed):
    table, scans = profiles(seed=seed, dx=0.2 * seed, dy=1.5 + seed)
    for k, scan in enumerate(scans):
        module, plain = both(tovalux.getOffsetXYbyICP, reference.getOffsetXYbyICP, table, scan, seed=seed * 10 + k)
        assert module.outcome() == plain.outcome()
        assert abs(module.result[0] - 0.2 * seed) < 0.03 and abs(module.result[1] - (1.5 + seed)) < 0.05


def test_same_seed_same_result_and_every_call_draws():
    table, (scan, *_) = profiles()
    first = run(tovalux.getOffsetXYbyICP, table, scan, seed=5)
    assert first.outcome() == run(tovalux.getOffsetXYbyICP, table, scan, seed=5).outcome()
    np.random.seed(5)
    tovalux.getOffsetXYbyICP(table, scan)
    after_one = np.random.get_state()[2]
    tovalux.getOffsetXYbyICP(table, scan)
    assert np.random.get_state()[2] != after_one  # the generator moved on


class CountingChoice:
    """Stands in for np.random.choice: counts the draws, then draws as numpy does."""

    def __init__(self, choice):
        self.choice = choice
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.choice(*args, **kwargs)


@pytest.fixture
def counting_choice(monkeypatch):
    counter = CountingChoice(np.random.choice)
    monkeypatch.setattr(np.random, "choice", counter)
    return counter


def line_with_scatter(rows, on_line, seed=0):
    """A scan profile whose first `on_line` rows lie on a straight line and whose
    other rows scatter far from it."""
    rng = np.random.default_rng(seed)
    x = np.linspace(-8, 8, rows)
    z = np.full(rows, 25.0)
    z[on_line:] += rng.uniform(1, 5, rows - on_line)
    return np.column_stack([x, np.full(rows, 100.0), z])


@pytest.mark.parametrize("rows, on_line, draws", [
    (1000, 1000, [100]),                      # accepted at once
    (700, 560, [100]),                        # 80 %: the second test accepts
    (700, 490, list(range(100, 200, 10))),    # 70 %: ten runs, the tenth's inliers kept
])
def test_line_cleaning_draw_count(counting_choice, rows, on_line, draws):
    scan = line_with_scatter(rows, on_line)
    module = run(tovalux.getOffsetXYbyICP, scan, scan, seed=1)
    module_calls = list(counting_choice.calls)
    counting_choice.calls.clear()
    plain = run(reference.getOffsetXYbyICP, scan, scan, seed=1)
    assert module.outcome() == plain.outcome()
    assert module_calls == counting_choice.calls == [((rows, 2), {"replace": False})] * sum(draws)


def test_a_replaced_choice_is_called_with_the_host_arguments(monkeypatch):
    table, (scan, *_) = profiles()
    expected = run(reference.getOffsetXYbyICP, table, scan, seed=3)
    monkeypatch.setattr(np.random, "choice", lambda n, k, replace: np.array([n - 1, 0]))
    fixed = run(tovalux.getOffsetXYbyICP, table, scan, seed=3)
    assert fixed.outcome() == run(reference.getOffsetXYbyICP, table, scan, seed=3).outcome()
    assert fixed.outcome() != expected.outcome()


@pytest.mark.parametrize("draw", [
    lambda n, k, replace: np.array([n - 1.0, 0.0]),          # floats: numpy refuses them as indices
    lambda n, k, replace: [n - 1.0, 0.0],
    lambda n, k, replace: np.array([-1, 0]),                 # counted from the end
    lambda n, k, replace: np.array([n, 0]),                  # out of bounds
    lambda n, k, replace: np.arange(n) < 2,                  # a mask of the rows
    lambda n, k, replace: np.array([1]),                     # one row: the second is missing
], ids=["float array", "float list", "negative", "out of bounds", "mask", "one row"])
def test_a_replaced_choice_indexes_as_numpy_indexes(monkeypatch, draw):
    table, (scan, *_) = profiles()
    monkeypatch.setattr(np.random, "choice", draw)
    module, plain = both(tovalux.getOffsetXYbyICP, reference.getOffsetXYbyICP, table, scan, seed=3)
    assert module.outcome() == plain.outcome()


def nested(*names):
    return ["tovalux.getOffsetXYbyICP"] + ["tovalux.getOffsetXYbyICP." + n for n in names]


FLAT = np.column_stack([np.linspace(0, 10, 50), np.zeros(50), np.full(50, 25.0)])


@pytest.mark.parametrize("table, scan, error, frames", [
    (FLAT[:1], FLAT[:1], ZeroDivisionError, nested("interpolate_points")),
    (np.empty((0, 3)), np.empty((0, 3)), ValueError,
     nested("icp_registration", "icp_registration.ptsPreprocessing", "icp_registration.fitLinebyRANSAC")),
    (np.empty((0, 3)), FLAT, IndexError, nested("interpolate_points")),
    (FLAT, np.array([[1.0, 2.0, 3.0]] * 50), IndexError,
     nested("icp_registration", "icp_registration.ptsPreprocessing", "interpolate_points")),
    # Both on one 0.2 mm grid, wider than the end test's 0.012: the end trimming
    # runs the scan out of rows.
    (FLAT[:45], FLAT, IndexError, nested("cloudPtsSegmentation")),
])
def test_errors_carry_the_nested_entries(table, scan, error, frames):
    module, plain = both(tovalux.getOffsetXYbyICP, reference.getOffsetXYbyICP, table, scan, seed=2)
    assert type(module.error) is error
    assert module.outcome() == plain.outcome()
    assert module.frames == frames


def flat(rows=1600, slots=(), width=1.5):
    x = np.linspace(-8, 8, rows)
    keep = np.all([np.abs(x - c) >= width / 2 for c in slots], axis=0) if slots else np.ones(rows, bool)
    return np.column_stack([x, np.full(rows, 100.0), np.full(rows, 25.0)])[keep]


# The kernels measure float64 profiles; float32 profiles take the host's steps
# through the same gap search.
PROFILE_TYPES = [np.float64, np.float32]


# How wide the slots are decides which route finds the three gaps: the table
# without its differing rows (wide slots), the scan without its own (slots just
# wider than 0.5 mm, where the table's cut stays narrower), or the three runs of
# differing table rows (narrow slots).
@pytest.mark.parametrize("dtype", PROFILE_TYPES, ids=lambda t: np.dtype(t).name)
@pytest.mark.parametrize("width", [1.5, 0.58, 0.3], ids=["table_gaps", "scan_gaps", "runs_of_differing_rows"])
def test_gap_routes(width, dtype):
    scan = flat(slots=(-3.5, 0.2, 3.9), width=width).astype(dtype)
    module, plain = both(tovalux.getOffsetXYbyICP, reference.getOffsetXYbyICP, flat().astype(dtype), scan, seed=8)
    assert module.outcome() == plain.outcome()
    dx, dy = module.result
    assert abs(dx - 0.2) < 0.05 and abs(dy - (9.5 - 3.7 / np.tan(np.radians(25)))) < 0.05


# Rows repeated ten times: a drawn pair is often one row twice, whose zero direction
# numpy divides by (0 / 0 for every row).
REPEATED = np.repeat(FLAT[::10], 10, axis=0)


def test_equal_drawn_rows_warn_as_numpy_does():
    module, plain = both(tovalux.getOffsetXYbyICP, reference.getOffsetXYbyICP, FLAT, REPEATED, seed=3)
    assert module.outcome() == plain.outcome()
    assert (RuntimeWarning, "invalid value encountered in divide") in module.warnings


@pytest.mark.parametrize("bit_generator", [np.random.MT19937, np.random.PCG64, np.random.Philox])
def test_choice_of_another_random_state_draws_from_its_generator(monkeypatch, bit_generator):
    table, (scan, *_) = profiles(seed=2)
    outcomes = []
    for function in (tovalux.getOffsetXYbyICP, reference.getOffsetXYbyICP):
        state = np.random.RandomState(bit_generator(21))
        monkeypatch.setattr(np.random, "choice", state.choice)
        # The global generator stays untouched; the bound one moves on alike.
        outcomes.append((run(function, table, scan, seed=1).outcome(), state.randint(2**31, size=4).tolist()))
    assert outcomes[0] == outcomes[1]


def test_host_code_run_during_the_line_fits_may_draw_from_numpy():
    # The generator's lock is held for a draw only: a warning handler that draws
    # from numpy while the line cleaning runs neither waits for it nor shifts the draws.
    outcomes = []
    for function in (tovalux.getOffsetXYbyICP, reference.getOffsetXYbyICP):
        handled = []
        np.random.seed(3)
        with warnings.catch_warnings():
            warnings.simplefilter("always")
            warnings.showwarning = lambda *args, **kwargs: handled.append(np.random.random_sample())
            try:
                result = function(FLAT, REPEATED)
            except IndexError as error:  # the repeated rows leave no differing row
                result = str(error)
        outcomes.append((result, handled, np.random.get_state()[1].tobytes(), np.random.get_state()[2]))
    assert outcomes[0] == outcomes[1]
    assert outcomes[0][1]  # the handler ran


def test_equal_drawn_rows_raise_under_errstate():
    with np.errstate(invalid="raise"):
        module, plain = both(tovalux.getOffsetXYbyICP, reference.getOffsetXYbyICP, FLAT, REPEATED, seed=3)
    assert module.outcome() == plain.outcome()
    assert type(module.error) is FloatingPointError
    assert module.frames == nested("icp_registration", "icp_registration.ptsPreprocessing",
                                   "icp_registration.fitLinebyRANSAC")


def test_two_gaps_give_integer_zeros():
    module, plain = both(tovalux.getOffsetXYbyICP, reference.getOffsetXYbyICP, flat(), flat(slots=(-3, 3)), seed=4)
    assert module.outcome() == plain.outcome()
    assert module.result == (0, 0) and type(module.result[0]) is int


def test_no_differing_row_and_no_gap_is_an_index_error():
    module, plain = both(tovalux.getOffsetXYbyICP, reference.getOffsetXYbyICP, flat(), flat(), seed=4)
    assert module.outcome() == plain.outcome()
    assert type(module.error) is IndexError
    assert module.frames == nested("getSixPtsDis", "getSixPtsDis.getIndexs_xbyDis_indices")


@pytest.mark.parametrize("dtype", PROFILE_TYPES, ids=lambda t: np.dtype(t).name)
@pytest.mark.parametrize("slots", [(-5, -2, 1, 4), (-6, -3.5, -1, 1.5, 4)])
def test_more_than_three_gaps_are_cut_to_three(slots, dtype):
    module, plain = both(tovalux.getOffsetXYbyICP, reference.getOffsetXYbyICP, flat().astype(dtype),
                         flat(slots=slots).astype(dtype), seed=7)
    assert module.outcome() == plain.outcome()
    assert module.result != (0, 0)


def test_keywords_are_taken_and_lists_blend_as_the_host_blends_them():
    table, (scan, *_) = profiles()
    as_arrays = run(tovalux.getOffsetXYbyICP, table, scan, seed=6)
    by_keyword = run(lambda t, s: tovalux.getOffsetXYbyICP(pts_s=s, pts_t=t), table, scan, seed=6)
    assert by_keyword.outcome() == as_arrays.outcome()
    # A resampled row between two rows of a list is a float times a list.
    module, plain = both(tovalux.getOffsetXYbyICP, reference.getOffsetXYbyICP, table.tolist(), scan.tolist(), seed=6)
    assert module.outcome() == plain.outcome()
    assert str(module.error) == "can't multiply sequence by non-int of type 'float'"
    assert module.frames == nested("interpolate_points")
