"""Cases that may crash, hang or rebind what later cases use, run in a worker process.

The worker is forked from the test process when the first case comes, after numpy, the
module and the plain renderings were imported, and serves the cases that follow: none of
them pays for a new interpreter, numpy's import or a fork. A case is a function with
its closure, sent pickled by value (cloudpickle); the worker runs it and sends back its
value. A case that crashes or hangs ends the worker, and only that case reports how it
died ("killed by signal N"); the next case gets a new worker.

Between cases the worker puts back what a case can change of the process state that the
next one sees: the names bound in the module, the renderings, numpy and json (rebound
functions, replaced `np` or `json`), numpy's error state and legacy generator, the
warning filters, the standard streams, the working folder and the character-type
locale."""
import faulthandler
import gc
import locale
import os
import pickle
import resource
import signal
import struct
import sys
import warnings

import cloudpickle
import numpy as np

CASE_SECONDS = 300  # ends a hung case only: under emulation a case costs a hundred times more
CASE_MEMORY = 3 << 30

# The modules whose names a case may rebind, by the first part of their names.
KEPT_MODULES = ("tovalux", "reference", "numpy", "json")

_LENGTH = struct.Struct("<Q")


def _send(fd, data):
    data = _LENGTH.pack(len(data)) + data
    while data:
        data = data[os.write(fd, data):]


def _receive(fd):
    """One message, or None where the other end closed before sending it whole."""
    head = _read_exactly(fd, _LENGTH.size)
    if head is None:
        return None
    return _read_exactly(fd, _LENGTH.unpack(head)[0])


def _read_exactly(fd, size):
    parts, left = [], size
    while left:
        part = os.read(fd, min(left, 1 << 20))
        if not part:
            return None
        parts.append(part)
        left -= len(part)
    return b"".join(parts)


class _ProcessState:
    """What a case may change, taken when the worker starts and put back after each case."""

    def __init__(self):
        self.modules = [(module, dict(vars(module))) for name, module in list(sys.modules.items())
                        if module is not None and name.split(".")[0] in KEPT_MODULES]
        self.numpy_errors = np.geterr()
        self.numpy_callback = np.geterrcall()
        self.generator = np.random.get_state()
        self.filters = list(warnings.filters)
        self.streams = sys.stdout, sys.stderr, sys.stdin
        self.folder = os.getcwd()
        self.ctype = locale.setlocale(locale.LC_CTYPE)

    def restore(self):
        for module, saved in self.modules:
            names = vars(module)
            for name in [n for n in names if n not in saved and not _is_module(names[n])]:
                del names[name]
            for name, value in saved.items():
                if names.get(name, saved) is not value:
                    names[name] = value
        np.seterr(**self.numpy_errors)
        np.seterrcall(self.numpy_callback)
        np.random.set_state(self.generator)
        warnings.filters[:] = self.filters
        warnings._filters_mutated()
        sys.stdout, sys.stderr, sys.stdin = self.streams
        if os.getcwd() != self.folder:
            os.chdir(self.folder)
        if locale.setlocale(locale.LC_CTYPE) != self.ctype:
            locale.setlocale(locale.LC_CTYPE, self.ctype)


def _is_module(value):
    # A submodule imported by a case stays bound in its package, as sys.modules keeps it.
    return type(value) is type(sys)


def _serve(requests, replies):
    faulthandler.disable()  # a crash is reported by the test process, as the case's failure
    gc.freeze()  # what the test process made stays out of the worker's collections
    signal.signal(signal.SIGALRM, signal.SIG_DFL)
    if "asan" not in os.environ.get("LD_PRELOAD", ""):  # the sanitizer maps far more
        resource.setrlimit(resource.RLIMIT_AS, (CASE_MEMORY, CASE_MEMORY))
    state = _ProcessState()
    while True:
        request = _receive(requests)
        if request is None:
            os._exit(0)
        signal.alarm(CASE_SECONDS)  # a case that never ends ends the worker by SIGALRM
        try:
            data = pickle.dumps(pickle.loads(request)())
        except BaseException as error:  # noqa: BLE001 - the harness itself failed: say so
            data = pickle.dumps(("harness failed", repr(error)))
        signal.alarm(0)
        state.restore()
        _send(replies, data)


class _Worker:
    def __init__(self):
        to_worker, self.requests = os.pipe()
        self.replies, from_worker = os.pipe()
        sys.stdout.flush()
        sys.stderr.flush()
        self.pid = os.fork()
        if self.pid == 0:
            os.close(self.requests)
            os.close(self.replies)
            try:
                _serve(to_worker, from_worker)
            finally:
                os._exit(1)
        os.close(to_worker)
        os.close(from_worker)

    def run(self, case):
        """The reply to `case`, or None where the worker died first."""
        try:
            _send(self.requests, case)
        except BrokenPipeError:
            return None
        return _receive(self.replies)

    def end(self):
        """How the worker ended: the signal that killed it, or its exit status."""
        os.close(self.requests)
        os.close(self.replies)
        _, status = os.waitpid(self.pid, 0)
        if os.WIFSIGNALED(status):
            return "killed by signal %d" % os.WTERMSIG(status)
        return "exited with status %d" % os.WEXITSTATUS(status)


_worker = None


def in_worker(run):
    """run() in the worker: its value, or how the worker died running it."""
    global _worker
    case = cloudpickle.dumps(run)
    if _worker is None:
        _worker = _Worker()
    reply = _worker.run(case)
    if reply is None:
        death, _worker = _worker.end(), None
        return death
    return pickle.loads(reply)
