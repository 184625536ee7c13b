"""Runs the kernel tests' reference scripts in processes forked from one interpreter that has
imported numpy and the reference renderings, so that a run costs a fork, not an interpreter's
start and numpy's import (seconds under emulation).

    python3 reference_server.py start <socket>   serve in the background; returns once it listens
    python3 reference_server.py stop <socket>

A request is one line, "<script>\t<input>\t<output>\t<errors>\n" (paths): the script runs as
`python3 <script> < <input>` would run it, its standard output and error going to the two
files; the reply is its exit status, as a line (fork_server.py: how it serves and ends)."""
import os
import runpy
import sys
import traceback

import fork_server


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


def read_request(connection):
    line = connection.makefile().readline().rstrip("\n")
    return None if line == "stop" else (line.split("\t"), [])


def handle(connection, request, fds):
    connection.sendall(b"%d\n" % run(*request))


if __name__ == "__main__":
    command, path = sys.argv[1:]
    if command == "start":
        # Imported once, for every run.
        import numpy  # noqa: F401
        import reference.calib, reference.first_layer, reference.flow_4node, reference.flow_forms  # noqa: E401,F401
        import reference.flow_new, reference.offset, reference.scan_core  # noqa: E401,F401
        fork_server.start(path, read_request, handle)
    else:
        fork_server.stop(path)
