import gc
import os
import sys
import zlib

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
# ctest registration (SKIP_RETURN_CODE, VORLEN_SKIPPED_STATUS in cmake/Testing.cmake) shows
# as skipped rather than passed.
SKIPPED_EXIT_STATUS = 77
_skipped = []


def pytest_runtest_logreport(report):
    if report.skipped:
        _skipped.append(report.nodeid)


def pytest_sessionfinish(session, exitstatus):
    if exitstatus == 0 and _skipped:
        session.exitstatus = SKIPPED_EXIT_STATUS


# TOVALUX_CASE_STRIDE=n (scripts/test_mipsel.sh sets it under emulation, where a case
# costs a hundred times what it costs natively) keeps about one case in n of each
# parametrized test: the first, and those whose id's CRC falls on the stride, so that
# every dimension of a table is sampled. A table marked stride_keeps("name") also keeps
# the first case of each value of its parameter `name`: each group of cases it names
# runs. The others are deselected (pytest counts them), never passed; the native builds
# run every case.
def pytest_configure(config):
    config.addinivalue_line("markers", "stride_keeps(name): under a case stride, keep a case of each value of name")


# --shard=k/n runs the k-th of every n cases of a file (after the stride), so that a long file
# is several ctest tests that run side by side (tovalux/CMakeLists.txt), of about equal cost
# since a table's neighbouring cases cost about the same.
def pytest_addoption(parser):
    parser.addoption("--shard", default="1/1", help="k/n: run the k-th of every n cases")


def pytest_collection_modifyitems(config, items):
    keep_stride(config, items)
    k, n = map(int, config.getoption("shard").split("/"))
    if n > 1:
        config.hook.pytest_deselected(items=[item for i, item in enumerate(items) if i % n != k - 1])
        items[:] = items[k - 1::n]


def keep_stride(config, items):
    stride = int(os.environ.get("TOVALUX_CASE_STRIDE", "1"))
    if stride <= 1:
        return
    kept, dropped, first = [], [], set()
    for item in items:
        function = (item.nodeid.split("[")[0])
        groups = {function}
        marker = item.get_closest_marker("stride_keeps")
        if marker and hasattr(item, "callspec"):
            groups.add((function, repr(item.callspec.params[marker.args[0]])))
        if (not hasattr(item, "callspec") or not groups <= first
                or zlib.crc32(item.nodeid.encode()) % stride == 0):
            first |= groups
            kept.append(item)
        else:
            dropped.append(item)
    if dropped:
        config.hook.pytest_deselected(items=dropped)
        items[:] = kept


def pytest_collection_finish(session):
    # What exists once the cases are collected (the imports, the cases, their parameters) lives
    # to the end: the collector's full passes during the run leave it out (frozen).
    gc.freeze()
