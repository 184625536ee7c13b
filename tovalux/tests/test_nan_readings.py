"""Scan files holding NaN readings (the host's json reads the literal as
float('nan')): every path-taking analysis gives the plain rendering's result or
error, and numpy's warnings, one by one. Where the FPU takes the host's nan for a
signalling one (the legacy MIPS encoding), numpy warns of it at every operation."""
import importlib
import json
import os
import random

import numpy as np
import pytest

import tovalux
from exact import warned_outcome
import flow4_scans
import offset_scans
from made_once import made_once

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples")

PLAIN = {"flow_detection_new_version": "flow_forms", "flow_detection_matrix": "flow_forms",
         "flow_detection_new_version_4node": "flow_4node", "First_Layer_Detect_New": "first_layer",
         "ai_laser_install_factory": "calib", "offsetDxDy": "offset"}


@pytest.fixture(scope="module")
def files():
    return made_once("nan readings", make_files)


def make_files(folder):
    t, s = offset_scans.make_offset_files(profiles=6, seed=4)
    (folder / "t.temp").write_text(json.dumps(t))
    (folder / "s.temp").write_text(json.dumps(s))
    return {
        "flow": (os.path.join(ROOT, "flow", "table.json"), os.path.join(ROOT, "flow", "scan.json")),
        "flow4": flow4_scans.write(str(folder)),
        "first layer": tuple(os.path.join(ROOT, "first_layer", "first_layer_%s.json" % s)
                             for s in ("bed", "print", "gcode")),
        "install": (os.path.join(ROOT, "calib", "install_table.json"),
                    os.path.join(ROOT, "calib", "install_line.json")),
        "offset": (str(folder / "t.temp"), str(folder / "s.temp")),
    }


def with_nans(data, column):
    """Every 50th reading of `column` from the middle of each profile on, as NaN."""
    if isinstance(data, dict):
        for value in data.values():
            with_nans(value, column)
    elif isinstance(data, list) and data and all(isinstance(p, list) and len(p) > column for p in data):
        for point in data[len(data) // 2::50]:
            point[column] = float("nan")
    return data


def outcome(function, paths):
    np.random.seed(9)
    random.seed(9)
    return warned_outcome(function, *paths)


CASES = [(entry, name, which, column)
         for entry, name, count in [("flow_detection_new_version", "flow", 2), ("flow_detection_matrix", "flow", 2),
                                    ("flow_detection_new_version_4node", "flow4", 2),
                                    ("First_Layer_Detect_New", "first layer", 3), ("ai_laser_install_factory", "install", 2),
                                    ("offsetDxDy", "offset", 2)]
         for which in range(count) for column in (0, 2)]


@pytest.mark.parametrize("entry, name, which, column", CASES)
def test_nan_readings_give_the_plain_outcome_and_warnings(entry, name, which, column, files, tmp_path, capsys):
    paths = list(files[name])
    with open(paths[which]) as f:
        data = with_nans(json.load(f), column)
    paths[which] = str(tmp_path / os.path.basename(paths[which]))
    with open(paths[which], "w") as f:
        f.write(json.dumps(data))
    plain = getattr(importlib.import_module("reference." + PLAIN[entry]), entry)
    mine, theirs = outcome(getattr(tovalux, entry), paths), outcome(plain, paths)
    if mine[0][:2] == ("error", UnboundLocalError):
        # The module names the unbound variable as the board's Python does; this host words it anew.
        mine, theirs = (mine[0][:2], mine[1]), (theirs[0][:2], theirs[1])
    assert mine == theirs
