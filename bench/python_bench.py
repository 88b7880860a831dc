#!/usr/bin/env python3
"""Times a mining call from Python (vandrel.mine and vandrel.spectrum, conversions included)
next to the same job in C++ (job_bench), on the same trains: Poisson trains with injected
synchronous assemblies, written to a file that both read.

    PYTHONPATH=build/python python3 bench/python_bench.py --job-bench build/bench/job_bench \
        [--trains 100] [--rate 20] [--duration 10] [--width 0.003] [--smin 3] [--repeat 5]
"""
import argparse
import subprocess
import sys
import tempfile
import time

import numpy as np

import vandrel


def generate(a):
    """Poisson trains plus the occurrences of assemblies of gsize items (one event per member
    within the width of a common start)."""
    rng = np.random.default_rng(a.seed)
    trains = [list(rng.uniform(0, a.duration, rng.poisson(a.rate * a.duration)))
              for _ in range(a.trains)]
    for _ in range(a.groups):
        members = rng.choice(a.trains, a.gsize, replace=False)
        for start in rng.uniform(0, a.duration, a.occ):
            for m in members:
                trains[m].append(start + rng.uniform(0, a.width))
    return [np.sort(np.array(t)) for t in trains]


def median_time(fn, repeat):
    secs, out = [], None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = fn()
        secs.append(time.perf_counter() - t0)
    return sorted(secs)[len(secs) // 2], min(secs), out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--job-bench", required=True, help="path of the job_bench program")
    for name, default in [("trains", 100), ("groups", 5), ("gsize", 5), ("occ", 10),
                          ("seed", 1), ("smin", 3), ("repeat", 5)]:
        p.add_argument("--" + name, type=int, default=default)
    for name, default in [("rate", 20.0), ("duration", 10.0), ("width", 0.003)]:
        p.add_argument("--" + name, type=float, default=default)
    p.add_argument("--target", default="closed", choices=["all", "closed", "maximal"])
    a = p.parse_args()
    trains = generate(a)
    code = {"all": 0, "closed": 1, "maximal": 2}[a.target]
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
        for t in trains:
            f.write(" ".join(repr(float(x)) for x in t) + "\n")
        f.flush()
        print(f"{a.trains} trains, {a.rate} Hz, {a.duration} s, {a.groups} assemblies of "
              f"{a.gsize} x {a.occ}, seed {a.seed}: {sum(map(len, trains))} events; width "
              f"{a.width}, smin {a.smin}, target {a.target}, repository search")
        for extra, what in [([], "mine"), (["--spectrum"], "spectrum")]:
            cmd = [a.job_bench, f.name, "--width", str(a.width), "--smin", str(a.smin),
                   "--target", str(code), "--repeat", str(a.repeat), *extra]
            out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
            print(what + ": " + out.splitlines()[-1])
            fn = getattr(vandrel, what)
            med, best, res = median_time(
                lambda: fn(trains, a.width, target=a.target, min_support=a.smin), a.repeat)
            n = len(res) if what == "mine" else int(res["count"].sum())
            print(f"{what}: Python call: median {med:.4f} s, min {best:.4f} s of {a.repeat} "
                  f"runs; {n} patterns")


if __name__ == "__main__":
    sys.exit(main())
