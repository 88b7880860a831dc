# The same jobs through the three doors (the vandrel command, the Python module, the typed Java
# API) must give the same results: patterns, spectra, seeded surrogate spectra whatever the
# thread count, and the same message for the same bad setting. The doors share one engine
# behind its public interface, so a difference is a fault of one door's conversions,
# defaults, names or messages.
import os
import pathlib
import re
import subprocess

import pytest

import vandrel

CLI = os.environ.get("VANDREL_CLI")
JAR = os.environ.get("VANDREL_JAR")
JAVA = os.environ.get("VANDREL_JAVA", "java")
PROGRAM = pathlib.Path(__file__).with_name("JavaResults.java")


# A setting is named as in Python; the other doors spell it in their own conventions.
def command_name(name):
    return "--" + name.replace("_", "-")


def java_name(name):
    head, *rest = name.split("_")
    return head + "".join(w.capitalize() for w in rest)


def command_value(value):
    if isinstance(value, (list, tuple)):
        return ",".join(map(str, value))
    return value.replace("_", "-") if isinstance(value, str) else repr(value)


def java_value(value):
    if isinstance(value, (list, tuple)):
        return ",".join(map(str, value))
    return value.upper() if isinstance(value, str) else repr(value)


# (job, width, settings). Mining: every kind and target, the defaults, search variants, size
# limits and a border; spectra; seeded surrogate runs of several methods, each with 1, 3 and
# 8 threads.
MINING = [
    ("mine", 0.003, dict(min_support=6)),
    ("mine", 0.003, dict(target="all", min_support=10, min_size=3, search="basic")),
    ("mine", 0.003, dict(target="maximal", min_support=3, search="filter", border=[0, 0, 5, 4])),
    ("mine", 0.004, dict(kind="permutation", min_support=4, max_size=3)),
    ("mine", 0.004, dict(kind="sequence", target="maximal", min_support=4,
                         search="repository")),
    ("spectrum", 0.003, dict(min_support=3)),
    ("spectrum", 0.004, dict(kind="sequence", target="all", min_support=3, max_size=4)),
]
RUNS = [
    dict(count=12, seed=7, jitter=0.01, min_support=3),
    dict(count=6, seed=2**40 + 3, method="shift", density="normal", jitter=0.5, target="all",
         t_start=0.0, t_stop=25.0, min_support=3),
    dict(count=5, seed=9, method="block_permute", jitter=0.002, block_length=2.5,
         kind="permutation", min_support=3, max_size=3),
]
SURROGATES = [("surrogates", 0.003, dict(run, threads=t)) for run in RUNS for t in (1, 3, 8)]
JOBS = MINING + SURROGATES

# One bad setting each (job, width, settings): every door must reject it with the same
# message, up to its own spelling of the names.
BAD = [
    ("mine", -0.5, dict()),
    ("mine", 0.003, dict(min_size=0)),
    ("mine", 0.003, dict(min_support=0)),
    ("mine", 0.003, dict(min_size=4, max_size=3)),
    ("mine", 0.003, dict(border=[0, -1])),
    ("surrogates", 0.003, dict(count=0)),
    ("surrogates", 0.003, dict(jitter=0.0)),
    ("surrogates", 0.003, dict(method="shift", jitter=-1.0)),
    ("surrogates", 0.003, dict(t_start=5.0, t_stop=1.0)),
    ("surrogates", 0.003, dict(seed=-5)),
    ("surrogates", 0.003, dict(threads=300)),
    ("surrogates", 0.003, dict(method="block_permute", block_length=0.0)),
]


def python_run(example, job, width, kw):
    """The Python door's result, in the common form: a sorted list of (items, support), or
    the cells (size, support, count) with surrogate counts summed (exact integers)."""
    if job == "mine":
        return sorted((tuple(p.items), p.support) for p in vandrel.mine(example, width, **kw))
    if job == "spectrum":
        return [(int(z), int(s), float(c)) for z, s, c in vandrel.spectrum(example, width, **kw)]
    res = vandrel.surrogate_spectrum(example, width, **kw)
    assert res.seed == kw["seed"] and res.count == kw["count"]
    return [(int(z), int(s), float(c)) for z, s, c in res.sums()]


def command_run(path, job, width, kw):
    """The command's result in the common form, or its message for a rejected setting."""
    args = [CLI, job, str(path), f"--width={width!r}"]
    args += [f"{command_name(k)}={command_value(v)}" for k, v in kw.items()]
    proc = subprocess.run(args, capture_output=True, text=True, timeout=300)
    if proc.returncode != 0:
        return proc.stderr.strip().splitlines()[-1].removeprefix("vandrel: ")
    lines = proc.stdout.splitlines()
    if job == "mine":
        out = []
        for line in lines:
            items, support = re.fullmatch(r"(.*) \((\d+)\)", line).groups()
            out.append((tuple(int(i) for i in items.split()), int(support)))
        return sorted(out)
    assert lines[0] == "size,support,count"
    cells = [line.split(",") for line in lines[1:]]
    scale = kw["count"] if job == "surrogates" else 1  # the command prints means
    return [(int(z), int(s), float(round(float(c) * scale))) for z, s, c in cells]


def java_job(job, width, kw):
    return " ".join([job, f"width={width!r}"]
                    + [f"{java_name(k)}={java_value(v)}" for k, v in kw.items()])


def java_results(example_path, jobs):
    """The typed Java API's results for jobs, in the common form (messages for rejections)."""
    out = subprocess.run([JAVA, "-cp", JAR, str(PROGRAM), str(example_path),
                          *[java_job(*job) for job in jobs]],
                         check=True, capture_output=True, text=True, timeout=600).stdout
    cases = []
    for line in out.splitlines():
        if line.startswith("case"):
            cases.append([])
        else:
            cases[-1].append(line)
    assert len(cases) == len(jobs)
    results = []
    for (job, _, kw), lines in zip(jobs, cases):
        if lines and lines[0].startswith("e "):
            results.append(lines[0][2:])
        elif job == "mine":
            results.append(sorted((tuple(int(i) for i in items), int(supp))
                                  for _, supp, *items in (line.split() for line in lines)))
        else:
            scale = 1
            if job == "surrogates":
                _, done, seed = lines.pop(0).split()
                assert int(done) == kw["count"] and int(seed) == kw["seed"]
                scale = kw["count"]
            results.append([(int(z), int(s), float(round(float.fromhex(c) * scale)))
                            for _, z, s, c in (line.split() for line in lines)])
    return results


@pytest.fixture(scope="module")
def java(example_path):
    if not JAR:
        pytest.skip("the Java binding is not built (no VANDREL_JAR)")
    return java_results(example_path, JOBS + BAD)


def door(name):
    if name == "command" and not CLI:
        pytest.skip("the command is not built (no VANDREL_CLI)")


# Catches a door whose defaults, names, item order, search choice or seeding differ from the
# others: patterns lost or reordered, spectra miscounted, surrogates drawn differently with
# another thread count.
@pytest.mark.parametrize("case", range(len(JOBS)))
@pytest.mark.parametrize("other", ["command", "java"])
def test_same_results_in_every_door(request, example, example_path, case, other):
    door(other)
    job, width, kw = JOBS[case]
    want = python_run(example, job, width, kw)
    assert len(want) > 3, "the job finds too little to tell anything"
    if job == "surrogates":  # the same as with one thread
        assert want == python_run(example, job, width, dict(kw, threads=1))
    if other == "command":
        got = command_run(example_path, job, width, kw)
    else:
        got = request.getfixturevalue("java")[case]
    assert got == want


# The doors' spellings of the names that messages hold, mapped to Python's.
def normalised(message):
    for name in ["width", "min_size", "max_size", "min_support", "border", "count", "jitter",
                 "t_start", "t_stop", "seed", "threads", "block_length", "method"]:
        message = message.replace(command_name(name), name).replace(java_name(name), name)
    return re.sub(r"\b[A-Z]+(_[A-Z]+)*\b", lambda m: m.group(0).lower(), message).replace(
        "block-permute", "block_permute")


# Catches a door that accepts a setting another rejects, or words the rejection differently
# (messages in engine terms, another bound, another rule).
@pytest.mark.parametrize("case", range(len(BAD)))
@pytest.mark.parametrize("other", ["command", "java"])
def test_same_message_in_every_door(request, example, example_path, case, other):
    door(other)
    job, width, kw = BAD[case]
    call = vandrel.mine if job == "mine" else vandrel.surrogate_spectrum
    with pytest.raises(ValueError) as e:
        call(example, width, **kw)
    want = str(e.value)
    if other == "command":
        got = command_run(example_path, job, width, kw)
    else:
        got = request.getfixturevalue("java")[len(JOBS) + case]
    assert isinstance(got, str), got
    assert normalised(got) == want
