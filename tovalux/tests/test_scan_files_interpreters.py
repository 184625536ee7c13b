"""The path-taking analyses on what only an interpreter of its own shows: the codec
the locale names, looked up at the first open after the locale changed, and an `open`
replaced before the module is imported. Each case runs in an interpreter forked from
one that has made the case's imports (zygote.py) and compares the module with the
plain rendering."""
import os
import subprocess
import sys

import pytest

from file_outcomes import HERE, PLAIN
from test_scan_files import FIRST_FILES, POINTS, files  # noqa: F401 - files is a fixture
from zygote import Zygote


# ---- the locale's codec, as open asks for it ----------------------------------------

# One call in a fresh interpreter: the codec a text file takes is looked up (and its
# module imported, with the host's audit events) at the first open after the locale
# changed, so each side gets an interpreter of its own (forked from one that has made
# the imports below: CHILD_IMPORTS, then CHILD).
CHILD_IMPORTS = """
import ast, locale, sys
import tovalux
import file_outcomes as t
"""
CHILD = CHILD_IMPORTS + r"""
events = []
locale.setlocale(locale.LC_CTYPE, sys.argv[1])
paths = ast.literal_eval(sys.argv[4])
sys.addaudithook(lambda e, a: events.append((e, a[0])) if e in ("open", "import") and str(a[0]) in paths
                 or e == "import" else None)
run = t.plain_outcome if sys.argv[2] == "plain" else t.module_outcome
print(repr((run(sys.argv[3], paths), events)))
"""


def child_env(**extra):
    return dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), PYTHONDONTWRITEBYTECODE="1", **extra)


@pytest.fixture(scope="module")
def locale_interpreters(locales):
    zygote = Zygote(CHILD_IMPORTS, env=child_env(LOCPATH=str(locales)), cwd=HERE)
    yield zygote
    zygote.close()


@pytest.fixture(scope="module")
def locales(tmp_path_factory):
    """A folder of made locales: the C locale in VISCII (no codec in Python), in
    Latin-1 (a codec imported at the first open) and in EBCDIC (IBM037: its name
    comes out in EBCDIC, which no codec has)."""
    folder = tmp_path_factory.mktemp("locales")
    for charset in ("VISCII", "ISO-8859-1", "IBM037"):
        subprocess.run(["localedef", "-f", charset, "-i", "C", str(folder / ("C." + charset))],
                       capture_output=True)
        assert (folder / ("C." + charset)).is_dir(), "localedef made no C.%s" % charset
    return folder


def entry_paths(entry, files, tmp_path):
    name, _ = FIRST_FILES[entry]
    if name:
        return list(files[name])
    path = tmp_path / "points.txt"
    path.write_text("1,2,3\n4,5,6\n" if entry == "readXYZ" else POINTS)
    return [str(path)]


@pytest.mark.stride_keeps("charset")
@pytest.mark.parametrize("charset", ["VISCII", "ISO-8859-1", "IBM037"])
@pytest.mark.parametrize("entry", sorted(PLAIN))
def test_the_locales_codec_decides(entry, charset, files, locale_interpreters, tmp_path):
    paths = entry_paths(entry, files, tmp_path)
    seen = []
    for side in ("plain", "module"):
        run = locale_interpreters.run(CHILD, "C." + charset, side, entry, repr(paths))
        assert run.returncode == 0, run.stderr
        seen.append(run.stdout)
    assert seen[0] == seen[1]


# ---- an open replaced before the import -------------------------------------------

# The builtin open replaced before tovalux is imported: the module takes that open
# at start-up, and calls it as the rendering does (open(path, "r"), its file in a
# with-block where the rendering has one, left open where the rendering leaves it).
# Each case in an interpreter of its own, forked from one that has made OPENER_IMPORTS.
OPENER_IMPORTS = """
import ast, builtins, io, sys
import reference.flow_4node  # reads its shapes with the real open as it is imported
"""
OPENER = OPENER_IMPORTS + r"""
assert "tovalux" not in sys.modules
log = []
real_open = io.open


class Logged:
    def __init__(self, f):
        self.f = f
    def read(self, *a):
        log.append("read")
        return self.f.read(*a)
    def readlines(self, *a):
        log.append("readlines")
        return self.f.readlines(*a)
    def __iter__(self):
        log.append("iter")
        return iter(self.f)
    def close(self):
        log.append("close")
        return self.f.close()


class Context(Logged):
    given = None
    def __enter__(self):
        log.append("enter")
        return self if self.given is None else Logged(self.given)
    def __exit__(self, *exc):
        log.append(("exit", exc[0]))
        self.f.close()


def logged(path, *args, **kw):
    log.append(("open", args, kw))
    return Context(real_open(path, *args, **kw))


def binary_by_default(path, mode="rb"):
    log.append(("open", mode))
    return real_open(path, mode)


def no_context(path, *args, **kw):
    log.append(("open", args, kw))
    return Logged(real_open(path, *args, **kw))


def enter_gives_another(path, *args, **kw):
    log.append(("open", args, kw))
    f = Context(real_open(path, *args, **kw))
    with real_open(sys.argv[3]) as other:
        f.given = io.StringIO(other.read())
    return f


builtins.open = globals()[sys.argv[1]]
import file_outcomes as t
paths = ast.literal_eval(sys.argv[2])
for run in (t.plain_outcome, t.module_outcome):
    log.clear()
    print(repr((run(sys.argv[4], paths), log)))
"""

@pytest.fixture(scope="module")
def opener_interpreters():
    zygote = Zygote(OPENER_IMPORTS, env=child_env(), cwd=HERE)
    yield zygote
    zygote.close()


# What the replaced __enter__ gives instead of the file.
OTHER_TEXTS = {"readXYZ": "7,8,9\n", "open_point_xyz": "7 8 9\n", "readPoints": "7 8 9\n", "readPointsPly": "7 8 9\n"}


@pytest.mark.stride_keeps("opener")
@pytest.mark.parametrize("opener", ["logged", "binary_by_default", "no_context", "enter_gives_another"])
@pytest.mark.parametrize("entry", sorted(PLAIN))
def test_an_open_replaced_before_the_import_is_called_as_the_rendering_calls_it(entry, opener, files,
                                                                                opener_interpreters, tmp_path):
    paths = entry_paths(entry, files, tmp_path)
    other = tmp_path / "other"
    other.write_text(OTHER_TEXTS.get(entry, open(paths[0]).read()))
    run = opener_interpreters.run(OPENER, opener, repr(paths), str(other), entry)
    assert run.returncode == 0, run.stderr
    plain, module = run.stdout.splitlines()
    assert module == plain
