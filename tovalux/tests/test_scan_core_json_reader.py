"""The module's own JSON reader and a key written with escapes: an escape that
makes a character is read in place, one that makes no character UTF-8 can carry (a
lone surrogate) leaves the file to the host's json.load. Both ways give the same
outcome."""
import json

import pytest

import flow_scans
import offset_scans
from made_once import made_once
from test_scan_files import both_ways

# An extra key in front of the profiles: (the escape, whether the module reads the
# file itself).
KEY_ESCAPES = [
    ("\\udc00", False),        # a lone low surrogate
    ("\\udfff", False),
    ("a\\udc00", False),
    ("\\ud800", False),        # a lone high surrogate
    ("\\udc00\\ud800", False),  # a pair the wrong way round
    ("\\ud800\\udc00", True),  # a pair: one character beyond the basic plane
    ("\\u00e4", True),
    ("\\u0000", True),
]


@pytest.fixture(scope="module")
def scans():
    return made_once("escapes", make_scans)


def make_scans(folder):
    table, scan = offset_scans.make_offset_files(profiles=6, seed=4)
    (folder / "offset_table.temp").write_text(json.dumps(table))
    return {
        "offset": (str(folder / "offset_table.temp"), json.dumps(scan)),
        "flow": flow_scans.write_pattern(folder, "pattern", best=5),
    }


@pytest.mark.parametrize("escape,read_in_place", KEY_ESCAPES, ids=[e[0] for e in KEY_ESCAPES])
@pytest.mark.parametrize("entry", ["offsetDxDy", "flow_detection_new_version", "flow_detection_new_version_4node"])
def test_a_key_escape_reads_as_json_load_reads_it(entry, escape, read_in_place, scans, tmp_path, monkeypatch):
    # offsetDxDy counts every key of its scan file, so the extra key takes it to
    # the host objects of the file (where a lone surrogate once failed to decode).
    if entry == "offsetDxDy":
        table, text = scans["offset"]
        changed = tmp_path / "scan.temp"
        paths = (table, str(changed))
    else:
        table, scan = scans["flow"]
        with open(table) as f:
            text = f.read()
        changed = tmp_path / "table.json"
        paths = (str(changed), scan)
    changed.write_text(text.replace("{", '{"%s": [], ' % escape, 1))
    _, own = both_ways(entry, paths, monkeypatch)  # both ways as the plain rendering
    assert own.host_parsed == (not read_in_place)
