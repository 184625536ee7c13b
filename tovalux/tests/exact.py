"""Exact comparison of results: the module must return what the plain rendering
returns, type and bits alike."""
import contextlib
import io
import warnings
from decimal import Decimal
from fractions import Fraction

import numpy as np


def bits(value):
    """The exact value and type of a result: arrays by dtype, shape and bytes, floats
    by their hex form (NaN equals NaN), lists, tuples and dicts item by item."""
    if isinstance(value, (tuple, list)):
        return (type(value).__name__, tuple(bits(v) for v in value))
    if isinstance(value, dict):
        return ("dict", tuple((k, bits(v)) for k, v in value.items()))
    if isinstance(value, np.ndarray):
        return ("ndarray", value.dtype.str, value.shape, value.tobytes())
    if isinstance(value, (float, np.floating)):
        return (type(value).__name__, float(value).hex() if value == value else "nan")
    return (type(value).__name__, value)


def same(a, b):
    """Equal values of the same types, element by element."""
    return bits(a) == bits(b)


def warned_outcome(function, *args):
    """What a call gives, with the warnings it issued, each shown: its result, or
    its exception's type and text."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = ("result", function(*args))
        except Exception as e:
            result = ("error", type(e), str(e))
    return result, [(w.category, str(w.message)) for w in caught]


def described(value):
    """What the host can tell of a result: types and exact values, containers item
    by item, arrays by dtype, shape and bytes, other objects by their type."""
    if isinstance(value, (tuple, list)):
        return type(value).__name__, tuple(described(v) for v in value)
    if isinstance(value, dict):
        return type(value).__name__, tuple((described(k), described(v)) for k, v in value.items())
    if isinstance(value, np.ndarray):
        if value.dtype == object or value.dtype.type in (np.longdouble, np.clongdouble):  # padding bytes aside
            return "ndarray", value.dtype.str, value.shape, described(list(value.ravel()))
        return "ndarray", value.dtype.str, value.shape, value.tobytes()
    if isinstance(value, (float, np.floating, complex, np.complexfloating)):
        return type(value).__name__, repr(value) if value == value else "nan"
    if isinstance(value, (int, str, bytes, np.integer, np.bool_, Decimal, Fraction, type(None))):
        return type(value).__name__, repr(value)
    return type(value).__name__


def observed(function, args, message=str):
    """What a call gives as the host sees it: its result described (or its error's
    type and text, as `message` words it), the warnings one by one, and what it printed."""
    with warnings.catch_warnings(record=True) as caught, contextlib.redirect_stdout(io.StringIO()) as printed:
        warnings.simplefilter("always")
        try:
            result = "result", described(function(*args))
        except Exception as error:
            result = "error", type(error).__name__, message(error)
    return result, [(w.category.__name__, str(w.message)) for w in caught], printed.getvalue()
