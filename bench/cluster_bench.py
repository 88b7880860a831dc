#!/usr/bin/env python3
"""Times a surrogate run on a local Dask cluster of worker processes against the same run on
local threads (and checks that both give the same result), shows from Dask's task stream where
the cluster's wall time goes, then the time of one shard as the data grow, on the benchmark
data (Poisson trains with injected assemblies).

    PYTHONPATH=build/python /usr/bin/python3 bench/cluster_bench.py [--count 10000]
        [--workers 3] [--threads 5] [--repeat 3] [--durations 5,10,20,40] [--shards 20]

Runs: "local" (the engine's threads), "cluster" (the default shards: full ones, then a
shrinking tail), "uniform" (shards all of the default's largest size, for comparison),
"cluster/N" for every N of --shards (largest shards of N, shrinking tail), and "untrimmed":
the default shards on a second cluster whose workers start without Dask's
MALLOC_TRIM_THRESHOLD_ (which fixes glibc's threshold for mapping blocks, so that blocks the
engine allocates anew are mapped and unmapped every time; it keeps its largest ones per shard).
"""
import argparse
import collections
import contextlib
import logging
import os
import resource
import sys
import time
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from python_bench import generate  # noqa: E402

import vandrel  # noqa: E402
from vandrel import cluster  # noqa: E402


def data(duration, seed=1):
    return generate(types.SimpleNamespace(trains=100, rate=20.0, duration=duration, groups=5,
                                          gsize=5, occ=10, width=0.003, seed=seed))


def cpu():
    """CPU seconds (user + system) this process has used so far."""
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def faults():
    """Minor page faults of this process so far."""
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def engine_args(trains, seed):
    """The engine's surrogate settings of the benchmark (as the Python door passes them)."""
    return dict(trains=trains, width=0.003, target="closed", kind="set", min_support=3,
                min_size=2, max_size=None, search="auto", border=None, method="dither",
                density="uniform", jitter=0.005, block_length=float("nan"),
                t_start=-float("inf"), t_stop=float("inf"), seed=seed)


def schedule(parts):
    """The shard sizes of a cut, largest first: "169 x 50, 1 x 49, ..."."""
    sizes = collections.Counter(n for _, n in parts)
    return ", ".join(f"{sizes[n]} x {n}" for n in sorted(sizes, reverse=True))


def timeline(stream, t0, t1, slots):
    """Where a cluster run's wall time t0 .. t1 went, from the task stream's compute intervals:
    the first shard's start, the moment every slot was busy, the slot-seconds left idle before
    that (data broadcast, first dispatch), between (scheduler round trips), and after the last
    shard's start (the last round), and the client's time after the last shard ended."""
    spans = sorted((s["start"], s["stop"]) for r in stream for s in r["startstops"]
                   if s["action"] == "compute")
    if not spans:
        return "no task stream"
    last_start = max(a for a, _ in spans)
    last_end = max(b for _, b in spans)
    events = sorted([(a, 1) for a, _ in spans] + [(b, -1) for _, b in spans])
    running, prev, full = 0, t0, None
    head = middle = tail = 0.0
    for t, step in events:
        idle = (slots - running) * (t - prev)
        if full is None:
            head += idle
        elif prev >= last_start:
            tail += idle
        else:
            middle += idle
        running += step
        prev = t
        if full is None and running >= slots:
            full = t
    busy = sum(b - a for a, b in spans)
    full_at = f"+{full - t0:.2f} s" if full is not None else "never"
    return (f"first shard +{spans[0][0] - t0:.2f} s, all {slots} threads busy {full_at}; idle "
            f"thread-s: start {head:.1f}, middle {middle:.1f}, last round {tail:.1f} (from "
            f"+{last_start - t0:.2f} s); client after the last shard {t1 - last_end:.2f} s; "
            f"shards {busy / len(spans):.2f} s on average")


def start(stack, a, trim, trains):
    """A local cluster of a.workers processes x a.threads threads and its client, closed with
    stack, warmed up on trains; trim False: the workers start without MALLOC_TRIM_THRESHOLD_."""
    import dask
    import distributed

    env = dict(dask.config.get("distributed.nanny.pre-spawn-environ"))
    if not trim:
        env.pop("MALLOC_TRIM_THRESHOLD_", None)
        # A nanny also sets its workers' variables in its own process, where later nannies
        # would find it.
        os.environ.pop("MALLOC_TRIM_THRESHOLD_", None)
    t0 = time.perf_counter()
    with dask.config.set({"distributed.nanny.pre-spawn-environ": env}):
        lc = stack.enter_context(distributed.LocalCluster(
            n_workers=a.workers, threads_per_worker=a.threads, processes=True,
            dashboard_address=None, silence_logs=logging.ERROR))
    client = stack.enter_context(distributed.Client(lc))
    client.wait_for_workers(a.workers)
    got = set(client.run(lambda: os.environ.get("MALLOC_TRIM_THRESHOLD_")).values())
    print(f"cluster start-up: {time.perf_counter() - t0:.2f} s; MALLOC_TRIM_THRESHOLD_ of the "
          f"workers: {', '.join(map(str, got))}")
    # Warmed up as a long-lived cluster is: the package imported, connections between the
    # workers and the scheduler open, the shard function known to every worker, and data of
    # this size sent once (a fresh cluster's first run of these data starts 0.1 s later).
    client.run(lambda: __import__("vandrel"))
    warm = engine_args(trains, 1)
    cluster._run_shards(client, warm, [(k, 1) for k in range(2 * a.workers * a.threads)])
    return client


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--count", type=int, default=10000)
    p.add_argument("--workers", type=int, default=3)
    p.add_argument("--threads", type=int, default=5)
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--durations", default="5,10,20,40")
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--shards", default="",
                   help="comma-separated largest shard sizes to run besides the default one")
    p.add_argument("--no-untrimmed", dest="untrimmed", action="store_false",
                   help="skip the run on workers without MALLOC_TRIM_THRESHOLD_")
    a = p.parse_args()
    import distributed

    trains = data(10.0)
    job = dict(count=a.count, method="dither", jitter=0.005, seed=a.seed, min_support=3,
               min_size=2)
    slots = a.workers * a.threads
    print(f"100 trains, 20 Hz, 10 s, 5 assemblies of 5 x 10: {sum(map(len, trains))} events; "
          f"width 0.003, smin 3, closed sets; {a.count} surrogates, dither 5 ms, seed {a.seed}; "
          f"load average before: {os.getloadavg()[0]:.1f}")
    size = cluster.shard_size(a.count)
    uniform = [(k, min(size, a.count - k)) for k in range(0, a.count, size)]
    sizes = [int(n) for n in a.shards.split(",") if n]
    cuts = {"cluster": cluster.shards(a.count), "uniform": uniform}
    cuts.update({f"cluster/{n}": cluster.shards(a.count, n) for n in sizes})
    for kind, parts in cuts.items():
        print(f"{kind}: {len(parts)} shards: {schedule(parts)}")
    if a.untrimmed:
        print("untrimmed: as cluster, on workers without MALLOC_TRIM_THRESHOLD_")
    # One cluster at a time (two in one process disturb each other's connections): the
    # untrimmed one replaces the other for its runs and back.
    with contextlib.ExitStack() as outer:
        clients = {}  # the open one: name -> (client, the stack that closes it)

        def client_for(kind):
            want = "untrimmed" if kind == "untrimmed" else "cluster"
            if want not in clients:
                for other in list(clients):
                    clients.pop(other)[1].close()
                stack = outer.enter_context(contextlib.ExitStack())
                clients[want] = (start(stack, a, want == "cluster", trains), stack)
            return clients[want][0]

        client_for("cluster")
        # Local and cluster runs alternate, so that both see the same share of a busy machine.
        # CPU time counts the work whatever the load: the client's process (which also runs
        # the local cluster's scheduler) plus every worker's.
        kinds = ["local"] + list(cuts) + (["untrimmed"] if a.untrimmed else [])
        times = {k: [] for k in kinds}
        cpus = {k: [] for k in kinds}
        loads = []
        same = True
        for r in range(a.repeat):
            for kind in kinds:
                client = (next(iter(clients.values()))[0] if kind == "local"
                          else client_for(kind))
                w0, c0, f0 = client.run(cpu), cpu(), faults()
                p0 = client.run(faults)
                wall0 = time.time()
                t0 = time.perf_counter()
                if kind == "local":
                    res = vandrel.surrogate_spectrum(trains, 0.003, threads=slots, **job)
                    local = res
                    note = ""
                else:
                    with distributed.get_task_stream(client) as ts:
                        if kind == "uniform":
                            res = cluster._run_shards(client, engine_args(trains, a.seed),
                                                      uniform)
                        else:
                            shard = int(kind.split("/")[1]) if "/" in kind else None
                            res = vandrel.surrogate_spectrum(trains, 0.003, client=client,
                                                             shard_size=shard, **job)
                        wall1 = time.time()
                    same &= (res.sums().tolist() == local.sums().tolist()
                             and res.max_support().tolist() == local.max_support().tolist())
                    note = "\n      " + timeline(ts.data, wall0, wall1, slots)
                times[kind].append(time.perf_counter() - t0)
                w1, c1, f1 = client.run(cpu), cpu(), faults()
                p1 = client.run(faults)
                flt = f1 - f0 if kind == "local" else sum(p1[w] - p0[w] for w in p1)
                cpus[kind].append(c1 - c0 + sum(w1[w] - w0[w] for w in w1))
                loads.append(os.getloadavg()[0])
                print(f"  run {r + 1}, {kind}: {times[kind][-1]:.2f} s, CPU "
                      f"{cpus[kind][-1]:.1f} s (client and scheduler {c1 - c0:.1f} s), "
                      f"{flt} page faults ({'this process' if kind == 'local' else 'workers'}"
                      f"), load average {loads[-1]:.1f}{note}", flush=True)
    med = {k: sorted(v)[len(v) // 2] for k, v in times.items()}
    mcpu = {k: sorted(v)[len(v) // 2] for k, v in cpus.items()}
    for kind in kinds:
        print(f"median {kind}: {med[kind]:.2f} s ({100 * (med[kind] / med['local'] - 1):+.1f} %"
              f" against local), CPU {mcpu[kind]:.1f} s "
              f"({100 * (mcpu[kind] / mcpu['local'] - 1):+.1f} %)")
    print(f"local: {slots} threads; cluster: {a.workers} workers x {a.threads} threads; load "
          f"average after the runs {min(loads):.1f} to {max(loads):.1f}; identical: {same}")

    print(f"one shard ({size} surrogates, one thread) by recording length:")
    for d in (float(x) for x in a.durations.split(",")):
        tr = data(d)
        t0 = time.perf_counter()
        cluster._run_shard(engine_args(tr, a.seed), 0, size)
        dt = time.perf_counter() - t0
        print(f"  {d:g} s, {sum(map(len, tr))} events: {dt:.2f} s "
              f"({1000 * dt / size:.1f} ms per surrogate)")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
