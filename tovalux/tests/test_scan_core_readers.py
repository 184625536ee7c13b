"""Point text readers: open_point_xyz, readPoints, readPointsPly, readXYZ.

Each reader is compared with a plain Python + numpy rendering of the same steps on a
table of files, and the module's own messages are checked where they differ from
the host's (unpacking).
"""
import os
import pathlib
import random
import subprocess
import sys
import threading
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


class StrPath(str):
    pass


def feed_fifo(path, text):
    """A writer for the FIFO at `path`: its open waits for the reader's."""
    def write():
        with open(path, "w") as f:
            f.write(text)
    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    return writer


# How the file is made (text, bytes, "directory", "fifo" or None for none) and the
# path given for it: only an exact str of ASCII names the file the module may read
# itself; every other file and path is the host's to open, read, convert or refuse.
FILES = [
    ("plain", "1 2 3\n4 5 6\n", str),
    ("empty", "", str),
    ("NUL in the text", "1 2 3\n\0 5 6\n", str),
    ("CRLF", "1 2 3\r\n4 5 6\r\n", str),
    ("non-ASCII text", "1 2 3\n\uff14 5 6\n", str),
    ("not UTF-8", b"1 2 3\n\xe9 5 6\n", str),
    ("missing", None, str),
    ("directory", "directory", str),
    ("FIFO", "fifo", str),
    ("bytes path", "1 2 3\n", os.fsencode),
    ("PathLike path", "1 2 3\n", pathlib.Path),
    ("str subclass path", "1 2 3\n", StrPath),
    ("non-ASCII name", "1 2 3\n", lambda p: p + "\u00e9"),
    ("NUL in the path", "1 2 3\n", lambda p: p + "\0"),
]


@pytest.mark.parametrize("reader", sorted(READERS))
@pytest.mark.parametrize("why, content, give", FILES, ids=[f[0] for f in FILES])
def test_files_and_paths_as_the_hosts_open_takes_them(tmp_path, reader, why, content, give):
    name = str(tmp_path / "points.txt")
    if why == "non-ASCII name":
        name = give(name)
    if content == "directory":
        os.mkdir(name)
    elif content == "fifo":
        os.mkfifo(name)
    elif isinstance(content, bytes):
        pathlib.Path(name).write_bytes(content)
    elif content is not None:
        pathlib.Path(name).write_text(content, encoding="utf-8", newline="")
    path = name if why == "non-ASCII name" else give(name)
    results = []
    for function in READERS[reader]:
        writer = feed_fifo(name, "1 2 3\n4 5 6\n") if content == "fifo" else None
        try:
            results.append(("ok", function(path)))
        except Exception as e:
            frames = [(f.filename, f.lineno, f.name) for f in traceback.extract_tb(e.__traceback__)[1:]]
            # The host's own entries (a codec's), apart from the rendering's helpers.
            host = [f for f in frames[1:] if f[0] != reference.__file__]
            results.append(("error", type(e), str(e), frames[0], host))
        if writer:
            writer.join(10)
            assert not writer.is_alive()
    got, expected = results
    assert got[:1] == expected[:1], (got, expected)
    if got[0] == "ok":
        assert same(got[1], expected[1]), (got[1], expected[1])
    else:
        assert got[1:3] == expected[1:3]
        # The entry's own traceback entry, then the same entries below it.
        assert (got[3][0], got[3][2]) == ("tovalux", "tovalux." + reader)
        assert got[4] == expected[4]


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


@pytest.mark.parametrize("change", [b"\r", b"\xe9"])
def test_a_carriage_return_or_other_byte_anywhere_goes_to_the_host(tmp_path, change):
    # Lines of 6 to 9 bytes put the changed byte at every place of a machine word
    # and of the steps the module checks the bytes in, and after them.
    text = b"".join(b"%d 2 3\n" % 10 ** (i % 4) for i in range(12))
    places = [i for i, c in enumerate(text) if c == ord("\n" if change == b"\r" else "2")]
    path = tmp_path / "points.txt"
    for place in places:
        path.write_bytes(text[:place] + change + text[place + 1:])
        got, expected = outcome(tovalux.open_point_xyz, str(path)), outcome(reference.open_point_xyz, str(path))
        assert got[0] == expected[0] and (same(got[1], expected[1]) if got[0] == "ok" else got[1] is expected[1]), place


# ---- what the host's open does besides reading ----------------------------------

AUDITED = {}  # path -> the "open" events raised for it while a test records


def record_open(event, args):
    if event == "open" and args[0] in AUDITED:
        AUDITED[args[0]].append(args)
        if args[0].endswith("refused.txt"):
            raise PermissionError("refused by the audit hook")


@pytest.fixture(scope="module")
def audit_hook():
    sys.addaudithook(record_open)  # hooks stay for the life of the process
    yield
    AUDITED.clear()


@pytest.mark.parametrize("reader", sorted(READERS))
@pytest.mark.parametrize("why, name, text", [
    ("read by the module", "points.txt", "1 2 3\n"),
    ("read by the host", "points.txt", "1 2 3\r\n"),
    ("missing", "missing.txt", None),
    ("refused by a hook", "refused.txt", "1 2 3\n"),
])
def test_opening_raises_the_hosts_audit_event(tmp_path, audit_hook, reader, why, name, text):
    path = str(tmp_path / name)
    if text is not None:
        pathlib.Path(path).write_text(text, newline="")
    seen = []
    for function in READERS[reader]:
        AUDITED[path] = []
        seen.append((outcome(function, path), AUDITED.pop(path)))
    (got, got_events), (expected, expected_events) = seen
    assert got[0] == expected[0] and (got[0] == "ok" or got[1] is expected[1])
    assert got_events == expected_events == [(path, "r", os.O_RDONLY | os.O_CLOEXEC)]


@pytest.mark.parametrize("reader", sorted(READERS))
def test_a_replaced_default_encoding_is_the_hosts(tmp_path, monkeypatch, reader):
    # Before Python 3.10 a text file's default encoding is what the Python function
    # _bootlocale.getpreferredencoding(False) gives; later hosts ask the C library.
    path = tmp_path / "points.txt"
    path.write_text("1 2 3\n4 5 6\n")
    for name in ("_bootlocale", "locale"):
        if name in sys.modules:
            monkeypatch.setattr(sys.modules[name], "getpreferredencoding", lambda do_setlocale=True: "utf-16-le")
    got, expected = (outcome(function, str(path)) for function in READERS[reader])
    assert got[0] == expected[0] and (same(got[1], expected[1]) if got[0] == "ok" else got[1] is expected[1])


def test_default_encoding_warnings_are_the_hosts(tmp_path):
    # -X warn_default_encoding: every text open that names no encoding warns.
    if not hasattr(sys.flags, "warn_default_encoding"):
        pytest.skip("no warn_default_encoding before Python 3.10")
    path = tmp_path / "points.txt"
    path.write_text("1 2 3\n")
    script = ("import sys, warnings, tovalux\n"
              "from reference import scan_core\n"
              "warnings.simplefilter('error', EncodingWarning)\n"
              "for f in (tovalux.readPoints, scan_core.readPoints):\n"
              "    try: print(f(sys.argv[1]))\n"
              "    except Exception as e: print(type(e).__name__, e)\n")
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(tovalux.__file__), here]))
    run = subprocess.run([sys.executable, "-X", "warn_default_encoding", "-c", script, str(path)],
                         capture_output=True, text=True, env=env, check=True)
    assert run.stdout.splitlines() == ["EncodingWarning 'encoding' argument not specified"] * 2, run.stderr
