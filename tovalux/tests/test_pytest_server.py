"""The server the pytest files run in: a run ends as `python -m pytest` would have ended, and a
run whose client is ended (ctest's time limit) is killed with what it started."""
import json
import os
import signal
import socket
import subprocess
import sys
import time

import pytest

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pytest_server.py")
# A crash by SIGKILL, which no handler takes (the sanitizers' turns a SIGSEGV into an exit).
FILES = {
    "passes": ("def test_it():\n    pass\n", 0),
    "fails": ("def test_it():\n    assert 1 == 2\n", 1),
    "crashes": ("import os, signal\ndef test_it():\n    os.kill(os.getpid(), signal.SIGKILL)\n", -signal.SIGKILL),
}


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    folder = tmp_path_factory.mktemp("server")
    socket = str(folder / "s")
    subprocess.run([sys.executable, SERVER, "start", socket], check=True)
    yield folder, socket
    subprocess.run([sys.executable, SERVER, "stop", socket], check=True)


def client(server, name, content):
    folder, socket = server
    (folder / f"test_{name}.py").write_text(content)
    return subprocess.Popen([sys.executable, SERVER, "run", socket, sys.executable, "-q", "-p", "no:cacheprovider",
                             f"test_{name}.py"], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


@pytest.mark.parametrize("name", FILES)
def test_a_run_ends_as_pytest_would(server, name):
    content, status = FILES[name]
    run = client(server, name, content)
    output = run.communicate(timeout=300)[0].decode()
    assert run.returncode == status, output
    if status >= 0:
        assert ("1 passed" if status == 0 else "1 failed") in output


def test_a_run_whose_client_ends_is_killed(server):
    folder, _ = server
    pid_file = folder / "pid"
    run = client(server, "hangs", f"import os, time\ndef test_it():\n"
                                  f"    open({str(pid_file)!r}, 'w').write(str(os.getpid()))\n    time.sleep(1000)\n")
    for _ in range(3000):
        if pid_file.exists() and pid_file.read_text():
            break
        time.sleep(0.1)
    pid = int(pid_file.read_text())
    run.kill()
    run.wait()
    for _ in range(3000):  # the server sees the client go within a fifth of a second
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.1)
    pytest.fail("the run outlived its client")


def test_a_run_that_cannot_start_fails(server):
    # A request the client would not make: a folder that is not there.
    _, path = server
    read, write = os.pipe()
    with socket.socket(socket.AF_UNIX) as client:
        client.connect(path)
        request = {"cwd": "/nonexistent", "env": dict(os.environ), "args": ["-q"]}
        socket.send_fds(client, [json.dumps(request).encode() + b"\n"], [0, write, write])
        os.close(write)
        assert client.makefile().readline().strip() == "1"
    with os.fdopen(read) as output:
        assert "FileNotFoundError" in output.read()
