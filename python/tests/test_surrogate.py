# Spectra of surrogate data through the Python layer: averaging, seeds, windows from neo,
# progress reports, argument errors, memory failures and concurrent calls. (Their values are
# compared with the Java binding's in test_java.py.)
import sys

import numpy as np
import pytest

import vandrel
from conftest import alloc_sweep, concurrent_results, random_trains


def cells(spec):
    return [(int(z), int(s), float(c)) for z, s, c in spec]


# Catches a spectrum that is summed instead of averaged, or that averages the data's own
# spectrum (method "identity" mines the data once, whatever n_surrogates says).
def test_identity_is_the_data_spectrum(example):
    want = cells(vandrel.spectrum(example, 0.003, target="all", min_support=3))
    for n in [1, 10]:
        got = vandrel.surrogate_spectrum(example, 0.003, method="identity", n_surrogates=n,
                                         target="all", min_support=3)
        assert cells(got) == want


# Catches a seed or thread count not passed on, and counts that are not means over the
# surrogates (every count times n_surrogates is a whole number of patterns).
def test_seeds_and_means(example):
    run = lambda seed, threads: vandrel.surrogate_spectrum(
        example, 0.003, dither=0.01, n_surrogates=8, seed=seed, threads=threads)
    a = run(5, 2)
    assert cells(a) == cells(run(5, 2))
    assert cells(a) != cells(run(6, 2))
    scaled = a["count"] * 8
    assert np.array_equal(scaled, np.round(scaled)) and len(a) > 3


# Catches the time window of neo input not used (t_stop beyond the last event changes where
# jittered events wrap and which uniform times are drawn).
def test_window_from_neo(example):
    neo = pytest.importorskip("neo")
    trains = [neo.SpikeTrain(t, units="s", t_start=0.0, t_stop=25.0) for t in example]
    kw = dict(method="uniform", n_surrogates=4, seed=3, threads=2)
    got = cells(vandrel.surrogate_spectrum(trains, 0.003, **kw))
    assert got == cells(vandrel.surrogate_spectrum(example, 0.003, t_start=0.0, t_stop=25.0,
                                                   **kw))
    assert got != cells(vandrel.surrogate_spectrum(example, 0.003, **kw))


# Catches progress that is not reported, goes backwards, stops short of the total, or a bar
# that is not shown (tqdm, or the plain counter when tqdm is missing).
def test_progress(example, capfd, monkeypatch):
    seen = []
    vandrel.surrogate_spectrum(example, 0.003, dither=0.01, n_surrogates=30, seed=1,
                               threads=3, progress=seen.append)
    assert seen == sorted(seen) and len(set(seen)) == len(seen) and seen[-1] == 30
    capfd.readouterr()
    vandrel.surrogate_spectrum(example, 0.003, dither=0.01, n_surrogates=30, seed=1,
                               threads=3, progress=True)
    assert "30/30" in capfd.readouterr().err
    monkeypatch.setitem(sys.modules, "tqdm", None)  # import tqdm now fails
    vandrel.surrogate_spectrum(example, 0.003, dither=0.01, n_surrogates=30, seed=1,
                               threads=3, progress=True)
    assert "\r30/30 surrogates" in capfd.readouterr().err


# Catches progress delivered by several worker threads at once, out of order or twice: with
# a tiny switch interval the GIL changes hands inside the callable, so a second worker would
# enter it while the first is still there.
def test_progress_in_order_from_one_thread_at_a_time():
    rng = np.random.default_rng(8)
    trains = random_trains(rng, 10, events=40, span=10.0)
    old = sys.getswitchinterval()
    seen, inside, entered = [], [], []

    def record(done):
        entered.append(len(inside))
        inside.append(done)
        sum(range(300))  # long enough for the GIL to be asked for
        seen.append(done)
        inside.pop()

    sys.setswitchinterval(1e-6)
    try:
        for threads in [4, 16]:
            seen.clear()
            vandrel.surrogate_spectrum(trains, 0.25, dither=0.25, n_surrogates=300, seed=3,
                                       threads=threads, progress=record)
            assert seen == sorted(set(seen)) and seen[-1] == 300, threads
    finally:
        sys.setswitchinterval(old)
    assert max(entered) == 0


# Catches an error in the progress callable that ends or breaks the generation.
def test_failing_progress_is_ignored(example):
    def fail(done):
        raise RuntimeError("display gone")
    kw = dict(dither=0.01, n_surrogates=6, seed=2, threads=2)
    assert cells(vandrel.surrogate_spectrum(example, 0.003, progress=fail, **kw)) == cells(
        vandrel.surrogate_spectrum(example, 0.003, **kw))


# (keyword arguments, exception, message)
BAD = [
    (dict(method="shuffle", dither=0.1), ValueError, "invalid surrogate method"),
    (dict(method=2, dither=0.1), TypeError, "method must be a string"),
    (dict(density="flat", dither=0.1), ValueError, "invalid density function"),
    (dict(dither=-0.1), ValueError, "sigma must not be negative"),
    (dict(), TypeError, "method 'dither' needs dither, the width of the jitter"),
    (dict(method="block_permute", dither=0.1), TypeError,
     "method 'block_permute' needs block_length"),
    (dict(method="block_permute", dither=0.1, block_length=0), ValueError,
     "delta must be positive"),
    (dict(method="uniform", block_length=float("inf")), ValueError, "delta must be positive"),
    (dict(dither=0.1, algorithm="slow"), ValueError, "invalid algorithm variant"),
    (dict(dither=0.1, n_surrogates=2.5), TypeError, "n_surrogates must be an integer"),
    (dict(dither=0.1, t_start="now"), TypeError, "t_start must be a real number"),
    (dict(dither="0.1"), TypeError, "dither must be a real number"),
    (dict(dither=0.1, t_stop=2 + 1j), TypeError, "t_stop must be a real number"),
    (dict(method="block_permute", dither=0.1, block_length="2"), TypeError,
     "block_length must be a real number"),
]


# Catches a bad argument that reaches the engine or raises the wrong error or message.
@pytest.mark.parametrize("kw,error,message", BAD)
def test_bad_arguments(kw, error, message):
    with pytest.raises(error) as e:
        vandrel.surrogate_spectrum([[1.0, 2.0], [1.0]], 0.1, **kw)
    assert str(e.value).startswith(message)


# Catches a leak or crash on any allocation failure in the conversion, the preparation or a
# worker, and a failure reported as anything but MemoryError.
@pytest.mark.parametrize("threads", [1, 3])
def test_allocation_failures(threads):
    rng = np.random.default_rng(4)
    trains = random_trains(rng, 5, events=15, span=10.0)
    call = lambda: cells(vandrel.surrogate_spectrum(
        trains, 0.5, dither=0.25, n_surrogates=6, seed=7, threads=threads, min_support=2,
        target="all"))
    assert call()
    assert alloc_sweep(call) > 5


# Catches generations that disturb each other when several Python threads run them at once.
def test_concurrent_generations(example):
    run = lambda seed: cells(vandrel.surrogate_spectrum(
        example, 0.003, dither=0.01, n_surrogates=4, seed=seed, threads=2))
    seeds = [1, 2, 3, 4]
    want = [run(s) for s in seeds]
    assert concurrent_results(run, seeds) == want
