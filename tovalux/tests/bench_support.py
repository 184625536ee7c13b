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
    gc.collect()
    gc.disable()
    try:
        number = 1
        while min(timeit.repeat(call, number=number, repeat=1)) < 0.05 and number < 1000:
            number *= 4
        return min(timeit.repeat(call, number=number, repeat=repeat)) / number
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
