# Calls from several Python threads at once: each must return exactly what it returns alone
# (no shared state between calls besides the abort flag).
import numpy as np

import vandrel
from conftest import concurrent_results, random_trains


# Catches state shared between concurrent calls (collectors, reporters, the item base) and
# a GIL taken back at the wrong moment, which would corrupt or mix results.
def test_concurrent_calls_match_sequential_ones(example):
    rng = np.random.default_rng(11)
    jobs = []
    for i in range(12):
        kind = ["set", "permutation", "sequence"][i % 3]
        target = ["all", "closed", "maximal"][(i // 3) % 3]
        if i % 4 == 0:
            jobs.append((vandrel.mine, example, 0.003,
                         dict(kind=kind, target=target, min_support=3)))
        else:
            trains = random_trains(rng, 8, events=30, span=10.0)
            fn = vandrel.spectrum if i % 2 else vandrel.mine
            jobs.append((fn, trains, 0.25, dict(kind=kind, target=target, min_support=2)))

    def run(job):
        fn, trains, width, kw = job
        r = fn(trains, width, **kw)
        return r.tolist() if isinstance(r, np.ndarray) else [(p.items, p.support) for p in r]

    want = [run(job) for job in jobs]
    assert all(len(w) > 0 for w in want)
    got = concurrent_results(lambda job: [run(job) for _ in range(3)], jobs)
    for k, w in enumerate(want):
        assert got[k] == [w] * 3, k
