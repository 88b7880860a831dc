"""Frequent synchronous patterns in parallel trains of event times, and their pattern spectra.

A train holds the event times of one item (for example the spike times of one neuron). A
pattern is a set of items whose events occur together, one event per item and all within a
window of ``width``; its support is the number of such occurrences, no event taking part in
two. Besides set patterns, permutation patterns (items in a fixed order in time) and sequence
patterns (items may repeat) are found.

    >>> import vandrel
    >>> trains = [[1.0, 2.0, 5.0], [1.1, 4.0, 5.05], [0.2, 1.05, 5.02]]
    >>> vandrel.mine(trains, 0.2)
    [vandrel.Pattern(items=(0, 1, 2), support=2)]

Trains may be numpy arrays, sequences of real numbers, ``neo.SpikeTrain`` objects or
quantities arrays (converted to the unit of the first train; ``width`` may be a quantity too).
Every call releases the GIL while the library runs, may run on several threads at once, and
stops with ``KeyboardInterrupt`` on Ctrl-C. Defaults, names and messages are those of the
library's other front ends (the ``vandrel`` command and the Java API).
"""

import collections
import math
import numbers
import operator
import sys
import warnings
from typing import Any, Callable, Optional, Sequence, Union

import numpy as np

from . import _core
from ._core import Chance, Pattern
from ._version import __version__
from .frames import to_dataframe

__all__ = ["mine", "spectrum", "surrogate_spectrum", "estimate_spectrum", "Pattern",
           "PatternList", "SurrogateSpectrum", "EstimatedSpectrum", "Chance", "SPECTRUM_DTYPE",
           "significance", "SignificanceResult", "SignificantPattern", "SIZES_DTYPE",
           "to_dataframe"]

#: dtype of the returned spectra: one record (size, support, count) per nonzero cell.
SPECTRUM_DTYPE = _core.SPECTRUM_DTYPE

# The library's defaults and value names, in one place for every front end.
_D = _core.DEFAULTS
_NAMES = _core.NAMES

#: Parallel trains: per train a 1-D numpy array, a sequence of numbers, a neo.SpikeTrain or a
#: quantities array.
Trains = Sequence[Any]
#: A time or duration: a number in the unit of the trains, or a quantity.
Time = Union[float, Any]
#: A progress display: True for a bar, or a callable given the number of finished surrogates.
Progress = Union[bool, Callable[[int], Any]]


def _choice(value, what):
    """A value name (checked by the library); only strings are names."""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a string, one of {', '.join(map(repr, _NAMES[what]))}")
    return value


def _integer(value, what):
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer") from None


# Keywords of earlier versions: renamed ones, and speed switches the library now sets itself.
_RENAMED = {"algorithm": "search", "dither": "jitter", "n_surrogates": "count"}
_NO_EFFECT = {"perfect_extensions", "reorder", "sorted_filter", "full_repository"}


def _legacy(fn, legacy, current, defaults):
    """Applies the deprecated keywords in legacy to current (a dict of the new keywords and
    their values), warning once for each; unknown keywords raise TypeError as Python would."""
    for old, value in legacy.items():
        new = _RENAMED.get(old)
        if new in current:
            if current[new] is not defaults[new] and current[new] != defaults[new]:
                raise TypeError(f"{fn}() got both {new}= and its old name {old}=")
            warnings.warn(f"{old}= is deprecated; use {new}=", DeprecationWarning, stacklevel=3)
            current[new] = value
        elif old in _NO_EFFECT:
            warnings.warn(f"{old}= is deprecated and has no effect: the library chooses how to "
                          "search", DeprecationWarning, stacklevel=3)
        else:
            raise TypeError(f"{fn}() got an unexpected keyword argument {old!r}")
    return current


def _is_quantity(x):
    return hasattr(x, "rescale") and hasattr(x, "magnitude") and hasattr(x, "dimensionality")


def _train_name(train):
    name = getattr(train, "name", None)
    if name is None:
        annotations = getattr(train, "annotations", None)
        if isinstance(annotations, dict):
            name = annotations.get("name")
    return name


def _inputs(trains):
    """Returns the trains as plain arrays or sequences in one unit, that unit (None for trains
    without units), the trains' own names and their common time window (each None unless
    every train has one)."""
    if trains is None:
        raise TypeError("trains")
    if isinstance(trains, (str, bytes)) or (_is_quantity(trains) and np.ndim(trains) < 2):
        raise TypeError("trains must be a sequence of trains")
    try:
        trains = list(trains)
    except TypeError:
        raise TypeError("trains must be a sequence of trains") from None
    for i, t in enumerate(trains):
        if t is None:
            raise TypeError(f"trains[{i}]")
    quantity = [_is_quantity(t) for t in trains]
    if not any(quantity):
        return trains, None, None, None
    if not all(quantity):
        raise ValueError(f"trains[{quantity.index(False)}] has no units but other trains have")
    unit = trains[0].units
    dim = trains[0].dimensionality
    plain = []
    for i, t in enumerate(trains):
        if t.dimensionality != dim:  # same unit: the magnitudes are used without a copy
            try:
                t = t.rescale(unit)
            except ValueError as e:
                raise ValueError(f"trains[{i}]: {e}") from None
        plain.append(np.asarray(t.magnitude))
    names = [_train_name(t) for t in trains]
    window = None
    try:  # neo.SpikeTrain: the recording's window
        window = (min(_scalar(t.t_start, unit, "t_start") for t in trains),
                  max(_scalar(t.t_stop, unit, "t_stop") for t in trains))
    except (AttributeError, TypeError):
        pass
    return plain, unit, None if any(n is None for n in names) else names, window


def _scalar(value, unit, what, empty=False):
    """value as a float in the trains' unit; a plain number is taken in that unit already."""
    if _is_quantity(value):
        if np.size(value) != 1:
            raise TypeError(f"{what} must be a real number")
        if unit is not None:
            try:
                value = value.rescale(unit)
            except ValueError as e:
                raise ValueError(f"{what}: {e}") from None
        elif not empty:
            raise ValueError(f"{what} has units but the trains have none")
        value = np.asarray(value.magnitude).reshape(())[()]
    return _real(value, what)


def _real(value, what):
    """value as a float; only real numbers (no strings, complex numbers or booleans)."""
    if isinstance(value, np.ndarray) and value.ndim == 0:
        value = value[()]
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{what} must be a real number, not {type(value).__name__}")
    return float(value)




def _mining(trains, width, target, kind, search, border):
    """The arguments every mining job shares, with types checked and units resolved; returns
    the plain trains, width, names, and what _inputs found out about the trains (unit,
    names, window)."""
    if trains is None:
        raise TypeError("trains")
    target = _choice(target, "target")
    kind = _choice(kind, "kind")
    search = _choice(search, "search")
    trains, unit, names, window = _inputs(trains)
    width = _scalar(width, unit, "width", empty=not trains)
    if border is not None:
        if isinstance(border, (str, bytes)):
            raise TypeError("border must be a sequence of integers")
        try:
            border = [_integer(b, "border") for b in border]
        except TypeError:
            raise TypeError("border must be a sequence of integers") from None
    return trains, width, target, kind, search, border, (unit, names, window)


class PatternList(list):
    """The patterns of ``mine``: a list of ``Pattern`` records, with ``truncated`` True when
    ``max_patterns`` stopped the search before its end (more patterns exist)."""

    truncated = False


_PARAMS = f"""
    trains : sequence of trains
        Element i holds the event times of item i, in any order: a 1-D numpy array, a
        sequence of real numbers, a ``neo.SpikeTrain`` or a quantities array. Trains with
        units are converted to the unit of the first one; all must then have units. Every
        time must be finite.
    width : float or quantity
        Window width: the largest distance between the earliest and the latest event of one
        occurrence; finite and at least 0. A plain number is taken in the unit of the trains.
    target : {{"closed", "all", "maximal"}}
        Report closed patterns (no superpattern has the same support; the default), all
        frequent patterns, or maximal patterns (no superpattern is frequent).
    kind : {{"set", "permutation", "sequence"}}
        Set patterns; permutation patterns (every item at most once, events in the pattern's
        order in time); or sequence patterns (items may repeat).
    min_support : int
        Minimum support of a reported pattern, at least 1 (default {_D["min_support"]}).
    min_size : int
        Minimum number of items of a reported pattern, at least 1 (default {_D["min_size"]}).
    max_size : int or None
        Maximum number of items; None or 0 means no limit.
    border : sequence of int or None
        ``border[k]`` (at least 0) is the minimum support of patterns with k items, in
        addition to ``min_support``; sizes beyond its end and values of 0 are not restricted.
    search : {{"auto", "basic", "filter", "repository"}}
        Search variant; all find the same patterns. "auto" uses the repository search for
        sets and for closed or maximal permutations and sequences, the filter search for all
        frequent permutations and sequences. (Formerly ``algorithm``.)"""

_RAISES = """
    Raises
    ------
    TypeError
        ``trains`` is None ("trains") or holds a None element ("trains[i]"), a train holds
        anything but real numbers ("trains[i] is not a sequence of real numbers": strings,
        complex numbers, booleans, None), or an argument has the wrong type (a number given
        as a string, for instance: "width must be a real number").
    ValueError
        A setting is out of range, with the message the library gives in every front end
        ("min_size must be an integer from 1 to 2147483647", "target must be one of all,
        closed, maximal", ...); a time that is not finite ("train 1, time 0: inf is not a
        finite number"); or units that cannot be converted.
    MemoryError
        The library ran out of memory ("not enough memory"); nothing is left allocated.
    KeyboardInterrupt
        Ctrl-C (SIGINT) stopped the call; every call running at that moment is stopped."""


def mine(trains: Trains, width: Time, *, target: str = _D["target"], kind: str = _D["kind"],
         min_support: int = _D["min_support"], min_size: int = _D["min_size"],
         max_size: Optional[int] = None, border: Optional[Sequence[int]] = None,
         names: Optional[Sequence[Any]] = None, search: str = _D["search"],
         max_patterns: Optional[int] = None, **legacy: Any) -> PatternList:
    kw = _legacy("mine", legacy, {"search": search}, {"search": _D["search"]})
    trains, width, target, kind, search, border, (_, own, _) = _mining(
        trains, width, target, kind, kw["search"], border)
    if names is not None:
        if isinstance(names, (str, bytes)):
            raise TypeError("names must be a sequence")
        names = list(names)
    else:
        names = own
    found, truncated = _core.mine(trains, width, target, kind, min_support, min_size, max_size,
                                  search, border, max_patterns, names)
    out = PatternList(found)
    if truncated:
        out.truncated = True
        warnings.warn(f"mine stopped after {len(out)} patterns (max_patterns); more exist",
                      RuntimeWarning, stacklevel=2)
    return out


mine.__doc__ = f"""Finds the frequent synchronous patterns of the trains.

    Parameters
    ----------{_PARAMS}
    names : sequence or None
        One name per train, reported in place of the train's index. By default the trains'
        own names (``neo.SpikeTrain.name`` or an annotation "name") when every train has one,
        otherwise the indices.
    max_patterns : int or None
        Most patterns returned; None or 0: no bound. When more exist, the search stops there,
        the result's ``truncated`` is True and a RuntimeWarning says so.

    Returns
    -------
    PatternList
        A list of records ``Pattern(items, support)``: ``items`` a tuple of train indices (or
        names), ascending for sets and in time order for permutations and sequences.
{_RAISES}
    """


def spectrum(trains: Trains, width: Time, *, target: str = _D["target"],
             kind: str = _D["kind"], min_support: int = _D["min_support"],
             min_size: int = _D["min_size"], max_size: Optional[int] = None,
             border: Optional[Sequence[int]] = None, search: str = _D["search"],
             **legacy: Any) -> np.ndarray:
    kw = _legacy("spectrum", legacy, {"search": search}, {"search": _D["search"]})
    trains, width, target, kind, search, border, _ = _mining(trains, width, target, kind,
                                                             kw["search"], border)
    return _core.spectrum(trains, width, target, kind, min_support, min_size, max_size, search,
                          border)


spectrum.__doc__ = f"""Counts the patterns of the trains by size and support (the data's own
    pattern spectrum), without returning the patterns.

    Parameters
    ----------{_PARAMS}

    Returns
    -------
    numpy.ndarray of SPECTRUM_DTYPE
        One record ``(size, support, count)`` per size and support at which patterns were
        found, ordered by size and then support; ``count`` is the number of such patterns
        (infinite when it saturated at 2**64 - 1).
{_RAISES}
    """


class _Cells:
    """A spectrum result that behaves as its structured array of SPECTRUM_DTYPE (records
    ``(size, support, count)`` by size, then support): it can be iterated, indexed, passed to
    numpy, and its array attributes (``dtype``, ``tolist``, ...) are the array's."""

    def __init__(self, cells):
        self.cells = cells

    def __array__(self, dtype=None, copy=None):
        return self.cells if dtype is None else self.cells.astype(dtype)

    def __len__(self):
        return len(self.cells)

    def __iter__(self):
        return iter(self.cells)

    def __getitem__(self, key):
        return self.cells[key]

    def __getattr__(self, name):
        if name == "cells":  # not set yet (unpickling): no recursion
            raise AttributeError(name)
        return getattr(self.cells, name)


class EstimatedSpectrum(_Cells):
    """The result of ``estimate_spectrum``: the expected counts (``cells``, also the object
    itself as an array) and the ``seed`` the complex estimate used (pass it again to repeat
    the estimate)."""

    def __init__(self, cells, seed):
        super().__init__(cells)
        self.seed = seed

    def __repr__(self):
        return f"EstimatedSpectrum(seed={self.seed}, cells={self.cells!r})"


class SurrogateSpectrum(_Cells):
    """The result of ``surrogate_spectrum``: the mean spectrum over the surrogates (``cells``,
    also the object itself as an array), with what a significance test or a repetition needs.

    Attributes
    ----------
    chance : Chance
        The library's result: summed counts, the histogram of the largest support per size,
        the seed and the settings; picklable, and shards of one run merge (``vandrel.Chance``).
    seed : int
        The seed used: passing it again gives the same result on any machine and thread count.
    count : int
        Number of surrogates done.
    requested : int
        Number asked for; above ``count`` only for an interrupted run (``partial=True``).
    complete : bool
        Whether every surrogate asked for was done.
    params : dict
        The settings that made the result, by parameter name (jitter, t_start and t_stop as
        used).
    """

    def __init__(self, chance):
        super().__init__(chance.means())
        self.chance = chance

    seed = property(lambda self: self.chance.seed)
    count = property(lambda self: self.chance.count)
    requested = property(lambda self: self.chance.requested)
    complete = property(lambda self: self.chance.count == self.chance.requested)
    params = property(lambda self: self.chance.params)

    def sums(self) -> np.ndarray:
        """Patterns by size and support summed over the surrogates (SPECTRUM_DTYPE)."""
        return self.chance.sums()

    def max_support(self) -> np.ndarray:
        """Histogram of the largest support per size: records (size, support m, number of
        surrogates whose largest support of a pattern of that size was m)."""
        return self.chance.max_support()

    def exceed(self, size: int, support: int) -> int:
        """Number of surrogates with a pattern of ``size`` items and at least ``support``."""
        return self.chance.exceed(size, support)

    def __repr__(self):
        return (f"SurrogateSpectrum(count={self.count}, seed={self.seed}, "
                f"cells={self.cells!r})")


def estimate_spectrum(trains: Trains, width: Time, *, kind: str = _D["kind"],
                      min_support: int = _D["min_support"], min_size: int = _D["min_size"],
                      max_size: Optional[int] = None, equiv: int = _D["equiv"],
                      samples: int = _D["samples"], alpha: float = _D["alpha"],
                      seed: Optional[int] = None) -> EstimatedSpectrum:
    trains, width, _, kind, _, _, _ = _mining(trains, width, "all", kind, "auto", None)
    alpha = _real(alpha, "alpha")
    if seed is not None:
        _integer(seed, "seed")
    cells, used = _core.estimate(trains, width, kind, min_support, min_size, max_size, alpha,
                                 samples, equiv, seed)
    return EstimatedSpectrum(cells, used)


estimate_spectrum.__doc__ = f"""Estimates the pattern spectrum that chance alone gives in the
    trains, from their event counts and without mining: the expected number of patterns for
    every size and support. Much faster than a spectrum of surrogate data, but an
    approximation: the simple estimate underestimates chance when rates differ between
    trains, so use it as a screen, and surrogates for a test.

    Every event anchors a window of ``width``; the number of trains (for sequences: of events)
    in it gives the potential occurrences of every pattern size, and a Poisson model spreads
    them over the possible patterns. Sizes run up to one less than the number of trains.

    Parameters
    ----------
    trains, width, kind, min_size, max_size
        As for ``mine``.
    min_support : int
        Smallest support estimated, at least 1; the largest is the largest number of events in
        one train.
    equiv : int
        Resolution, at least 1 (default {_D["equiv"]}): expected counts are multiplied by it,
        rounded to integers and divided by it again, so counts are multiples of 1/equiv and
        expected counts below 1/(2 equiv) are left out.
    samples : int
        Patterns sampled per size for the complex estimate; at least 1 (default
        {_D["samples"]}).
    alpha : float
        0: simple estimate (all patterns of a size equally likely, no random numbers). Above
        0: complex estimate, patterns sampled and weighted by their trains' event rates, moved
        towards uniform rates by the factor alpha (1: the plain relative event counts).
    seed : int or None
        Seed of the complex estimate: the same seed gives the same spectrum; None or 0 draws
        one, returned as the result's ``seed``.

    Returns
    -------
    EstimatedSpectrum
        Behaves as a numpy.ndarray of SPECTRUM_DTYPE: one record ``(size, support, count)``
        per nonzero cell, by size and then support, ``count`` the expected number of
        patterns; ``seed`` is the seed used.
{_RAISES}
    """


def _progress(total, progress):
    """The progress callable for a run of total surrogates and what ends its display."""
    if callable(progress):
        return progress, lambda: None
    if not progress:
        return None, lambda: None
    try:
        from tqdm.auto import tqdm  # a notebook widget in Jupyter, text elsewhere
    except ImportError:
        tqdm = None
    if tqdm is not None:
        bar = tqdm(total=total, unit="surrogate")
        return (lambda done: bar.update(done - bar.n)), bar.close

    def show(done):
        sys.stderr.write(f"\r{done}/{total} surrogates")
        sys.stderr.flush()
    return show, lambda: sys.stderr.write("\n")


def _optional(value, unit, what):
    return math.nan if value is None else _scalar(value, unit, what)


#: The settings of the library's surrogate run that a cluster's shards share, in its order.
_RUN = ("trains", "width", "target", "kind", "min_support", "min_size", "max_size", "search",
        "border", "method", "density", "jitter", "block_length", "t_start", "t_stop", "seed")


def _cluster_run(client, shard_size, count, first, progress, *settings):
    """The Chance of surrogates first .. first + count - 1 with the settings (in the order of
    _RUN), run in shards on the Dask cluster of client."""
    from . import cluster
    return cluster.surrogates(client, dict(zip(_RUN, settings)), count, first=first,
                              size=shard_size, progress=progress)


def surrogate_spectrum(trains: Trains, width: Time, *, count: int = _D["count"],
                       method: str = _D["method"], jitter: Optional[Time] = None,
                       density: str = _D["density"], t_start: Optional[Time] = None,
                       t_stop: Optional[Time] = None, block_length: Optional[Time] = None,
                       target: str = _D["target"], kind: str = _D["kind"],
                       min_support: int = _D["min_support"], min_size: int = _D["min_size"],
                       max_size: Optional[int] = None, border: Optional[Sequence[int]] = None,
                       search: str = _D["search"], seed: Optional[int] = None,
                       threads: Optional[int] = None, first: int = 0,
                       progress: Progress = False, partial: bool = False,
                       client: Optional[Any] = None, shard_size: Optional[int] = None,
                       **legacy: Any) -> SurrogateSpectrum:
    kw = _legacy("surrogate_spectrum", legacy,
                 {"search": search, "jitter": jitter, "count": count},
                 {"search": _D["search"], "jitter": None, "count": _D["count"]})
    trains, width, target, kind, search, border, (unit, _, window) = _mining(
        trains, width, target, kind, kw["search"], border)
    method = _choice(method, "method")
    density = _choice(density, "density")
    jitter = _optional(kw["jitter"], unit, "jitter")
    block_length = _optional(block_length, unit, "block_length")
    beg = _scalar(t_start, unit, "t_start") if t_start is not None else (
        window[0] if window else -math.inf)
    end = _scalar(t_stop, unit, "t_stop") if t_stop is not None else (
        window[1] if window else math.inf)
    count = kw["count"]
    total = _integer(count, "count")
    update, close = _progress(total, progress)
    try:
        if client is not None:
            chance = _cluster_run(client, shard_size, total, _integer(first, "first"), update,
                                  trains, width, target, kind, min_support, min_size, max_size,
                                  search, border, method, density, jitter, block_length, beg,
                                  end, seed)
        else:
            chance = _core.surrogates(trains, width, target, kind, min_support, min_size,
                                      max_size, search, border, count, method, density, jitter,
                                      block_length, beg, end, seed, threads, first, update,
                                      bool(partial))
    finally:
        close()
    return SurrogateSpectrum(chance)


surrogate_spectrum.__doc__ = f"""Generates the pattern spectrum of surrogate data: the mean,
    over ``count`` randomised copies of the trains, of the number of patterns found for every
    size and support, with what a significance test needs (the histogram of the largest
    support per size). The surrogates keep each train's number of events and destroy the fine
    coordination between trains; they are mined on several threads.

    Parameters
    ----------
    trains, width, target, kind, min_support, min_size, max_size, border, search
        As for ``mine``; every surrogate is mined with these settings.
    count : int
        Number of surrogates, at least 1 (default {_D["count"]}). (Formerly ``n_surrogates``.)
    method : str
        How the surrogates are made (default "{_D["method"]}"): "dither" (every event
        jittered on its own), "shift" (every train shifted as a whole by one jitter),
        "uniform" (every event placed uniformly in the time window), "kernel" (events drawn
        from the pooled events of all trains and jittered), "permute" (the pooled events dealt
        anew to the trains and jittered), "block_permute" (as "permute", within blocks of
        ``block_length``) or "identity" (the data themselves).
    jitter : float, quantity or None
        Width of the jitter (in the unit of the trains), finite and at least 0, above 0 for
        "dither" and "shift"; None: {_D["jitter_factor"]:g} times ``width``. (Formerly
        ``dither``.)
    density : {{"uniform", "triangular", "normal"}}
        Density of the jitter: uniform or triangular on [-jitter, jitter), or normal with
        standard deviation jitter.
    t_start, t_stop : float, quantity or None
        Time window of the surrogates (t_start below t_stop); events outside it are dropped
        and jittered events wrap around inside it. None: the trains' ``t_start``/``t_stop``
        for ``neo.SpikeTrain`` input, otherwise the data's earliest and latest events rounded
        outward to integers.
    block_length : float, quantity or None
        Block length of method "block_permute" (required there); positive.
    seed : int or None
        Seed, 0 to 2**64 - 1: surrogate k draws from its own stream derived from (seed, k), so
        a seed gives the same result whatever the thread count, search variant or machine.
        None or 0 draws a seed, returned as the result's ``seed``.
    threads : int or None
        Number of worker threads, up to 256; None or 0: one per processor.
    first : int
        Number of the first surrogate (surrogates first .. first + count - 1): shards of one
        run with the same seed merge into the whole run's result (``Chance.merge``).
    progress : bool or callable
        True shows a progress bar (``tqdm.auto`` when tqdm is installed, a plain counter on
        standard error otherwise); a callable is called with the number of finished
        surrogates whenever it grows, by one thread at a time (a worker thread, holding the
        GIL), with increasing numbers; its exceptions are ignored.
    partial : bool
        On Ctrl-C, return the result of the surrogates completed so far (``complete`` False,
        ``count`` below ``requested``) instead of raising KeyboardInterrupt. Not with
        ``client``.
    client : distributed.Client or None
        Run the surrogates on this Dask cluster: in shards of ``shard_size`` consecutive
        surrogate numbers, the trains sent to every worker once, each shard on one worker
        thread (``threads`` is not used), merged in surrogate order. The result is the local
        run's with the same seed, cell for cell; without a seed one is drawn for all shards. A
        worker that dies costs only its shards (Dask runs them again); Ctrl-C cancels every
        shard; a shard's error fails the call.
    shard_size : int or None
        Surrogates per shard on a cluster (the last shards shrink, so that the threads finish
        together); None: about count / 200, from 5 to 100 (it depends on count alone, never
        on the cluster).

    Returns
    -------
    SurrogateSpectrum
        Behaves as a numpy.ndarray of SPECTRUM_DTYPE: one record ``(size, support, count)``
        per nonzero cell, by size and then support, ``count`` the mean number of patterns per
        surrogate; also carries the seed, the number of surrogates, the settings and the
        library's ``Chance`` result.
{_RAISES}
    """


class SignificantPattern(collections.namedtuple(
        "SignificantPattern", "items support p_value level verdict by occurrences")):
    """A pattern chance does not explain, from ``significance``.

    ``items`` and ``support`` as for ``Pattern``; ``p_value`` = (1 + e) / (1 + n) with e the
    number of the n surrogates that had a pattern of this size and at least this support;
    ``level`` the level its size was tested at; ``verdict`` "kept", or why the reduction
    removed it ("explained_by_superpattern", "explained_by_subpattern"), with ``by`` the index
    (into the result's ``patterns``) of the pattern that explains it (-1 when kept);
    ``occurrences`` (with ``occurrences=True``, else None) an array of shape (support, size):
    row k holds the event time of every item (in the order of ``items``) in the k-th
    occurrence that the support counts."""

    __slots__ = ()


#: dtype of ``SignificanceResult.sizes``: one record per pattern size tested.
SIZES_DTYPE = np.dtype([("size", np.int32), ("max_support", np.int32), ("exceed", np.int64),
                        ("p_value", np.float64), ("level", np.float64), ("rejected", np.bool_)])


class SignificanceResult:
    """The result of ``significance``.

    Attributes
    ----------
    patterns : list of SignificantPattern
        Every significant pattern, by size, then descending support, with the reduction's
        verdict.
    kept : list of SignificantPattern
        The significant patterns the reduction kept (all of them without reduction).
    sizes : numpy.ndarray of SIZES_DTYPE
        The test of each size: the data's largest support of a pattern of that size
        (``max_support``, 0: none), how many surrogates reached it (``exceed``), its p-value,
        the level after the correction and whether the size was rejected.
    spectrum : numpy.ndarray of SPECTRUM_DTYPE
        The data's pattern spectrum.
    chance : SurrogateSpectrum
        The surrogates tested against (run by the call, or the one given).
    seed, surrogates, needed : int
        The surrogates' seed, their number, and the number needed to reach the level over the
        sizes tested.
    params : dict
        The settings used: the test's (alpha, correction, reduce, overlap, occurrences) and
        the surrogates' (as ``SurrogateSpectrum.params``).
    warnings : list of str
        Settings that look wrong for the data (also issued as UserWarning, before the run).
    """

    def __init__(self, raw, chance, names):
        name = (lambda i: names[i]) if names is not None else (lambda i: i)
        self.patterns = [SignificantPattern(tuple(name(i) for i in items), *rest)
                         for items, *rest in raw["patterns"]]
        self.kept = [p for p in self.patterns if p.verdict == "kept"]
        self.sizes = np.array(raw["sizes"], dtype=SIZES_DTYPE)
        self.spectrum = raw["spectrum"]
        self.chance = chance
        self.seed = raw["seed"]
        self.surrogates = raw["surrogates"]
        self.needed = raw["needed"]
        self.params = dict(chance.params, **raw["params"])
        self.warnings = list(raw["warnings"])

    def __repr__(self):
        return (f"SignificanceResult({len(self.kept)} kept of {len(self.patterns)} "
                f"significant, {self.surrogates} surrogates, seed={self.seed})")


def significance(trains: Trains, width: Time, *, alpha: float = 0.05,
                 correction: str = "holm", reduce: bool = True, overlap: int = 2,
                 occurrences: bool = False,
                 chance: Union[SurrogateSpectrum, Chance, None] = None,
                 count: int = _D["count"], method: str = _D["method"],
                 jitter: Optional[Time] = None, density: str = _D["density"],
                 t_start: Optional[Time] = None, t_stop: Optional[Time] = None,
                 block_length: Optional[Time] = None, target: str = _D["target"],
                 kind: str = _D["kind"], min_support: int = _D["min_support"],
                 min_size: int = _D["min_size"], max_size: Optional[int] = None,
                 border: Optional[Sequence[int]] = None, search: str = _D["search"],
                 seed: Optional[int] = None, threads: Optional[int] = None,
                 names: Optional[Sequence[Any]] = None, progress: Progress = False,
                 client: Optional[Any] = None,
                 shard_size: Optional[int] = None) -> SignificanceResult:
    trains, width, target, kind, search, border, (unit, own, window) = _mining(
        trains, width, target, kind, search, border)
    method = _choice(method, "method")
    density = _choice(density, "density")
    correction = _choice(correction, "correction")
    alpha = _real(alpha, "alpha")
    jitter = _optional(jitter, unit, "jitter")
    block_length = _optional(block_length, unit, "block_length")
    beg = _scalar(t_start, unit, "t_start") if t_start is not None else (
        window[0] if window else -math.inf)
    end = _scalar(t_stop, unit, "t_stop") if t_stop is not None else (
        window[1] if window else math.inf)
    if isinstance(chance, SurrogateSpectrum):
        chance = chance.chance
    elif chance is not None and not isinstance(chance, Chance):
        raise TypeError("chance must be a SurrogateSpectrum or a Chance")
    names = own if names is None else list(names)
    if names is not None and len(names) != len(trains):
        raise ValueError("names must have one entry per train")
    # Warned before the run: a width in another unit than the times is caught at once.
    early = [] if not trains else _core.setting_warnings(trains, width, jitter)
    for text in early:
        warnings.warn(text, UserWarning, stacklevel=2)
    if chance is None and client is not None:
        total = _integer(count, "count")
        update, close = _progress(total, progress)
        try:
            chance = _cluster_run(client, shard_size, total, 0, update, trains, width, target,
                                  kind, min_support, min_size, max_size, search, border, method,
                                  density, jitter, block_length, beg, end, seed)
        finally:
            close()
    update, close = _progress(_integer(count, "count"), progress if chance is None else False)
    try:
        raw = _core.significance(trains, width, target, kind, min_support, min_size, max_size,
                                 search, border, count, method, density, jitter, block_length,
                                 beg, end, seed, threads, update, alpha, correction,
                                 bool(reduce), overlap, bool(occurrences), chance)
    finally:
        close()
    ran = raw["chance"]
    result = SignificanceResult(raw, SurrogateSpectrum(ran if ran is not None else chance),
                                names)
    for text in result.warnings:
        if text not in early:
            warnings.warn(text, UserWarning, stacklevel=2)
    return result


significance.__doc__ = f"""Finds the patterns of the trains that chance does not explain.

    Mines the trains, runs ``count`` surrogates (or takes ``chance``), and tests every
    pattern size through its largest support: a pattern of size z and support c has the
    p-value (1 + e) / (1 + n), e being the number of the n surrogates with a pattern of size z
    and support at least c; never 0, and exact under the surrogates' null hypothesis. The
    supports of one size are nested, so one test per size suffices and the correction runs
    over the sizes tested. Patterns that another significant pattern explains are then removed
    (``reduce``): a subpattern whose occurrences outside the superpattern are not significant
    on their own, a superpattern that the subpattern plus chance coincidences explain.

    Parameters
    ----------
    trains, width, target, kind, min_support, min_size, max_size, border, search, names
        As for ``mine``.
    alpha : float
        Level of the whole test, above 0 and below 1.
    correction : {{"holm", "bonferroni", "benjamini_hochberg"}}
        How the sizes' tests are combined: Holm's step-down (family-wise error at alpha, the
        default), Bonferroni (alpha / sizes each), or Benjamini-Hochberg (false discovery
        rate at alpha).
    reduce : bool
        Remove patterns another significant pattern explains (their verdicts stay in the
        result's ``patterns``).
    overlap : int
        The reduction's allowance of occurrences that the two patterns' counts may pair up
        differently; at least 0.
    occurrences : bool
        Give every significant pattern its occurrences (the event times its support counts).
    chance : SurrogateSpectrum, Chance or None
        Surrogates to test against, made with the same mining settings; None runs them with
        the settings below.
    count, method, jitter, density, t_start, t_stop, block_length, seed, threads, progress,
    client, shard_size
        As for ``surrogate_spectrum``; ignored with ``chance``. With ``client`` the surrogates
        run on that Dask cluster, and the test gives the local run's result.

    Returns
    -------
    SignificanceResult
        The significant patterns with p-values and verdicts (``kept`` the reduced set), the
        tests per size, the data's spectrum, the surrogates, seed and settings used, and
        warnings about settings that look wrong for the data.
{_RAISES}
        Further ValueError messages: too few surrogates to reach the level over the sizes
        tested (the message says how many are needed), or a chance result made with other
        mining settings.
    """
