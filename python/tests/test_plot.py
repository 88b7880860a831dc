# The pictures: occurrences as the support count finds them, the significance boundary, and
# the figures' content checked from the figure objects.
import pathlib
import shutil
from collections import Counter

import numpy as np
import pytest

import vandrel
from conftest import random_trains

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.collections import EventCollection, PathCollection, QuadMesh  # noqa: E402

from vandrel import plot  # noqa: E402


@pytest.fixture(autouse=True)
def _close_figures():
    yield
    plt.close("all")


# Catches occurrences that disagree with the engine's support (a different greedy order, an
# event used twice, a window wider than the width), including width 0 and equal times.
@pytest.mark.parametrize("seed,width", [(1, 0.0), (2, 0.25), (3, 0.5), (4, 1.0)])
def test_occurrences_count_the_support(seed, width):
    trains = random_trains(np.random.default_rng(seed), 6)
    patterns = vandrel.mine(trains, width, target="all", min_support=1, min_size=1)
    assert patterns
    for p in patterns:
        occ = plot.occurrences(trains, p.items, width)
        assert occ.shape == (p.support, len(p.items)), p
        assert np.all(occ.max(axis=1) - occ.min(axis=1) <= width)
        for j, i in enumerate(p.items):  # every event is one of the train's, used once
            used, have = Counter(occ[:, j].tolist()), Counter(np.asarray(trains[i]).tolist())
            assert all(n <= have[t] for t, n in used.items())


def _spec(cells):
    return np.array(cells, dtype=vandrel.SPECTRUM_DTYPE)


# Catches a boundary that skips the supports between two chance cells, counts a tail from the
# wrong end, or treats a size without chance patterns as never significant.
@pytest.mark.parametrize("cells,alpha,want", [
    # size 2: tail at support >= 3 is 0.01 (< 0.05), at 2 it is 5.01
    ([(2, 2, 5.0), (2, 6, 0.01)], 0.05, {2: 3}),
    # every tail below alpha: significant from the smallest support counted
    ([(3, 4, 0.01), (3, 5, 0.02)], 0.05, {3: 4}),
    # the largest cell alone reaches alpha: only supports above it
    ([(4, 2, 1.0), (4, 7, 0.5)], 0.05, {4: 8}),
    ([(2, 3, 0.04), (2, 4, 0.02), (3, 2, 0.3)], 0.05, {2: 4, 3: 3}),
])
def test_boundary_from_mean_spectrum(cells, alpha, want):
    assert plot.boundary(_spec(cells), alpha) == want


# Catches a boundary drawn from a significance test that disagrees with the test's own
# decisions: every significant pattern lies on or above it, and one support less would miss
# its size's level.
@pytest.mark.parametrize("correction", ["holm", "benjamini_hochberg"])
def test_boundary_of_a_significance_test(example, correction):
    test = vandrel.significance(example, 0.003, count=199, seed=2, min_support=3, min_size=3,
                                correction=correction)
    bound = plot.boundary(test)
    assert test.patterns and bound
    for p in test.patterns:
        assert p.support >= bound[len(p.items)]
    n = test.surrogates
    for row in test.sizes:
        z, level = int(row["size"]), row["level"]
        if z in bound:
            c = bound[z]
            assert (1 + test.chance.exceed(z, c)) / (1 + n) <= level
            assert c == 3 or (1 + test.chance.exceed(z, c - 1)) / (1 + n) > level
    fig = plot.spectrum(test)
    axes = [ax for ax in fig.axes if ax.get_label() != "<colorbar>"]
    assert len(axes) == 2 and _boundary_lines(axes[0])


def test_boundary_rejects_bad_level_and_passes_mappings():
    with pytest.raises(ValueError):
        plot.boundary(_spec([(2, 2, 1.0)]), 1.5)
    assert plot.boundary({2: 9, 3: 4}) == {2: 9, 3: 4}


def _boundary_lines(ax):
    return [line for line in ax.get_lines() if line.get_label() == plot.BOUNDARY_LABEL]


# Catches a spectrum picture that loses cells, puts size and support on the wrong axes, or
# draws the boundary at another support than the one computed.
def test_spectrum_figure_shows_both_spectra_and_the_boundary():
    data = _spec([(2, 2, 40.0), (2, 9, 1.0), (3, 2, 6.0), (3, 5, 2.0), (4, 3, 1.0)])
    chance = _spec([(2, 2, 30.0), (2, 3, 4.0), (2, 4, 0.02), (3, 2, 0.5), (3, 3, 0.01)])
    fig = plot.spectrum(data, chance, alpha=0.05)
    axes = [ax for ax in fig.axes if ax.get_label() != "<colorbar>"]
    assert len(axes) == 2
    bound = plot.boundary(chance, 0.05)
    for ax, cells in zip(axes, (data, chance)):
        assert ax.get_xlabel() == "pattern size"
        (mesh,) = [c for c in ax.collections if isinstance(c, QuadMesh)]
        values = mesh.get_array()
        shown = np.ma.count(values)
        assert shown == len(cells)
        grid = values.reshape(len(mesh.get_coordinates()) - 1, -1)
        for z, c, v in cells:  # row = support, column = size - smallest size
            assert grid[c, z - 2] == pytest.approx(v)
        (line,) = _boundary_lines(ax)
        xs, ys = line.get_data()
        for k, z in enumerate(sorted(bound)):  # one step per size, at its boundary
            assert (xs[2 * k], xs[2 * k + 1]) == (z - 0.5, z + 0.5)
            assert ys[2 * k] == ys[2 * k + 1] == bound[z] - 0.5
    assert axes[0].get_ylabel() == "support"
    fig2 = plot.spectrum(data, significance={2: 5, 3: 4, 4: 2})
    (only,) = [ax for ax in fig2.axes if ax.get_label() != "<colorbar>"]
    xs, ys = _boundary_lines(only)[0].get_data()
    assert list(ys) == [4.5, 4.5, 3.5, 3.5, 1.5, 1.5]


def test_spectrum_of_patterns_counts_them_by_size_and_support():
    P = vandrel.Pattern
    patterns = [P(((0, 1), 3)), P(((1, 2), 3)), P(((0, 1, 2), 2))]
    fig = plot.spectrum(patterns)
    (mesh,) = [c for c in fig.axes[0].collections if isinstance(c, QuadMesh)]
    grid = mesh.get_array().reshape(len(mesh.get_coordinates()) - 1, -1)
    assert grid[3, 0] == 2 and grid[2, 1] == 1 and np.ma.count(grid) == 2


# Catches a raster that drops or adds trains, marks another number of events than the
# occurrences hold, marks them on the wrong rows, or cannot find named items.
def test_raster_marks_every_event_of_every_occurrence(example):
    width = 0.003
    patterns = sorted(vandrel.mine(example, width, min_support=10, min_size=4),
                      key=lambda p: -p.support)[:3]
    assert patterns
    fig = plot.raster(example, patterns, width)
    (ax,) = fig.axes
    assert len([c for c in ax.collections if isinstance(c, EventCollection)]) == len(example)
    marks = [c for c in ax.collections if isinstance(c, PathCollection)]
    assert len(marks) == len(patterns)
    for p, m in zip(patterns, marks):
        xy = m.get_offsets()
        assert len(xy) == p.support * len(p.items)
        assert set(xy[:, 1].astype(int)) == set(p.items)
        assert str(p.support) in m.get_label()
        for x, y in xy:
            assert np.isclose(example[int(y)], x).any()
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("time", "train")
    names = [f"n{i}" for i in range(len(example))]
    named = vandrel.mine(example, width, min_support=10, min_size=4, names=names)
    fig = plot.raster(example, named[:1], width, names=names)
    (m,) = [c for c in fig.axes[0].collections if isinstance(c, PathCollection)]
    assert len(m.get_offsets()) == named[0].support * len(named[0].items)
    assert fig.axes[0].get_yticklabels()[5].get_text() == "n5"


@pytest.mark.parametrize("call,message", [
    (lambda t, p: plot.raster(t, p), "width"),
    (lambda t, p: plot.raster(t, [vandrel.Pattern((("x", "y"), 2))], 0.1, names=["a", "b"]),
     "'x'"),
    (lambda t, p: plot.raster(t, [vandrel.Pattern((("a", "b"), 2))], 0.1), "names"),
    (lambda t, p: plot.raster(t, p, 0.1, names=["a"]), "one name per train"),
])
def test_raster_rejects_what_it_cannot_draw(call, message):
    trains = [[1.0, 2.0], [1.01, 2.02]]
    patterns = vandrel.mine(trains, 0.1)
    with pytest.raises(ValueError, match=message):
        call(trains, patterns)


def test_figures_draw_into_given_axes():
    fig, (a, b, c) = plt.subplots(1, 3)
    data = _spec([(2, 2, 3.0)])
    assert plot.spectrum(data, data, axes=(a, b)) is fig
    assert plot.raster([[1.0], [1.0]], ax=c) is fig
    assert len(c.collections) == 2


# Catches a README example that no longer runs or no longer draws its two pictures from the
# example data.
def test_readme_example_draws_the_pictures(tmp_path, example_path, monkeypatch):
    import re
    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text()
    (code,) = [b for b in re.findall(r"```python\n(.*?)```", readme, re.S)
               if "vandrel.plot.raster" in b]
    (tmp_path / "examples").mkdir()
    shutil.copy(example_path, tmp_path / "examples" / "assemblies.txt")
    monkeypatch.chdir(tmp_path)
    scope = {}
    exec(code, scope)
    assert len(scope["test"].kept) == 3  # the example's injected assemblies
    for name in ("spectrum.png", "raster.png"):
        assert (tmp_path / name).read_bytes().startswith(b"\x89PNG")
