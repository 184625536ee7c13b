"""Runs the module's offset functions and their plain Python + numpy rendering
from the same state of numpy's global generator, and records what each did."""
import contextlib
import io
import traceback
import warnings

import numpy as np


class Run:
    def __init__(self, result=None, error=None, frames=(), printed="", state=None):
        self.result = result
        self.error = error
        self.frames = list(frames)
        self.printed = printed
        self.state = state  # numpy's global generator after the call
        self.warnings = []  # (category, message) of every warning issued

    def outcome(self):
        """What must agree with the plain rendering: the result (with its types),
        or the error's type and message; what was printed; the draws made."""
        result = None if self.result is None else (repr(self.result), [type(v) for v in self.result])
        error = None if self.error is None else (type(self.error), str(self.error))
        return result, error, self.printed, self.state[1].tobytes(), self.state[2], self.warnings


def run(function, *args, seed=0):
    np.random.seed(seed)
    out = io.StringIO()
    run = Run()
    with contextlib.redirect_stdout(out), warnings.catch_warnings(record=True) as issued:
        warnings.simplefilter("always")
        try:
            run.result = function(*args)
        except Exception as error:  # noqa: BLE001 - every outcome is compared
            run.error = error
            run.frames = [f.name for f in traceback.extract_tb(error.__traceback__) if f.name.startswith("tovalux.")]
    run.warnings = [(w.category, str(w.message)) for w in issued]
    run.printed = out.getvalue()
    run.state = np.random.get_state()
    return run


def both(module_function, reference_function, *args, seed=0):
    return run(module_function, *args, seed=seed), run(reference_function, *args, seed=seed)
