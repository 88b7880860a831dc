# The spike-file reader and the HTML report of `python3 -m vandrel report`.
import base64
import html.parser
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import vandrel
from vandrel.report import read_spike_file

DATA = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data"
COMMAND = pathlib.Path(vandrel.__file__).parents[2] / "bin" / "vandrel"


def _write(tmp_path, text, name="spikes.txt"):
    path = tmp_path / name
    path.write_text(text)
    return str(path)


# Catches a reader that mistakes one layout for the other, loses a labelled or empty train,
# keeps a column header as an event, or orders the trains differently from their first line.
@pytest.mark.parametrize("text,names,trains", [
    ("1 2 3\n\n4,5\t6\n", ["0", "1", "2"], [[1, 2, 3], [], [4, 5, 6]]),
    ("# comment\na: 1 2\nb:\n c : 3\n", ["a", "b", "c"], [[1, 2], [], [3]]),
    ("unit,time\nx,0.5\ny,0.25\nx,1e-1\n", ["x", "y"], [[0.5, 0.1], [0.25]]),
    ("u1 0.1\n\n# gap\nu2\t0.2\nu1 0.3\n", ["u1", "u2"], [[0.1, 0.3], [0.2]]),
    ("1 0.5\n2 0.75\n", ["0", "1"], [[1, 0.5], [2, 0.75]]),  # two numbers: one train each
    ("7 0.5\n7 0.75\n", ["7"], [[0.5, 0.75]]),  # a label repeats: events
])
def test_reader_layouts(tmp_path, text, names, trains):
    got_names, got = read_spike_file(_write(tmp_path, text))
    assert got_names == names
    assert [t.tolist() for t in got] == trains


@pytest.mark.parametrize("text,layout,message", [
    ("a: 1 x\n", "auto", r"spikes.txt:1: \"x\" is not a number"),
    ("a: 1\na: 2\n", "auto", r":2: label \"a\" already names the train on line 1"),
    (": 1\n", "auto", r":1: empty label"),
    ("a 1\nb 2 3\n", "events", r":2: expected a label and a time, found 3 fields"),
    ("a 1e999\n", "events", r":1: \"1e999\" is not a finite number"),
    ("# nothing\n", "auto", "no trains"),
    ("1 2\n", "columns", "layout"),
])
def test_reader_errors_name_file_and_line(tmp_path, text, layout, message):
    with pytest.raises(ValueError, match=message):
        read_spike_file(_write(tmp_path, text), layout)


def _command_patterns(path, width):
    out = subprocess.run([COMMAND, "mine", path, "--width", str(width), "--support", "1",
                          "--zmin", "1"], capture_output=True, text=True, check=True).stdout
    found = set()
    for line in out.splitlines():
        items, _, support = line.rpartition(" (")
        found.add((frozenset(items.split()), int(support.rstrip(")"))))
    return found


# Catches a reader that disagrees with the command's on the files the command is tested with:
# the same files must give the same named patterns.
@pytest.mark.skipif(not COMMAND.exists(), reason="the vandrel command is not built")
@pytest.mark.parametrize("name,width", [("three.txt", 1.0), ("plain.txt", 1.0),
                                        ("events.csv", 0.5), ("events.tsv", 0.5),
                                        ("events-trains.txt", 0.5)])
def test_reader_agrees_with_the_command(name, width):
    path = str(DATA / name)
    names, trains = read_spike_file(path)
    mine = vandrel.mine(trains, width, min_support=1, min_size=1, names=names)
    assert {(frozenset(p.items), p.support) for p in mine} == _command_patterns(path, width)


class _Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tags, self.images, self.tables, self.cells, self.title = [], [], {}, [], ""
        self._table, self._in_title, self._cell = None, False, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append(tag)
        if tag == "img":
            self.images.append(attrs.get("src", ""))
        elif tag == "table":
            self._table = attrs.get("class")
            self.tables[self._table] = []
        elif tag == "tr" and self._table:
            self.tables[self._table].append([])
        elif tag == "td":
            self._cell = ""
        elif tag == "title":
            self._in_title = True

    def handle_endtag(self, tag):
        if tag == "td":
            self.tables[self._table][-1].append(self._cell)
            self._cell = None
        elif tag == "title":
            self._in_title = False
        elif tag == "table":
            self._table = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data
        if self._in_title:
            self.title += data


@pytest.fixture(scope="module")
def assembly_file(tmp_path_factory):
    """Eight labelled trains of 10 Hz noise over 10 s with the assembly u0, u3, u5 firing
    together 15 times."""
    rng = np.random.default_rng(5)
    trains = [np.sort(rng.uniform(0, 10, rng.poisson(100))) for _ in range(8)]
    at = np.sort(rng.uniform(0.5, 9.5, 15))
    for i in (0, 3, 5):
        trains[i] = np.sort(np.concatenate([trains[i], at + rng.uniform(0, 0.001, 15)]))
    path = tmp_path_factory.mktemp("report") / "assembly.txt"
    path.write_text("".join(f"u{i}: " + " ".join(f"{t:.5f}" for t in tr) + "\n"
                            for i, tr in enumerate(trains)))
    return str(path)


def _report(args, cwd):
    return subprocess.run([sys.executable, "-m", "vandrel", "report", *args], cwd=cwd,
                          capture_output=True, text=True)


# Catches a report that is not one self-contained page: missing or broken embedded pictures,
# tables that do not hold the results, or the injected assembly not found significant.
@pytest.mark.parametrize("extra", [["--count", "200", "--seed", "3"], ["--estimate"]])
def test_report_page(tmp_path, assembly_file, extra):
    pytest.importorskip("matplotlib")
    out = tmp_path / "r.html"
    r = _report([assembly_file, "--width", "0.002", "--support", "5", "--zmin", "3",
                 "-o", str(out), *extra], tmp_path)
    assert r.returncode == 0, r.stderr
    page = _Page()
    page.feed(out.read_text())
    assert "assembly.txt" in page.title
    assert len(page.images) == 2
    for src in page.images:
        head, _, data = src.partition(",")
        assert head == "data:image/png;base64"
        png = base64.b64decode(data, validate=True)
        assert png.startswith(b"\x89PNG\r\n\x1a\n") and len(png) > 5000
    assert not any(t in page.tags for t in ("script", "link"))  # nothing fetched
    settings = dict(page.tables["settings"][1:])
    assert settings["trains"] == "8"
    rows = page.tables["significant"][1:]
    assert ["u0 u3 u5", "3", "15"] in [r[:3] for r in rows]
    names, trains = read_spike_file(assembly_file)
    spec = vandrel.spectrum(trains, 0.002, min_support=5, min_size=3)
    shown = [(int(r[0]), int(r[1]), float(r[2])) for r in page.tables["spectrum"][1:]]
    assert shown == [(int(c["size"]), int(c["support"]), float(c["count"])) for c in spec]


@pytest.mark.parametrize("args,status,message", [
    (["missing.txt", "--width", "0.1"], 1, "missing.txt"),
    (["bad.txt", "--width", "0.1"], 1, "bad.txt:1"),
    (["good.txt"], 1, "--width"),
    (["good.txt", "--width", "-1"], 1, "width"),
])
def test_report_failures_exit_with_one_line(tmp_path, args, status, message):
    (tmp_path / "bad.txt").write_text("a: 1 zz\n")
    (tmp_path / "good.txt").write_text("a: 1 2\nb: 1 2\n")
    r = _report(args + ["-o", str(tmp_path / "x.html")], tmp_path)
    assert r.returncode == status
    assert message in r.stderr
    assert not (tmp_path / "x.html").exists()
