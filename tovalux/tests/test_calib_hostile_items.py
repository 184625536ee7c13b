"""The calibration entries with host values that run code while the entry reads
them: an item that empties the list it sits in, one that raises, one whose
__float__ hands back a float subclass, and lists that empty themselves when
indexed. Each entry must end as the plain rendering ends (the same result or the
same exception type) and, under the sanitizer build, never touch an item its
container let go of."""
import pytest

import calib_scans
import tovalux
from reference import calib
from test_binding_hostile_items import ClearingList, hostile, outcome_of


def target_points():
    return calib_scans.target_scan(points=300, step=100, target=(-5_000, 5_000))


def with_entry(points, index, position, kind):
    points[index][position] = hostile(kind, points[index][position], points)
    return points


def records(points):
    return [{"x": p[0], "y": p[1], "z": p[2]} for p in points]


def with_value(cloud, index, key, kind):
    cloud[index][key] = hostile(kind, cloud[index][key], cloud)
    return cloud


def fused_cloud():
    first, second = calib_scans.fuse_scans(points=300, step=100)
    return calib.pointcloud_fusion(records(first), records(second))


ENTRIES = {
    "TwoPointCalib": (tovalux.TwoPointCalib, calib.TwoPointCalib,
                      lambda kind: (with_entry(target_points(), 3, 2, kind),)),
    "TwoPointCalibFuse": (tovalux.TwoPointCalibFuse, calib.TwoPointCalibFuse,
                          lambda kind: (with_entry(target_points(), 150, 0, kind), target_points())),
    "get_xy_offset": (tovalux.get_xy_offset, calib.get_xy_offset,
                      lambda kind: (target_points(), with_entry(target_points(), 7, 2, kind), 30, 60)),
    "pointcloud_fusion, first": (tovalux.pointcloud_fusion, calib.pointcloud_fusion,
                                 lambda kind: (with_value(records(target_points()), 5, "x", kind),
                                               records(target_points()))),
    "pointcloud_fusion, second": (tovalux.pointcloud_fusion, calib.pointcloud_fusion,
                                  lambda kind: (records(target_points()),
                                                with_value(records(target_points()), 5, "z", kind))),
    "fill_pointcloud, window": (tovalux.fill_pointcloud, calib.fill_pointcloud,
                                lambda kind: (with_value(fused_cloud(), 3, "y", kind),)),
    "fill_pointcloud, walk": (tovalux.fill_pointcloud, calib.fill_pointcloud,
                              lambda kind: (with_value(fused_cloud(), 150, "x", kind),)),
}


@pytest.mark.parametrize("kind", ["empties", "raises", "subclass"])
@pytest.mark.parametrize("name", sorted(ENTRIES))
def test_hostile_item_ends_as_the_rendering(name, kind):
    module, rendering, build = ENTRIES[name]
    assert outcome_of(module, build(kind)) == outcome_of(rendering, build(kind))


CLEARING = {
    "TwoPointCalib": (tovalux.TwoPointCalib, calib.TwoPointCalib,
                      lambda: ([ClearingList(p) for p in target_points()],)),
    "get_xy_offset": (tovalux.get_xy_offset, calib.get_xy_offset,
                      lambda: (target_points(), [ClearingList(p) for p in target_points()], 30, 60)),
    "TwoPointCalibFuse": (tovalux.TwoPointCalibFuse, calib.TwoPointCalibFuse,
                          lambda: ([ClearingList(p) for p in target_points()], [])),
    "pointcloud_fusion": (tovalux.pointcloud_fusion, calib.pointcloud_fusion,
                          lambda: (records(target_points()), ClearingList(records(target_points())))),
    "fill_pointcloud": (tovalux.fill_pointcloud, calib.fill_pointcloud,
                        lambda: (ClearingList(fused_cloud()),)),
}


@pytest.mark.parametrize("name", sorted(CLEARING))
def test_self_emptying_list_ends_as_the_rendering(name):
    module, rendering, build = CLEARING[name]
    assert outcome_of(module, build()) == outcome_of(rendering, build())
