"""ai_img_judge on the camera image folder "/usr/data/ai_image".

The machine's own folder is never touched: each case runs in a child process that
sees a private /usr (private_usr.py). The child builds the folder, calls
ai_img_judge and reports what is left.
"""
import json
import os

import pytest

from private_usr import needs_private_usr, run_python

FOLDER = "/usr/data/ai_image"

CHILD = r"""
import json, os, sys, traceback
case = json.loads(sys.argv[1])
folder = "/usr/data/ai_image"
if case["folder"]:
    os.mkdir(folder)
    open("/usr/data/target.txt", "w").close()
    for name, kind in case["entries"]:
        path = os.path.join(folder, name)
        if kind == "file":
            open(path, "w").close()
        elif kind == "dir":
            os.mkdir(path)
        else:
            os.symlink("/usr/data/target.txt", path)
listing = os.listdir(folder) if case["folder"] else None
import tovalux
report = {"error": None, "listing": listing}
try:
    report["returned"] = repr(tovalux.ai_img_judge(*case["args"]))
except Exception as e:
    report["error"] = [type(e).__name__, str(e), [f.name for f in traceback.extract_tb(e.__traceback__)]]
report["left"] = sorted(os.listdir(folder)) if os.path.isdir(folder) else None
report["target_left"] = os.path.exists("/usr/data/target.txt")
print(json.dumps(report))
"""

pytestmark = needs_private_usr


def run_in_private_folder(tmp_path, entries=(), folder=True, args=()):
    case = json.dumps({"entries": list(entries), "folder": folder, "args": list(args)})
    done = run_python(tmp_path, CHILD, case)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def images(n, start=0):
    return [("img_%04d.jpg" % i, "file") for i in range(start, start + n)]


@pytest.mark.parametrize("name, entries, left", [
    ("empty_folder", [], []),
    ("exactly_200_left_alone", images(200), sorted(name for name, _ in images(200))),
    ("201_keeps_the_kept_image", images(200) + [("LaserIrImage1.jpg", "file")], ["LaserIrImage1.jpg"]),
    ("250_keeps_both", images(248) + [("LaserIrImage1.jpg", "file"), ("irImage2.jpg", "file")],
     ["LaserIrImage1.jpg", "irImage2.jpg"]),
    ("case_matters", images(200) + [("laseririmage1.jpg", "file"), ("IRIMAGE2.JPG", "file")], []),
    ("201_with_a_link", images(200) + [("link.jpg", "link")], []),
])
def test_clean_up(tmp_path, name, entries, left):
    report = run_in_private_folder(tmp_path, entries)
    assert report["error"] is None
    assert report["returned"] == "None"
    assert report["left"] == left
    assert report["target_left"]  # a link is removed itself, never its target


def test_subdirectory_stops_the_loop(tmp_path):
    report = run_in_private_folder(tmp_path, images(210) + [("sub", "dir")])
    assert report["error"][0] == "IsADirectoryError"
    assert report["error"][2][-1] == "tovalux.ai_img_judge"
    listing = report["listing"]
    assert report["left"] == sorted(listing[listing.index("sub"):])


def test_missing_folder(tmp_path):
    report = run_in_private_folder(tmp_path, folder=False)
    assert report["error"][:2] == ["FileNotFoundError", "[Errno 2] No such file or directory: '%s'" % FOLDER]
    assert report["error"][2][-1] == "tovalux.ai_img_judge"


def test_argument_removes_nothing(tmp_path):
    report = run_in_private_folder(tmp_path, images(201), args=[1])
    assert report["error"][:2] == ["TypeError", "ai_img_judge() takes no arguments (1 given)"]
    assert len(report["left"]) == 201
