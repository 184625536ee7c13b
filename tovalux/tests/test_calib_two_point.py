"""The two-point calibration on one scan and on two fused and gap-filled scans."""
import traceback
from fractions import Fraction

import numpy as np
import pytest

import calib_scans
import tovalux
from exact import same
from reference import calib as reference


def found(x, y):
    return (np.float64(x), np.float64(y))


def steps(zs, dx=1000, y=5000):
    """Raw points dx apart in x with the given z readings."""
    return [[dx * i, y, z] for i, z in enumerate(zs)]


def eleven(inner):
    # x = 0 .. 10 mm, y = 5 mm, z = 10 mm but `inner` for x = 4 .. 7.
    return [[1000 * x, 5000, inner if 4 <= x <= 7 else 10_000] for x in range(11)]


@pytest.mark.parametrize("name,scan,expected", [
    ("fall_then_rise", eleven(9000), found(6.0, 6.0)),
    ("rise_then_fall", eleven(11_000), found(6.0, 6.0)),
    ("one_point", steps([10_000]), (200, 200)),
    ("no_step_over_0_3", steps([10_000, 10_200, 10_000, 9_800]), (200, 200)),
    ("rise_without_fall", steps([10_000, 11_000, 11_000]), (200, 200)),
    ("fall_without_rise", steps([10_000, 9_000, 9_000]), (-200, -200)),
    ("shared_dip_point", steps([10_000, 9_000, 10_000]), (-200, -200)),
    ("nearer_points_exactly_2_apart", steps([10_000, 9_000, 9_000, 9_000, 10_000]), found(2.5, 6.0)),
    ("nearer_points_1_apart", steps([10_000, 9_000, 9_000, 10_000]), (-200, -200)),
    ("edges_exactly_1_wide", steps([10_000, 9_000, 9_000, 9_000, 10_000]), found(2.5, 6.0)),
    ("edges_1_5_wide", steps([10_000, 9_000, 9_000, 9_000, 10_000], dx=1500), (-200, -200)),
    ("raw_1300_to_1000_is_a_fall", steps([1300, 1000, 1000, 1000, 1300]), found(2.5, 6.0)),
    ("raw_2300_to_2000_is_none", steps([2300, 2000, 2000, 2000, 2300]), (200, 200)),
    ("later_edges_change_nothing", steps([10_000, 9_000, 9_000, 9_000, 10_000, 5_000, 20_000]), found(2.5, 6.0)),
])
def test_two_point_calibration(name, scan, expected):
    assert same(tovalux.TwoPointCalib(scan), expected)
    assert same(reference.TwoPointCalib(scan), expected)


def test_points_as_tuples_arrays_and_iterators():
    scan = eleven(9000)
    assert same(tovalux.TwoPointCalib(iter([tuple(p) + ("ignored",) for p in scan])), found(6.0, 6.0))
    assert same(tovalux.TwoPointCalib(np.array(scan)), found(6.0, 6.0))


@pytest.mark.parametrize("scan,error", [([], IndexError), ([[1, 2]], IndexError), ([5], TypeError),
                                        ([["1", 2, 3]], TypeError), (7, TypeError)])
def test_two_point_failures(scan, error):
    with pytest.raises(error) as raised:
        tovalux.TwoPointCalib(scan)
    assert traceback.extract_tb(raised.tb)[-1].name == "tovalux.TwoPointCalib"


def test_one_parameter_form():
    with pytest.raises(TypeError, match="takes no keyword arguments"):
        tovalux.TwoPointCalib(scan1=[])
    assert same(tovalux.TwoPointCalib(eleven(9000), **{}), found(6.0, 6.0))


@pytest.mark.parametrize("points", [400, 800, 2000])
def test_realistic_scan_agrees_with_plain_numpy(points):
    scan = calib_scans.target_scan(points=points, step=40_000 // points, seed=points)
    result = tovalux.TwoPointCalib(scan)
    assert same(result, reference.TwoPointCalib(scan)) and type(result[0]) is np.float64


# ---- TwoPointCalibFuse ---------------------------------------------------------------

def worked_example(moved=3.0):
    xs = [0.0, 0.5, 1.0, 1.5, 2.0, 2.5, moved, 3.5]
    zs = [30.0, 30.0, 29.0, 29.0, 29.0, 29.0, 29.0, 30.0]
    return [{"x": 1000 * x, "y": 10_000.0, "z": 1000 * z} for x, z in zip(xs, zs)]


@pytest.mark.parametrize("moved,expected", [(3.0, found(2.5, 11.0)), (2.9, (-200, -200))])
def test_fused_worked_example(monkeypatch, moved, expected):
    # The filled cloud is the worked example itself.
    monkeypatch.setattr(tovalux, "fill_pointcloud", lambda pc: worked_example(moved))
    assert same(tovalux.TwoPointCalibFuse([], []), expected)


def dip(first, last, dx=100, count=300):
    """Raw points every dx from 0 at y 10 mm, z 30 mm but 29 mm from `first` to `last`."""
    return [[dx * i, 10_000, 29_000 if first <= dx * i <= last else 30_000] for i in range(count)]


@pytest.mark.parametrize("name,pc1,pc2,expected", [
    # Neighbours exactly 100 apart: nothing to fill; fall 0.9 -> 1.0, rise 3.0 -> 3.1.
    ("one_scan", dip(1000, 3000), [], found(2.5, 11.0)),
    ("second_scan_alone", [], dip(1000, 3000), found(2.5, 11.0)),
    ("two_scans_averaged", dip(1000, 3000), dip(1000, 3000), found(2.5, 11.0)),
    ("no_fall", [[100 * i, 0, 30_000] for i in range(300)], [], (200, 200)),
    ("fall_without_rise", dip(1000, 10 ** 9), [], (-200, -200)),
    ("exactly_0_3_is_no_edge", [[100 * i, 0, 300 if i < 10 else 0] for i in range(300)], [], (200, 200)),
])
def test_fused_calibration(name, pc1, pc2, expected):
    assert same(tovalux.TwoPointCalibFuse(pc1, pc2), expected)
    assert same(reference.TwoPointCalibFuse(pc1, pc2), expected)


def test_fused_points_as_tuples_and_the_host_lists_unchanged():
    pc1 = [tuple(p) + ("ignored",) for p in dip(1000, 3000)]
    kept = list(pc1)
    assert same(tovalux.TwoPointCalibFuse(iter(pc1), pc2=[]), found(2.5, 11.0))
    assert pc1 == kept


@pytest.mark.parametrize("pc1,pc2,error,last", [
    ([], [], IndexError, "tovalux.fill_pointcloud"),
    (dip(0, 0, count=99), [], IndexError, "tovalux.fill_pointcloud"),
    ([[1, 2]], [], IndexError, "tovalux.TwoPointCalibFuse"),
    ([5], [], TypeError, "tovalux.TwoPointCalibFuse"),
])
def test_fused_failures(pc1, pc2, error, last):
    with pytest.raises(error) as raised:
        tovalux.TwoPointCalibFuse(pc1, pc2)
    assert traceback.extract_tb(raised.tb)[-1].name == last


@pytest.mark.parametrize("points,step", [(600, 60), (2_000, 40), (10_000, 8)])
def test_realistic_scans_agree_with_plain_numpy(points, step):
    first, second = calib_scans.fuse_scans(points=points, step=step, seed=points)
    result = tovalux.TwoPointCalibFuse(first, second)
    assert same(result, reference.TwoPointCalibFuse(first, second)) and type(result[0]) is np.float64


def test_callees_are_looked_up_in_the_module(monkeypatch):
    first, second = calib_scans.fuse_scans(points=2_000)
    before = tovalux.TwoPointCalibFuse(first, second)
    # Only the second scan: the fusion then keeps a different set of points.
    monkeypatch.setattr(tovalux, "pointcloud_fusion", lambda pc1, pc2: reference.pointcloud_fusion([], pc2))
    only_second = tovalux.TwoPointCalibFuse(first, second)
    assert only_second != before and same(only_second, tovalux.TwoPointCalibFuse([], second))
    monkeypatch.setattr(tovalux, "fill_pointcloud", lambda pc: pc[:1])
    assert same(tovalux.TwoPointCalibFuse(first, second), (200, 200))


@pytest.mark.parametrize("kind", [Fraction, np.int32, np.float32])
def test_fused_points_of_other_number_types(kind):
    first, second = calib_scans.fuse_scans(points=1_000, step=40)
    first = [[kind(v) for v in p] for p in first]
    second = [[kind(v) for v in p] for p in second]
    assert same(tovalux.TwoPointCalibFuse(first, second), reference.TwoPointCalibFuse(first, second))
