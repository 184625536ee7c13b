"""The path-taking analyses read their scan and point files with the module's own
reader while `json.load` is the host's, and with the host's json.load otherwise:
both ways give what the plain rendering gives (results, printed lines, warnings,
errors with their messages and the host's traceback entries), and every file the
reader is not certain of goes to the host."""
import builtins
import contextlib
import errno
import gc
import json
import json.decoder
import mmap
import os
import pathlib
import sys
import threading
import types
import warnings

import pytest

import tovalux
import first_layer_scans
import flow4_scans
import flow_scans
import offset_scans
from file_outcomes import HERE, PATHS, PLAIN, module_outcome, outcome, plain_outcome
from made_once import made_once

ROOT = os.path.join(HERE, "..", "..")


def sample(*parts):
    return os.path.join(ROOT, "samples", *parts)


def path_count(entry):
    return PATHS.get(entry, 2)


# ---- which way a file was read ---------------------------------------------------

LOADS = json.loads.__code__


class DecodedTexts:
    """The texts json.loads was given during a call: the module's reader hands it
    only the text "0" per file it reads itself."""

    def __enter__(self):
        self.texts = []

        def profile(frame, event, arg):
            if event == "call" and frame.f_code is LOADS:
                self.texts.append(frame.f_locals["s"])

        sys.setprofile(profile)
        return self

    def __exit__(self, *exc):
        sys.setprofile(None)

    @property
    def host_parsed(self):
        return any(t != "0" for t in self.texts)


def host_load_copy():
    """A copy of json.load: the same code, so the same traceback entries, but not
    the host's own function, so the module leaves the reading to it."""
    load = json.load
    copy = types.FunctionType(load.__code__, load.__globals__, load.__name__, load.__defaults__, load.__closure__)
    copy.__kwdefaults__ = dict(load.__kwdefaults__)
    return copy


def without_message(outcome):
    """An outcome whose error text tells of data read at random: the rest of it."""
    (kind, *rest), caught, printed = outcome
    return (kind, *(rest[:1] + rest[2:] if kind == "error" else rest)), caught, printed


def both_ways(entry, paths, monkeypatch, messages=True):
    """The module with the host's json.load and with a copy of it, each compared
    with the plain rendering; the texts json.loads was given the first way. The
    rendering runs the copy's code as it runs json.load's (the same file, lines and
    names in a traceback): its outcome is the same both ways, and made once."""
    seen = without_message if not messages else lambda o: o
    plain = seen(plain_outcome(entry, paths))
    with DecodedTexts() as own:
        mine = seen(module_outcome(entry, paths))
    with monkeypatch.context() as m:
        m.setattr(json, "load", host_load_copy())
        with DecodedTexts() as host:
            theirs = seen(module_outcome(entry, paths))
    assert host.host_parsed or not host.texts  # or the file's read failed
    assert mine == plain
    assert theirs == plain
    return mine, own


# ---- the files -------------------------------------------------------------------


@pytest.fixture(scope="module")
def files():
    return made_once("scans", make_files)


def make_files(folder):
    made = {}
    made["flow"] = (sample("flow", "table.json"), sample("flow", "scan.json"))
    made["flow floats"] = flow_scans.write_pattern(folder, "floats", floats=True, best=20)
    made["flow pattern"] = flow_scans.write_pattern(folder, "pattern", best=5)
    # For the cases about how a file is opened and read, not what it holds: the pattern pair in a
    # seventh of its size, the four-node pair in a fifth (40 profiles, which still give a key).
    made["flow small"] = flow_scans.write_pattern(folder, "small", best=7, profiles=40, points=300)
    made["flow4 small"] = flow_scans.write_pair(
        (str(folder / "flow4_small_table.json"), str(folder / "flow4_small_scan.json")),
        *flow4_scans.make_scans("0.04", profiles=40))
    # Keys reordered, given twice, of another form; blanks, tabs and CRLF line ends.
    table, scan = flow_scans.pattern_scans(best=7, profiles=40, points=300, seed=3)
    table = dict(reversed(list(table.items())))
    table["table3x"] = [[1, 2, 3]]
    t_text = json.dumps(table, indent="\t").replace("\n", "\r\n")
    t_text = t_text[:-1] + ', "table5": ' + json.dumps(table["table6"]) + "}"
    (folder / "odd_table.json").write_text(t_text)
    (folder / "odd_scan.json").write_text(json.dumps(scan, indent=1))
    made["flow odd"] = (str(folder / "odd_table.json"), str(folder / "odd_scan.json"))
    made["flow4"] = flow4_scans.write(str(folder))
    made["first layer"] = tuple(sample("first_layer", "first_layer_" + s + ".json") for s in ("bed", "print", "gcode"))
    made["first layer gaps"] = tuple(
        sample("first_layer", "first_layer_" + s + ".json") for s in ("bed", "print_gaps", "gcode"))
    bed, printed, gcode = first_layer_scans.make_layer(profiles=12, points=300, gcode_points=2000, seed=3)
    made["first layer generated"] = tuple(first_layer_scans.write_layer(str(folder), bed, printed, gcode, "gen"))
    # A print profile missing (the last code repeats), the print scan the longer one.
    holes = dict(printed, scan40=printed["scan3"])
    del holes["scan5"]
    made["first layer print holes"] = tuple(first_layer_scans.write_layer(str(folder), bed, holes, gcode, "ph"))
    # A bed profile missing: KeyError, answered with 0.
    holes = dict(bed)
    del holes["table4"]
    made["first layer bed holes"] = tuple(first_layer_scans.write_layer(str(folder), holes, printed, gcode, "bh"))
    made["install"] = (sample("calib", "install_table.json"), sample("calib", "install_line.json"))
    made["offset"] = (sample("offset", "laser_offset_correction_table_pc.temp"),
                      sample("offset", "laser_offset_correction_scan_pc.temp"))
    t, s = offset_scans.make_offset_files(profiles=6, seed=4)
    (folder / "t.temp").write_text(json.dumps(t))
    (folder / "s.temp").write_text(json.dumps(s))
    made["offset generated"] = (str(folder / "t.temp"), str(folder / "s.temp"))
    return made


CASES = [
    ("flow_detection_new_version", "flow"),
    ("flow_detection_new_version", "flow floats"),
    ("flow_detection_new_version", "flow pattern"),
    ("flow_detection_new_version", "flow odd"),
    ("flow_detection_matrix", "flow"),
    ("flow_detection_matrix", "flow floats"),
    ("flow_detection_matrix", "flow odd"),
    ("flow_detection_new_version_4node", "flow4"),
    ("First_Layer_Detect_New", "first layer"),
    ("First_Layer_Detect_New", "first layer gaps"),
    ("First_Layer_Detect_New", "first layer generated"),
    ("First_Layer_Detect_New", "first layer print holes"),
    ("First_Layer_Detect_New", "first layer bed holes"),
    ("ai_laser_install_factory", "install"),
    ("offsetDxDy", "offset"),
    ("offsetDxDy", "offset generated"),
]


@pytest.mark.parametrize("entry,name", CASES)
def test_own_reader_gives_the_hosts_results(entry, name, files, monkeypatch):
    mine, own = both_ways(entry, files[name], monkeypatch)
    assert mine[0][0] == "result"
    assert not own.host_parsed, "the module's reader read every file"
    # The module reads a file's bytes itself unless they hold a '\r' (then the host's
    # file gives json.load the text, and the reader gets it through json.load's "0").
    with_cr = any(b"\r" in open(p, "rb").read() for p in files[name])
    assert ("0" in own.texts) == with_cr


# ---- what makes the host read ----------------------------------------------------


def spy_namespace(calls):
    def load(f, **kw):
        calls.append(f)
        return json.load(f, **kw)

    return types.SimpleNamespace(load=load)


@pytest.mark.parametrize("entry,name", [("flow_detection_new_version", "flow small"),
                                        ("ai_laser_install_factory", "install"),
                                        ("offsetDxDy", "offset generated")])
def test_a_rebound_json_is_called(entry, name, files, monkeypatch):
    calls, plain_calls = [], []
    monkeypatch.setattr(tovalux, "json", spy_namespace(calls))
    monkeypatch.setattr(sys.modules[PLAIN[entry].__module__], "json", spy_namespace(plain_calls))
    assert module_outcome(entry, files[name]) == plain_outcome(entry, files[name])
    assert len(calls) == len(plain_calls) == 2 and all(f.closed for f in calls)
    assert [type(f) for f in calls] == [type(f) for f in plain_calls]


def test_a_missing_json_raises_the_hosts_name_error(files, monkeypatch):
    monkeypatch.delattr(tovalux, "json")
    with pytest.raises(NameError, match="'json'"):
        tovalux.flow_detection_new_version(*files["flow small"])


@pytest.mark.parametrize("change", ["load", "loads", "decoder", "decode", "scan_once", "load defaults"])
def test_anything_json_load_reaches_changed_goes_to_the_host(change, files, monkeypatch):
    paths = files["flow small"]
    seen = []
    decoder = json._default_decoder
    if change == "load":
        original = json.load
        monkeypatch.setattr(json, "load", lambda f, **kw: seen.append(f) or original(f, **kw))
    elif change == "loads":
        original = json.loads
        monkeypatch.setattr(json, "loads", lambda s, **kw: seen.append(s) or original(s, **kw))
    elif change == "decoder":
        monkeypatch.setattr(json, "_default_decoder", json.JSONDecoder(parse_int=lambda t: seen.append(t) or int(t)))
    elif change == "decode":
        original = json.JSONDecoder.decode
        monkeypatch.setattr(json.JSONDecoder, "decode", lambda self, s: seen.append(s) or original(self, s))
    elif change == "scan_once":
        original = decoder.scan_once
        monkeypatch.setattr(decoder, "scan_once", lambda s, i: seen.append(s) or original(s, i), raising=False)
    else:
        monkeypatch.setitem(json.load.__kwdefaults__, "parse_int", lambda t: seen.append(t) or int(t))
    assert module_outcome("flow_detection_new_version", paths) == plain_outcome("flow_detection_new_version", paths)
    assert seen, "the host's changed json ran"


@pytest.mark.parametrize("name", ["flow small", "flow odd"])  # read by the module, by the host's open
def test_a_shadowed_open_is_not_seen(name, files, monkeypatch):
    # The module takes open from the builtins at start-up, as it takes the others:
    # it gives what the rendering gives with the open it took.
    expected = plain_outcome("flow_detection_matrix", files[name])
    monkeypatch.setattr(builtins, "open", lambda *a, **k: pytest.fail("the shadowing open was called"))
    assert module_outcome("flow_detection_matrix", files[name]) == expected


GOOD_TABLE = {"table%d" % i: [[x, 10 * i, 9000 + (x % 7)] for x in range(-3000, 3000, 20)] for i in range(110)}
GOOD_TEXT = json.dumps(GOOD_TABLE)

MALFORMED = [
    ("empty", b""),
    ("blank", b" \n"),
    ("truncated", GOOD_TEXT[:-100].encode()),
    ("trailing data", (GOOD_TEXT + " {}").encode()),
    ("NaN", GOOD_TEXT.replace("9000", "NaN", 1).encode()),
    ("Infinity", GOOD_TEXT.replace("9000", "-Infinity", 1).encode()),
    ("byte-order mark", b"\xef\xbb\xbf" + GOOD_TEXT.encode()),
    ("null profile", GOOD_TEXT.replace('"table9": [', '"table9": null, "x": [', 1).encode()),
    ("null coordinate", GOOD_TEXT.replace("9000", "null", 1).encode()),
    ("string coordinate", GOOD_TEXT.replace("9000", '"9000"', 1).encode()),
    ("bool coordinate", GOOD_TEXT.replace("9000", "true", 1).encode()),
    ("short point", GOOD_TEXT.replace(", 9000]", "]", 1).encode()),
    ("long point", GOOD_TEXT.replace(", 9000]", ", 9000, 4]", 1).encode()),
    ("int beyond 64 bits", GOOD_TEXT.replace("9000", "9" * 30, 1).encode()),
    ("int beyond 2**53", GOOD_TEXT.replace("9000", "9007199254740993", 1).encode()),
    ("float overflow", GOOD_TEXT.replace("9000", "1e400", 1).encode()),
    ("not an object", json.dumps(list(GOOD_TABLE.values())).encode()),
    ("nested object", GOOD_TEXT.replace("[-3000", '{"a": 1}, [-3000', 1).encode()),
    ("NUL", GOOD_TEXT.encode() + b"\x00"),
    ("escaped key", GOOD_TEXT.replace('"table3"', '"\\u0074able3"', 1).encode()),
    ("non-ASCII key", GOOD_TEXT.replace('"table3"', '"t\xe4ble3"', 1).encode()),
    ("non-UTF-8", GOOD_TEXT.replace('"table3"', '"t\xe4ble3"', 1).encode("latin-1")),
    ("lone surrogate", GOOD_TEXT.replace('"table3"', '"\\ud800"', 1).encode()),
]


@pytest.mark.parametrize("entry", ["flow_detection_new_version", "flow_detection_matrix",
                                   "flow_detection_new_version_4node", "offsetDxDy"])
@pytest.mark.parametrize("why,text", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_a_file_the_reader_is_not_certain_of_goes_to_the_host(entry, why, text, files, tmp_path, monkeypatch):
    table = tmp_path / "table.json"
    table.write_bytes(text)
    if entry == "offsetDxDy":
        paths = (files["offset generated"][0], str(table))
        table.write_bytes(text.replace(b'"table', b'"scan'))
    else:
        paths = (str(table), files["flow small"][1])
    mine, own = both_ways(entry, paths, monkeypatch)
    if why != "non-UTF-8":
        assert own.host_parsed == (why != "escaped key"), "escapes in keys are read exactly"


@pytest.mark.parametrize("make", ["missing", "directory", "unreadable"])
def test_files_that_do_not_open_fail_as_the_host_opens_them(make, tmp_path, files, monkeypatch):
    path = tmp_path / "table.json"
    if make == "directory":
        path.mkdir()
    elif make == "unreadable":
        path.write_text("{}")
        path.chmod(0)
        if os.access(path, os.R_OK):
            path.chmod(0o644)
            path = tmp_path / "no" / "such" / "table.json"  # as root: a missing folder instead
    paths = (str(path), files["flow small"][1])
    for entry in ("flow_detection_new_version", "flow_detection_new_version_4node", "ai_laser_install_factory"):
        mine, _ = both_ways(entry, paths, monkeypatch)
        assert mine[0][0] == "error" and issubclass(mine[0][1], OSError)


class StrPath(str):
    pass


@pytest.mark.parametrize("give", [os.fsencode, pathlib.Path, StrPath, "FIFO"])
def test_paths_and_files_the_host_opens(give, files, tmp_path, monkeypatch):
    # The host's open takes every path it takes, and a FIFO waits for its writer,
    # with the rendering's results either way json.load is.
    table, scan = files["flow small"]
    fifo = give == "FIFO"
    if fifo:
        os.mkfifo(tmp_path / "table.json")
        text = open(table).read()
        table, give = str(tmp_path / "table.json"), str

    def write():
        with open(table, "w") as f:
            f.write(text)

    results = []
    for function in ("plain", "module", "module, json.load copied"):
        if fifo:
            writer = threading.Thread(target=write, daemon=True)
            writer.start()
        with monkeypatch.context() as m:
            if function.endswith("copied"):
                m.setattr(json, "load", host_load_copy())
            paths = (give(table), give(scan))
            results.append(plain_outcome("flow_detection_new_version", paths) if function == "plain"
                           else module_outcome("flow_detection_new_version", paths))
        if fifo:
            writer.join(10)
            assert not writer.is_alive()
    assert results[0] == results[1] == results[2]
    assert results[0][0][0] == "result"


@pytest.mark.parametrize("table", ["good", "taken by the host", "not JSON", "not UTF-8"])
def test_files_are_closed_on_every_path(table, files, tmp_path):
    paths = files["flow small"]
    if table != "good":
        path = tmp_path / "table.json"
        path.write_bytes({"taken by the host": b'{"table0": null}', "not JSON": b'{"table0": [[1, 2, 3]',
                          "not UTF-8": b'{"t\xe4ble": []}'}[table])
        paths = (str(path), paths[1])
    # A file left open warns when it is collected.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", ResourceWarning)
        module_outcome("flow_detection_new_version", paths)
        gc.collect()
    assert not [w for w in caught if issubclass(w.category, ResourceWarning)]


# ---- files as the host's open and text files read them --------------------------

POINTS = "1 2 3\n4 5 6\n"
BAD_AT_20000 = ("1 2 3\n" * 4000)[:20000].encode() + b"\xff" + b"\n4 5 6\n"


def file_case(tmp_path, content):
    """The path of the case's file: a text or bytes written, or a special file."""
    if isinstance(content, str) and content.startswith("/"):
        return content
    path = tmp_path / "points.txt"
    if isinstance(content, bytes):
        path.write_bytes(content)
    else:
        path.write_text(content, newline="")
    return str(path)


# (why, content, entries): every entry that takes a path reads the case's file as
# every one of its paths.
READS = [
    # Files of /proc report size 0 and answer a read only from where the last ended.
    ("size 0 with content", "/proc/sys/vm/overcommit_memory", list(PLAIN)),
    ("size 0, lines", "/proc/self/mounts", ["readPoints", "readPointsPly", "readXYZ", "open_point_xyz"]),
    # float() refuses the information separators that str.strip() strips.
    ("separator after a number", "1\x1c 2 3\n4 5 6\n", ["open_point_xyz", "readPoints", "readPointsPly"]),
    ("separator before a number", "1 \x1d2 3\n4 5 6\n", ["open_point_xyz", "readPoints"]),
    ("separators around a field", "\x1e1,2,3\x1f\n", ["readXYZ"]),
    ("separator inside a field", "1,2\x1f,3\n", ["readXYZ"]),
    ("separator ending a line", "1 2 3\x1c\n", ["readPoints", "open_point_xyz"]),
    # readlines() and iteration decode 8 KiB at a time: where the error says it is.
    ("bad byte at 20000", BAD_AT_20000, ["open_point_xyz", "readPoints", "readPointsPly", "readXYZ"]),
    ("bad line before a bad byte", b"1,2\n" + BAD_AT_20000, ["readXYZ"]),
    ("random bytes", "/dev/urandom", ["readPoints", "readPointsPly", "readXYZ"]),
    ("Latin-1 byte", b"1 2 3\n4 5 6\xe9\n", ["open_point_xyz", "readPoints", "readXYZ"]),
]


@pytest.mark.stride_keeps("why")
@pytest.mark.parametrize("why, content, entry",
                         [(w, c, e) for w, c, entries in READS for e in entries],
                         ids=["%s-%s" % (w, e) for w, c, entries in READS for e in entries])
def test_files_read_as_the_rendering_reads_them(why, content, entry, tmp_path, monkeypatch):
    path = file_case(tmp_path, content)
    both_ways(entry, (path,) * path_count(entry), monkeypatch, messages=content != "/dev/urandom")


# ---- a file larger than the module reads itself -----------------------------------

# The module reads a file's bytes itself only while the size is below half of size_t's
# range (the byte past the end and the buffer's growth must fit); a larger file goes
# to the host's read. On the board size_t has 32 bits and off_t 64: a sparse file of
# 2**32 - 1 bytes is over the limit, and its size plus one is 0 as a size_t. There the
# host's read() and json.load read the file whole and end in MemoryError when the
# address space is full (the test leaves them little of it), and the line readers end
# at their first chunk, whose first byte (0xff) does not decode: every entry takes the file.
# With a 64-bit size_t the limit is 2**63 - 1, off_t's largest value: the one size that
# reaches it, which tmpfs takes (disk file systems stop far below). The host would read
# such a file whole until the machine's memory ran out, so here only the line readers,
# which stop at the first chunk, take it; one check decides for every entry.
BOARD_SIZES = sys.maxsize < 2**32
BIG_FILE_SIZE = 2**32 - 1 if BOARD_SIZES else sys.maxsize
BIG_FILE_ENTRIES = sorted(PLAIN) if BOARD_SIZES else ["readPoints", "readPointsPly", "readXYZ"]
# The renderings that answer any error with a value of their own; every other one
# raises the host's error, which it would not for a file taken as empty.
ANSWERS_ERRORS = {"First_Layer_Detect_New", "flow_detection_matrix"}


@pytest.fixture
def big_file(tmp_path):
    """A sparse file of BIG_FILE_SIZE bytes beginning with 0xff, in the first folder
    whose file system takes that size."""
    refused = []
    for folder in (str(tmp_path), "/dev/shm"):
        path = os.path.join(folder, "big-%d.txt" % os.getpid())
        try:
            with open(path, "wb") as f:
                f.write(b"\xff")
                f.truncate(BIG_FILE_SIZE)
        except OSError as e:
            refused.append("%s: %s" % (folder, e))
            if e.errno != errno.EFBIG:
                raise
            os.remove(path)
            continue
        yield path
        os.remove(path)
        return
    pytest.fail("no file system here takes a file of %d bytes (%s)" % (BIG_FILE_SIZE, "; ".join(refused)))


@contextlib.contextmanager
def address_space_left(room):
    """Holds all of the process's free address space but about `room` bytes, mapped
    read-only and never touched (no memory is used): a read that fills the address
    space ends with the same MemoryError, after megabytes instead of gigabytes."""
    held, size = [], 1 << 30
    while size >= 1 << 20:
        try:
            held.append(mmap.mmap(-1, size, mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, mmap.PROT_READ))
        except OSError:
            size >>= 1
    freed = 0
    while held and freed < room:
        freed += len(held[-1])
        held.pop().close()
    try:
        yield
    finally:
        for block in held:
            block.close()


@pytest.mark.stride_keeps("entry")  # the emulated runs keep every entry
@pytest.mark.parametrize("entry", BIG_FILE_ENTRIES)
def test_a_file_beyond_the_modules_own_read_goes_to_the_host(big_file, entry):
    paths = (big_file,) * path_count(entry)
    with address_space_left(128 << 20) if BOARD_SIZES else contextlib.nullcontext():
        plain = plain_outcome(entry, paths)
        mine = module_outcome(entry, paths)
    assert plain[0][0] == "error" or entry in ANSWERS_ERRORS, "%s took the file as empty" % entry
    assert mine == plain


# ---- what an audit hook does at the open ------------------------------------------

ARMED = {}  # the path whose next "open" event runs the action, and the action


def at_open(event, args):
    if event == "open" and ARMED and args[0] == ARMED.get("path"):
        action = ARMED.pop("action")
        ARMED.clear()
        action()


@pytest.fixture(scope="module")
def open_hook():
    sys.addaudithook(at_open)  # hooks stay for the life of the process
    yield
    ARMED.clear()


# The file each entry reads first, and a text that changes what it gives.
FIRST_FILES = {
    "flow_detection_new": ("flow small", "{}"),
    "flow_detection_new_version": ("flow small", '{"table0": [[1, 2, 3]]}'),
    "flow_detection_matrix": ("flow small", "[]"),
    "flow_detection_new_version_4node": ("flow4 small", '{"table0": []}'),
    "First_Layer_Detect_New": ("first layer generated", "[[1, 2, 3]]"),
    "ai_laser_install_factory": ("install", "[[1, 2, 3]]"),
    "offsetDxDy": ("offset generated", "[[1, 2, 3]]"),
    "open_point_xyz": (None, "7 8 9\n"),
    "readPoints": (None, "7 8 9\n"),
    "readPointsPly": (None, "7 8 9\n"),
    "readXYZ": (None, "7,8,9\n"),
}


def refuse():
    raise PermissionError("refused by the audit hook")


def load_nothing(f, **kw):
    return {}


@pytest.mark.stride_keeps("action")
@pytest.mark.parametrize("action", ["rewrite", "delete", "change folder", "rebind json.load", "refuse"])
@pytest.mark.parametrize("entry", sorted(PLAIN))
def test_an_audit_hook_acts_before_the_file_is_read(entry, action, files, open_hook, tmp_path, monkeypatch):
    name, other_text = FIRST_FILES[entry]
    first = open(files[name][0]).read() if name else POINTS
    rest = list(files[name][1:]) if name else []
    results = []
    for run, function in (("plain", PLAIN[entry]), ("module", getattr(tovalux, entry))):
        folder = tmp_path / run
        for side in ("a", "b"):
            (folder / side).mkdir(parents=True)
            (folder / side / "first").write_text(first if side == "a" else other_text)
        monkeypatch.chdir(folder / "a")
        path = "first"
        with monkeypatch.context() as m:
            actions = {
                "rewrite": lambda: (folder / "a" / "first").write_text(other_text),
                "delete": lambda: os.remove(folder / "a" / "first"),
                "change folder": lambda: os.chdir(folder / "b"),
                "rebind json.load": lambda: m.setattr(json, "load", load_nothing),
                "refuse": refuse,
            }
            ARMED.update(path=path, action=actions[action])
            results.append(outcome(function, [path] + rest))
            ARMED.clear()
    assert results[0] == results[1]
