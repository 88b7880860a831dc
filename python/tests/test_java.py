# The module against the Java binding's natives on the example data: both drive the same
# engine, so any difference is a fault of the conversions, the decoding of the arguments or
# the result. (Seeded surrogate runs draw differently from the natives' generation; they are
# compared with the typed Java API and the command in test_doors.py.)
import os
import subprocess
import pathlib

import pytest

import vandrel

JAR = os.environ.get("VANDREL_JAR")
JAVA = os.environ.get("VANDREL_JAVA", "java")
PROGRAM = pathlib.Path(__file__).with_name("JavaResults.java")

JAVA_TARGET = {"all": 0, "closed": 1, "maximal": 2}
JAVA_KIND = {"set": 0, "permutation": 0x100, "sequence": 0x400}
JAVA_ALGO = {"auto": 0, "basic": 1, "filter": 2, "repository": 3}

# Every kind and target with the defaults, then search variants, size limits, a border and
# the spectrum. (width, keyword arguments) The natives' speed switches (perfect extensions,
# reordering, sorted filter, full repository) are for the Java side only: Python lets the
# library choose, and the patterns must not depend on them.
CASES = [(0.003, dict(kind=k, target=t, min_support=3))
         for k in JAVA_KIND for t in JAVA_TARGET] + [
    (0.005, dict(target="closed", min_support=4, min_size=2, max_size=4, search="filter")),
    (0.003, dict(target="maximal", min_support=3, search="filter", border=[0, 0, 5, 4])),
    (0.003, dict(target="closed", min_support=3, search="repository", sorted_filter=True,
                 perfect_extensions=False)),
    (0.004, dict(kind="sequence", target="closed", min_support=3, search="repository",
                 full_repository=True)),
    (0.003, dict(kind="permutation", target="all", min_support=4, min_size=2, max_size=3,
                 search="basic", reorder=False)),
]
SPECTRUM_CASES = [(0.003, dict(target="closed", min_support=3)),
                  (0.004, dict(kind="sequence", target="maximal", min_support=3))]
# Simple and complex estimates of every kind, with resolutions and size limits.
ESTIMATE_CASES = [
    (0.003, dict(min_support=3)),
    (0.003, dict(kind="permutation", min_support=2, min_size=2, max_size=4, equiv=100)),
    (0.005, dict(kind="sequence", min_support=3, alpha=1.0, samples=200, seed=7)),
    (0.003, dict(min_support=2, alpha=0.5, samples=300, seed=11, equiv=10)),
]


SPEED = {"perfect_extensions", "reorder", "sorted_filter", "full_repository"}


def python_kw(kw):
    return {k: v for k, v in kw.items() if k not in SPEED}


def java_case(width, kw, report):
    mode = ((0 if kw.get("perfect_extensions", True) else 0x02)
            | (0 if kw.get("reorder", True) else 0x04)
            | (0x100 if kw.get("full_repository") else 0)
            | (0x200 if kw.get("sorted_filter") else 0))
    search = kw.get("search", "auto")
    if search == "auto" and kw.get("kind", "set") != "set" and kw.get("target", "closed") != "all":
        # The library chooses the repository search with the sorted filter for closed and
        # maximal ordered patterns; the natives' code 0 keeps the filter search for them.
        search, mode = "repository", mode | 0x200
    border = kw.get("border")
    return " ".join(map(str, [
        width, JAVA_TARGET[kw.get("target", "closed")] | JAVA_KIND[kw.get("kind", "set")],
        kw.get("min_support", 2), kw.get("min_size", 2), kw.get("max_size") or 0, report,
        JAVA_ALGO[search], mode,
        ",".join(map(str, border)) if border else "-"]))


def java_estimate(width, kw):
    return " ".join(map(str, [
        "est", width, kw.get("alpha", 0.0), JAVA_KIND[kw.get("kind", "set")],
        kw.get("min_support", 2), kw.get("min_size", 2), kw.get("max_size") or 0,
        kw.get("equiv", 1000), kw.get("samples", 1000), kw.get("seed", 0)]))


@pytest.fixture(scope="module")
def java(example_path):
    """The Java binding's results for CASES, SPECTRUM_CASES and ESTIMATE_CASES, as lists of
    lines per case."""
    if not JAR:
        pytest.skip("the Java binding is not built (no VANDREL_JAR)")
    args = ([java_case(w, kw, "x") for w, kw in CASES]
            + [java_case(w, kw, "#") for w, kw in SPECTRUM_CASES]
            + [java_estimate(w, kw) for w, kw in ESTIMATE_CASES])
    out = subprocess.run([JAVA, "-cp", JAR, str(PROGRAM), str(example_path), *args],
                         check=True, capture_output=True, text=True, timeout=300).stdout
    cases = []
    for line in out.splitlines():
        if line.startswith("case"):
            cases.append([])
        else:
            cases[-1].append(line.split()[1:])
    assert len(cases) == len(args)
    return cases


# Catches patterns lost, invented, miscounted or reported under the wrong items (a wrong
# argument mapping, item renumbering leaking out, a broken pattern order for sequences).
@pytest.mark.parametrize("case", range(len(CASES)))
def test_patterns_equal_the_java_binding(java, example, case):
    width, kw = CASES[case]
    ordered = kw.get("kind", "set") != "set"
    want = []
    for supp, *items in java[case]:
        items = [int(i) for i in items]
        want.append((tuple(items if ordered else sorted(items)), int(supp)))
    got = [(p.items, p.support) for p in vandrel.mine(example, width, **python_kw(kw))]
    if SPEED & kw.keys():  # the switches change the order in which patterns are found
        got, want = sorted(got), sorted(want)
    assert got == want
    assert len(want) > 10, "the case finds too few patterns to tell anything"


# Catches a spectrum whose cells, counts or order differ from the Java binding's.
@pytest.mark.parametrize("case", range(len(SPECTRUM_CASES)))
def test_spectrum_equals_the_java_binding(java, example, case):
    width, kw = SPECTRUM_CASES[case]
    want = [(int(z), int(s), float.fromhex(v)) for z, s, v in java[len(CASES) + case]]
    got = vandrel.spectrum(example, width, **kw)
    assert got.dtype == vandrel.SPECTRUM_DTYPE
    assert [(int(z), int(s), float(c)) for z, s, c in got] == want
    assert len(want) > 3


# Catches an estimate whose kind, limits, resolution, samples, rate weight or seed reach the
# engine differently from the Java binding's, or whose counts are scaled differently.
@pytest.mark.parametrize("case", range(len(ESTIMATE_CASES)))
def test_estimate_equals_the_java_binding(java, example, case):
    width, kw = ESTIMATE_CASES[case]
    want = [(int(z), int(s), float.fromhex(v))
            for z, s, v in java[len(CASES) + len(SPECTRUM_CASES) + case]]
    got = vandrel.estimate_spectrum(example, width, **kw)
    assert [(int(z), int(s), float(c)) for z, s, c in got] == want
    assert len(want) > 3
