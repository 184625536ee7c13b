"""Signalling nans in the data an analysis reads: numpy warns of them at the first
arithmetic operation. Scan files cannot carry one on every machine, so a stand-in
for the module's `json` puts it where the files hold MARK."""
import json
import struct
import types
import warnings

import numpy as np

MARK = 123456789


def signalling_nan():
    """A nan that this machine's FPU takes for a signalling one: the host's
    float('nan') on the board (legacy MIPS encoding), one with the quiet bit of the
    IEEE 754-2008 encoding clear elsewhere."""
    for bits in (0x7FF4000000000000, 0x7FF8000000000000):
        value = struct.unpack("<d", struct.pack("<Q", bits))[0]
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            np.array([value]) + 0.0
        if caught:
            return value
    raise AssertionError("no signalling nan on this machine")


def json_with_signalling_nans():
    """A stand-in for `json` whose load gives signalling nans for the MARKs."""
    nan = signalling_nan()

    def swap(value):
        if isinstance(value, dict):
            return {k: swap(v) for k, v in value.items()}
        if isinstance(value, list):
            return [swap(v) for v in value]
        return nan if value == MARK else value

    return types.SimpleNamespace(load=lambda f: swap(json.load(f)))
