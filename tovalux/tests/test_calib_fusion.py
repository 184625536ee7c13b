"""The fusion of two record clouds and the gap filling of a cloud."""
import traceback
from fractions import Fraction

import numpy as np
import pytest

import calib_scans
import tovalux
from reference import calib as reference


def records(xs, z=0):
    return [{"x": x, "y": 0, "z": z} for x in xs]


def described(cloud):
    """Each record as its keys in order and the type and value of each entry."""
    return [[(key, type(value), value) for key, value in r.items()] for r in cloud]


# ---- pointcloud_fusion -------------------------------------------------------------

@pytest.mark.parametrize("name,xs1,xs2,expected", [
    ("both_empty", [], [], []),
    ("first_empty_copies_second", [], [1, 2], [1, 2]),
    ("second_empty_copies_first", [1, 2], [], [1, 2]),
    ("exactly_15_apart_not_paired", [100], [115], [100, 115]),
    ("under_15_paired", [100], [114.9], [107.45]),
    ("int_mean_is_float", [100], [107], [103.5]),
    ("steps_back_after_a_pair", [100, 101], [110, 130], [105.0, 101, 130]),
    ("second_goes_out_first", [100], [0, 50], [0, 50, 100]),
    ("second_waits_for_the_next", [0, 200], [100], [0, 100, 200]),
    ("rest_of_first_after_the_second_ran_out", [100, 110], [105], [102.5, 110]),
])
def test_fusion_x_cases(name, xs1, xs2, expected):
    fused = tovalux.pointcloud_fusion(records(xs1), records(xs2))
    assert [(type(r["x"]), r["x"]) for r in fused] == [(type(x), x) for x in expected]
    assert described(fused) == described(reference.pointcloud_fusion(records(xs1), records(xs2)))


@pytest.mark.parametrize("z1,z2,z", [(500, 400, 450.0), (500, 399, 500), (399, 500, 399), (500.5, 500, 500.25)])
def test_fusion_z_rule(z1, z2, z):
    (fused,) = tovalux.pointcloud_fusion([{"x": 0, "y": 1, "z": z1}], [{"x": 3, "y": 2, "z": z2}])
    assert list(fused.items()) == [("x", 1.5), ("y", 1.5), ("z", z)] and type(fused["z"]) is type(z)


def test_fusion_makes_new_records_with_only_xyz():
    first = [{"z": 1, "y": 2, "x": 3, "extra": 4}]
    value = 10 ** 3
    second = [{"x": 500, "y": value, "z": 7}]
    fused = tovalux.pointcloud_fusion(first, pc2=second)
    assert [list(r) for r in fused] == [["x", "y", "z"], ["x", "y", "z"]]
    assert fused[0] is not first[0] and fused[1]["y"] is value
    assert first == [{"z": 1, "y": 2, "x": 3, "extra": 4}]


def test_fusion_reads_records_in_walk_order():
    with pytest.raises(KeyError, match="'z'") as error:
        tovalux.pointcloud_fusion([{"x": 0, "y": 0, "z": 0}, {"x": 1}], [{"x": 0, "y": 0}])
    assert traceback.extract_tb(error.tb)[-1].name == "tovalux.pointcloud_fusion"
    with pytest.raises(TypeError):
        tovalux.pointcloud_fusion(5, [])


# ---- fill_pointcloud -------------------------------------------------------------

def line_cloud(xs, z=30_000):
    return [{"x": x, "y": 5_000, "z": z} for x in xs]


def ten_apart(first=0, count=300, gap=None):
    xs = [first + 10 * i for i in range(count)]
    return [x for x in xs if gap is None or not gap[0] < x < gap[1]]


def test_cloud_without_gaps_keeps_its_records():
    cloud = line_cloud(ten_apart())
    filled = tovalux.fill_pointcloud(cloud)
    assert filled is not cloud and len(filled) == len(cloud) and all(a is b for a, b in zip(filled, cloud))


@pytest.mark.parametrize("gap,new_xs", [
    ((1000, 1150), [1000, 1020, 1040, 1060, 1080, 1100, 1120, 1140]),
    ((1000, 1120), [1000, 1020, 1040, 1060, 1080, 1100]),
    ((1000, 1100), []),  # exactly 100 is no gap
])
def test_gap_sizes(gap, new_xs):
    cloud = line_cloud(ten_apart(gap=gap))
    filled = tovalux.fill_pointcloud(cloud)
    new = [r for r in filled if type(r["x"]) is np.float32]
    assert [float(r["x"]) for r in new] == new_xs
    assert all([type(r[k]) for k in ("x", "y", "z")] == [np.float32] * 3 and list(r) == ["x", "y", "z"] for r in new)
    assert len(filled) == len(cloud) - (1 if new_xs else 0) + len(new_xs)
    assert filled[-1] is cloud[-1]


@pytest.mark.parametrize("start,first", [(10.5, 10), (11.5, 12), (12.5, 12)])
def test_gap_starts_round_half_to_even(start, first):
    cloud = line_cloud([start] + ten_apart(first=200, count=300))
    filled = tovalux.fill_pointcloud(cloud)
    assert [float(r["x"]) for r in filled[:3]] == [first, first + 20, first + 40]


def test_an_end_near_the_line_qualifies_the_gap():
    cloud = line_cloud(ten_apart(gap=(1000, 1150)))
    at = next(i for i, r in enumerate(cloud) if r["x"] == 1000)
    cloud[at]["z"], cloud[at + 1]["z"] = 29_800, 30_200  # both exactly 200 off the line
    assert len(tovalux.fill_pointcloud(cloud)) == len(cloud)
    cloud[at + 1]["z"] = 30_199.5  # the second end near enough: the far first record is replaced
    filled = tovalux.fill_pointcloud(cloud)
    assert len(filled) == len(cloud) + 7 and float(filled[at]["z"]) == 30_000.0 and filled[at + 8] is cloud[at + 1]


def test_falling_pair_fills_downwards():
    # 1490 -> 3150 rises, 3150 -> 3000 falls (an unsorted cloud).
    cloud = line_cloud(ten_apart(count=150) + [3150] + ten_apart(first=3000, count=150))
    filled = tovalux.fill_pointcloud(cloud)
    xs = [float(r["x"]) for r in filled]
    at = xs.index(3150.0)
    assert xs[at - 1] == 3130 and xs[at:at + 9] == [3150, 3130, 3110, 3090, 3070, 3050, 3030, 3010, 3000]
    assert described(filled) == described(reference.fill_pointcloud(cloud))


def test_new_records_lie_on_the_line_between_the_centres():
    cloud = [{"x": x, "y": x / 10, "z": 30_000 + x} for x in ten_apart(gap=(1000, 1500))]
    filled = tovalux.fill_pointcloud(cloud)
    assert described(filled) == described(reference.fill_pointcloud(cloud))
    new = [r for r in filled if type(r["x"]) is np.float32]
    assert [float(r["y"]) for r in new] == pytest.approx([float(r["x"]) / 10 for r in new])


def test_short_cloud_raises_index_error():
    with pytest.raises(IndexError) as error:
        tovalux.fill_pointcloud(line_cloud(ten_apart(count=99)))
    assert traceback.extract_tb(error.tb)[-1].name == "tovalux.fill_pointcloud"
    assert len(tovalux.fill_pointcloud(line_cloud(ten_apart(count=100)))) == 100
    with pytest.raises(TypeError, match="takes no keyword arguments"):
        tovalux.fill_pointcloud(pc=[])


def test_same_centre_x_fills_nothing():
    cloud = line_cloud([0] * 150 + [500] + [0] * 149)
    with np.errstate(all="ignore"):
        filled = tovalux.fill_pointcloud(cloud)
    assert all(a is b for a, b in zip(filled, cloud)) and len(filled) == 300


def test_single_precision_records_compute_in_single_precision():
    cloud = line_cloud(ten_apart(gap=(2000, 2500)))
    cloud = [dict(r, x=np.float32(r["x"] + 0.3)) if i >= 150 else r for i, r in enumerate(cloud)]
    filled = tovalux.fill_pointcloud(cloud)
    assert len(filled) > len(cloud)
    assert described(filled) == described(reference.fill_pointcloud(cloud))


# ---- both on realistic scans -------------------------------------------------------

@pytest.mark.parametrize("points,step", [(1_000, 40), (2_000, 40), (10_000, 8)])
def test_realistic_scans_agree_with_plain_numpy(points, step):
    first, second = calib_scans.fuse_scans(points=points, step=step, seed=points)
    to_records = lambda scan: [{"x": p[0], "y": p[1], "z": p[2]} for p in scan]  # noqa: E731
    fused = tovalux.pointcloud_fusion(to_records(first), to_records(second))
    expected = reference.pointcloud_fusion(to_records(first), to_records(second))
    assert described(fused) == described(expected)
    assert 1_000 <= len(fused) <= 20_000
    filled = tovalux.fill_pointcloud(fused)
    assert described(filled) == described(reference.fill_pointcloud(expected))
    assert len(filled) > len(fused)


# ---- values of other number types take the host's arithmetic -------------------------

def other_numbers(cloud, kind):
    return [{key: kind(value) for key, value in r.items()} for r in cloud]


@pytest.mark.parametrize("kind", [Fraction, np.int64, np.float32, bool, lambda v: 2 ** 60 + v])
def test_fusion_of_other_number_types(kind):
    first = other_numbers(records([100, 120, 300], z=500), kind)
    second = other_numbers(records([105, 150, 400], z=399), kind)
    assert described(tovalux.pointcloud_fusion(first, second)) == described(
        reference.pointcloud_fusion(first, second))


@pytest.mark.parametrize("kind", [Fraction, np.float64, lambda v: v + 0.25])
def test_gap_filling_of_other_number_types(kind):
    cloud = other_numbers(line_cloud(ten_apart(gap=(1000, 1155))), kind)
    filled = tovalux.fill_pointcloud(cloud)
    assert len(filled) > len(cloud)
    assert described(filled) == described(reference.fill_pointcloud(cloud))


def test_text_values_fail_as_the_host_fails():
    with pytest.raises(TypeError) as error:
        tovalux.pointcloud_fusion([{"x": "1", "y": 0, "z": 0}], [{"x": 5, "y": 0, "z": 0}])
    with pytest.raises(type(error.value), match=str(error.value).replace("(", r"\(").replace(")", r"\)")):
        reference.pointcloud_fusion([{"x": "1", "y": 0, "z": 0}], [{"x": 5, "y": 0, "z": 0}])
