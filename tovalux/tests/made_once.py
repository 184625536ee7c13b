"""Scan files the tests make with the sample generators, made once for a build and kept in
its folder: the parts of a long pytest file, and the files that share a fixture, read the
set the first of them made instead of making it again (seconds natively, a minute under
emulation). A set is made again when a generator, the test file that makes it, the
interpreter or numpy changes; runs side by side make it once, under a lock, and a set whose
making was cut short has no record and is made again."""
import fcntl
import glob
import hashlib
import os
import pathlib
import pickle
import shutil
import sys

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "samples")
BUILD = os.environ.get("TOVALUX_BUILD_DIR", os.path.join(HERE, "..", "..", "build", "tovalux"))


def sources_digest(make):
    """The digest of the generators, of the file that defines `make` and of the versions
    of the interpreter and numpy that make the set."""
    digest = hashlib.sha256(("%s\0%s\0%s\0" % (sys.executable, sys.version, numpy.__version__)).encode())
    for path in [make.__code__.co_filename] + sorted(glob.glob(os.path.join(SAMPLES, "*", "*.py"))):
        with open(path, "rb") as f:
            digest.update(path.encode() + b"\0" + f.read() + b"\0")
    return digest.hexdigest()[:16]


def made_once(name, make):
    """What make(folder) returned when it wrote the set `name` into its folder (a
    pathlib.Path) of this build: made now if no run has made it yet."""
    # The set's paths stay good for runs started in another folder.
    folder = os.path.join(os.path.abspath(BUILD), "made", "%s-%s" % (name, sources_digest(make)))
    record = os.path.join(folder, "made.pickle")
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    with open(folder + ".lock", "wb") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(record, "rb") as f:
                return pickle.load(f)
        except FileNotFoundError:
            pass
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        made = make(pathlib.Path(folder))
        with open(record + ".new", "wb") as f:
            pickle.dump(made, f)
        os.replace(record + ".new", record)
        return made
