"""Child processes of the host that see a private /usr: the module's fixed folders
under /usr/data are never those of the machine running the tests.

Each child runs in a private mount namespace (`unshare --mount`, or `--user
--map-root-user` when not root) in which /usr is an overlay whose changes land in
the test's temporary folder and /usr/data is a fresh tmpfs. Where no such
namespace can be made, the tests that need one are skipped."""
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

SETUP = """set -e
mount -t overlay overlay -o lowerdir=/usr,upperdir="$1/upper",workdir="$1/work" /usr
mkdir -p /usr/data
mount -t tmpfs tmpfs /usr/data
shift
exec "$@"
"""


def unshare_command():
    if shutil.which("unshare") is None:
        return None
    prefixes = [["unshare", "--mount", "--propagation", "private"]]
    if os.geteuid() != 0:
        prefixes = [["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"]]
    for prefix in prefixes:
        with tempfile.TemporaryDirectory() as scratch:
            for sub in ("upper", "work"):
                os.mkdir(os.path.join(scratch, sub))
            probe = subprocess.run(prefix + ["sh", "-c", SETUP, "setup", scratch, "true"], capture_output=True)
        if probe.returncode == 0:
            return prefix
    return None


PREFIX = unshare_command()
needs_private_usr = pytest.mark.skipif(PREFIX is None, reason="no private mount namespace on this machine")


def run_python(tmp_path, code, *args, python_path=()):
    """Runs `code` with `args` in a host child that sees a private /usr; the module
    of this build (and `python_path`) on its import path. Whatever the caller put in
    tmp_path/upper already shows in that /usr."""
    for sub in ("upper", "work"):
        (tmp_path / sub).mkdir(exist_ok=True)
    path = [os.environ.get("TOVALUX_BUILD_DIR", "")] + list(python_path)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path))
    return subprocess.run(PREFIX + ["sh", "-c", SETUP, "setup", str(tmp_path), sys.executable, "-c", code, *args],
                          capture_output=True, text=True, env=env, timeout=300)
