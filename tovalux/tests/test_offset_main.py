"""The module started as the main program: it runs the offset correction on the
two temp files under /usr/data/vorlen/tmp/pointCloud, binds dx_avr and dy_avr and
prints them. The folder is a private one (private_usr.py), never the machine's."""
import json
import os

import pytest

from private_usr import needs_private_usr, run_python

pytestmark = needs_private_usr

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")

# Builds the temp files (when asked), then starts the module under the name
# "__main__" from a fresh seed of numpy's generator, and reports on the last line.
CHILD = r"""
import importlib.util, io, json, sys, traceback, contextlib
import numpy as np
case = json.loads(sys.argv[1])
folder = "/usr/data/vorlen/tmp/pointCloud"
if case["profiles"] is not None:
    import offset_scans
    import os
    os.makedirs(folder)
    offset_scans.write_offset_files(folder, profiles=case["profiles"], seed=case["profiles"])

plain = None
if case["profiles"] is not None:
    from reference import offset as reference
    np.random.seed(9)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        result = reference.offsetDxDy(folder + "/laser_offset_correction_table_pc.temp",
                                      folder + "/laser_offset_correction_scan_pc.temp")
    plain = [out.getvalue(), repr(result)]

found = importlib.util.find_spec("tovalux")

class RunAsMain:
    # The loader looks up the init function by the first two reads of the name;
    # the module itself is then made under the third.
    reads = 0
    def __getattr__(self, attribute):
        return getattr(found, attribute)
    @property
    def name(self):
        RunAsMain.reads += 1
        return "tovalux" if RunAsMain.reads <= 2 else "__main__"

module = found.loader.create_module(RunAsMain())
assert module.__name__ == "__main__"
report = {"plain": plain, "error": None}
np.random.seed(9)
try:
    found.loader.exec_module(module)
    report["bound"] = [repr(module.dx_avr), repr(module.dy_avr)]
except Exception as error:
    frames = [f.name for f in traceback.extract_tb(error.__traceback__)]
    report["error"] = [type(error).__name__, frames[frames.index("init tovalux"):]]
    report["bound"] = [hasattr(module, "dx_avr"), hasattr(module, "dy_avr")]
print("\n" + json.dumps(report))
"""


def start_as_main(tmp_path, profiles):
    done = run_python(tmp_path, CHILD, json.dumps({"profiles": profiles}),
                      python_path=[os.path.join(ROOT, "tovalux", "tests"), os.path.join(ROOT, "samples", "offset")])
    assert done.returncode == 0, done.stderr
    printed, _, report = done.stdout.rpartition("\n\n")
    return printed, json.loads(report)


def test_missing_table_file_fails_the_start_up(tmp_path):
    printed, report = start_as_main(tmp_path, None)
    assert printed == ""
    frames = ["init tovalux", "tovalux.offsetDxDy", "tovalux.offsetDxDy.readTempJson"]
    assert report["error"] == ["FileNotFoundError", frames]
    assert report["bound"] == [False, False]


@pytest.mark.parametrize("profiles", [3, 4])
def test_at_most_four_results_print_zeros(tmp_path, profiles):
    printed, report = start_as_main(tmp_path, profiles)
    assert report["error"] is None
    dxy_vec_line = report["plain"][0]
    assert printed == dxy_vec_line + "('dxdy_avr:', 0, 0)"
    assert dxy_vec_line.startswith("('dxy_vec:', [") and dxy_vec_line.count(",") == 2 * profiles
    assert report["bound"] == ["0", "0"]


def test_five_results_print_the_means(tmp_path):
    printed, report = start_as_main(tmp_path, 6)
    assert report["error"] is None
    dx, dy = eval(report["plain"][1])
    assert printed == report["plain"][0] + "('dxdy_avr:', %r, %r)" % (dx, dy)
    assert report["bound"] == [repr(dx), repr(dy)]
