"""Surrogate runs spread over a Dask cluster (``distributed.Client``): the surrogates are cut
into shards of consecutive surrogate numbers, whose size depends only on the number of
surrogates; every shard runs the engine's seeded surrogate run on a worker, and the shards'
results are merged in surrogate order. Since surrogate k draws only from its own stream of
(seed, k), the merged result equals a local run with the same seed, cell for cell and in every
count, whatever the cluster. Dask itself is imported only by the code that talks to it."""
from __future__ import annotations

import math
import secrets
from typing import Any, Callable, Dict, List, Optional, Tuple

from . import _core

__all__ = ["shard_size", "shards", "surrogates"]

#: The fewest surrogates of a shard (below it Dask's cost per task, some milliseconds of
#: scheduler and worker time, would weigh on short surrogates) and the most (a lost worker then
#: costs at most this many surrogates).
MIN_SHARD = 5
MAX_SHARD = 100
#: Shards a run is cut into, when the bounds above allow.
TARGET_SHARDS = 200
#: Toward the end of a run a shard takes at most 1/TAIL_SPREAD of the surrogates still to cut,
#: so that shards shrink geometrically and the last ones end close together on up to about
#: 2 x TAIL_SPREAD worker threads, instead of a last round of full shards leaving threads idle.
TAIL_SPREAD = 32
#: The tail's shards shrink to 1/TAIL_SHRINK of the first ones (not below MIN_SHARD).
TAIL_SHRINK = 8


def shard_size(count: int) -> int:
    """The number of surrogates of a run's first (largest) shards, for count surrogates: about
    count / 200, from 5 to 100. It depends on count alone, never on the cluster, so that the
    shards (and their order of merging) are the same on any cluster."""
    if count <= 0:
        raise ValueError("count must be positive")
    return max(MIN_SHARD, min(MAX_SHARD, math.ceil(count / TARGET_SHARDS)))


def shards(count: int, size: Optional[int] = None, first: int = 0) -> List[Tuple[int, int]]:
    """(first surrogate number, number of surrogates) of every shard of a run of count
    surrogates numbered from first, in surrogate order. Shards hold size surrogates (None:
    ``shard_size(count)``) until the surrogates left are fewer than TAIL_SPREAD shards' worth;
    from there each takes a TAIL_SPREAD-th of the rest, down to size / TAIL_SHRINK (at least
    MIN_SHARD, at most size), and the last one what remains. The cut depends on count and size
    alone."""
    size = shard_size(count) if size is None else int(size)
    if size <= 0:
        raise ValueError("shard_size must be positive")
    least = min(size, max(MIN_SHARD, math.ceil(size / TAIL_SHRINK)))
    parts = []
    done = 0
    while done < count:
        rest = count - done
        n = min(rest, size, max(least, math.ceil(rest / TAIL_SPREAD)))
        parts.append((first + done, n))
        done += n
    return parts


def _run_shard(args: Dict[str, Any], first: int, count: int) -> Any:
    """On a worker: the engine's surrogate run of surrogates first .. first + count - 1 on one
    of the worker's threads (the worker runs as many shards at once as it has threads). The
    engine releases the GIL, so the worker stays responsive meanwhile."""
    return _core.surrogates(**args, first=first, count=count, threads=1, progress=None)


def surrogates(client: Any, args: Dict[str, Any], count: int, *, first: int = 0,
               size: Optional[int] = None,
               progress: Optional[Callable[[int], Any]] = None) -> Any:
    """Runs count surrogates on the cluster of client and returns their merged Chance.

    Parameters
    ----------
    client : distributed.Client
        The cluster to run on.
    args : dict
        The keyword arguments of the engine's surrogate run (``_core.surrogates``) other than
        first, count, threads and progress; the trains among them go to the workers once.
        A seed of 0 or None is replaced by one drawn here, so that every shard uses the same.
    count : int
        Number of surrogates, at least 1.
    first : int
        Number of the first surrogate.
    size : int or None
        Surrogates of the largest shards (the last ones shrink, see ``shards``); None:
        ``shard_size(count)``.
    progress : callable or None
        Receives the number of finished surrogates after every shard, in the calling thread;
        its exceptions are ignored.

    Returns
    -------
    Chance
        The merged result, identical to a local run of the same settings and seed.

    Raises
    ------
    ValueError, TypeError, MemoryError
        A shard failed so; the other shards are cancelled.
    KeyboardInterrupt
        Ctrl-C while waiting; every shard is cancelled.
    """
    if count < 1:  # the engine's own message for it
        return _core.surrogates(**args, first=first, count=count, threads=1, progress=None)
    return _run_shards(client, args, shards(count, size, first), progress)


def _run_shards(client: Any, args: Dict[str, Any], parts: List[Tuple[int, int]],
                progress: Optional[Callable[[int], Any]] = None) -> Any:
    """Runs the shards parts ((first, count) each, at least one) on the cluster of client and
    returns their Chance merged in the order of parts; as ``surrogates`` otherwise."""
    from distributed import as_completed

    args = dict(args)
    if not args.get("seed"):
        args["seed"] = secrets.randbits(63) or 1
    # Every worker gets the data at once, so a lost worker loses no copy the others need.
    (data,) = client.scatter([args], broadcast=True, hash=False)
    # One message for all shards; Dask starts them in this order (largest first, the shrinking
    # tail last) as threads come free.
    futures = client.map(_run_shard, [data] * len(parts), [f for f, _ in parts],
                         [n for _, n in parts], pure=False)
    order = {f.key: k for k, f in enumerate(futures)}
    results: List[Any] = [None] * len(futures)
    done = 0
    try:
        # Results arrive in batches with their futures; a shard's error is raised here.
        for future, result in as_completed(futures, with_results=True):
            k = order[future.key]
            results[k] = result
            done += parts[k][1]
            if progress is not None:
                try:
                    progress(done)
                except Exception:  # a display's failure does not stop the run
                    pass
    except BaseException:
        client.cancel(futures)
        raise
    finally:
        # Dropping the last references releases the shards and the data on the cluster (also
        # while an exception's traceback keeps this frame). Cancelling the data instead would
        # make the scheduler wait up to a second for the shards that depend on it.
        del futures, data
    merged = results[0]
    for part in results[1:]:
        merged.merge(part)
    return merged
