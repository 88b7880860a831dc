# Surrogate runs on a Dask cluster of worker processes started here: the same result as a local
# run, a worker killed mid-run, Ctrl-C, and a shard's error.
import itertools
import logging
import os
import signal
import time

import numpy as np
import pytest

import vandrel
from vandrel import cluster

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=3, threads_per_worker=2, processes=True,
                                  dashboard_address=None, silence_logs=logging.ERROR) as lc, \
            distributed.Client(lc) as c:
        c.wait_for_workers(3)
        yield c


def _trains(seed, n=24, rate=25.0, duration=8.0):
    rng = np.random.default_rng(seed)
    trains = [np.sort(rng.uniform(0, duration, rng.poisson(rate * duration))) for _ in range(n)]
    for start in rng.uniform(0, duration, 8):  # an assembly of four trains
        for i in (1, 5, 9, 13):
            trains[i] = np.append(trains[i], start + rng.uniform(0, 0.002))
    return trains


def _same(got, want):
    """Asserts two surrogate results are equal in every cell and every count a significance
    test reads."""
    assert (got.count, got.seed) == (want.count, want.seed)
    assert got.sums().tolist() == want.sums().tolist()
    assert np.asarray(got).tolist() == np.asarray(want).tolist()
    hist = want.max_support()
    assert got.max_support().tolist() == hist.tolist()
    for z in sorted(set(hist["size"].tolist())):
        for c in range(1, int(hist["support"].max()) + 2):
            assert got.exceed(z, c) == want.exceed(z, c), (z, c)


# Catches a cut that loses, doubles or reorders surrogates, a shard above the largest size or
# below the least one before the last, a tail that does not shrink, or one that depends on
# anything but the count and the size.
@pytest.mark.parametrize("count,size,first", [
    (1, None, 0), (7, None, 0), (199, None, 0), (1000, None, 0), (10000, None, 0),
    (123457, None, 5), (10000, 20, 0), (640, 64, 3), (50, 3, 0),
])
def test_shards_cover_the_run_and_shrink_at_the_end(count, size, first):
    parts = cluster.shards(count, size, first)
    largest = cluster.shard_size(count) if size is None else size
    assert [f for f, _ in parts] == list(itertools.accumulate(
        [first] + [n for _, n in parts[:-1]]))
    sizes = [n for _, n in parts]
    assert sum(sizes) == count
    assert sizes == sorted(sizes, reverse=True)[:-1] + sizes[-1:]
    assert max(sizes) <= largest
    least = min(largest, max(cluster.MIN_SHARD, -(-largest // cluster.TAIL_SHRINK)))
    assert all(n >= least for n in sizes[:-1])
    # The first surrogate number moves the shards, never their sizes.
    assert [n for _, n in cluster.shards(count, size, first + 1000)] == sizes
    if count >= 2 * cluster.TAIL_SPREAD * largest and least < largest:
        # A long run starts with full shards and ends in a tail of TAIL_SPREAD - 1 shards of
        # the least size (then the rest).
        end = sizes[:-1] if sizes[-1] < least else sizes
        assert end[1 - cluster.TAIL_SPREAD:] == [least] * (cluster.TAIL_SPREAD - 1)
        assert end[0] == largest and least in end and len(set(end)) > 2


# Worked by hand from the rule: full shards while the rest exceeds TAIL_SPREAD of them, then a
# TAIL_SPREAD-th of the rest (rounded up), never below the least size, the remainder last.
@pytest.mark.parametrize("count,size,first,runs", [
    (1, None, 0, [(1, 1)]),
    (7, None, 0, [(5, 1), (2, 1)]),
    (10, 4, 3, [(4, 2), (2, 1)]),
    (12, 5, 0, [(5, 2), (2, 1)]),
    (1000, 20, 0, [(20, 20), (19, 2), (18, 1), (17, 2), (16, 2), (15, 2), (14, 3), (13, 2),
                   (12, 3), (11, 3), (10, 3), (9, 3), (8, 4), (7, 5), (6, 5), (5, 31), (2, 1)]),
])
def test_shards_small_cuts(count, size, first, runs):
    sizes = [n for n, times in runs for _ in range(times)]
    want = list(zip(itertools.accumulate([first] + sizes[:-1]), sizes))
    assert cluster.shards(count, size, first) == want


def test_shards_reject_bad_sizes():
    for count, size in ((10, 0), (10, -3), (0, None)):
        with pytest.raises(ValueError):
            cluster.shards(count, size)


# Catches shards that draw other surrogates than the local run (a wrong first number, a seed
# drawn per shard), a merge that loses or doubles a shard, or settings lost on the way.
@pytest.mark.parametrize("seed,method,kind,count,shard,extra", [
    (1, "dither", "set", 60, None, {}),
    (2, "shift", "permutation", 23, 4, {"jitter": 0.02}),
    (3, "kernel", "sequence", 17, 1, {"max_size": 3}),
    (4, "block_permute", "set", 31, 10, {"block_length": 1.0}),
    (5, "uniform", "set", 12, 5, {"target": "all", "min_support": 3}),
    (6, "dither", "set", 40, 7, {"first": 100, "density": "normal"}),
])
def test_cluster_run_equals_local_run(client, seed, method, kind, count, shard, extra):
    trains = _trains(seed)
    job = dict(dict(count=count, method=method, kind=kind, seed=seed, min_support=2), **extra)
    seen = []
    got = vandrel.surrogate_spectrum(trains, 0.003, client=client, shard_size=shard,
                                     progress=seen.append, **job)
    want = vandrel.surrogate_spectrum(trains, 0.003, threads=4, **job)
    _same(got, want)
    assert seen == sorted(seen) and seen[-1] == count


# Catches a significance test on the cluster that reads other surrogates than the local one:
# every p-value, level and decision must agree.
@pytest.mark.parametrize("correction", ["holm", "benjamini_hochberg"])
def test_cluster_significance_equals_local(client, correction):
    trains = _trains(12)
    job = dict(count=99, seed=5, min_support=2, correction=correction, occurrences=True)
    got = vandrel.significance(trains, 0.003, client=client, shard_size=8, **job)
    want = vandrel.significance(trains, 0.003, **job)
    assert got.kept
    assert [p[:6] for p in got.patterns] == [p[:6] for p in want.patterns]
    assert all((a.occurrences == b.occurrences).all()
               for a, b in zip(got.patterns, want.patterns))
    assert got.sizes.tolist() == want.sizes.tolist()
    _same(got.chance, want.chance)


def test_cluster_run_draws_one_seed_for_all_shards(client):
    trains = _trains(7)
    got = vandrel.surrogate_spectrum(trains, 0.003, count=20, client=client, shard_size=3)
    assert got.seed != 0
    _same(got, vandrel.surrogate_spectrum(trains, 0.003, count=20, seed=got.seed))


def _worker_pids(client):
    return set(client.run(os.getpid).values())


# Catches a run that hangs or changes its result when a worker process dies with shards on it:
# Dask runs them again on the other workers (and the restarted one).
def test_killed_worker_costs_only_its_shards(client):
    trains = _trains(8, n=60, rate=30.0, duration=10.0)
    before = _worker_pids(client)
    killed = []

    def kill_once(done):
        if not killed:
            busy = [w for w, keys in client.processing().items() if keys]
            busy = busy or list(client.scheduler_info()["workers"])
            pid = client.run(os.getpid, workers=busy[:1])[busy[0]]
            os.kill(pid, signal.SIGKILL)
            killed.append(pid)

    got = vandrel.surrogate_spectrum(trains, 0.003, count=90, seed=11, client=client,
                                     shard_size=3, progress=kill_once)
    assert killed and killed[0] in before
    client.wait_for_workers(3)
    assert killed[0] not in _worker_pids(client)
    _same(got, vandrel.surrogate_spectrum(trains, 0.003, count=90, seed=11))


def _scheduler_tasks(client):
    return client.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks))


def _executing(client):
    """Shards still running on the workers' threads, cancelled ones included (Dask cannot stop
    a running task; it runs to its end and its result is dropped)."""
    return sum(client.run(lambda dask_worker: dask_worker.state.executing_count).values())


def _settle(client, timeout=60):
    """Waits until the scheduler holds no task and no worker runs one."""
    deadline = time.monotonic() + timeout
    while (_scheduler_tasks(client) or _executing(client)) and time.monotonic() < deadline:
        time.sleep(0.05)


# Catches a run that leaves its data or its shards' results on the cluster after returning.
def test_finished_run_releases_everything(client):
    trains = _trains(13)
    vandrel.surrogate_spectrum(trains, 0.003, count=30, seed=3, client=client, shard_size=2)
    deadline = time.monotonic() + 30
    while _scheduler_tasks(client) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert _scheduler_tasks(client) == 0


# Catches a Ctrl-C that is swallowed, or that leaves shards queued on the cluster.
def test_interrupt_cancels_every_shard(client):
    trains = _trains(9, n=60, rate=30.0, duration=10.0)

    def interrupt(done):
        os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        vandrel.surrogate_spectrum(trains, 0.003, count=600, seed=1, client=client,
                                   shard_size=2, progress=interrupt)
    _settle(client)
    assert _scheduler_tasks(client) == 0


# Catches a shard's failure on a worker that hangs the call or arrives as another error than
# the local run gives.
def test_worker_errors_fail_the_call(client):
    trains = _trains(10)
    with pytest.raises(ValueError) as local:
        vandrel.surrogate_spectrum(trains, 0.003, count=10, jitter=-1.0, seed=1)
    with pytest.raises(ValueError) as remote:
        vandrel.surrogate_spectrum(trains, 0.003, count=10, jitter=-1.0, seed=1, client=client,
                                   shard_size=2)
    assert str(remote.value) == str(local.value)
    def arm(n):
        from vandrel import _core
        _core._mem_fail(n)

    # A shard of an earlier run still running on a worker would take the armed failure.
    _settle(client)
    client.run(arm, 1)  # the next engine allocation of every worker fails
    try:
        with pytest.raises(MemoryError, match="not enough memory"):
            vandrel.surrogate_spectrum(trains, 0.003, count=10, seed=1, client=client,
                                       shard_size=2)
    finally:
        client.run(arm, 0)
    # The cluster is still usable afterwards.
    got = vandrel.surrogate_spectrum(trains, 0.003, count=10, seed=1, client=client)
    _same(got, vandrel.surrogate_spectrum(trains, 0.003, count=10, seed=1))
