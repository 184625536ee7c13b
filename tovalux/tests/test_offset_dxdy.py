"""offsetDxDy: the two temp files read through the host's open and json, the table
cleaned and cut, every scan profile measured through the module namespace, the
trimmed mean, and the printed line."""
import json

import numpy as np
import pytest

import offset_scans
import signalling
import tovalux
from offset_runs import both, run
from reference import offset as reference


def write(folder, table, scan):
    table_path, scan_path = folder / "table.temp", folder / "scan.temp"
    table_path.write_text(table if isinstance(table, str) else json.dumps(table))
    scan_path.write_text(scan if isinstance(scan, str) else json.dumps(scan))
    return str(table_path), str(scan_path)


# Twenty table points 0.01 mm apart whose coordinates all pass the statistical
# filter: the reference segment is rows 1 to 17.
TABLE = [[i * 10, i % 2, 25000 + i % 3] for i in range(20)]


def measure_with(monkeypatch, replacement):
    """Binds `replacement` as getOffsetXYbyICP in the module and in the plain
    rendering, each of which calls it through its own namespace."""
    monkeypatch.setattr(tovalux, "getOffsetXYbyICP", replacement)
    monkeypatch.setattr(reference, "getOffsetXYbyICP", replacement)


def agree(table_path, scan_path, seed=0):
    module, plain = both(tovalux.offsetDxDy, reference.offsetDxDy, table_path, scan_path, seed=seed)
    assert module.outcome() == plain.outcome()
    return module


@pytest.mark.parametrize("profiles, dx, dy, seed", [(10, 0.35, 2.0, 0), (20, -1.2, 3.1, 1), (30, 1.05, 0.8, 2)])
def test_known_offset_comes_back(tmp_path, profiles, dx, dy, seed):
    paths = offset_scans.write_offset_files(str(tmp_path), profiles=profiles, dx=dx, dy=dy, seed=seed)
    module = agree(*paths, seed=seed)
    dx_avr, dy_avr = module.result
    assert abs(dx_avr - dx) < 0.01 and abs(dy_avr - dy) < 0.01
    assert type(dx_avr) is np.float64 and type(dy_avr) is np.float64
    assert module.printed.startswith("('dxy_vec:', [") and module.printed.count("\n") == 1


@pytest.mark.parametrize("column", [0, 2])
def test_signalling_nan_readings_are_quiet_after_the_host_division(tmp_path, monkeypatch, column):
    """float(x[j]) / 1000 is the host's division, which makes a signalling nan a
    quiet one before numpy sees it: no warnings, as the plain rendering gives none."""
    table, scan = offset_scans.make_offset_files(profiles=6, seed=4)
    for profile in scan.values():
        for point in profile[len(profile) // 2::50]:
            point[column] = signalling.MARK
    stand_in = signalling.json_with_signalling_nans()
    monkeypatch.setattr(tovalux, "json", stand_in)
    monkeypatch.setattr(reference, "json", stand_in)
    assert agree(*write(tmp_path, table, scan)).warnings == []


def test_seeding_twice_gives_the_same_result(tmp_path):
    paths = offset_scans.write_offset_files(str(tmp_path), profiles=10, seed=3)
    assert run(tovalux.offsetDxDy, *paths, seed=11).outcome() == run(tovalux.offsetDxDy, *paths, seed=11).outcome()


def test_printed_line_byte_for_byte(tmp_path, monkeypatch):
    values = iter([(0.25, 1.5), (0, 0), (-0.0, 0), (0.0, 0.7), (0.3, 0), (np.float64(1) / 3, np.float64(2) / 3)])
    monkeypatch.setattr(tovalux, "getOffsetXYbyICP", lambda t, s: next(values))  # measurements kept as given
    paths = write(tmp_path, TABLE, {"scan%d" % i: [[0, 0, 1]] for i in range(6)})
    module = run(tovalux.offsetDxDy, *paths)
    assert module.printed == "('dxy_vec:', [0.25, 0.0, 0.3, 0.3333333333333333], [1.5, 0.7, 0, 0.6666666666666666])\n"
    assert module.result == (0, 0)


@pytest.mark.parametrize("n", range(5, 21))
def test_trimmed_mean_of_five_to_twenty_results(tmp_path, monkeypatch, n):
    rng = np.random.default_rng(n)
    measured = [(float(a), float(b)) for a, b in rng.normal(0, 1, (n, 2))]
    paths = write(tmp_path, TABLE, {"scan%d" % i: [[0, 0, 1]] for i in range(n)})
    results = []
    for offset_dx_dy in (tovalux.offsetDxDy, reference.offsetDxDy):
        replies = iter(measured)
        measure_with(monkeypatch, lambda t, s: next(replies))
        results.append(run(offset_dx_dy, *paths).outcome())
    assert results[0] == results[1]
    dxs = sorted(a for a, _ in measured)
    low = int(n * 0.2)
    kept = dxs[low:][:int((n - low) * 0.8)]
    assert float(eval(results[0][0][0])[0]) == pytest.approx(sum(kept) / len(kept))


def test_profiles_are_measured_through_the_module_namespace(tmp_path, monkeypatch):
    seen = []
    measure_with(monkeypatch, lambda t, s: seen.append((t.shape, s.shape)) or (0, 0))
    paths = write(tmp_path, TABLE,
                  {"scan1": [[0, 0, 1], [5, 0, 0]], "scan0": [[0, 0, 0]], "scan2": []})
    module = agree(*paths)
    assert seen == [((17, 3), (0,)), ((17, 3), (1, 3)), ((17, 3), (0,))] * 2
    assert module.printed == "('dxy_vec:', [], [])\n" and module.result == (0, 0)


@pytest.mark.parametrize("table, scan, error, frames", [
    (None, {}, FileNotFoundError, ["readTempJson"]),
    (TABLE, None, FileNotFoundError, ["readTempJsonList"]),
    ("", {}, json.JSONDecodeError, ["readTempJson"]),
    ([], {}, IndexError, ["readTempJson"]),
    (7, {}, TypeError, ["readTempJson"]),
    ([[1, 2]], {}, IndexError, ["readTempJson"]),
    ([[1, "x", 3]], {}, ValueError, ["readTempJson"]),
    ([[1, None, 3]], {}, TypeError, ["readTempJson"]),
    ([{"a": 1}], {}, KeyError, ["readTempJson"]),
    (TABLE, [], AttributeError, ["readTempJsonList"]),
    (TABLE, {"scan0": [], "scan2": []}, TypeError, ["readTempJsonList"]),
    (TABLE, {"scan0": 5}, TypeError, ["readTempJsonList"]),
    (TABLE, {"scan0": [[1, 2]]}, IndexError, ["readTempJsonList"]),
    (TABLE, {"scan0": [[1, 2, "z"]]}, ValueError, ["readTempJsonList"]),
    (TABLE, {"table0": [[1, 2, 3]]}, TypeError, ["readTempJsonList"]),
    (TABLE, {"scan01": [[1, 2, 3]]}, TypeError, ["readTempJsonList"]),
])
def test_reader_failures(tmp_path, table, scan, error, frames):
    table_path, scan_path = write(tmp_path, table if table is not None else [], scan if scan is not None else {})
    if table is None:
        table_path += ".missing"
    if scan is None:
        scan_path += ".missing"
    module = agree(table_path, scan_path)
    assert type(module.error) is error
    assert module.frames == ["tovalux.offsetDxDy"] + ["tovalux.offsetDxDy." + f for f in frames]
    assert module.printed == ""


# Table rows that read as the twenty of TABLE (the reference segment they give is
# what getOffsetXYbyICP receives), written in the forms the reader takes.
READ_FORMS = [
    ("integers", TABLE, TABLE),
    ("strings_with_blanks", [[" %d " % x, str(y), "%d" % z] for x, y, z in TABLE], TABLE),
    ("decimals_and_booleans", [[x + 0.0, bool(y), z] for x, y, z in TABLE], TABLE),
    ("extra_entries", [p + [7, 8] for p in TABLE], TABLE),
    ("zero_z_dropped", TABLE[:5] + [[55, 1, 0], [56, 0, -0.0]] + TABLE[5:], TABLE),
]


@pytest.mark.parametrize("name, table, read", READ_FORMS, ids=[f[0] for f in READ_FORMS])
def test_table_reader_forms(tmp_path, monkeypatch, name, table, read):
    seen = []
    measure_with(monkeypatch, lambda t, s: seen.append(t) or (0, 0))
    agree(*write(tmp_path, table, {"scan0": [[0, 0, 1]]}))
    expected = np.array([[float(v) / 1000 for v in p] for p in read])[1:18]
    assert len(seen) == 2 and seen[0].tobytes() == seen[1].tobytes() == expected.tobytes()


def test_scan_reader_forms(tmp_path, monkeypatch):
    seen = []
    measure_with(monkeypatch, lambda t, s: seen.append(s) or (0, 0))
    scan = {"scan1": [[1000, "2000", 3000, 4], [12345, 0, 0]], "scan0": [[" 5 ", 6, 7.5]],
            "scan2": [], "scan3": [[1, 2, 0]]}
    agree(*write(tmp_path, TABLE, scan))
    module_saw = [(s.shape, s.tolist()) for s in seen[:4]]
    assert module_saw == [(s.shape, s.tolist()) for s in seen[4:]]
    assert module_saw == [((1, 3), [[0.005, 0.006, 0.0075]]), ((1, 3), [[1.0, 2.0, 3.0]]), ((0,), []), ((0,), [])]


@pytest.mark.parametrize("table", [
    TABLE[:5],                                  # five rows: a counted length of 3 is not above 3.0
    [[x, 0, 25000] for x in range(0, 100, 10)],  # y without spread: the filter keeps nothing
    TABLE[:10] + [[x + 1000, y, z] for x, y, z in TABLE[10:]],  # two halves of equal length
])
def test_no_reference_segment(tmp_path, table):
    paths = write(tmp_path, table, {"scan0": [[0, 0, 1], [10, 0, 1]]})
    module, plain = run(tovalux.offsetDxDy, *paths), run(reference.offsetDxDy, *paths)
    # The host's own wording of the error differs between its versions.
    assert type(module.error) is type(plain.error) is UnboundLocalError
    assert str(module.error) == "local variable 'pts_t_f1' referenced before assignment"
    assert module.frames == ["tovalux.offsetDxDy"] and module.printed == ""
    assert agree(*write(tmp_path, table, {})).result == (0, 0)  # nothing to measure, nothing missed


def test_measurements_are_kept_as_the_measurement_returns_them(tmp_path, monkeypatch):
    calls = []
    measure_with(monkeypatch, lambda t, s: calls.append(s.shape) or (None, 1.0))
    module = agree(*write(tmp_path, TABLE, {"scan%d" % i: [[0, 0, 1]] for i in range(6)}))
    assert len(calls) == 2 * 6  # every profile, in the module and in the rendering
    assert type(module.error) is TypeError and "'<' not supported" in str(module.error)
    assert module.frames == ["tovalux.offsetDxDy", "tovalux.offsetDxDy.dataHandlemean"]
    assert module.printed == ""


def test_four_results_print_and_return_zeros(tmp_path, monkeypatch):
    monkeypatch.setattr(tovalux, "getOffsetXYbyICP", lambda t, s: (0.5, 1.5))
    paths = write(tmp_path, TABLE, {"scan%d" % i: [[0, 0, 1]] for i in range(4)})
    module = run(tovalux.offsetDxDy, *paths)
    assert module.printed == "('dxy_vec:', [0.5, 0.5, 0.5, 0.5], [1.5, 1.5, 1.5, 1.5])\n"
    assert module.result == (0, 0) and type(module.result[0]) is int
