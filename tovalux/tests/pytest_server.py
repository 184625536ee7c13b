"""Runs the pytest files in processes forked from one interpreter that has imported pytest and
numpy, so that a file costs a fork, not an interpreter's start and those imports (seconds under
emulation).

    <python> pytest_server.py start <socket>          serve in the background; returns once it listens
    <python> pytest_server.py stop <socket>
    python3 pytest_server.py run <socket> <python> <pytest arguments...>

`run` (any Python 3, the build machine's own under emulation) hands its standard streams, folder,
environment and arguments to the server; the file runs in a fork as `<python> -m pytest
<arguments...>` would run it, and `run` ends as that run ended: its exit status, or the signal
that killed it. Without a server listening, `run` starts `<python> -m pytest` itself. Should `run`
end first (ctest's time limit), the forked run and the processes it started are killed.

The server has the environment of the runs (ctest's), so what an interpreter reads of it at its
start is the same (fork_server.py: how it serves and ends)."""
import json
import os
import select
import signal
import socket
import sys
import traceback

import fork_server


def run_forked(connection, request, fds):
    """Runs the request in a child of this handler; tells the client how it ended."""
    pid = os.fork()
    if pid == 0:
        status = 1  # whatever fails here ends the run as failed, never as the handler's success
        try:
            os.setpgid(0, 0)
            signal.signal(signal.SIGCHLD, signal.SIG_DFL)
            for target, fd in enumerate(fds):
                os.dup2(fd, target)
                os.close(fd)
            connection.close()
            os.chdir(request["cwd"])
            os.environ.clear()
            os.environ.update(request["env"])
            sys.argv = [pytest.__file__] + request["args"]
            status = int(pytest.main(request["args"]))
        except SystemExit as end:
            status = end.code if isinstance(end.code, int) else (end.code is not None)
        except BaseException:
            traceback.print_exc()
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os._exit(status)
    for fd in fds:
        os.close(fd)
    while True:
        readable, _, _ = select.select([connection], [], [], 0.2)
        if readable:  # the client ended (or broke the protocol): so does its run
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            connection.sendall(b"%d\n" % os.waitstatus_to_exitcode(status))
            return


def read_request(connection):
    message, fds, _, _ = socket.recv_fds(connection, 1 << 16, 3)
    while not message.endswith(b"\n"):
        more = connection.recv(1 << 16)
        if not more:
            break
        message += more
    return None if message == b"stop\n" else (json.loads(message), fds)


def run(path, python, *args):
    client = socket.socket(socket.AF_UNIX)
    try:
        client.connect(path)
    except OSError:
        os.execv(python, [python, "-m", "pytest", *args])
    request = {"cwd": os.getcwd(), "env": dict(os.environ), "args": list(args)}
    message = json.dumps(request).encode() + b"\n"
    sent = socket.send_fds(client, [message], [0, 1, 2])
    client.sendall(message[sent:])
    reply = client.makefile().readline()
    if not reply:
        sys.exit("pytest_server.py: the server ended before the run")
    status = int(reply)
    if status < 0:  # killed by a signal: end by it too, as the interpreter would have
        if -status not in (signal.SIGKILL, signal.SIGSTOP):  # those two take no handler
            signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
    sys.exit(status)


if __name__ == "__main__":
    command, path = sys.argv[1:3]
    if command == "start":
        import numpy  # noqa: F401  imported once, for every run
        import pytest
        fork_server.start(path, read_request, run_forked)
    elif command == "stop":
        fork_server.stop(path)
    else:
        run(path, *sys.argv[3:])
