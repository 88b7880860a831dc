# Ctrl-C during a long call, in a child interpreter: the call must stop with KeyboardInterrupt
# soon after the signal (not run to its end), Python's own SIGINT handling must be back
# afterwards, and the module must keep working. The signal is sent by a Python thread, which
# can only run while the call has released the GIL.
import os
import subprocess
import sys

import pytest

CHILD = r"""
import os, signal, sys, threading, time
import numpy as np
import vandrel

rng = np.random.default_rng(1)
mode, calls = sys.argv[1], int(sys.argv[2])
partial = mode == "partial"
# Mining all of the large data takes minutes; a surrogate of the small data milliseconds.
trains = [rng.uniform(0, 100, 200 if partial else 2000) for _ in range(10 if partial else 40)]
fn = vandrel.surrogate_spectrum if partial else getattr(vandrel, mode)
kw = dict(jitter=0.01, count=100000, threads=2) if fn is vandrel.surrogate_spectrum else {}
if partial:
    kw["partial"] = True
sent = None

def interrupt():
    global sent
    sent = time.monotonic()
    os.kill(os.getpid(), signal.SIGINT)

results = []
def call():
    try:
        r = fn(trains, 0.02, target="all", min_support=2, search="repository", **kw)
        # An interrupted run asked for its partial result: the surrogates done, averaged.
        if partial and 0 < r.count < r.requested and not r.complete and np.allclose(
                r["count"] * r.count, r.sums()["count"]):
            results.append(time.monotonic() - sent)
        else:
            results.append("finished")
    except KeyboardInterrupt:
        results.append(time.monotonic() - sent)

threads = [threading.Thread(target=call) for _ in range(calls - 1)]
for t in threads:
    t.start()
threading.Timer(0.5, interrupt).start()
call()
for t in threads:
    t.join()
print("calls", *results)
print("handler", signal.getsignal(signal.SIGINT) is signal.default_int_handler)
try:
    os.kill(os.getpid(), signal.SIGINT)
    time.sleep(10)
    print("python", "missed")
except KeyboardInterrupt:
    print("python", "interrupted")
print("after", vandrel.mine([[1.0, 2.0], [1.0, 2.05]], 0.1))
"""


# Catches a call that ignores Ctrl-C or holds the GIL (the signalling thread could not run),
# an abort reported as MemoryError, concurrent calls of which only some stop, Python's SIGINT
# handler not restored (a later Ctrl-C would be lost) or the abort flag left raised, and an
# interrupted surrogate run asked for its partial result that raises or returns nothing.
@pytest.mark.parametrize("mode,calls", [("spectrum", 1), ("mine", 1), ("spectrum", 3),
                                        ("surrogate_spectrum", 1), ("partial", 1)])
def test_ctrl_c_stops_the_call(mode, calls):
    out = subprocess.run([sys.executable, "-c", CHILD, mode, str(calls)], capture_output=True,
                         text=True, timeout=120, env=os.environ).stdout
    lines = dict(line.split(" ", 1) for line in out.splitlines())
    delays = lines["calls"].split()
    assert len(delays) == calls and "finished" not in delays, out
    assert all(float(d) < 5.0 for d in delays), out  # the run itself takes minutes
    assert lines["handler"] == "True"
    assert lines["python"] == "interrupted"
    assert lines["after"] == "[vandrel.Pattern(items=(0, 1), support=2)]"
