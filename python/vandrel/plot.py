"""Pictures of the results with matplotlib, imported only when a picture is drawn: the pattern
spectrum of the data beside the chance spectrum with the significance boundary, and the trains
as a raster with the occurrences of chosen patterns marked. Every function returns its
matplotlib Figure and never calls ``show()``."""
from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any, Mapping, Optional, Sequence, Union

import numpy as np

if TYPE_CHECKING:
    import matplotlib.axes
    import matplotlib.figure

__all__ = ["spectrum", "raster", "boundary", "occurrences"]

#: Label of the line that shows the significance boundary in ``spectrum``.
BOUNDARY_LABEL = "significance boundary"


def _pyplot() -> Any:
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError("vandrel.plot needs matplotlib (Debian: python3-matplotlib)") from None
    return plt


def _cells(result: Any) -> dict:
    """{(size, support): count} of a spectrum array or of a list of patterns."""
    names = getattr(getattr(result, "dtype", None), "names", None)
    if names is not None:
        return {(int(c["size"]), int(c["support"])): float(c["count"]) for c in result
                if c["count"] != 0}
    cells: dict = {}
    for p in result:
        key = (len(p.items), int(p.support))
        cells[key] = cells.get(key, 0.0) + 1.0
    return cells


def _tested(result: Any) -> dict:
    """The boundary of a significance test: per size tested, the smallest support whose
    p-value (1 + exceed) / (1 + n) reaches the size's level; sizes no support can reach are
    left out."""
    chance, n = result.chance, result.surrogates
    lowest = int(result.params["min_support"])
    top = max([int(c) for c in chance.max_support()["support"]] + [lowest])
    bound = {}
    for row in result.sizes:
        z, level = int(row["size"]), float(row["level"])
        for c in range(lowest, top + 2):  # exceed is 0 above the largest support
            if (1 + chance.exceed(z, c)) / (1 + n) <= level:
                bound[z] = c
                break
    return bound


def boundary(chance: Any, alpha: float = 0.05) -> dict:
    """The significance boundary: for every size, the smallest support from which on patterns
    of that size are not explained by chance.

    Parameters
    ----------
    chance : SignificanceResult, spectrum array or Mapping[int, int]
        A result of ``vandrel.significance``: the boundary of size z is the smallest support
        whose p-value reaches the level the test gave size z (sizes that no support can reach
        are left out; ``alpha`` is not used). A mean spectrum (of surrogates, or an estimated
        one): the boundary of size z is the
        smallest support c at which the mean number of size-z patterns with support c or more
        is below ``alpha`` (at most the smallest support the spectrum counts); by Markov's
        inequality the chance of even one such pattern is then below ``alpha``, so the
        boundary errs on the safe side. A mapping from size to
        support is taken as the boundary itself.
    alpha : float
        Significance level, in (0, 1).

    Returns
    -------
    dict
        ``{size: support}`` for every size of the chance spectrum.
    """
    if isinstance(chance, Mapping):
        return {int(z): int(c) for z, c in chance.items()}
    if hasattr(chance, "sizes") and hasattr(chance, "chance"):
        return _tested(chance)
    if not 0 < alpha < 1:
        raise ValueError("alpha must lie in (0, 1)")
    cells = _cells(chance)
    result = {}
    for z in sorted({z for z, _ in cells}):
        supports = sorted((c for zz, c in cells if zz == z), reverse=True)
        # Below the smallest support counted nothing is known: the boundary stops there.
        tail, bound = 0.0, supports[-1]
        for c in supports:  # from the largest support down: tail = mean count at c or more
            tail += cells[(z, c)]
            if tail >= alpha:
                bound = c + 1
                break
        result[z] = bound
    return result


def spectrum(data: Any, chance: Any = None, *, alpha: float = 0.05,
             significance: Any = None,
             axes: Optional[Sequence["matplotlib.axes.Axes"]] = None,
             title: Optional[str] = None) -> "matplotlib.figure.Figure":
    """Draws the pattern spectrum of the data (pattern size by support, coloured by the number
    of patterns) beside the chance spectrum, with the significance boundary on both.

    Parameters
    ----------
    data : spectrum array, list of Pattern or SignificanceResult
        The data's spectrum (``vandrel.spectrum``) or the patterns found (``vandrel.mine``);
        a result of ``vandrel.significance`` stands for its spectrum, its surrogates and its
        boundary.
    chance : spectrum array or None
        The chance spectrum (``surrogate_spectrum`` or ``estimate_spectrum``); None draws the
        data alone.
    alpha : float
        Level of the boundary computed from a mean spectrum (see ``boundary``).
    significance : SignificanceResult, Mapping[int, int] or None
        The boundary to draw: that of a significance test, or ``{size: smallest significant
        support}``; None computes it from ``chance``.
    axes : sequence of two Axes or None
        Where to draw (data, chance); None makes a new figure.
    title : str or None
        Title of the figure.

    Returns
    -------
    matplotlib.figure.Figure
        Its first axes show the data, the second the chance spectrum; the boundary is the
        line labelled "significance boundary".
    """
    plt = _pyplot()
    from matplotlib.colors import LogNorm
    if hasattr(data, "sizes") and hasattr(data, "chance"):
        significance = data if significance is None else significance
        chance = data.chance if chance is None else chance
        data = data.spectrum
    panels = [("data", _cells(data))]
    if chance is not None:
        panels.append(("chance (mean per surrogate)", _cells(chance)))
    if axes is None:
        fig, axs = plt.subplots(1, len(panels), figsize=(5.0 * len(panels) + 1.0, 4.2),
                                sharey=True, squeeze=False, constrained_layout=True)
        axs = list(axs[0])
    else:
        axs = list(axes)[:len(panels)]
        if len(axs) < len(panels):
            raise ValueError("axes must hold one Axes per spectrum drawn")
        fig = axs[0].figure
    bound = None
    if significance is not None:
        bound = boundary(significance)
    elif chance is not None:
        bound = boundary(chance, alpha)
    keys = [k for _, cells in panels for k in cells]
    sizes = sorted({z for z, _ in keys} | set(bound or ()))
    zmin, zmax = (sizes[0], sizes[-1]) if sizes else (1, 2)
    cmax = max([c for _, c in keys] + [c for c in (bound or {}).values()] + [2])
    values = [v for _, cells in panels for v in cells.values() if v > 0]
    norm = LogNorm(vmin=min(values), vmax=max(max(values), min(values) * 10)) if values else None
    mesh = None
    for ax, (name, cells) in zip(axs, panels):
        grid = np.full((cmax + 1, zmax - zmin + 1), np.nan)
        for (z, c), v in cells.items():
            if v > 0:
                grid[c, z - zmin] = v
        mesh = ax.pcolormesh(np.arange(zmin, zmax + 2) - 0.5, np.arange(cmax + 2) - 0.5,
                             np.ma.masked_invalid(grid), norm=norm, cmap="viridis",
                             shading="flat")
        if bound:
            zs = sorted(bound)
            xs = [x for z in zs for x in (z - 0.5, z + 0.5)]
            ys = [bound[z] - 0.5 for z in zs for _ in range(2)]
            ax.plot(xs, ys, color="crimson", linewidth=2, label=BOUNDARY_LABEL)
            ax.legend(loc="upper right", fontsize="small")
        ax.set_xlabel("pattern size")
        ax.set_title(name)
        ax.set_xlim(zmin - 0.5, zmax + 0.5)
        ax.set_ylim(0.5, cmax + 0.5)
        ax.xaxis.get_major_locator().set_params(integer=True)
        ax.yaxis.get_major_locator().set_params(integer=True)
    axs[0].set_ylabel("support")
    if mesh is not None and values:
        fig.colorbar(mesh, ax=axs, label="number of patterns")
    if title:
        fig.suptitle(title)
    return fig


def occurrences(trains: Sequence[Any], items: Sequence[int], width: float) -> np.ndarray:
    """The occurrences of a set pattern, as the support count finds them: from early to late,
    the earliest events that lie within ``width`` of each other, one event of every train of
    the pattern, no event in two occurrences.

    Parameters
    ----------
    trains : sequence of trains
        The event times of every train.
    items : sequence of int
        The pattern's trains, by index.
    width : float
        The window width the pattern was mined with.

    Returns
    -------
    numpy.ndarray
        Shape (support, len(items)): row k holds the event times of occurrence k, column j
        those of train ``items[j]``.
    """
    ts = [np.sort(np.asarray(trains[i], dtype=float)) for i in items]
    n = len(ts)
    if n == 0 or any(len(t) == 0 for t in ts):
        return np.empty((0, n))
    if n == 1:
        return ts[0].reshape(-1, 1)
    pos = [0] * n
    found = []
    while all(p < len(t) for p, t in zip(pos, ts)):
        now = [t[p] for p, t in zip(pos, ts)]
        lo = min(range(n), key=now.__getitem__)
        if max(now) - now[lo] > width:
            pos[lo] += 1
        else:
            found.append(now)
            pos = [p + 1 for p in pos]
    return np.array(found, dtype=float).reshape(-1, n)


def _indices(items: Sequence[Any], names: Optional[Sequence[Any]]) -> list:
    if all(isinstance(i, (int, np.integer)) for i in items):
        return [int(i) for i in items]
    if names is None:
        raise ValueError("patterns name their items: pass the trains' names as names=")
    where = {name: k for k, name in enumerate(names)}
    try:
        return [where[i] for i in items]
    except KeyError as e:
        raise ValueError(f"item {e.args[0]!r} is not among the names") from None


def raster(trains: Sequence[Any], patterns: Sequence[Any] = (), width: Optional[float] = None,
           *, names: Optional[Sequence[Any]] = None, ax: Optional["matplotlib.axes.Axes"] = None,
           t_start: Optional[float] = None, t_stop: Optional[float] = None,
           title: Optional[str] = None) -> "matplotlib.figure.Figure":
    """Draws the trains as a raster (one row per train, a tick per event) and marks every
    event of every occurrence of the given patterns, one colour per pattern.

    Parameters
    ----------
    trains : sequence of trains
        The event times of every train (numpy arrays or sequences of floats).
    patterns : sequence of Pattern
        The patterns to mark (as returned by ``vandrel.mine``); their items are train indices,
        or names found in ``names``.
    width : float or None
        The window width the patterns were mined with; required when patterns are given.
    names : sequence or None
        One name per train, shown on the vertical axis.
    ax : Axes or None
        Where to draw; None makes a new figure.
    t_start, t_stop : float or None
        Time range shown; None: the data's.
    title : str or None
        Title of the axes.

    Returns
    -------
    matplotlib.figure.Figure
        Its axes hold one event collection per train and, per pattern, one marker collection
        labelled with the pattern's items and support, with a marker per marked event.
    """
    plt = _pyplot()
    patterns = list(patterns)
    if patterns and (width is None or not width >= 0):
        raise ValueError("raster needs the window width of the patterns (width >= 0)")
    if names is not None and len(names) != len(trains):
        raise ValueError("names must hold one name per train")
    if ax is None:
        fig, ax = plt.subplots(figsize=(10.0, 1.5 + 0.16 * max(len(trains), 1)),
                               constrained_layout=True)
    else:
        fig = ax.figure
    data = [np.asarray(t, dtype=float) for t in trains]
    ax.eventplot(data, colors="0.55", lineoffsets=np.arange(len(data)), linelengths=0.75,
                 linewidths=0.6)
    colours = plt.get_cmap("tab10")
    for k, p in enumerate(patterns):
        idx = _indices(p.items, names)
        occ = occurrences(data, idx, width)
        ys = np.tile(np.asarray(idx, dtype=float), len(occ))
        ax.scatter(occ.ravel(), ys, s=22, marker="o", facecolors="none", linewidths=1.3,
                   edgecolors=[colours(k % 10)], zorder=3,
                   label=f"{tuple(p.items)}: support {p.support}")
    if patterns:
        ax.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize="small",
                  title="patterns")
    ax.set_xlabel("time")
    ax.set_ylabel("train")
    ax.set_ylim(-0.75, max(len(data), 1) - 0.25)
    if names is not None:
        ax.set_yticks(np.arange(len(data)))
        ax.set_yticklabels([str(n) for n in names], fontsize="x-small")
    events = [t for t in data if len(t)]
    lo = t_start if t_start is not None else (min(t.min() for t in events) if events else 0.0)
    hi = t_stop if t_stop is not None else (max(t.max() for t in events) if events else 1.0)
    if hi > lo and math.isfinite(lo) and math.isfinite(hi):
        ax.set_xlim(lo, hi)
    if title:
        ax.set_title(title)
    return fig
