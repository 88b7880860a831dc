"""Frequent synchronous patterns in parallel trains of event times, and their pattern spectra.

A train holds the event times of one item (for example the spike times of one neuron). A
pattern is a set of items whose events occur together, one event per item and all within a
window of ``width``; its support is the number of such occurrences, no event taking part in
two. Besides set patterns, permutation patterns (items in a fixed order in time) and sequence
patterns (items may repeat) are found.

    >>> import vandrel
    >>> trains = [[1.0, 2.0, 5.0], [1.1, 4.0, 5.05], [0.2, 1.05, 5.02]]
    >>> vandrel.mine(trains, 0.2, min_support=2, min_size=2)
    [vandrel.Pattern(items=(0, 1, 2), support=2)]

Trains may be numpy arrays, sequences of floats, ``neo.SpikeTrain`` objects or quantities
arrays (converted to the unit of the first train; ``width`` may be a quantity too). Every call
releases the GIL while the library runs, may run on several threads at once, and stops with
``KeyboardInterrupt`` on Ctrl-C.
"""

import operator

import numpy as np

from . import _core
from ._core import Pattern

__all__ = ["mine", "spectrum", "estimate_spectrum", "Pattern", "SPECTRUM_DTYPE"]

#: dtype of the returned spectra: one record (size, support, count) per nonzero cell.
SPECTRUM_DTYPE = _core.SPECTRUM_DTYPE

_TARGETS = {"all": _core.ALL, "closed": _core.CLOSED, "maximal": _core.MAXIMAL}
_KINDS = {"set": 0, "permutation": _core.PERMUT, "sequence": _core.SEQUENCE}
_ALGORITHMS = {"auto": None, "basic": _core.BASIC, "filter": _core.FILTER,
               "repository": _core.REPO}
_INT_MAX = 2147483647
_INT_MIN = -2147483648


def _choice(table, value, what, msg):
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a string, one of {', '.join(map(repr, table))}")
    try:
        return table[value]
    except KeyError:
        raise ValueError(msg) from None


def _integer(value, what):
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer") from None


def _is_quantity(x):
    return hasattr(x, "rescale") and hasattr(x, "magnitude") and hasattr(x, "dimensionality")


def _train_name(train):
    name = getattr(train, "name", None)
    if name is None:
        annotations = getattr(train, "annotations", None)
        if isinstance(annotations, dict):
            name = annotations.get("name")
    return name


def _inputs(trains, width):
    """Returns the trains as plain arrays or sequences in one unit, the width as a float in
    that unit and the trains' own names (or None)."""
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
    wq = _is_quantity(width)
    if wq and np.size(width) != 1:
        raise TypeError("width must be a number")
    names = None
    if any(quantity):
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
        if wq:
            try:
                width = width.rescale(unit)
            except ValueError as e:
                raise ValueError(f"width: {e}") from None
        names = [_train_name(t) for t in trains]
        if any(n is None for n in names):
            names = None
        trains = plain
    elif wq and trains:
        raise ValueError("width has units but the trains have none")
    if wq:
        width = np.asarray(width.magnitude).reshape(())[()]
    try:
        width = float(width)
    except (TypeError, ValueError):
        raise TypeError("width must be a number") from None
    return trains, width, names


def _common(trains, width, target, kind, min_size, max_size):
    """Decodes and checks the arguments every function shares, in the order the other front
    ends check them; returns the trains, width, target code, size limits and names."""
    if trains is None:
        raise TypeError("trains")
    code = _choice(_TARGETS, target, "target", "invalid target type")
    code |= _choice(_KINDS, kind, "kind", "invalid pattern kind")
    trains, width, names = _inputs(trains, width)
    if not width >= 0:
        raise ValueError("width must be >= 0")
    zmin = _integer(min_size, "min_size")
    if zmin <= 0:
        raise ValueError("zmin must be > 0")
    zmax = 0 if max_size is None else _integer(max_size, "max_size")
    if zmax > 0 and zmax < zmin:
        raise ValueError("zmax must be >= zmin")
    if zmin > _INT_MAX:
        raise ValueError("min_size is out of range")
    return trains, width, code, zmin, min(max(zmax, 0), _INT_MAX), names


def _job(trains, width, target, kind, min_support, min_size, max_size, border, algorithm,
         perfect_extensions, reorder, sorted_filter, full_repository):
    """Decodes the keyword arguments of a mining job into the engine's codes; returns the
    argument tuple of the native functions and the trains' names."""
    trains, width, code, zmin, zmax, names = _common(trains, width, target, kind, min_size,
                                                     max_size)
    algo = _choice(_ALGORITHMS, algorithm, "algorithm", "invalid algorithm variant")
    if algo is None:  # sets by repository, ordered patterns by filter search
        algo = _core.FILTER if code & (_core.PERMUT | _core.SEQUENCE) else _core.REPO
    supp = float(abs(_integer(min_support, "min_support")))
    mode = ((_core.PERFECT if perfect_extensions else 0) | (_core.REORDER if reorder else 0)
            | (_core.SORTED if sorted_filter else 0) | (_core.BASETREE if full_repository else 0))
    if border is None:
        bdr = []
    else:
        try:
            bdr = [_integer(b, "border") for b in border]
        except TypeError:
            raise TypeError("border must be a sequence of integers") from None
        bdr = [min(max(b, _INT_MIN), _INT_MAX) for b in bdr]
    return (trains, width, code, supp, zmin, zmax, algo, mode, bdr), names


_PARAMS = """
    trains : sequence of trains
        Element i holds the event times of item i, in any order: a 1-D numpy array, a
        sequence of floats, a ``neo.SpikeTrain`` or a quantities array. Trains with units are
        converted to the unit of the first one; all must then have units. Every time must be
        finite.
    width : float or quantity
        Window width: the largest distance between the earliest and the latest event of one
        occurrence; at least 0. A plain number is taken in the unit of the trains.
    target : {"closed", "all", "maximal"}
        Report closed patterns (no superpattern has the same support), all frequent patterns,
        or maximal patterns (no superpattern is frequent).
    kind : {"set", "permutation", "sequence"}
        Set patterns; permutation patterns (every item at most once, events in the pattern's
        order in time); or sequence patterns (items may repeat).
    min_support : int
        Minimum support of a reported pattern; its absolute value is used, 0 counts as 1.
    min_size : int
        Minimum number of items of a reported pattern; at least 1.
    max_size : int or None
        Maximum number of items; None (or 0 or less) means no limit.
    border : sequence of int or None
        ``border[k]`` is the minimum support of patterns with k items, in addition to
        ``min_support``; sizes beyond its end and values of 0 or less are not restricted.
    algorithm : {"auto", "basic", "filter", "repository"}
        Search variant; all find the same patterns. "auto" uses the repository search for
        sets and the filter search for permutations and sequences.
    perfect_extensions : bool
        Set searches: prune by perfect extensions (items that occur in every occurrence of a
        pattern). Changes the speed, not the result.
    reorder : bool
        Filter search: try the candidates by descending number of events. Changes the speed,
        not the result.
    sorted_filter : bool
        Repository searches with target "closed" or "maximal": collect all frequent patterns
        and select the closed or maximal ones at the end. Changes the speed, not the result.
    full_repository : bool
        Repository search for permutations and sequences: test every pattern against all
        recorded ones instead of per-item projections. Changes the speed, not the result."""

_RAISES = """
    Raises
    ------
    TypeError
        ``trains`` is None ("trains") or holds a None element ("trains[i]"), or an argument
        has the wrong type.
    ValueError
        An argument is out of range, with the messages "invalid target type", "invalid
        pattern kind", "width must be >= 0", "zmin must be > 0", "zmax must be >= zmin",
        "invalid algorithm variant", "trains[i][j] is not a finite number"; or units that
        cannot be converted.
    MemoryError
        The library ran out of memory; nothing is left allocated.
    KeyboardInterrupt
        Ctrl-C (SIGINT) stopped the call; every call running at that moment is stopped."""


def mine(trains, width, *, target="closed", kind="set", min_support=2, min_size=1,
         max_size=None, border=None, names=None, algorithm="auto", perfect_extensions=True,
         reorder=True, sorted_filter=False, full_repository=False):
    args, own = _job(trains, width, target, kind, min_support, min_size, max_size, border,
                     algorithm, perfect_extensions, reorder, sorted_filter, full_repository)
    if names is not None:
        if isinstance(names, (str, bytes)):
            raise TypeError("names must be a sequence")
        names = list(names)
    else:
        names = own
    return _core.mine(*args, names)


mine.__doc__ = f"""Finds the frequent synchronous patterns of the trains.

    Parameters
    ----------{_PARAMS}
    names : sequence or None
        One name per train, reported in place of the train's index. By default the trains'
        own names (``neo.SpikeTrain.name`` or an annotation "name") when every train has one,
        otherwise the indices.

    Returns
    -------
    list of Pattern
        Every pattern as a record ``Pattern(items, support)``: ``items`` a tuple of train
        indices (or names), by ascending index for sets and in pattern order for
        permutations and sequences.
{_RAISES}
    """


def spectrum(trains, width, *, target="closed", kind="set", min_support=2, min_size=1,
             max_size=None, border=None, algorithm="auto", perfect_extensions=True,
             reorder=True, sorted_filter=False, full_repository=False):
    args, _ = _job(trains, width, target, kind, min_support, min_size, max_size, border,
                   algorithm, perfect_extensions, reorder, sorted_filter, full_repository)
    return _core.spectrum(*args)


spectrum.__doc__ = f"""Counts the patterns of the trains by size and support (the data's own
    pattern spectrum), without returning the patterns.

    Parameters
    ----------{_PARAMS}

    Returns
    -------
    numpy.ndarray of SPECTRUM_DTYPE
        One record ``(size, support, count)`` per size and support at which patterns were
        found, ordered by size and then support; ``count`` is the number of such patterns.
{_RAISES}
    """


def estimate_spectrum(trains, width, *, kind="set", min_support=2, min_size=1, max_size=None,
                      equiv=1000, samples=1000, alpha=0.0, seed=None):
    trains, width, code, zmin, zmax, _ = _common(trains, width, "all", kind, min_size, max_size)
    supp = float(abs(_integer(min_support, "min_support")))
    equiv = _integer(equiv, "equiv")
    samples = _integer(samples, "samples")
    if samples <= 0:
        raise ValueError("smpls must be > 0")
    seed = 0 if seed is None else _integer(seed, "seed")
    if not -2**63 <= seed < 2**63:
        raise ValueError("seed is out of range")
    try:
        alpha = float(alpha)
    except (TypeError, ValueError):
        raise TypeError("alpha must be a number") from None
    return _core.estimate(trains, width, code, supp, zmin, zmax, min(equiv, 2**63 - 1),
                          min(samples, 2**63 - 1), alpha, seed)


estimate_spectrum.__doc__ = """Estimates the pattern spectrum that chance alone gives in the
    trains, from their event counts and without mining: the expected number of patterns for
    every size and support. Much faster than a spectrum of surrogate data.

    Every event anchors a window of ``width``; the number of trains (for sequences: of events)
    in it gives the potential occurrences of every pattern size, and a Poisson model spreads
    them over the possible patterns. Sizes run up to one less than the number of trains.

    Parameters
    ----------
    trains, width, kind, min_size, max_size
        As for ``mine``.
    min_support : int
        Smallest support estimated (absolute value); the largest is the largest number of
        events in one train.
    equiv : int
        Resolution: expected counts are multiplied by it, rounded to integers and divided by
        it again, so counts are multiples of 1/equiv and expected counts below 1/(2 equiv) are
        left out; 0 or less counts as 1.
    samples : int
        Patterns sampled per size for the complex estimate; at least 1.
    alpha : float
        0 or less: simple estimate (all patterns of a size equally likely, no random numbers).
        Above 0: complex estimate, patterns sampled and weighted by their trains' event rates,
        moved towards uniform rates by the factor alpha (1: the plain relative event counts).
    seed : int or None
        Seed of the complex estimate's random generator: the same positive seed gives the same
        spectrum; None, 0 or less means the current time in seconds.

    Returns
    -------
    numpy.ndarray of SPECTRUM_DTYPE
        One record ``(size, support, count)`` per nonzero cell, by size and then support;
        ``count`` is the expected number of patterns.

    Raises
    ------
    TypeError, ValueError, MemoryError
        As for ``mine``; ``samples`` of 0 or less raises ValueError "smpls must be > 0".
    KeyboardInterrupt
        Ctrl-C during the call; the estimation itself runs to its end before it is raised.
    """
