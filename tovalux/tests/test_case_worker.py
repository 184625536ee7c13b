"""The worker that runs the hostile tables' cases: a crash is that case's outcome alone,
and what a case rebinds is bound again before the next one."""
import os
import signal

import numpy as np

import tovalux
from case_worker import in_worker


def test_a_death_is_the_case_outcome_and_the_next_case_runs():
    # SIGKILL, which no handler takes (the sanitizers' turns a SIGSEGV into an exit).
    assert in_worker(lambda: os.kill(os.getpid(), signal.SIGKILL)) == "killed by signal %d" % signal.SIGKILL
    assert in_worker(lambda: os._exit(3)) == "exited with status 3"
    assert in_worker(lambda: 6 * 7) == 42


def test_what_a_case_rebinds_is_bound_again_for_the_next():
    own_np, own_arctan = tovalux.np, np.arctan

    def rebind():
        tovalux.np, np.arctan, tovalux.added = None, None, 1
        np.seterr(all="raise")
        np.random.seed(1)
        return np.random.random()

    drawn = in_worker(rebind)
    assert in_worker(lambda: (tovalux.np is own_np, np.arctan is own_arctan, hasattr(tovalux, "added"))) == \
        (True, True, False)
    assert in_worker(lambda: np.geterr()["over"]) == np.geterr()["over"]
    assert in_worker(rebind) == drawn


def test_a_failing_case_harness_says_so():
    def fails():
        raise KeyError("x")
    assert in_worker(fails) == ("harness failed", "KeyError('x')")
