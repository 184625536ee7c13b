"""The module uses only C API that the board's host, Python 3.8, has.

Built here against newer headers, the module must still build and load on 3.8:
every name that the C API documentation dates after 3.8, whether the built module
imports it or its sources write it, is one that the compatibility header spells
the 3.8 way when compiled against 3.8 headers (see host_api.py for how names are
dated and what the documentation cannot date).
"""

import importlib.util
import re
from pathlib import Path

import pytest

import host_api

MODULE_SOURCES = Path(__file__).resolve().parent.parent
COMPAT_HEADER = MODULE_SOURCES / "binding" / "capi_compat.h"
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}


def version_text(version):
    return "%d.%d" % version


def hex_version(guard):
    return (guard >> 24, (guard >> 16) & 0xFF)


@pytest.fixture(scope="module")
def versions():
    doc_dir = host_api.c_api_doc_dir()
    if not doc_dir.is_dir():
        pytest.fail(f"{doc_dir} is missing: the C API documentation comes with python3.X-doc (scripts/setup.sh)")
    return host_api.added_versions(doc_dir)


@pytest.fixture(scope="module")
def stand_ins():
    return host_api.stand_ins(COMPAT_HEADER.read_text(encoding="utf-8"))


@pytest.fixture(scope="module")
def sources():
    files = sorted(p for p in MODULE_SOURCES.rglob("*") if p.suffix in SOURCE_SUFFIXES)
    assert COMPAT_HEADER in files
    return {p: host_api.code_only(p.read_text(encoding="utf-8")) for p in files}


def unsupplied(names, versions, stand_ins):
    return {n: v for n, v in host_api.newer_than_board(names, versions).items() if n not in stand_ins}


# What the documentation says, read the way the checks below read it.
@pytest.mark.parametrize("name, version", [
    ("PyObject_Vectorcall", (3, 9)),        # its own note
    ("Py_NewRef", (3, 10)),
    ("PyModule_AddObjectRef", (3, 10)),
    ("Py_IS_TYPE", (3, 9)),                 # a macro entry
    ("PyCMethod", (3, 9)),                  # a type entry
    ("vectorcallfunc", (3, 9)),             # no note of its own: its section's
    ("PyVectorcall_NARGS", (3, 8)),         # own note wins over the section's
    ("PyVectorcall_Function", (3, 9)),      # own note 3.8, but 3.8 had only _PyVectorcall_Function
    ("PyExc_ModuleNotFoundError", (3, 6)),  # named by a note under the exception table
    ("PyList_New", None),                   # no note: older than the board's host
    ("_PyObject_Vectorcall", None),         # 3.8's own spelling, undocumented
])
def test_documentation_dates(versions, name, version):
    assert versions.get(name) == version


def test_module_imports_nothing_newer_than_the_board(versions, stand_ins):
    spec = importlib.util.find_spec("tovalux")
    assert spec and spec.origin, "the built module is not on the path (TOVALUX_BUILD_DIR)"
    symbols = host_api.imported_symbols(spec.origin)
    assert "PyList_New" in symbols  # the listing works
    newer = unsupplied(symbols, versions, stand_ins)
    assert not newer, "the module imports C API that Python 3.8 lacks: " + ", ".join(
        f"{n} (new in {version_text(v)})" for n, v in newer.items())


def test_module_exports_only_its_init_function():
    # The loader finds the module by PyInit_tovalux alone; 3.8's headers give it no
    # visibility of their own, and nothing else of the module is for others to bind.
    spec = importlib.util.find_spec("tovalux")
    assert spec and spec.origin, "the built module is not on the path (TOVALUX_BUILD_DIR)"
    assert host_api.exported_symbols(spec.origin) == {"PyInit_tovalux"}


def test_sources_use_nothing_newer_than_the_board(versions, stand_ins, sources):
    found = []
    for path, code in sources.items():
        for name, version in unsupplied(set(host_api.NAME.findall(code)), versions, stand_ins).items():
            found.append(f"{path.relative_to(MODULE_SOURCES)}: {name} (new in {version_text(version)})")
    assert not found, "C API that Python 3.8 lacks, with no 3.8 spelling in " \
        f"{COMPAT_HEADER.name}:\n" + "\n".join(found)


def test_stand_ins_spell_what_3_8_has(versions, stand_ins):
    assert stand_ins, f"no guarded block found in {COMPAT_HEADER.name}"
    for name, (guard, body) in stand_ins.items():
        assert hex_version(guard) > host_api.BOARD_HOST, f"{name}: its block is off on Python 3.8"
        if name in versions:
            assert hex_version(guard) == versions[name], \
                f"{name} is new in {version_text(versions[name])}, its block guards {guard:#010x}"
        used = set(host_api.NAME.findall(body)) - {name}
        newer = unsupplied(used, versions, stand_ins)
        assert not newer, f"the 3.8 spelling of {name} uses {sorted(newer)}, newer than 3.8"


def test_only_the_compat_header_tests_the_host_version(sources):
    version_test = re.compile(r"^\s*#\s*(if|elif|ifdef|ifndef)\b.*\bPY_(VERSION_HEX|MAJOR_VERSION|MINOR_VERSION|MICRO_VERSION)\b", re.M)
    testing = [str(p.relative_to(MODULE_SOURCES)) for p, code in sources.items()
               if p != COMPAT_HEADER and version_test.search(code)]
    assert not testing


def test_every_user_of_a_stand_in_includes_the_compat_header(stand_ins, sources):
    roots = [MODULE_SOURCES]
    missing = []
    for path, code in sources.items():
        used = set(host_api.NAME.findall(code)) & set(stand_ins)
        if used and path != COMPAT_HEADER and COMPAT_HEADER not in host_api.include_closure(path, roots):
            missing.append(f"{path.relative_to(MODULE_SOURCES)} ({', '.join(sorted(used))})")
    assert not missing, f"use names supplied by {COMPAT_HEADER.name} without including it: " + "; ".join(missing)
