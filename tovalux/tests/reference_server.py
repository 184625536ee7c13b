"""Runs the kernel tests' reference scripts in processes forked from one interpreter that has
imported numpy and the reference renderings, so that a run costs a fork, not an interpreter's
start and numpy's import (seconds under emulation).

    python3 reference_server.py start <socket>   serve in the background; returns once it listens
    python3 reference_server.py stop <socket>

A request is one line, "<script>\t<input>\t<output>\t<errors>\n" (paths): the script runs as
`python3 <script> < <input>` would run it, its standard output and error going to the two
files; the reply is its exit status, as a line. The server ends on "stop", or after ten idle
minutes (a run that never stopped it)."""
import os
import runpy
import signal
import socket
import sys
import traceback

import numpy  # noqa: F401  imported once, for every run
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference.calib, reference.first_layer, reference.flow_4node, reference.flow_forms  # noqa: E401,F401
import reference.flow_new, reference.offset, reference.scan_core  # noqa: E401,F401

IDLE_SECONDS = 600


def run(script, stdin, stdout, stderr):
    """The exit status of `python3 script < stdin > stdout 2> stderr`, in a child of this process."""
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            for fd, path, flags in ((0, stdin, os.O_RDONLY), (1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC),
                                    (2, stderr, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)):
                os.dup2(os.open(path, flags, 0o600), fd)
            sys.stdin = open(0, closefd=False)
            sys.argv = [script]
            runpy.run_path(script, run_name="__main__")
            status = 0
        except SystemExit as end:
            status = end.code if isinstance(end.code, int) else (end.code is not None)
        except BaseException:
            traceback.print_exc()
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os._exit(status)
    return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])


def serve(listener):
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # the handlers reap themselves
    listener.settimeout(IDLE_SECONDS)
    while True:
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            return
        with connection:
            request = connection.makefile().readline().rstrip("\n")
            if request == "stop":
                return
            if os.fork() == 0:  # a handler per request: runs may overlap
                signal.signal(signal.SIGCHLD, signal.SIG_DFL)
                listener.close()
                try:
                    status = run(*request.split("\t"))
                    connection.sendall(b"%d\n" % status)
                finally:
                    os._exit(0)


def main(command, path):
    if command == "stop":
        with socket.socket(socket.AF_UNIX) as client:
            try:
                client.connect(path)
                client.sendall(b"stop\n")
            except OSError:
                pass  # not running
        if os.path.exists(path):
            os.unlink(path)
        return
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX)
    try:
        listener.bind(path)
    except OSError as error:  # e.g. a path too long for a socket: each run starts an interpreter
        print(f"reference_server.py: cannot listen at {path}: {error}; the runs start their own interpreters")
        return
    listener.listen(64)
    if os.fork():
        return  # listening: the runs can connect
    os.setsid()
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)  # ctest waits for the starting test's output to close
    try:
        serve(listener)
    finally:
        os._exit(0)


if __name__ == "__main__":
    main(*sys.argv[1:])
