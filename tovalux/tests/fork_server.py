"""What the test servers share (reference_server.py, pytest_server.py): a server that listens at
a Unix socket in the background and forks a handler for each request, so that requests overlap.
It ends on "stop", or after ten idle minutes (a run that never stopped it)."""
import gc
import os
import signal
import socket
import sys

IDLE_SECONDS = 600


def start(path, read_request, handle):
    """Listens at `path`, and returns once it does, leaving the serving to a process of its own:
    for each connection read_request(connection) gives (request, descriptors received), or None
    for "stop", and handle(connection, request, descriptors) runs in a forked handler."""
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX)
    try:
        listener.bind(path)
    except OSError as error:  # e.g. a path too long for a socket: each run starts an interpreter
        print(f"{os.path.basename(sys.argv[0])}: cannot listen at {path}: {error}; the runs start their own interpreters")
        return
    listener.listen(64)
    sys.stdout.flush()
    if os.fork():
        return  # listening: the runs can connect
    os.setsid()
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)  # ctest waits for the starting test's output to close
    try:
        serve(listener, read_request, handle)
    finally:
        os._exit(0)


def serve(listener, read_request, handle):
    # The imports stay out of every collection (frozen): a handler's collector would otherwise
    # write to each of their objects, and so copy the server's memory into every fork.
    gc.freeze()
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # the handlers reap themselves
    listener.settimeout(IDLE_SECONDS)
    while True:
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            return
        with connection:
            got = read_request(connection)
            if got is None:
                return
            request, fds = got
            if os.fork() == 0:
                signal.signal(signal.SIGCHLD, signal.SIG_DFL)
                listener.close()
                try:
                    handle(connection, request, fds)
                finally:
                    os._exit(0)
            for fd in fds:
                os.close(fd)


def stop(path):
    with socket.socket(socket.AF_UNIX) as client:
        try:
            client.connect(path)
            client.sendall(b"stop\n")
        except OSError:
            pass  # not running
    if os.path.exists(path):
        os.unlink(path)
