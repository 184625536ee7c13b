"""The factory installation test of the laser: the table file gives the bed line,
the line file's deep points in the two x windows give the verdict."""
import json
import os
import traceback

import numpy as np
import pytest

import calib_scans
import signalling
import tovalux
from exact import warned_outcome
from reference import calib as reference

BED = 0  # the level table's readings: its fitted line is exactly z = 0


def level_table():
    """A table whose fitted bed line is exactly z = 0 (k = b = 0.0): the fitted rows
    alternate between x = -1000 and x = 1000, so that x' is x itself and z' is z."""
    ends = [[x, 0, BED] for x in range(-15_000, -10_000, 100)]
    middle = [[-1000 if i % 2 else 1000, 0, BED] for i in range(100)]
    return ends + middle + [[x, 0, BED] for x in range(10_000, 15_000, 100)]


def write(tmp_path, name, points):
    path = tmp_path / name
    path.write_text(json.dumps(points))
    return str(path)


def verdict(tmp_path, table, line):
    return tovalux.ai_laser_install_factory(write(tmp_path, "table.json", table), write(tmp_path, "line.json", line))


def test_level_table_fits_exactly():
    k, b = np.polyfit(*np.array(level_table())[50:-50][:, [0, 2]].T, 1)
    assert (k, b) == (0.0, 0.0)


FLAT = [[x, 0, BED] for x in range(-8000, 8000, 250)]


@pytest.mark.parametrize("name,deep,result", [
    ("material_in_normal_window_passes", [(-2000, -300), (-1000, -151)], 0),
    ("nothing_deep_fails", [], 1),
    ("one_more_point_at_x_0_fails", [(-2000, -300), (0, -300)], 1),
    ("only_error_points_fail", [(10, -300)], 1),
    ("x_minus_4000_counts_nowhere", [(-4000, -300)], 1),
    ("just_inside_minus_4000_counts", [(-3999.999, -300)], 0),
    ("just_below_0_is_normal", [(-0.001, -300)], 0),
    ("exactly_150_below_counts_nowhere", [(-2000, -150)], 1),
    ("far_left_neither_helps_nor_fails", [(-2000, -300), (-6000, -5000)], 0),
])
def test_verdict_table(tmp_path, name, deep, result):
    line = FLAT + [[x, 0, BED + dz] for x, dz in deep]
    assert verdict(tmp_path, level_table(), line) is result
    paths = str(tmp_path / "table.json"), str(tmp_path / "line.json")
    assert reference.ai_laser_install_factory(*paths) == result


def test_real_number_coordinates_give_the_same_verdict(tmp_path):
    table, line = calib_scans.install_scans(points=500)
    as_floats = lambda points: [[float(v) for v in p] for p in points]  # noqa: E731
    assert verdict(tmp_path, table, line) == 0
    assert verdict(tmp_path, as_floats(table), as_floats(line)) == 0


def test_end_points_of_the_table_never_move_the_bed_line(tmp_path):
    table, line = calib_scans.install_scans(points=400)
    for i in list(range(50)) + list(range(350, 400)):
        table[i][2] += 10_000_000
    assert verdict(tmp_path, table, line) == 0


@pytest.mark.parametrize("points", [400, 1000, 2000])
@pytest.mark.parametrize("material,result", [((-3000, -1000), 0), (None, 1), ((500, 2000), 1),
                                             ((-6000, -4500), 1), ((-3500, 1500), 1)])
def test_realistic_scans_agree_with_plain_numpy(tmp_path, points, material, result):
    table, line = calib_scans.install_scans(points=points, step=30_000 // points, material=material, seed=points)
    paths = write(tmp_path, "table.json", table), write(tmp_path, "line.json", line)
    assert tovalux.ai_laser_install_factory(*paths) is result
    assert reference.ai_laser_install_factory(*paths) == result
    assert tovalux.ai_laser_install_factory(laser_auto_test_line_point=paths[1],
                                            laser_auto_test_table_point=paths[0]) is result


@pytest.mark.parametrize("which, column", [(0, 0), (0, 2), (1, 0), (1, 2)],
                         ids=["table_x", "table_z", "line_x", "line_z"])
def test_signalling_nan_readings_warn_as_numpy(tmp_path, monkeypatch, which, column):
    """polyfit's x + 0.0 and y + 0.0 and the levelling's translation warn of a
    signalling nan once each; the result or error is the plain rendering's."""
    table, line = calib_scans.install_scans(points=400, material=(-3000, -1000))
    for point in (table, line)[which][200::50]:
        point[column] = signalling.MARK
    paths = write(tmp_path, "table.json", table), write(tmp_path, "line.json", line)
    stand_in = signalling.json_with_signalling_nans()
    monkeypatch.setattr(tovalux, "json", stand_in)
    monkeypatch.setattr(reference, "json", stand_in)
    ours = warned_outcome(tovalux.ai_laser_install_factory, *paths)
    theirs = warned_outcome(reference.ai_laser_install_factory, *paths)
    assert ours[0] == theirs[0]
    assert ours[1] == theirs[1] == [(RuntimeWarning, "invalid value encountered in add")]


def entries(error):
    return [frame.name for frame in traceback.extract_tb(error.tb)]


@pytest.mark.parametrize("table_points,message", [
    (100, "expected non-empty vector for x"),  # the fitted rows are empty
])
def test_short_table_fails_in_the_fit(tmp_path, table_points, message):
    table = [[x, 0, BED] for x in range(table_points)]
    with pytest.raises(TypeError, match=message) as error:
        verdict(tmp_path, table, FLAT)
    assert [name for name in entries(error) if name.startswith("tovalux")] == [
        "tovalux.ai_laser_install_factory", "tovalux.ai_laser_install_factory.kb"]
    # numpy's own frames below kb, as the plain rendering's polyfit gives them
    with pytest.raises(TypeError) as plain:
        reference.ai_laser_install_factory(*(str(tmp_path / n) for n in ("table.json", "line.json")))
    def numpy_frames(tb):
        here = os.path.dirname(os.path.abspath(__file__))
        return [(f.filename, f.lineno, f.name) for f in traceback.extract_tb(tb)
                if f.filename != "tovalux" and not f.filename.startswith(here)]

    assert numpy_frames(error.tb) and numpy_frames(error.tb) == numpy_frames(plain.tb)


def test_table_of_102_points_fits_through_the_middle_two(tmp_path):
    table = [[x, 0, 50_000 - 700 * x] for x in range(102)]  # steep, but for the two that are fitted
    table[50], table[51] = [0, 0, BED], [10, 0, BED]
    assert verdict(tmp_path, table, FLAT + [[-2000, 0, BED - 300]]) == 0


def test_line_file_of_one_point_and_empty_line_file(tmp_path):
    assert verdict(tmp_path, level_table(), [[-2000, 0, BED - 300]]) == 0
    with pytest.raises(IndexError) as error:
        verdict(tmp_path, level_table(), [])
    assert [name for name in entries(error) if name.startswith("tovalux")][-1] == "tovalux.ai_laser_install_factory.kb"


def test_fourth_entries_are_ignored(tmp_path):
    assert verdict(tmp_path, [p + [7] for p in level_table()], [[-2000, 0, BED - 300, 1e9], [0, 0, BED, -1]]) == 0


def test_files_are_read_in_order(tmp_path):
    good = write(tmp_path, "good.json", level_table())
    with pytest.raises(FileNotFoundError, match="missing_table"):
        tovalux.ai_laser_install_factory(str(tmp_path / "missing_table"), str(tmp_path / "missing_line"))
    with pytest.raises(FileNotFoundError, match="missing_line"):
        tovalux.ai_laser_install_factory(good, str(tmp_path / "missing_line"))
    bad = tmp_path / "bad.json"
    bad.write_text("[[1, 2, 3],")
    with pytest.raises(json.JSONDecodeError) as error:
        tovalux.ai_laser_install_factory(good, str(bad))
    assert [name for name in entries(error) if name.startswith("tovalux")] == ["tovalux.ai_laser_install_factory"]


def test_wrong_calls_fail_before_any_file_is_read():
    with pytest.raises(TypeError, match=r"takes exactly 2 positional arguments \(1 given\)"):
        tovalux.ai_laser_install_factory("/nonexistent")
