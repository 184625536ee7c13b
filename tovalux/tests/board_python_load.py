"""The module built against Python 3.8's headers, in a real Python 3.8 (the board's host).

Run by that interpreter, with the built module's folder as the argument:

    python3.8 board_python_load.py <folder of tovalux.cpython-38-*.so>

This interpreter has no numpy, so the start-up ends at its `import numpy`. Up to there
everything of the board's loading runs: the loader finds PyInit_tovalux, the version
check and the create and execute slots run, and the failed start-up drops the module.
Exits non-zero, saying what differs, when any check fails.
"""

import glob
import os
import sys
import sysconfig
import traceback
import warnings

import host_api


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def import_attempt():
    """The error, the last traceback entry and the warnings of one `import tovalux`."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            import tovalux  # noqa: F401
            error = None
        except ImportError as raised:
            error = raised
    messages = [str(w.message) for w in caught]
    if error is None:
        return "no error", None, messages
    frames = [frame.name for frame in traceback.extract_tb(error.__traceback__)]
    return f"{type(error).__name__}: {error}", frames[-1], messages


def main(folder):
    version = sys.version.split()[0]
    if not check(sys.version_info[:2] == (3, 8), f"run by Python {version}, not 3.8"):
        return
    try:
        import numpy  # noqa: F401
        check(False, "this interpreter has numpy: the start-up would not stop at its import")
        return
    except ModuleNotFoundError:
        pass
    modules = glob.glob(os.path.join(folder, "tovalux" + sysconfig.get_config_var("EXT_SUFFIX")))
    if not check(len(modules) == 1, f"no module built for this interpreter in {folder}"):
        return
    module = modules[0]

    sys.path.insert(0, folder)
    expected = ("ModuleNotFoundError: No module named 'numpy'", "init tovalux", [])
    for attempt in ("first", "second"):
        outcome = import_attempt()
        check(outcome == expected, f"{attempt} import: {outcome}, expected {expected} (error, last "
              "traceback entry, warnings: a 3.8 host gets no version warning)")
        check("tovalux" not in sys.modules, f"the {attempt} failed start-up left the module in sys.modules")

    exported = host_api.exported_symbols(module)
    check(exported == {"PyInit_tovalux"}, f"the module exports {sorted(exported)}, not PyInit_tovalux alone")
    libpython = os.path.join(sysconfig.get_config_var("LIBDIR"), sysconfig.get_config_var("LDLIBRARY"))
    missing = sorted(host_api.imported_symbols(module) - host_api.exported_symbols(libpython))
    check(not missing, f"{libpython} does not export what the module imports: {', '.join(missing)}")
    if not failures:
        print(f"board_python_load.py: {module} loads in Python {version} up to its numpy import")


if __name__ == "__main__":
    main(sys.argv[1])
    for failure in failures:
        print(f"board_python_load.py: {failure}", file=sys.stderr)
    sys.exit(1 if failures else 0)
