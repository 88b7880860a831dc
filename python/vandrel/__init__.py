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

import math
import numbers
import operator
import sys

import numpy as np

from . import _core
from ._core import Pattern
from ._version import __version__
from .frames import to_dataframe

__all__ = ["mine", "spectrum", "surrogate_spectrum", "estimate_spectrum", "Pattern",
           "SPECTRUM_DTYPE", "to_dataframe"]

#: dtype of the returned spectra: one record (size, support, count) per nonzero cell.
SPECTRUM_DTYPE = _core.SPECTRUM_DTYPE

_TARGETS = {"all": _core.ALL, "closed": _core.CLOSED, "maximal": _core.MAXIMAL}
_KINDS = {"set": 0, "permutation": _core.PERMUT, "sequence": _core.SEQUENCE}
_ALGORITHMS = {"auto": None, "basic": _core.BASIC, "filter": _core.FILTER,
               "repository": _core.REPO}
_METHODS = {"identity": 0, "uniform": 1, "dither": 2, "shift": 3, "kernel": 4, "permute": 5,
            "block_permute": 6}
_JITTERED = {"dither", "shift", "kernel", "permute", "block_permute"}
_DENSITIES = {"uniform": 0, "triangular": 1, "normal": 2}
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


def _common(trains, width, target, kind, min_size, max_size):
    """Decodes and checks the arguments every function shares, in the order the other front
    ends check them; returns the trains, width, target code, size limits and what _inputs
    found out about the trains (unit, names, window)."""
    if trains is None:
        raise TypeError("trains")
    code = _choice(_TARGETS, target, "target", "invalid target type")
    code |= _choice(_KINDS, kind, "kind", "invalid pattern kind")
    trains, unit, names, window = _inputs(trains)
    width = _scalar(width, unit, "width", empty=not trains)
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
    return trains, width, code, zmin, min(max(zmax, 0), _INT_MAX), (unit, names, window)


def _job(trains, width, target, kind, min_support, min_size, max_size, border, algorithm,
         perfect_extensions, reorder, sorted_filter, full_repository):
    """Decodes the keyword arguments of a mining job into the engine's codes; returns the
    argument tuple of the native functions and the trains' names."""
    trains, width, code, zmin, zmax, info = _common(trains, width, target, kind, min_size,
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
    return (trains, width, code, supp, zmin, zmax, algo, mode, bdr), info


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
        ``trains`` is None ("trains") or holds a None element ("trains[i]"), a train holds
        anything but real numbers ("trains[i] is not a sequence of real numbers": strings,
        complex numbers, booleans, None), or an argument has the wrong type (a number given
        as a string, for instance: "width must be a real number").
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
    args, (_, own, _) = _job(trains, width, target, kind, min_support, min_size, max_size,
                             border, algorithm, perfect_extensions, reorder, sorted_filter,
                             full_repository)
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
    alpha = _real(alpha, "alpha")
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


def _progress(total, progress):
    """The progress callable for a generation of total surrogates and what ends its display."""
    if callable(progress):
        return progress, lambda: None
    if not progress:
        return None, lambda: None
    try:
        import tqdm.auto  # a notebook widget in Jupyter, text elsewhere
        tqdm = tqdm.auto.tqdm
    except ImportError:
        tqdm = None
    if tqdm is not None:
        bar = tqdm(total=total, unit="surrogate")
        return (lambda done: bar.update(done - bar.n)), bar.close

    def show(done):
        sys.stderr.write(f"\r{done}/{total} surrogates")
        sys.stderr.flush()
    return show, lambda: sys.stderr.write("\n")


def surrogate_spectrum(trains, width, *, n_surrogates=1000, method="dither", dither=None,
                       density="uniform", t_start=None, t_stop=None, block_length=None,
                       target="closed", kind="set", min_support=2, min_size=1, max_size=None,
                       algorithm="auto", perfect_extensions=True, reorder=True,
                       sorted_filter=False, full_repository=False, seed=None, threads=None,
                       progress=False):
    args, (unit, _, window) = _job(trains, width, target, kind, min_support, min_size, max_size,
                                   None, algorithm, perfect_extensions, reorder, sorted_filter,
                                   full_repository)
    code = _choice(_METHODS, method, "method", "invalid surrogate method")
    dens = _choice(_DENSITIES, density, "density", "invalid density function")
    if dither is None:
        if method in _JITTERED:
            raise TypeError(f"method {method!r} needs dither, the width of the jitter")
        dither = 0.0
    sigma = _scalar(dither, unit, "dither")
    if not sigma >= 0:
        raise ValueError("sigma must not be negative")
    if block_length is None and method == "block_permute":
        raise TypeError("method 'block_permute' needs block_length")
    delta = 1.0 if block_length is None else _scalar(block_length, unit, "block_length")
    if not (delta > 0 and delta != math.inf):
        raise ValueError("delta must be positive")
    beg = _scalar(t_start, unit, "t_start") if t_start is not None else (
        window[0] if window else -math.inf)
    end = _scalar(t_stop, unit, "t_stop") if t_stop is not None else (
        window[1] if window else math.inf)
    cnt = _integer(n_surrogates, "n_surrogates")
    cnt = 1 if cnt <= 0 or code == _METHODS["identity"] else min(cnt, 2**63 - 1)
    seed = 0 if seed is None else _integer(seed, "seed")
    if not -2**63 <= seed < 2**63:
        raise ValueError("seed is out of range")
    threads = 0 if threads is None else min(max(_integer(threads, "threads"), 0), _INT_MAX)
    trains, width, target_code, supp, zmin, zmax, algo, mode, _ = args
    update, close = _progress(cnt, progress)
    try:
        return _core.surrogate(trains, width, target_code, supp, zmin, zmax, algo, mode, cnt,
                               code, dens, beg, end, sigma, delta, seed, threads, update)
    finally:
        close()


surrogate_spectrum.__doc__ = f"""Generates the pattern spectrum of surrogate data: the mean,
    over n_surrogates randomised copies of the trains, of the number of patterns found for
    every size and support. The surrogates keep each train's number of events and destroy
    the fine coordination between trains; they are mined on several threads.

    Parameters
    ----------
    trains, width, target, kind, min_support, min_size, max_size, algorithm,
    perfect_extensions, reorder, sorted_filter, full_repository
        As for ``mine``; every surrogate is mined with these settings.
    n_surrogates : int
        Number of surrogate data sets; 0 or less gives 1, method "identity" always 1.
    method : str
        How the surrogates are made: "dither" (every event jittered on its own), "shift"
        (every train shifted as a whole by one jitter), "uniform" (every event placed
        uniformly in the time window), "kernel" (events drawn from the pooled events of all
        trains and jittered), "permute" (the pooled events dealt anew to the trains and
        jittered), "block_permute" (as "permute", within blocks of ``block_length``) or
        "identity" (the data themselves, mined once).
    dither : float or quantity
        Width of the jitter (in the unit of the trains); required by the jittering methods
        ("dither", "shift", "kernel", "permute", "block_permute"); at least 0.
    density : {{"uniform", "triangular", "normal"}}
        Density of the jitter: uniform or triangular on [-dither, dither), or normal with
        standard deviation dither.
    t_start, t_stop : float, quantity or None
        Time window of the surrogates; events outside it are dropped and jittered events wrap
        around inside it. None: the trains' ``t_start``/``t_stop`` for ``neo.SpikeTrain``
        input, otherwise the data's earliest and latest events rounded outward to integers.
    block_length : float, quantity or None
        Block length of method "block_permute" (required there); positive.
    seed : int or None
        Base seed: worker i uses seed + i, so a seed and a thread count give the same
        spectrum. None or 0: the current time in seconds.
    threads : int or None
        Number of worker threads; None or 0: the number of processors online.
    progress : bool or callable
        True shows a progress bar on standard error (tqdm when it is installed, a plain
        counter otherwise); a callable is called with the number of finished surrogates
        whenever it grows, by one thread at a time (a worker thread, holding the GIL), with
        increasing numbers; its exceptions are ignored.

    Returns
    -------
    numpy.ndarray of SPECTRUM_DTYPE
        One record ``(size, support, count)`` per nonzero cell, by size and then support;
        ``count`` is the mean number of patterns per surrogate.
{_RAISES}
        Further ValueError messages: "invalid surrogate method", "invalid density function",
        "sigma must not be negative" (dither), "delta must be positive" (block_length).
    """
