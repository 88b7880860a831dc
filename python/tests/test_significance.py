# The significance test through the Python layer: the injected assemblies of the example data
# come back, p-values and occurrences agree with the surrogates and the data they come from, a
# chance result can be reused, and bad settings are refused.
import re
import warnings

import numpy as np
import pytest

import vandrel
from conftest import alloc_sweep


def assemblies(path):
    """The assemblies the example file's header says were injected, as item tuples."""
    return sorted(tuple(int(i) for i in m.group(1).split())
                  for m in re.finditer(r"^# assembly ([\d ]+) support", path.read_text(), re.M))


def small_assembly():
    """Four trains of which three share five synchronous events."""
    rng = np.random.default_rng(12)
    common = np.sort(rng.uniform(0, 50, 5))
    return [np.sort(np.concatenate([common + rng.uniform(0, 0.004, 5), rng.uniform(0, 50, 30)]))
            for _ in range(3)] + [np.sort(rng.uniform(0, 50, 30))]


@pytest.fixture(scope="module")
def tested(example):
    return vandrel.significance(example, 0.003, count=150, seed=1, min_support=3,
                                occurrences=True, threads=4)


# Catches a result whose patterns, verdicts or items are mapped wrongly: on data with injected
# assemblies the reduced set is exactly the assemblies, and every removed pattern names a kept
# or removed pattern that explains it.
def test_injected_assemblies_come_back(tested, example_path):
    want = assemblies(example_path)
    assert len(want) == 3
    assert sorted(p.items for p in tested.kept) == want
    assert len(tested.patterns) > len(tested.kept)
    for p in tested.patterns:
        assert (p.verdict == "kept") == (p.by == -1), p
        if p.verdict != "kept":
            other = set(tested.patterns[p.by].items)
            explained = set(p.items) < other if p.verdict == "explained_by_superpattern" else (
                other < set(p.items))
            assert explained, p
    assert tested.seed == 1 and tested.surrogates == 150 and tested.needed <= 150
    assert tested.params["alpha"] == 0.05 and tested.params["correction"] == "holm"
    assert tested.params["count"] == 150 and tested.params["method"] == "shift"


# Catches p-values, levels or size tests that do not come from the surrogates returned with
# the result (a field mixed up, a count off by one, the wrong chance result kept).
def test_p_values_follow_the_surrogates(tested):
    chance = tested.chance
    n = chance.count
    assert n == tested.surrogates
    for p in tested.patterns:
        assert p.p_value == (1 + chance.exceed(len(p.items), p.support)) / (1 + n)
        assert p.p_value <= p.level
    for size, top, exceed, pv, level, rejected in tested.sizes:
        assert exceed == chance.exceed(int(size), int(top))
        assert pv == pytest.approx((1 + exceed) / (1 + n)) and rejected == (pv <= level)
    sizes = {int(z) for z, *_ in tested.sizes}
    assert all(len(p.items) in sizes for p in tested.patterns)


# Catches occurrences that are not the events the support counted: one row per occurrence,
# each row an event of every item's train, all within the width, no event used twice.
def test_occurrences_are_events_of_the_pattern(tested, example):
    for p in tested.kept:
        occ = p.occurrences
        assert occ.shape == (p.support, len(p.items))
        for k, item in enumerate(p.items):
            assert np.isin(occ[:, k], example[item]).all()
            assert len(set(occ[:, k])) == p.support
        assert (occ.max(axis=1) - occ.min(axis=1) <= 0.003 + 1e-12).all()
    plain = vandrel.significance(small_assembly(), 0.01, count=150, seed=2)
    assert all(p.occurrences is None for p in plain.patterns)


# Catches a given chance result that is not used (the surrogates run again) or accepted with
# other mining settings, and names not applied to the patterns.
def test_given_chance_and_names():
    trains = small_assembly()
    ran = vandrel.significance(trains, 0.01, count=150, seed=5, threads=2)
    assert [p.items for p in ran.kept] == [(0, 1, 2)]
    chance = vandrel.surrogate_spectrum(trains, 0.01, count=150, seed=5, threads=3)
    again = vandrel.significance(trains, 0.01, chance=chance, names=["a", "b", "c", "d"])
    assert again.chance.chance is chance.chance and again.seed == 5
    assert [(p.items, p.support, p.p_value) for p in again.patterns] == [
        (tuple("abcd"[i] for i in p.items), p.support, p.p_value) for p in ran.patterns]
    with pytest.raises(ValueError, match="other mining options"):
        vandrel.significance(trains, 0.01, chance=chance, min_support=3)


# Catches a setting that looks wrong for the data (a width in another unit) passing without a
# word, and warnings given only after the run.
def test_implausible_width_warns():
    trains = small_assembly()
    with pytest.warns(UserWarning, match="width 20 is larger than most intervals"):
        with pytest.raises(ValueError):  # the run itself is refused: count 0
            vandrel.significance(trains, 20.0, count=0)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vandrel.significance(trains, 0.01, count=150, seed=1, threads=2)


# Catches a leak or crash on any allocation failure of the test (the data's spectrum, the
# surrogates, the reduction, the occurrences, the result handed to Python), and a failure
# reported as anything but MemoryError.
@pytest.mark.parametrize("threads", [1, 3])
def test_allocation_failures(threads):
    trains = small_assembly()
    call = lambda: [(p.items, p.support, p.p_value, p.occurrences.tolist())
                    for p in vandrel.significance(trains, 0.01, count=119, seed=1,
                                                  threads=threads, occurrences=True).patterns]
    assert call()
    assert alloc_sweep(call) > 100


# (keyword arguments, exception, message)
BAD = [
    (dict(alpha=0.0), ValueError, "alpha must be a number above 0 and below 1"),
    (dict(alpha=1.5), ValueError, "alpha must be a number above 0 and below 1"),
    (dict(alpha="0.05"), TypeError, "alpha must be a real number"),
    (dict(correction="sidak"), ValueError,
     "correction must be one of holm, bonferroni, benjamini_hochberg"),
    (dict(overlap=-1), ValueError, "overlap must be an integer of at least 0"),
    (dict(count=20), ValueError, "20 surrogates cannot reach the level 0.05"),
    (dict(chance="spectrum"), TypeError, "chance must be a SurrogateSpectrum or a Chance"),
    (dict(min_size=0), ValueError, "min_size must be an integer from 1 to 2147483647"),
]


# Catches a bad setting that reaches the run, or is refused with another message than the
# other doors give.
@pytest.mark.parametrize("kw,error,message", BAD)
def test_bad_arguments(kw, error, message):
    with pytest.raises(error) as e:
        vandrel.significance(small_assembly(), 0.01, seed=1, **kw)
    assert str(e.value).startswith(message)
