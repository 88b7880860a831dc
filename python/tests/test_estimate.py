# Estimated spectra through the Python layer: seeds, resolution, argument errors, memory
# failures and concurrent calls. (Their values are compared with the Java binding's in
# test_java.py.)

import numpy as np
import pytest

import vandrel
from conftest import alloc_sweep, concurrent_results, random_trains


def cells(spec):
    return [(int(z), int(s), float(c)) for z, s, c in spec]


# Catches a seed that is not passed on (results vary although seeded) or ignored (every seed
# gives the same complex estimate), randomness in the simple estimate, and a drawn seed that
# is not the one used.
def test_seeds(example):
    complex_ = lambda seed: cells(vandrel.estimate_spectrum(
        example, 0.003, min_support=2, alpha=1.0, samples=300, seed=seed))
    assert complex_(5) == complex_(5)
    assert complex_(5) != complex_(6)
    simple = lambda seed: cells(vandrel.estimate_spectrum(example, 0.003, seed=seed))
    assert simple(5) == simple(6) == simple(None)
    # Without a seed one is drawn, returned, and repeats the estimate.
    drawn = vandrel.estimate_spectrum(example, 0.003, min_support=2, alpha=1.0, samples=300)
    assert drawn.seed > 0 and vandrel.estimate_spectrum(example, 0.003, min_support=2,
                                                         alpha=1.0, samples=300).seed != drawn.seed
    assert cells(drawn) == complex_(drawn.seed)


# Catches counts not divided by the resolution again, or a resolution that is not applied
# (counts then are not multiples of 1/equiv).
@pytest.mark.parametrize("equiv", [1, 7, 1000])
def test_resolution(example, equiv):
    spec = vandrel.estimate_spectrum(example, 0.003, min_support=3, equiv=equiv)
    scaled = spec["count"] * equiv
    assert len(spec) > 3 and np.allclose(scaled, np.round(scaled)) and (scaled >= 1).all()
    fine = {(z, s): c for z, s, c in cells(vandrel.estimate_spectrum(
        example, 0.003, min_support=3, equiv=10**6))}
    for z, s, c in cells(spec):  # rounding moves a count by at most half a step
        assert abs(c - fine[z, s]) <= 0.5 / equiv + 1e-6


# (keyword arguments, exception, message)
BAD = [
    (dict(samples=0), ValueError, "samples must be an integer from 1 to 1099511627776"),
    (dict(samples=1.5), TypeError, "samples must be an integer"),
    (dict(equiv=0), ValueError, "equiv must be an integer from 1 to 1099511627776"),
    (dict(kind="bag"), ValueError, "kind must be one of set, permutation, sequence"),
    (dict(min_size=0), ValueError, "min_size must be an integer from 1 to 2147483647"),
    (dict(min_support=0), ValueError, "min_support must be an integer from 1 to 2147483647"),
    (dict(min_size=3, max_size=2), ValueError,
     "max_size must be 0 (no limit) or at least min_size"),
    (dict(alpha=-1.0), ValueError, "alpha must be a finite number >= 0 (0: the simple estimate)"),
    (dict(alpha="high"), TypeError, "alpha must be a real number, not str"),
    (dict(alpha=0.5j), TypeError, "alpha must be a real number, not complex"),
    (dict(seed=2**64), ValueError,
     "seed must be an integer from 0 (drawn) to 18446744073709551615"),
    (dict(seed=-5), ValueError, "seed must be an integer from 0 (drawn) to 18446744073709551615"),
]


# Catches a bad argument that reaches the engine or raises the wrong error or message.
@pytest.mark.parametrize("kw,error,message", BAD)
def test_bad_arguments(kw, error, message):
    with pytest.raises(error) as e:
        vandrel.estimate_spectrum([[1.0, 2.0], [1.0]], 0.1, **kw)
    assert str(e.value) == message
    with pytest.raises(ValueError, match="train 0, time 1: nan is not a finite number"):
        vandrel.estimate_spectrum([[1.0, np.nan]], 0.1)


# Catches a leak or crash on any allocation failure of the conversion or the estimation, and
# a failure reported as anything but MemoryError.
@pytest.mark.parametrize("kw", [dict(), dict(kind="sequence", alpha=1.0, samples=50, seed=3)])
def test_allocation_failures(kw):
    rng = np.random.default_rng(2)
    trains = random_trains(rng, 6, events=20, span=10.0)
    call = lambda: cells(vandrel.estimate_spectrum(trains, 0.5, min_support=1, **kw))
    assert call()
    assert alloc_sweep(call) > 2


# Catches seeded estimates that disturb each other when run from several threads at once
# (they share the process-wide generator).
def test_concurrent_estimates(example):
    seeds = list(range(1, 9))
    run = lambda seed: cells(vandrel.estimate_spectrum(
        example, 0.003, min_support=2, alpha=1.0, samples=200, seed=seed))
    want = [run(s) for s in seeds]
    assert concurrent_results(run, seeds) == want
