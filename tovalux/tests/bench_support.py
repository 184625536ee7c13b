"""Helpers of the Python benchmarks, which compare the module with the plain
Python + numpy renderings. Not tests."""
import gc
import json
import os
import timeit


def best_of(call, repeat):
    """The best time of one call, in seconds. Short calls are run in batches long
    enough to time; the collector is held off so that its passes over parsed scans
    do not land on one side only."""
    return best_of_counted(call, repeat)[0]


def best_of_counted(call, repeat):
    """best_of's time and the number of calls it made."""
    gc.collect()
    gc.disable()
    try:
        number, calls = 1, 0
        while True:
            calls += number
            if min(timeit.repeat(call, number=number, repeat=1)) >= 0.05 or number >= 1000:
                break
            number *= 4
        calls += number * repeat
        return min(timeit.repeat(call, number=number, repeat=repeat)) / number, calls
    finally:
        gc.enable()


class ParsedJson:
    """A stand-in for the json module that hands out files parsed beforehand, to time
    the analyses without the host's parsing (bind it as the module's `json`)."""

    def __init__(self, paths):
        self.parsed = {}
        for p in paths:
            with open(p) as f:
                self.parsed[os.path.realpath(p)] = json.load(f)

    def load(self, f):
        return self.parsed[os.path.realpath(f.name)]
