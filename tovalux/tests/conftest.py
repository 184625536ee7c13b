import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")

# The module under test is the one this build produced, loaded by the pinned host;
# beside it the plain Python + numpy renderings (the package `reference`) and the
# sample scan generators (flow_scans, first_layer_scans, calib_scans, offset_scans).
sys.path[:0] = [
    os.environ.get("TOVALUX_BUILD_DIR", os.path.join(ROOT, "build", "tovalux")),
    os.path.join(ROOT, "tovalux", "tests"),
    os.path.join(ROOT, "samples", "flow"),
    os.path.join(ROOT, "samples", "first_layer"),
    os.path.join(ROOT, "samples", "calib"),
    os.path.join(ROOT, "samples", "offset"),
]

# A file in which any case skipped, and none failed, exits with this status, which its
# ctest registration (SKIP_RETURN_CODE) shows as skipped rather than passed.
SKIPPED_EXIT_STATUS = 77
_skipped = []


def pytest_runtest_logreport(report):
    if report.skipped:
        _skipped.append(report.nodeid)


def pytest_sessionfinish(session, exitstatus):
    if exitstatus == 0 and _skipped:
        session.exitstatus = SKIPPED_EXIT_STATUS
