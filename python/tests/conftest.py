# Shared fixtures of the Python tests: the example data set and random small data.
import os
import pathlib
import threading

import numpy as np
import pytest

EXAMPLES = pathlib.Path(os.environ.get("VANDREL_EXAMPLES",
                                       pathlib.Path(__file__).parents[2] / "examples"))


def read_trains(path):
    """One train per line, times separated by blanks; lines starting with '#' are comments."""
    return [np.array(line.split(), dtype=float)
            for line in path.read_text().splitlines() if not line.startswith("#")]


@pytest.fixture(scope="session")
def example_path():
    return EXAMPLES / "assemblies.txt"


@pytest.fixture(scope="session")
def example(example_path):
    return read_trains(example_path)


def random_trains(rng, n, events=8, span=6.0):
    """n trains of up to `events` times on a coarse grid within [0, span), so that equal and
    nearby times are common and small windows hold occurrences."""
    return [np.round(rng.uniform(0, span, rng.integers(0, events + 1)) * 4) / 4
            for _ in range(n)]


def alloc_sweep(call):
    """Runs call() with the 1st, 2nd, 3rd ... allocation of the library failing until a run
    completes without an injected failure: every failed run must raise MemoryError "not
    enough memory" and leak nothing, and the last must return what call() returns alone."""
    from vandrel import _core
    want = call()
    for n in range(1, 100000):
        before = _core._mem_live()
        _core._mem_fail(n)
        try:
            got = call()
        except MemoryError as e:
            assert str(e) == "not enough memory"
            got = MemoryError
        finally:
            hit = _core._mem_injected()
            _core._mem_fail(0)
        assert _core._mem_live() == before, f"blocks leaked when allocation {n} failed"
        if not hit:
            assert got == want
            return n
        assert got is MemoryError, f"allocation {n} failed but the call succeeded"
    pytest.fail("the sweep did not finish")


def concurrent_results(run, args):
    """run(a) for every a of args, all on threads of their own at once; returns the results in
    the order of args and raises the first exception a thread raised."""
    got = [None] * len(args)
    errors = []

    def worker(k):
        try:
            got[k] = run(args[k])
        except BaseException as e:  # a thread's exception is otherwise lost
            errors.append(e)

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(len(args))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return got
