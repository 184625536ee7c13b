"""The outcome of a call of an entry that takes a path, the module's or the plain
rendering's, as the file tests compare them (test_scan_files.py, and the
interpreters it starts)."""
import contextlib
import gc
import io
import os
import random
import re
import traceback
import warnings

import numpy as np

import tovalux
from exact import bits
from reference import calib, first_layer, flow_4node, flow_forms, flow_new, offset, scan_core

HERE = os.path.dirname(os.path.abspath(__file__))

# The plain rendering of each of the eleven entries that take a path.
PLAIN = {
    "flow_detection_new": flow_new.flow_detection_new,
    "flow_detection_new_version": flow_forms.flow_detection_new_version,
    "flow_detection_matrix": flow_forms.flow_detection_matrix,
    "flow_detection_new_version_4node": flow_4node.flow_detection_new_version_4node,
    "First_Layer_Detect_New": first_layer.First_Layer_Detect_New,
    "ai_laser_install_factory": calib.ai_laser_install_factory,
    "offsetDxDy": offset.offsetDxDy,
    "open_point_xyz": scan_core.open_point_xyz,
    "readPoints": scan_core.readPoints,
    "readPointsPly": scan_core.readPointsPly,
    "readXYZ": scan_core.readXYZ,
}
PATHS = {"First_Layer_Detect_New": 3, "open_point_xyz": 1, "readPoints": 1, "readPointsPly": 1, "readXYZ": 1}


# The module's unpacking messages are its own pinned wording; the host's say the same.
HOST_UNPACK = re.compile(r"not enough values to unpack \(expected \d+, got (\d+)\)")


HOST_UNBOUND = re.compile(r"cannot access local variable '(\w+)' where it is not associated with a value")


def pinned_message(error):
    """The error's text, the host's own wording of an unpacking or an unbound local
    put as the module (and Python 3.8) words it."""
    text = str(error)
    if type(error) is ValueError:
        text = HOST_UNPACK.sub(lambda m: "need more than %s value%s to unpack" % (
            m.group(1), "" if m.group(1) == "1" else "s"), text)
    if type(error) is UnboundLocalError:
        text = HOST_UNBOUND.sub(r"local variable '\1' referenced before assignment", text)
    return text


def frames_of(error):
    """The error's traceback entries below the call: the entry's own name (the
    module's "tovalux.<name>", the rendering's function), then the host's own
    entries (json's, numpy's, a codec's), apart from the module's and the
    rendering's."""
    frames = traceback.extract_tb(error.__traceback__)[1:]
    if not frames:
        return []
    host = [(f.filename, f.lineno, f.name) for f in frames[1:]
            if f.filename != "tovalux" and not f.filename.startswith(HERE)]
    return [frames[0].name.rpartition(".")[2]] + host


def outcome(function, paths):
    """What a call gives: its result (types and bits) or its error (type, text and
    traceback entries), the warnings it issued and what it printed."""
    np.random.seed(9)
    random.seed(9)
    # The collection after the call finds what the call left in cycles (a file left open
    # warns there); what was there before the call stays out of it (frozen), so it costs the
    # call's own objects, not the test process's whole heap. A process that froze nothing
    # itself is thawed after the call; one that did (a pytest run, once its cases are
    # collected) keeps its objects frozen.
    thaw = not gc.get_freeze_count()
    gc.freeze()
    try:
        with warnings.catch_warnings(record=True) as caught, contextlib.redirect_stdout(io.StringIO()) as printed:
            warnings.simplefilter("always")
            try:
                result = ("result", bits(function(*paths)))
            except Exception as e:
                result = ("error", type(e), pinned_message(e), frames_of(e))
            gc.collect()
    finally:
        if thaw:
            gc.unfreeze()
    return result, [(w.category, str(w.message)) for w in caught], printed.getvalue()


def module_outcome(entry, paths):
    return outcome(getattr(tovalux, entry), paths)


def plain_outcome(entry, paths):
    return outcome(PLAIN[entry], paths)
