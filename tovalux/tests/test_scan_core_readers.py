"""Point text readers: open_point_xyz, readPoints, readPointsPly, readXYZ.

Each reader is compared with a plain Python + numpy rendering of the same steps on a
table of files, and the module's own messages are checked where they differ from
the host's (unpacking).
"""
import random
import traceback

import numpy as np
import pytest

import tovalux
from exact import same
from reference import scan_core as reference


READERS = {
    "open_point_xyz": (tovalux.open_point_xyz, reference.open_point_xyz),
    "readPoints": (tovalux.readPoints, reference.readPoints),
    "readPointsPly": (tovalux.readPointsPly, reference.readPointsPly),
    "readXYZ": (tovalux.readXYZ, reference.readXYZ),
}


def outcome(function, path):
    try:
        return "ok", function(path)
    except Exception as e:  # the type is what the rendering can tell
        return "error", type(e)


TEXTS = {
    "empty": "",
    "one_line_no_end": "1 2 3",
    "two_lines_no_end": "1 2 3\n4 5 6",
    "two_lines": "1 2 3\n4 5 6\n",
    "two_line_ends": "1 2 3\n\n",
    "crlf": "1 2 3\r\n4 5 6\r\n",
    "lone_cr": "1 2 3\r4 5 6\r",
    "trailing_blanks": "1 2 3   \n",
    "leading_blank": " 1 2 3\n4 5 6\n",
    "ply_word_and_four_fields": "ply\n1 2 3 4\n1 2 3\n",
    "header_words": "x y z\n1 2 3\n",
    "doubled_blank": "1  2\n",
    "tab_before_end": "1 2 3\t\n",
    "number_forms": "1e3 -0 .5\n+7 1. -2.5E-3\n",
    "underscores_nan_inf": "1_0 nan -Infinity\n",
    "fullwidth_digit": "\uff11 2 3\n",
    "no_break_space_end": "1 2 3\u00a0\n",
    "text_field": "a b c\n",
    "csv": "1,2,3\n4,5,0\n6,7,-0.0\n",
    "csv_spaced_crlf": " 1 , 2 ,3 \r\n",
    "csv_empty_line_at_end": "1,2,3\n\n",
    "csv_two_fields": "1,2\n",
    "csv_four_fields": "1,2,3,4\n",
    "csv_fourth_not_number": "1,2,3,x\n",
    "csv_trailing_comma": "1,2,3,\n",
    "csv_all_zero_z": "1,2,0\n3,4,-0.0\n",
    "csv_nan_z": "1,2,nan\n",
    "ply_header_7": "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                    "property float z\nend_header\n1 2 3\n4 5 6\n",
    "ply_header_8": "ply\nformat ascii 1.0\ncomment made by hand\nelement vertex 2\nproperty float x\n"
                    "property float y\nproperty float z\nend_header\n1 2 3\n4 5 6\n",
    "ply_header_6": "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                    "end_header\n1 2 3\n4 5 6\n",
}


@pytest.mark.parametrize("reader", sorted(READERS))
@pytest.mark.parametrize("name", sorted(TEXTS))
def test_reader_matches_plain_python(tmp_path, reader, name):
    path = tmp_path / "points.txt"
    path.write_text(TEXTS[name], encoding="utf-8", newline="")
    module_function, plain = READERS[reader]
    got, expected = outcome(module_function, str(path)), outcome(plain, str(path))
    assert got[0] == expected[0], (got, expected)
    if got[0] == "ok":
        assert same(got[1], expected[1]), (got[1], expected[1])
    else:
        assert got[1] is expected[1]


@pytest.mark.parametrize("reader, text, expected", [
    ("open_point_xyz", "", [[], [], []]),
    ("open_point_xyz", "1 2 3", [[], [], []]),
    ("open_point_xyz", "1 2 3\n4 5 6", [[1.0], [2.0], [3.0]]),
    ("open_point_xyz", "1 2 3\n4 5 6\n", [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]]),
    ("readPoints", "", []),
    ("readPoints", "ply\n1 2 3 4\n1 2 3\n", [[1.0, 2.0, 3.0]]),
    ("readPoints", "1 2 3   \n", [[1.0, 2.0, 3.0]]),
    ("readPointsPly", "ply\n1\n2\n3\n4\n5\nend\n", []),
    ("readPointsPly", TEXTS["ply_header_8"], [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]),
    ("readPointsPly", TEXTS["ply_header_6"], [[4.0, 5.0, 6.0]]),
])
def test_reader_results(tmp_path, reader, text, expected):
    path = tmp_path / "points.txt"
    path.write_text(text, newline="")
    result = getattr(tovalux, reader)(str(path))
    assert result == expected
    assert all(type(v) is float for inner in result for v in inner)


@pytest.mark.parametrize("text, expected", [
    ("1,2,3\n4,5,0\n6,7,-0.0\n", [[1.0, 2.0, 3.0]]),
    (" 1 , 2 ,3 \r\n", [[1.0, 2.0, 3.0]]),
])
def test_read_xyz_keeps_points_with_a_reading(tmp_path, text, expected):
    path = tmp_path / "points.csv"
    path.write_text(text, newline="")
    result = tovalux.readXYZ(str(path))
    assert result.dtype == np.float64 and result.shape == (len(expected), 3)
    assert result.tolist() == expected


@pytest.mark.parametrize("text", ["", "1,2,0\n3,4,-0.0\n"])
def test_read_xyz_empty_result_is_one_dimensional(tmp_path, text):
    path = tmp_path / "points.csv"
    path.write_text(text)
    result = tovalux.readXYZ(str(path))
    assert result.shape == (0,) and result.dtype == np.float64


@pytest.mark.parametrize("reader, text, message", [
    ("open_point_xyz", "1 2 3\n\n", "need more than 1 value to unpack"),
    ("open_point_xyz", "1 2\n", "need more than 2 values to unpack"),
    ("open_point_xyz", "1 2 3 \n", "too many values to unpack (expected 3)"),
    ("open_point_xyz", "1 2 x\n", "could not convert string to float: 'x'"),
    ("readPoints", "1  2\n", "could not convert string to float: ''"),
    ("readPoints", "x y z\n", "could not convert string to float: 'x'"),
    ("readXYZ", "1,2,3\n\n", "could not convert string to float: ''"),
    ("readXYZ", "1,2\n", "need more than 2 values to unpack"),
    ("readXYZ", "1,2,3,4\n", "too many values to unpack (expected 3)"),
    ("readXYZ", "1,2,3,x\n", "could not convert string to float: 'x'"),
])
def test_reader_errors(tmp_path, reader, text, message):
    path = tmp_path / "points.txt"
    path.write_text(text, newline="")
    with pytest.raises(ValueError) as error:
        getattr(tovalux, reader)(str(path))
    assert str(error.value) == message
    assert traceback.extract_tb(error.tb)[-1].name == "tovalux." + reader
    assert traceback.extract_tb(error.tb)[-1].filename == "tovalux"


@pytest.mark.parametrize("reader", sorted(READERS))
def test_missing_file_raises_file_not_found(tmp_path, reader):
    with pytest.raises(FileNotFoundError) as error:
        getattr(tovalux, reader)(str(tmp_path / "missing.txt"))
    assert traceback.extract_tb(error.tb)[-1].name == "tovalux." + reader


@pytest.mark.parametrize("reader", sorted(READERS))
def test_undecodable_text_raises_unicode_error(tmp_path, reader):
    path = tmp_path / "points.txt"
    path.write_bytes(b"1 2 3\n\xff\xfe 5 6\n")
    with pytest.raises(UnicodeDecodeError):
        getattr(tovalux, reader)(str(path))


def random_field(rng):
    v = rng.uniform(-1e5, 1e5)
    return rng.choice([repr(v), "%.3f" % v, str(int(v)), "%.6e" % v, "%.17g" % v, "-0", "0"])


@pytest.mark.parametrize("seed", [1, 2])
def test_random_files_bit_for_bit(tmp_path, seed):
    rng = random.Random(seed)
    lines = [" ".join(random_field(rng) for _ in range(3)) for _ in range(3000)]
    blank_path, csv_path = tmp_path / "points.txt", tmp_path / "points.csv"
    blank_path.write_text("\n".join(lines) + "\n")
    csv_path.write_text("\n".join(line.replace(" ", ",") for line in lines) + "\n")
    assert same(tovalux.open_point_xyz(str(blank_path)), reference.open_point_xyz(str(blank_path)))
    assert same(tovalux.readPoints(str(blank_path)), reference.readPoints(str(blank_path)))
    assert same(tovalux.readXYZ(str(csv_path)), reference.readXYZ(str(csv_path)))


def test_huge_file_reads_completely(tmp_path):
    path = tmp_path / "points.txt"
    with open(path, "w") as f:
        for i in range(200000):
            f.write("%d.%03d -2000 %d\n" % (i, i % 1000, 25000 + i % 7))
    columns = tovalux.open_point_xyz(str(path))
    assert len(columns[0]) == 200000 and columns[2][-1] == float(25000 + 199999 % 7)
