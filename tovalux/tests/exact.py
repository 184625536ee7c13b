"""Exact comparison of results: the module must return what the plain rendering
returns, type and bits alike."""
import warnings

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
