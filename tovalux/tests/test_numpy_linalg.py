"""The module's least squares, SVD, solve and polyfit are numpy's, bit for bit.

On numpy 1.24.2, whose np.linalg.lstsq, svd and solve the module follows, the
analyses call numpy's LAPACK loops themselves, without the Python wrappers
(binding/numpy_linalg.h); on any other numpy, and wherever `np` does not offer
numpy's own function, they call np.linalg.<name>. Either way an analysis must get
what the wrapper gives: the same bits, warnings, errors and error texts (LAPACK's
argument errors included), under any np.errstate. The module's `__numerics__` says
which route it took and what an analysis gets; the same inputs go to numpy.

The tables are random matrices of several shapes, rank-deficient ones, and NaN,
infinite, huge and subnormal entries. Each table is one test, so that the case
stride of the emulated runs (conftest.py) keeps it whole.
"""
import warnings

import numpy as np
import pytest

import tovalux
from exact import described
from reference import first_layer

# The numpy whose wrappers the module's direct route follows.
ROUTE = "direct" if np.__version__ == "1.24.2" else "wrapper"
ERRSTATES = [{}, {"all": "raise"}, {"all": "warn"}, {"invalid": "ignore", "over": "raise"}]
# polyfit's own steps around the solve run in C++, which, like every analysis, takes
# underflow as numpy's default does (core/fp_status.h): ignored.
POLYFIT_ERRSTATES = [{**state, "under": "ignore"} if "all" in state else state for state in ERRSTATES]
WRAPPER_FRAMES = {"lstsq", "svd", "solve", "polyfit"}


def observed(call):
    """The result (types and bits) or the error (type and text, and those of its
    cause), the warnings, and the names of the functions the error passed through."""
    frames = set()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            outcome = ("result", described(call()))
        except Exception as e:
            cause = e.__cause__
            outcome = ("error", type(e), str(e), type(cause), str(cause))
            tb = e.__traceback__
            while tb:
                frames.add(tb.tb_frame.f_code.co_name)
                tb = tb.tb_next
    return (outcome, [(w.category, str(w.message)) for w in caught]), frames


def module_side(name, values):
    routes = []

    def call():
        route, result = tovalux.__numerics__(name, values)
        routes.append(route)
        return result
    seen, frames = observed(call)
    # A result names its route; an error shows it by the wrapper's frame (or its absence).
    route = routes[0] if routes else ("wrapper" if frames & WRAPPER_FRAMES else "direct")
    return seen, route


def differences(name, cases, wrapper, errstates=ERRSTATES):
    found = []
    for case, values in cases.items():
        for state in errstates:
            with np.errstate(**state):
                module, route = module_side(name, values)
                expected, _ = observed(lambda: wrapper(*values))
            if module != expected or route != ROUTE:
                found.append((case, state, route, module, expected))
    return found


def magnitudes(rng, shape):
    return rng.normal(size=shape) * 10.0 ** rng.uniform(-6, 6, size=shape)


def with_value(a, index, value):
    a = a.copy()
    a[index] = value
    return a


def lstsq_cases():
    rng = np.random.default_rng(38)
    cases = {}
    for m, n in [(1, 1), (1, 2), (2, 2), (3, 2), (10, 2), (1500, 2), (60, 3), (3, 5), (7, 7), (20, 4)]:
        for rcond in [None, -1, 1e-10, 0.5]:
            cases[f"random {m}x{n} rcond={rcond}"] = (rng.normal(size=(m, n)), rng.normal(size=m), rcond)
        cases[f"magnitudes {m}x{n}"] = (magnitudes(rng, (m, n)), magnitudes(rng, m), None)
    # polyfit's scaled system of a bed line: x / |x| beside a column of 1 / sqrt(n).
    x = np.sort(rng.uniform(-5000, 5000, 1400))
    bed = np.column_stack((x, np.ones_like(x)))
    bed /= np.sqrt((bed * bed).sum(axis=0))
    cases["bed line"] = (bed, 0.01 * x + rng.normal(size=1400), 1400 * np.finfo(float).eps)
    a = rng.normal(size=(30, 3))
    cases["repeated column"] = (np.column_stack((a[:, 0], a[:, 0], a[:, 2])), rng.normal(size=30), None)
    cases["zero column"] = (with_value(a, (slice(None), 1), 0.0), rng.normal(size=30), None)
    cases["zero matrix"] = (np.zeros((30, 3)), rng.normal(size=30), None)
    cases["equal rows"] = (np.ones((30, 2)), rng.normal(size=30), None)
    cases["zero rhs"] = (a, np.zeros(30), None)
    # A singular value of 10 eps: rank 2 by rcond=None's eps * 30, rank 3 by eps alone.
    u, _ = np.linalg.qr(rng.normal(size=(30, 3)))
    v, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    near = (u * [1.0, 0.5, 10 * np.finfo(float).eps]) @ v.T
    for rcond in [None, -1, 1e-15]:
        cases[f"near rank 2 rcond={rcond}"] = (near, rng.normal(size=30), rcond)
    b = rng.normal(size=30)
    for label, value in [("nan", np.nan), ("inf", np.inf), ("-inf", -np.inf), ("huge", 1e308), ("subnormal", 5e-324)]:
        cases[f"{label} in b"] = (a, with_value(b, 4, value), None)
    for label, value in [("nan", np.nan), ("huge", 1e308), ("subnormal", 5e-324)]:
        cases[f"{label} in a"] = (with_value(a, (4, 1), value), b, None)
    # An infinity in the matrix: this one returns (others loop in LAPACK forever, in
    # numpy's call as in the module's).
    cases["inf in a"] = (np.array([[1.0, np.inf], [2.0, 3.0], [4.0, 5.0]]), np.array([1.0, 2.0, 3.0]), None)
    cases["nan everywhere"] = (np.full((5, 2), np.nan), np.full(5, np.nan), None)
    cases["huge all"] = (np.full((5, 2), 1e300) * rng.normal(size=(5, 2)), np.full(5, 1e300), None)
    return cases


def square_systems(rng, arguments):
    """Random square systems of 1 to 5 unknowns, of unit and of widely spread
    magnitudes: `arguments(draw, n)` makes a case's arguments with draw(shape)."""
    cases = {}
    for n in (1, 2, 3, 5):
        for k in range(3):
            cases[f"random {n}x{n} #{k}"] = arguments(lambda shape: rng.normal(size=shape), n)
        cases[f"magnitudes {n}x{n}"] = arguments(lambda shape: magnitudes(rng, shape), n)
    return cases


def svd_cases():
    rng = np.random.default_rng(380)
    cases = square_systems(rng, lambda draw, n: (draw((n, n)),))
    a = rng.normal(size=(3, 3))
    cases["identity"] = (np.eye(3),)
    cases["zeros"] = (np.zeros((3, 3)),)
    cases["rank one"] = (np.outer(a[0], a[1]),)
    cases["repeated row"] = (np.array([a[0], a[0], a[2]]),)
    # A cross-covariance of ICP: sums of products of centred points.
    p, q = rng.normal(size=(400, 3)), rng.normal(size=(400, 3))
    cases["cross-covariance"] = ((p - p.mean(axis=0)).T @ (q - q.mean(axis=0)),)
    for label, value in [("nan", np.nan), ("inf", np.inf), ("huge", 1e308), ("subnormal", 5e-324)]:
        cases[f"{label} entry"] = (with_value(a, (1, 2), value),)
    return cases


def solve_cases():
    rng = np.random.default_rng(3801)
    cases = square_systems(rng, lambda draw, n: (draw((n, n)), draw(n)))
    # The normal equations of a regression line: [[N, sum x], [sum x, sum x^2]].
    x = rng.uniform(-50, 50, 1000)
    y = 0.3 * x + rng.normal(size=1000)
    sums = np.array([[1000.0, x.sum()], [x.sum(), (x * x).sum()]])
    cases["normal equations"] = (sums, np.array([y.sum(), (x * y).sum()]))
    cases["one x"] = (np.array([[1000.0, 2000.0], [2000.0, 4000.0]]), np.array([1.0, 2.0]))
    cases["zeros"] = (np.zeros((2, 2)), np.ones(2))
    cases["repeated row"] = (np.array([[1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [0.0, 1.0, 5.0]]), np.ones(3))
    a, b = rng.normal(size=(3, 3)), rng.normal(size=3)
    for label, value in [("nan", np.nan), ("inf", np.inf), ("huge", 1e308), ("subnormal", 5e-324)]:
        cases[f"{label} in a"] = (with_value(a, (1, 2), value), b)
        cases[f"{label} in b"] = (a, with_value(b, 1, value))
    return cases


def polyfit_cases():
    rng = np.random.default_rng(3800)
    cases = {}
    for n in (1, 2, 3, 100, 1400):
        x = np.sort(rng.uniform(-5000, 5000, n))
        cases[f"bed line of {n}"] = (x.tolist(), (0.01 * x + 25000 + rng.normal(size=n)).tolist())
    x = rng.uniform(-1, 1, 50)
    z = rng.normal(size=50)
    cases["equal x"] = ([3.0] * 50, z.tolist())
    cases["zero x"] = ([0.0] * 50, z.tolist())
    cases["huge x"] = ((x * 1e200).tolist(), z.tolist())
    cases["overflowing squares"] = ((x * 1e300).tolist(), z.tolist())
    cases["subnormal x"] = ((x * 1e-320).tolist(), z.tolist())
    for label, value in [("nan", np.nan), ("inf", np.inf)]:
        cases[f"{label} in z"] = (x.tolist(), with_value(z, 7, value).tolist())
        cases[f"{label} in x"] = (with_value(x, 7, value).tolist(), z.tolist())
    return cases


def test_lstsq_is_the_wrappers():
    assert differences("lstsq", lstsq_cases(), np.linalg.lstsq) == []


def test_svd_is_the_wrappers():
    assert differences("svd", svd_cases(), np.linalg.svd) == []


def test_solve_is_the_wrappers():
    assert differences("solve", solve_cases(), np.linalg.solve) == []


def test_polyfit_line_is_polyfits():
    assert differences("polyfit", polyfit_cases(), lambda x, z: np.polyfit(np.array(x), np.array(z), 1),
                       POLYFIT_ERRSTATES) == []


def plane_lists(kind, n=40):
    rng = np.random.default_rng(n)
    xs, ys = rng.uniform(-100, 100, n), rng.uniform(-100, 100, n)
    zs = 0.002 * xs - 0.001 * ys + 0.3 + rng.normal(scale=0.01, size=n)
    convert = {"floats": float, "ints": lambda v: int(v * 1000), "float32": np.float32, "float64": np.float64}[kind]
    return [[convert(v) for v in column] for column in (xs, ys, zs)]


PLANES = {
    "floats": lambda: plane_lists("floats"),
    "ints": lambda: plane_lists("ints"),
    "float32 scalars": lambda: plane_lists("float32"),
    "float64 scalars": lambda: plane_lists("float64"),
    "one point": lambda: plane_lists("floats", 1),
    "equal x": lambda: [[1.5] * 10, plane_lists("floats", 10)[1], plane_lists("floats", 10)[2]],
    "nan height": lambda: [*plane_lists("floats")[:2], [np.nan] + plane_lists("floats")[2][1:]],
    "nan x": lambda: [[np.nan] + plane_lists("floats")[0][1:], *plane_lists("floats")[1:]],
    "empty": lambda: [[], [], []],
}


@pytest.mark.parametrize("case", sorted(PLANES))
def test_fit_plane_is_the_renderings(case):
    # The entry with numpy's lstsq(rcond=None): plain numbers go the module's route,
    # other values the host's; both give the rendering's result.
    module, _ = observed(lambda: tovalux.fit_plane(*PLANES[case]()))
    plain, _ = observed(lambda: first_layer.fit_plane(*PLANES[case]()))
    assert module == plain


class Spy:
    def __init__(self, function):
        self.function, self.calls = function, 0

    def __call__(self, *args, **kwargs):
        self.calls += 1
        return self.function(*args, **kwargs)


@pytest.mark.parametrize("name, values", [("lstsq", (np.eye(3)[:, :2], np.ones(3), None)),
                                          ("svd", (np.eye(3),)), ("solve", (np.eye(3), np.ones(3)))])
def test_a_replaced_function_is_called(monkeypatch, name, values):
    spy = Spy(getattr(np.linalg, name))
    monkeypatch.setattr(np.linalg, name, spy)
    route, _ = tovalux.__numerics__(name, values)
    assert (route, spy.calls) == ("wrapper", 1)


def test_a_rebound_namespace_is_called(monkeypatch):
    class Linalg:
        lstsq = Spy(lambda a, b, rcond: (np.full(a.shape[1], 7.0), np.array([]), 2, np.ones(2)))

    class Numpy:
        linalg = Linalg

        def __getattr__(self, name):
            return getattr(np, name)
    monkeypatch.setattr(tovalux, "np", Numpy())
    xs, ys, zs = plane_lists("floats")
    assert tovalux.fit_plane(xs, ys, zs) == (7.0, 7.0, 7.0)
    assert Linalg.lstsq.calls == 1
