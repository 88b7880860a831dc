# Spectra of surrogate data through the Python layer: averaging, seeds, windows from neo,
# progress reports, argument errors, memory failures and concurrent calls. (Their values are
# compared with the Java binding's in test_java.py.)
import pickle
import sys

import numpy as np
import pytest

import vandrel
from vandrel import _core
from conftest import alloc_sweep, concurrent_results, random_trains


def cells(spec):
    return [(int(z), int(s), float(c)) for z, s, c in spec]


# Catches a spectrum that is summed instead of averaged, or that averages the data's own
# spectrum (method "identity" gives the data's spectrum, whatever the count).
def test_identity_is_the_data_spectrum(example):
    want = cells(vandrel.spectrum(example, 0.003, target="all", min_support=3))
    for n in [1, 10]:
        got = vandrel.surrogate_spectrum(example, 0.003, method="identity", count=n,
                                         target="all", min_support=3)
        assert cells(got) == want


# Catches a seed that does not fix the result (another thread count or search variant gives
# other surrogates), a seed not passed on, a drawn seed that is not the one used, and counts
# that are not means over the surrogates (every mean count times the number of surrogates is
# a whole number of patterns).
def test_seeds_and_means(example):
    run = lambda seed, threads, search="auto": vandrel.surrogate_spectrum(
        example, 0.003, jitter=0.01, count=8, seed=seed, threads=threads, search=search)
    a = run(5, 2)
    for threads, search in [(1, "auto"), (3, "filter"), (8, "basic"), (2, "repository")]:
        assert cells(run(5, threads, search)) == cells(a), (threads, search)
    assert cells(a) != cells(run(6, 2))
    assert a.seed == 5 and a.count == a.requested == 8 and a.complete
    scaled = a["count"] * 8
    assert np.array_equal(scaled, np.round(scaled)) and len(a) > 3
    drawn = vandrel.surrogate_spectrum(example, 0.003, count=8, threads=2)
    assert drawn.seed > 0 and drawn.params["jitter"] == 0.03  # ten times the width
    again = vandrel.surrogate_spectrum(example, 0.003, count=8, threads=3, seed=drawn.seed)
    assert cells(again) == cells(drawn)


# Catches the former keyword names (dither=, n_surrogates=, algorithm=) not reaching the run
# they name.
def test_old_names_still_work(example):
    want = cells(vandrel.surrogate_spectrum(example, 0.003, jitter=0.01, count=4, seed=3,
                                            search="filter"))
    with pytest.warns(DeprecationWarning) as seen:
        got = vandrel.surrogate_spectrum(example, 0.003, dither=0.01, n_surrogates=4, seed=3,
                                         algorithm="filter")
    assert cells(got) == want and len(seen) == 3


# Catches a histogram of largest supports or exceed counts that disagree with the summed
# spectrum (a surrogate's largest support of a size is the top of its row), settings not
# recorded, and a result that does not survive pickling.
def test_chance_result(example):
    res = vandrel.surrogate_spectrum(example, 0.003, jitter=0.01, count=10, seed=4, threads=2,
                                     border=[0, 0, 3])
    hist = res.max_support()
    assert {int(z) for z, _, _ in hist} == {int(z) for z, _, _ in res.sums()}
    for z in {int(z) for z, _, _ in hist}:
        row = {int(m): int(n) for zz, m, n in hist if zz == z}
        assert sum(row.values()) <= 10
        top = max(int(s) for zz, s, _ in res.sums() if zz == z)
        assert max(row) == top
        for c in range(1, top + 2):
            assert res.exceed(z, c) == sum(n for m, n in row.items() if m >= c)
    assert {k: res.params[k] for k in ["count", "method", "jitter", "seed", "border"]} == dict(
        count=10, method="shift", jitter=0.01, seed=4, border=[0, 0, 3])
    back = pickle.loads(pickle.dumps(res.chance))
    assert back.export().tolist() == res.chance.export().tolist()
    assert cells(vandrel.SurrogateSpectrum(back)) == cells(res) and back.seed == 4


# Catches shards (first, count) that do not add up to the whole run, a merge that accepts
# results of other settings, and words that are not an export taken as one.
def test_shards_merge_into_the_whole_run(example):
    kw = dict(jitter=0.01, seed=11, threads=2)
    whole = vandrel.surrogate_spectrum(example, 0.003, count=12, **kw)
    parts = [vandrel.surrogate_spectrum(example, 0.003, first=f, count=n, **kw).chance
             for f, n in [(0, 5), (5, 1), (6, 6)]]
    joined = _core.merge(parts)
    assert cells(vandrel.SurrogateSpectrum(joined)) == cells(whole)
    assert joined.max_support().tolist() == whole.max_support().tolist()
    assert joined.count == 12 and joined.params["first"] == 0
    assert parts[0].count == 5  # merge made a new result
    parts[0].merge(parts[1])  # in place
    assert parts[0].count == 6 and parts[0].requested == 6
    other = vandrel.surrogate_spectrum(example, 0.003, count=2, jitter=0.02, seed=11).chance
    with pytest.raises(ValueError, match="different settings or seeds"):
        _core.merge([joined, other])
    with pytest.raises(ValueError, match="not an exported surrogate result"):
        _core.chance_import(np.arange(30, dtype=np.uint64))


# Catches the time window of neo input not used (t_stop beyond the last event changes where
# jittered events wrap and which uniform times are drawn).
def test_window_from_neo(example):
    neo = pytest.importorskip("neo")
    trains = [neo.SpikeTrain(t, units="s", t_start=0.0, t_stop=25.0) for t in example]
    kw = dict(method="uniform", count=4, seed=3, threads=2)
    got = cells(vandrel.surrogate_spectrum(trains, 0.003, **kw))
    assert got == cells(vandrel.surrogate_spectrum(example, 0.003, t_start=0.0, t_stop=25.0,
                                                   **kw))
    assert got != cells(vandrel.surrogate_spectrum(example, 0.003, **kw))


# Catches progress that is not reported, goes backwards, stops short of the total, or a bar
# that is not shown (tqdm, or the plain counter when tqdm is missing).
def test_progress(example, capfd, monkeypatch):
    seen = []
    vandrel.surrogate_spectrum(example, 0.003, jitter=0.01, count=30, seed=1,
                               threads=3, progress=seen.append)
    assert seen == sorted(seen) and len(set(seen)) == len(seen) and seen[-1] == 30
    capfd.readouterr()
    vandrel.surrogate_spectrum(example, 0.003, jitter=0.01, count=30, seed=1,
                               threads=3, progress=True)
    assert "30/30" in capfd.readouterr().err
    monkeypatch.setitem(sys.modules, "tqdm", None)  # import tqdm now fails
    monkeypatch.setitem(sys.modules, "tqdm.auto", None)
    vandrel.surrogate_spectrum(example, 0.003, jitter=0.01, count=30, seed=1,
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
            vandrel.surrogate_spectrum(trains, 0.25, jitter=0.25, count=300, seed=3,
                                       threads=threads, progress=record)
            assert seen == sorted(set(seen)) and seen[-1] == 300, threads
    finally:
        sys.setswitchinterval(old)
    assert max(entered) == 0


# Catches an error in the progress callable that ends or breaks the generation.
def test_failing_progress_is_ignored(example):
    def fail(done):
        raise RuntimeError("display gone")
    kw = dict(jitter=0.01, count=6, seed=2, threads=2)
    assert cells(vandrel.surrogate_spectrum(example, 0.003, progress=fail, **kw)) == cells(
        vandrel.surrogate_spectrum(example, 0.003, **kw))


# (keyword arguments, exception, message)
BAD = [
    (dict(method="shuffle"), ValueError,
     "method must be one of identity, uniform, dither, shift, kernel, permute, block_permute"),
    (dict(method=2), TypeError, "method must be a string"),
    (dict(density="flat"), ValueError, "density must be one of uniform, triangular, normal"),
    (dict(jitter=-0.1), ValueError, "jitter must be a finite number >= 0"),
    (dict(jitter=0.0), ValueError, "jitter must be > 0 for the shift method"),
    (dict(method="shift", jitter=0.0), ValueError, "jitter must be > 0 for the shift method"),
    (dict(method="block_permute", jitter=0.1), ValueError,
     "block_length must be a finite number > 0"),
    (dict(method="block_permute", jitter=0.1, block_length=0), ValueError,
     "block_length must be a finite number > 0"),
    (dict(method="block_permute", block_length=float("inf")), ValueError,
     "block_length must be a finite number > 0"),
    (dict(search="slow"), ValueError, "search must be one of auto, basic, filter, repository"),
    (dict(count=0), ValueError, "count must be an integer from 1 to 1099511627776"),
    (dict(count=2.5), TypeError, "count must be an integer"),
    (dict(t_start=3.0, t_stop=1.0), ValueError, "t_start must be below t_stop"),
    (dict(t_start=float("nan")), ValueError, "t_start must be a number"),
    (dict(seed=-5), ValueError, "seed must be an integer from 0 (drawn) to 18446744073709551615"),
    (dict(threads=-1), ValueError, "threads must be an integer from 0 (one per processor) to 256"),
    (dict(first=-1), ValueError, "first must be an integer from 0 to 4611686018427387904"),
    (dict(min_support=0), ValueError, "min_support must be an integer from 1 to 2147483647"),
    (dict(t_start="now"), TypeError, "t_start must be a real number"),
    (dict(jitter="0.1"), TypeError, "jitter must be a real number"),
    (dict(t_stop=2 + 1j), TypeError, "t_stop must be a real number"),
    (dict(method="block_permute", block_length="2"), TypeError,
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
        trains, 0.5, jitter=0.25, count=6, seed=7, threads=threads, min_support=2,
        target="all"))
    assert call()
    assert alloc_sweep(call) > 5


# Catches generations that disturb each other when several Python threads run them at once.
def test_concurrent_generations(example):
    run = lambda seed: cells(vandrel.surrogate_spectrum(
        example, 0.003, jitter=0.01, count=4, seed=seed, threads=2))
    seeds = [1, 2, 3, 4]
    want = [run(s) for s in seeds]
    assert concurrent_results(run, seeds) == want
