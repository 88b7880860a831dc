# Mining and the data's spectrum through the Python layer: a brute-force cross-check on small
# random data, the conversion of neo and quantities input, names, the argument errors and the
# behaviour when memory runs out.
import itertools
import os
import subprocess
import sys

import numpy as np
import pytest

import vandrel
from conftest import alloc_sweep, random_trains


def support(trains, items, width):
    """Greedy earliest-first count of synchronous occurrences, no event used twice."""
    ts = [np.sort(trains[i]) for i in items]
    if len(ts) == 1:
        return len(ts[0])
    pos = [0] * len(ts)
    count = 0
    while all(p < len(t) for p, t in zip(pos, ts)):
        cur = [t[p] for p, t in zip(pos, ts)]
        if max(cur) - min(cur) > width:
            pos[cur.index(min(cur))] += 1
        else:
            count += 1
            pos = [p + 1 for p in pos]
    return count


def brute_force(trains, width, target, smin, zmin, zmax):
    """Every item set with its support, selected as frequent, closed (no one-item extension
    keeps the support) or maximal (no one-item extension stays frequent)."""
    n = len(trains)
    supp = {frozenset(s): support(trains, s, width)
            for z in range(1, n + 1) for s in itertools.combinations(range(n), z)}
    out = set()
    for s, k in supp.items():
        if k < smin or len(s) < zmin or (zmax and len(s) > zmax):
            continue
        ext = [supp[s | {i}] for i in range(n) if i not in s]
        if target == "closed" and any(e >= k for e in ext):
            continue
        if target == "maximal" and any(e >= smin for e in ext):
            continue
        out.add((tuple(sorted(s)), k))
    return out


# Catches any fault between the arguments and the engine that the engine's own tests cannot
# see: a target, size limit or support mapped wrongly, items reported under internal ids, a
# pattern lost or duplicated, a spectrum that disagrees with the patterns.
def test_mine_and_spectrum_match_brute_force():
    rng = np.random.default_rng(5)
    multi = 0
    for _ in range(60):
        trains = random_trains(rng, int(rng.integers(1, 6)))
        width = float(rng.integers(0, 4)) * 0.25
        target = ["all", "closed", "maximal"][rng.integers(3)]
        smin = int(rng.integers(1, 4))
        zmin = int(rng.integers(1, 3))
        zmax = [None, zmin, zmin + 1][rng.integers(3)]
        want = brute_force(trains, width, target, smin, zmin, zmax)
        multi += any(len(items) > 1 for items, _ in want)
        for search in ["auto", "basic", "filter", "repository"]:
            got = vandrel.mine(trains, width, target=target, min_support=smin, min_size=zmin,
                               max_size=zmax, search=search)
            assert len(got) == len(set(got))
            assert {(p.items, p.support) for p in got} == want, (search, target, width)
        cells = {}
        for items, k in want:
            cells[len(items), k] = cells.get((len(items), k), 0) + 1
        spec = vandrel.spectrum(trains, width, target=target, min_support=smin, min_size=zmin,
                                max_size=zmax)
        assert {(int(z), int(s)): c for z, s, c in spec} == cells
        assert [(int(z), int(s)) for z, s, _ in spec] == sorted(cells)
    assert multi > 20, "the random data rarely hold multi-item patterns"


# Catches a border read at the wrong size or ignored.
def test_border_restricts_sizes():
    trains = [[1.0, 2.0, 3.0, 4.0]] * 3 + [[1.0, 2.0]]
    got = vandrel.mine(trains, 0.0, target="all", min_support=2, min_size=1, border=[0, 0, 0, 4])
    assert {(p.items, p.support) for p in got} == {
        ((0,), 4), ((1,), 4), ((2,), 4), ((3,), 2), ((0, 1), 4), ((0, 2), 4), ((1, 2), 4),
        ((0, 3), 2), ((1, 3), 2), ((2, 3), 2), ((0, 1, 2), 4), ((0, 1, 2, 3), 2)}


# Catches ordered patterns returned out of their order in time, or unordered input left
# unsorted.
def test_ordered_patterns_keep_their_order():
    trains = [[3.1, 1.1, 2.1], [1.0, 2.0, 3.0], [1.2, 2.2, 9.0]]
    got = vandrel.mine(trains, 0.5, kind="permutation", target="maximal", min_support=2)
    assert [(p.items, p.support) for p in got] == [((1, 0, 2), 2)]


# Catches a wrong unit conversion (ms against s, width as quantity or number), names not
# taken from neo, and an explicit names argument not applied.
def test_neo_and_quantities_input():
    neo = pytest.importorskip("neo")
    pq = pytest.importorskip("quantities")
    rng = np.random.default_rng(3)
    every = dict(target="all", min_support=2, min_size=1)
    secs = random_trains(rng, 4, events=12)
    want = vandrel.mine(secs, 0.25, **every)
    assert len(want) > 4
    mixed = [neo.SpikeTrain(t * 1000.0, units="ms", t_stop=6000.0, name=f"unit{i}")
             if i % 2 else t * pq.s for i, t in enumerate(secs)]
    named = [(tuple(f"unit{i}" for i in p.items), p.support) for p in want]
    pairs = lambda ps: [(p.items, p.support) for p in ps]
    # The first train is in seconds: the others are converted to seconds.
    assert pairs(vandrel.mine(mixed, 0.25 * pq.s, **every)) == pairs(want)
    assert pairs(vandrel.mine(mixed, 250 * pq.ms, **every)) == pairs(want)
    assert pairs(vandrel.mine(mixed, 0.25, **every)) == pairs(want)
    # All trains in ms, named: names reported, width converted from seconds.
    ms = [neo.SpikeTrain(t * 1000.0, units="ms", t_stop=6000.0, name=f"unit{i}")
          for i, t in enumerate(secs)]
    assert pairs(vandrel.mine(ms, 0.25 * pq.s, **every)) == named
    assert pairs(vandrel.mine(ms, 250.0, **every)) == named
    letters = ["a", "b", "c", "d"]
    assert pairs(vandrel.mine(secs, 0.25, **every, names=letters)) == [
        (tuple(letters[i] for i in p.items), p.support) for p in want]
    spec = vandrel.spectrum(ms, 0.25 * pq.s, **every)
    assert spec.tolist() == vandrel.spectrum(secs, 0.25, **every).tolist()


# Catches a bad argument that crashes, passes silently or raises the wrong error or message.
# (arguments, keyword arguments, exception, message)
BAD = [
    ((None, 0.1), {}, TypeError, "trains"),
    (([[1.0], None], 0.1), {}, TypeError, "trains[1]"),
    (([[1.0], [2.0, np.nan]], 0.1), {}, ValueError, "train 1, time 1: nan is not a finite number"),
    (([[1.0], [np.inf]], 0.1), {}, ValueError, "train 1, time 0: inf is not a finite number"),
    (([["a"]], 0.1), {}, TypeError, "trains[0] is not a sequence of real numbers"),
    (([[1.0], ["1.5", "2"]], 0.1), {}, TypeError, "trains[1] is not a sequence of real numbers"),
    (([np.array([1.0, 2.0 + 0j])], 0.1), {}, TypeError,
     "trains[0] is not a sequence of real numbers"),
    (([np.array([1.0, None], dtype=object)], 0.1), {}, TypeError,
     "trains[0] is not a sequence of real numbers"),
    (([[1.0, None]], 0.1), {}, TypeError, "trains[0] is not a sequence of real numbers"),
    (([[True, False]], 0.1), {}, TypeError, "trains[0] is not a sequence of real numbers"),
    (([[1.0], [1.0, [2.0]]], 0.1), {}, TypeError, "trains[1] is not a sequence of real numbers"),
    (([[[1.0]]], 0.1), {}, ValueError, "trains[0] must be one-dimensional"),
    (("abc", 0.1), {}, TypeError, "trains must be a sequence of trains"),
    (([[1.0]], 0.1), {"target": "open"}, ValueError,
     "target must be one of all, closed, maximal"),
    (([[1.0]], 0.1), {"target": 1}, TypeError, "target must be a string"),
    (([[1.0]], 0.1), {"kind": "tree"}, ValueError,
     "kind must be one of set, permutation, sequence"),
    (([[1.0]], -0.1), {}, ValueError, "width must be a finite number >= 0"),
    (([[1.0]], np.nan), {}, ValueError, "width must be a finite number >= 0"),
    (([[1.0]], np.inf), {}, ValueError, "width must be a finite number >= 0"),
    (([[1.0]], "wide"), {}, TypeError, "width must be a real number"),
    (([[1.0]], "0.1"), {}, TypeError, "width must be a real number"),
    (([[1.0]], 0.1 + 0j), {}, TypeError, "width must be a real number"),
    (([[1.0]], np.complex128(0.1)), {}, TypeError, "width must be a real number"),
    (([[1.0]], True), {}, TypeError, "width must be a real number"),
    (([[1.0]], 0.1), {"min_size": 0}, ValueError,
     "min_size must be an integer from 1 to 2147483647"),
    (([[1.0]], 0.1), {"min_size": 5, "max_size": 3}, ValueError,
     "max_size must be 0 (no limit) or at least min_size"),
    (([[1.0]], 0.1), {"min_size": 2.5}, TypeError, "min_size must be an integer"),
    (([[1.0]], 0.1), {"min_support": 2.5}, TypeError, "min_support must be an integer"),
    (([[1.0]], 0.1), {"min_support": 0}, ValueError,
     "min_support must be an integer from 1 to 2147483647"),
    (([[1.0]], 0.1), {"min_support": 2**40}, ValueError,
     "min_support must be an integer from 1 to 2147483647"),
    (([[1.0]], 0.1), {"max_size": -1}, ValueError,
     "max_size must be an integer from 0 (no limit) to 2147483647"),
    (([[1.0]], 0.1), {"border": [0, -3]}, ValueError,
     "border entries must be integers from 0 to 2147483647"),
    (([[1.0]], 0.1), {"search": "fast"}, ValueError,
     "search must be one of auto, basic, filter, repository"),
    (([[1.0]], 0.1), {"border": [1, "x"]}, TypeError, "border must be a sequence of integers"),
    (([[1.0]], 0.1), {"names": ["a", "b"]}, ValueError, "names must have one entry per train"),
]


@pytest.mark.parametrize("args,kw,error,message", BAD)
def test_bad_arguments(args, kw, error, message):
    with pytest.raises(error) as e:
        vandrel.mine(*args, **kw)
    assert str(e.value).startswith(message)
    if "names" not in kw:
        with pytest.raises(error) as e:
            vandrel.spectrum(*args, **kw)
        assert str(e.value).startswith(message)


# Catches units that are silently mixed: plain numbers beside quantities, a width in units
# for plain trains, units of another dimension.
def test_bad_units():
    pq = pytest.importorskip("quantities")
    cases = [
        (([[1.0] * pq.s, [2.0]], 0.1), "trains[1] has no units but other trains have"),
        (([[1.0], [2.0]], 0.1 * pq.s), "width has units but the trains have none"),
        (([[1.0] * pq.s, [2.0] * pq.mV], 0.1), "trains[1]:"),
        (([[1.0] * pq.s], 0.1 * pq.mV), "width:"),
    ]
    for args, message in cases:
        with pytest.raises(ValueError) as e:
            vandrel.mine(*args)
        assert str(e.value).startswith(message), args


# Catches defaults that differ from the library's (closed patterns, at least 2 items and a
# support of 2), and the equivalences the keyword arguments promise: no size limit for
# max_size 0, sequences, 2-D and integer arrays as input, an empty input.
def test_defaults_and_equivalences():
    trains = [[1.0, 2.0, 3.0], [1.05, 2.05, 3.5], [1.1, 2.6, 3.05]]
    base = [(p.items, p.support) for p in vandrel.mine(trains, 0.1)]
    assert set(base) == brute_force(trains, 0.1, "closed", 2, 2, None) and base
    singles = {(p.items, p.support) for p in vandrel.mine(trains, 0.1, min_size=1)}
    assert singles == brute_force(trains, 0.1, "closed", 2, 1, None) and singles != set(base)
    assert [(p.items, p.support)
            for p in vandrel.mine(np.array(trains), 0.1, min_support=2, max_size=0)] == base
    assert [(p.items, p.support)
            for p in vandrel.mine(list(np.array(trains)), np.array(0.1), min_support=2)] == base
    whole = [[1, 2, 3], [1, 2, 4], np.array([1, 3, 5], dtype=np.uint8)]  # integer times
    assert {(p.items, p.support) for p in vandrel.mine(whole, np.float32(0.5))} == (
        brute_force(whole, 0.5, "closed", 2, 2, None))
    assert vandrel.mine([], 0.1) == []
    assert vandrel.spectrum([], 0.1).size == 0
    assert vandrel.mine([[], [1.0]], 0.1, min_support=1, min_size=1) == [
        vandrel.Pattern(((1,), 1))]


# Catches a bound on the patterns that is not applied, not flagged, or flagged although the
# search ended by itself; and old keyword names that no longer reach the library.
def test_max_patterns_and_old_names():
    rng = np.random.default_rng(9)
    trains = random_trains(rng, 6, events=20, span=10.0)
    every = [(p.items, p.support) for p in vandrel.mine(trains, 0.25, target="all")]
    assert len(every) > 10
    for bound in [1, 7, len(every) - 1]:
        with pytest.warns(RuntimeWarning, match=f"mine stopped after {bound} patterns"):
            got = vandrel.mine(trains, 0.25, target="all", max_patterns=bound)
        assert got.truncated and len(got) == bound
        assert set((p.items, p.support) for p in got) <= set(every)
    for bound in [None, 0, len(every)]:
        got = vandrel.mine(trains, 0.25, target="all", max_patterns=bound)
        assert not got.truncated and [(p.items, p.support) for p in got] == every
    with pytest.warns(DeprecationWarning, match="algorithm= is deprecated; use search="):
        with pytest.raises(ValueError, match="search must be one of"):
            vandrel.mine(trains, 0.25, algorithm="fast")
    with pytest.warns(DeprecationWarning, match="reorder= is deprecated and has no effect"):
        assert [(p.items, p.support)
                for p in vandrel.mine(trains, 0.25, target="all", reorder=False)] == every
    with pytest.raises(TypeError, match="got both search= and its old name algorithm="):
        vandrel.mine(trains, 0.25, search="basic", algorithm="filter")
    with pytest.raises(TypeError, match="unexpected keyword argument 'widht'"):
        vandrel.mine(trains, 0.25, widht=0.1)


# Catches a leak or a crash on any allocation failure in the conversion, the preparation, the
# mining or the collection of the results, and a failure reported as success or as anything
# but MemoryError.
@pytest.mark.parametrize("kind", ["set", "permutation", "sequence"])
def test_allocation_failures(kind):
    trains = [[1.0, 2.0, 3.0, 4.0], [1.01, 2.01, 3.5, 4.01], [1.02, 2.6, 3.02, 4.02], [0.5]]
    mined = lambda: [(p.items, p.support) for p in vandrel.mine(
        trains, 0.05, kind=kind, target="all", min_support=2)]
    counted = lambda: vandrel.spectrum(
        trains, 0.05, kind=kind, target="closed", min_support=2).tolist()
    assert len(mined()) > 2 and len(counted()) > 1
    assert alloc_sweep(mined) > 5 and alloc_sweep(counted) > 5


FAILING_COLLECTION = r"""
import threading, time
import numpy as np
import vandrel
from vandrel import _core

rng = np.random.default_rng(1)
trains = [rng.uniform(0, 100, 2000) for _ in range(40)]  # collecting all of it takes minutes
armed = None

def arm():  # the basic search allocates nothing after its start: the collector's growth fails
    global armed
    armed = time.monotonic()
    _core._mem_fail(1)

threading.Timer(0.5, arm).start()
before = _core._mem_live()
try:
    vandrel.mine(trains, 0.02, target="all", min_support=2, search="basic")
    print("finished")
except MemoryError as e:
    print(time.monotonic() - armed, e)
print(_core._mem_injected(), _core._mem_live() - before)
"""


# Catches a collector that only notes its failure and lets the search run to its end, and a
# failure reported with another message than the library's.
def test_failed_collection_stops_the_search():
    out = subprocess.run([sys.executable, "-c", FAILING_COLLECTION], capture_output=True,
                         text=True, timeout=120, env=os.environ).stdout.splitlines()
    delay, message = out[0].split(" ", 1)
    assert message == "not enough memory", out
    assert float(delay) < 5.0, out  # the whole run takes minutes
    assert out[1] == "True 0", out  # the armed failure fired, and nothing leaked
