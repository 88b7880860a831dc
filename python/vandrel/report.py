"""A self-contained HTML report of one spike file: the file's trains, the patterns found, the
significant ones against chance, and the spectrum and raster pictures embedded as PNG. Also
reads the spike-file layouts of the vandrel command."""
from __future__ import annotations

import base64
import datetime
import html
import io
import math
import os
import re
from typing import Any, List, Optional, Sequence, Tuple

import numpy as np

__all__ = ["read_spike_file", "significant_patterns", "report"]

_SEP = re.compile(r"[ \t,]+")
_NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
_LOOKAHEAD = 1000  # data lines inspected to tell the layouts apart


def _fields(text: str) -> List[str]:
    return [f for f in _SEP.split(text) if f]


def _is_number(field: str) -> bool:
    return _NUMBER.fullmatch(field) is not None


def _time(path: str, no: int, field: str) -> float:
    if not _is_number(field):
        raise ValueError(f"{path}:{no}: \"{field}\" is not a number")
    t = float(field)
    if not math.isfinite(t):
        raise ValueError(f"{path}:{no}: \"{field}\" is not a finite number")
    return t


def _header(field: str) -> bool:
    """Whether a time field is a column header: not even its start reads as a number."""
    return re.match(r"\s*[+-]?(\d|\.\d|inf|nan)", field, re.IGNORECASE) is None


def _is_comment(text: str) -> bool:
    return text.strip().startswith("#")


def _detect(lines: Sequence[Tuple[int, str]]) -> str:
    """'events' when the first data lines all hold two fields and no colon, and a label
    repeats, a label is not a number or the first line is a column header; else 'trains'."""
    labels, first, header, repeat, word, data = set(), True, False, False, False, 0
    for _, text in lines:
        if _is_comment(text) or not text.strip():
            continue
        if data >= _LOOKAHEAD:
            break
        if ":" in text:
            return "trains"
        f = _fields(text)
        if len(f) != 2:
            return "trains"
        if first and _header(f[1]):
            header = True
        else:
            data += 1
            repeat |= f[0] in labels
            labels.add(f[0])
            word |= not _is_number(f[0])
        first = False
    return "events" if data > 0 and (repeat or word or header) else "trains"


def read_spike_file(path: str, layout: str = "auto") -> Tuple[List[str], List[np.ndarray]]:
    """Reads a spike file in one of the vandrel command's two layouts.

    Parameters
    ----------
    path : str
        The file. Layout "trains": one train per line, times separated by blanks, tabs or
        commas, an optional ``label:`` in front, ``#`` comment lines, an empty line for a train
        without events. Layout "events": one event per line as ``label,time`` or
        ``label time``, an optional column header first.
    layout : {"auto", "trains", "events"}
        "auto" tells the layouts apart from the first lines.

    Returns
    -------
    (names, trains)
        The train labels (train numbers from 0 where a line has none; in the order of first
        appearance for events) and one array of times per train, in the same order.

    Raises
    ------
    ValueError
        A line that does not fit the layout, naming the file and the line; a file without data.
    OSError
        The file cannot be read.
    """
    if layout not in ("auto", "trains", "events"):
        raise ValueError("layout must be 'auto', 'trains' or 'events'")
    with open(path, encoding="utf-8", newline="") as f:
        lines = [(no, line.rstrip("\r\n")) for no, line in enumerate(f, 1)]
    if layout == "auto":
        layout = _detect(lines)
    names: List[str] = []
    times: List[List[float]] = []
    if layout == "trains":
        where: dict = {}
        for no, text in lines:
            if _is_comment(text):
                continue
            label, colon, rest = text.partition(":")
            if colon:
                name = label.strip()
                if not name:
                    raise ValueError(f"{path}:{no}: empty label before \":\"")
            else:
                name, rest = str(len(names)), text
            if name in where:
                raise ValueError(f"{path}:{no}: label \"{name}\" already names the train on "
                                 f"line {where[name]}")
            where[name] = no
            names.append(name)
            times.append([_time(path, no, x) for x in _fields(rest)])
    else:
        index: dict = {}
        first = True
        for no, text in lines:
            if _is_comment(text) or not text.strip():
                continue
            f = _fields(text)
            if len(f) != 2:
                raise ValueError(f"{path}:{no}: expected a label and a time, found {len(f)} "
                                 f"field{'' if len(f) == 1 else 's'}")
            if first and _header(f[1]):  # column header
                first = False
                continue
            first = False
            t = _time(path, no, f[1])
            if f[0] not in index:
                index[f[0]] = len(names)
                names.append(f[0])
                times.append([])
            times[index[f[0]]].append(t)
    if not names:
        raise ValueError(f"{path}: no trains (the file has no data lines)")
    return names, [np.array(t, dtype=float) for t in times]


def significant_patterns(patterns: Sequence[Any], bound: dict) -> list:
    """The patterns at or above the significance boundary of their size.

    Parameters
    ----------
    patterns : sequence of Pattern
        Patterns as ``vandrel.mine`` returns them.
    bound : dict
        ``{size: smallest significant support}`` (``vandrel.plot.boundary``); a size missing
        from it had no chance patterns at all, so every pattern of that size is significant.

    Returns
    -------
    list of Pattern
        Those patterns, by descending size, then descending support.
    """
    keep = [p for p in patterns if p.support >= bound.get(len(p.items), 0)]
    return sorted(keep, key=lambda p: (-len(p.items), -p.support, tuple(map(str, p.items))))


def _png(fig: Any) -> str:
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=100)
    return base64.b64encode(buf.getvalue()).decode("ascii")


def _table(head: Sequence[str], rows: Sequence[Sequence[Any]], cls: str) -> str:
    out = [f'<table class="{cls}"><thead><tr>']
    out += [f"<th>{html.escape(h)}</th>" for h in head]
    out.append("</tr></thead><tbody>")
    for r in rows:
        out.append("<tr>" + "".join(f"<td>{html.escape(str(v))}</td>" for v in r) + "</tr>")
    out.append("</tbody></table>")
    return "".join(out)


def _count(v: float) -> str:
    return f"{v:g}" if v != int(v) else str(int(v))


_STYLE = """body{font-family:sans-serif;margin:2em;max-width:72em;color:#222}
table{border-collapse:collapse;margin:.5em 0 1.5em}th,td{border:1px solid #ccc;
padding:.2em .6em;text-align:right}th{background:#f0f0f0}td:first-child{text-align:left}
img{max-width:100%;border:1px solid #ddd}.note{color:#555}"""


def report(path: str, width: float, *, layout: str = "auto", target: str = "closed",
           kind: str = "set", min_support: int = 2, min_size: int = 2,
           max_size: Optional[int] = None, count: Optional[int] = None,
           method: Optional[str] = None, jitter: Optional[float] = None,
           estimate: bool = False, alpha: float = 0.05, correction: str = "holm",
           seed: Optional[int] = None, threads: Optional[int] = None, marked: int = 5,
           progress: bool = False, client: Optional[Any] = None) -> str:
    """Builds the HTML report of a spike file: its trains, the patterns found, the patterns
    chance does not explain, and the pictures of ``vandrel.plot.spectrum`` and
    ``vandrel.plot.raster`` embedded as PNG.

    Parameters
    ----------
    path : str
        The spike file, in a layout of ``read_spike_file``.
    width : float
        Window width, in the unit of the file's times.
    layout : {"auto", "trains", "events"}
        The file's layout.
    target, kind, min_support, min_size, max_size
        As for ``vandrel.mine``.
    count, method, jitter, seed, threads, client
        As for ``vandrel.significance``; None: the library's defaults.
    estimate : bool
        Instead of the significance test, compare with the spectrum estimated from the event
        counts (fast, an approximation: a pattern is marked when its support reaches the
        boundary ``vandrel.plot.boundary`` draws from the estimate at ``alpha``).
    alpha, correction
        Level and correction of the significance test.
    marked : int
        Number of significant patterns (the largest first) marked in the raster.
    progress : bool
        Show the surrogates' progress on standard error.

    Returns
    -------
    str
        The page, self-contained (styles and images inline).

    Raises
    ------
    ValueError, TypeError, OSError, MemoryError, KeyboardInterrupt
        As for reading the file and for the functions it calls.
    """
    import vandrel
    from matplotlib.figure import Figure

    from . import plot
    names, trains = read_spike_file(path, layout)
    job = dict(target=target, kind=kind, min_support=min_support, min_size=min_size,
               max_size=max_size)
    patterns = vandrel.mine(trains, width, **job)
    if estimate:
        data = vandrel.spectrum(trains, width, **job)
        chance = vandrel.estimate_spectrum(trains, width, kind=kind, min_support=min_support,
                                           min_size=min_size, max_size=max_size, seed=seed)
        bound = plot.boundary(chance, alpha)
        chosen = significant_patterns(patterns, bound)
        source = "estimated from the trains' event counts (an approximation, not a test)"
        rule = ("A pattern is marked when its support reaches the boundary of its size: the "
                "smallest support at which the estimated mean number of patterns of that size, "
                f"at that support or above, is below {alpha:g}.")
        test = None
    else:
        run = {k: v for k, v in dict(count=count, method=method, jitter=jitter).items()
               if v is not None}
        test = vandrel.significance(trains, width, alpha=alpha, correction=correction,
                                    seed=seed, threads=threads, progress=progress,
                                    client=client, **run, **job)
        data, chance, bound = test.spectrum, test.chance, plot.boundary(test)
        chosen = sorted(test.kept, key=lambda p: (-len(p.items), -p.support))
        used = test.params
        source = (f"{test.surrogates} surrogates ({used['method']}, jitter "
                  f"{used['jitter']:g}, seed {test.seed})")
        rule = ("A pattern is significant when its p-value (1 + e) / (1 + n), e being the "
                "number of the n surrogates with a pattern of its size and at least its support, "
                f"reaches its size's level after the {used['correction']} correction over the "
                f"sizes at {alpha:g}; patterns another significant pattern explains are left "
                "out.")

    spec_fig = Figure(figsize=(11, 4.2), layout="constrained")
    plot.spectrum(data, chance, significance=bound,
                  axes=spec_fig.subplots(1, 2, sharey=True))
    raster_fig = Figure(figsize=(11, 1.5 + 0.16 * len(trains)), layout="constrained")
    plot.raster(trains, chosen[:marked], width, names=names, ax=raster_fig.subplots())

    events = sum(len(t) for t in trains)
    nonempty = [t for t in trains if len(t)]
    span = (f"{min(t.min() for t in nonempty):g} to {max(t.max() for t in nonempty):g}"
            if nonempty else "no events")
    chance_cells = {(int(c["size"]), int(c["support"])): float(c["count"]) for c in chance}
    spec_rows = [(int(c["size"]), int(c["support"]), _count(float(c["count"])),
                  f"{chance_cells.get((int(c['size']), int(c['support'])), 0.0):.4g}",
                  "yes" if c["support"] >= bound.get(int(c["size"]), math.inf) else "")
                 for c in data]
    label = (lambda i: names[i] if isinstance(i, (int, np.integer)) else str(i))
    head = ("items", "size", "support") + (("p-value",) if test else ())
    sig_rows = [(" ".join(label(i) for i in p.items), len(p.items), p.support)
                + ((f"{p.p_value:.3g}",) if test else ()) for p in chosen]
    settings = [("file", os.path.basename(path)), ("trains", len(trains)), ("events", events),
                ("time span", span), ("window width", f"{width:g}"), ("target", target),
                ("kind", kind), ("minimum support", min_support), ("minimum size", min_size),
                ("maximum size", max_size if max_size else "no limit"),
                ("chance", source), ("significance level", alpha)]
    warned = [f"<p class=\"note\">Warning: {html.escape(w)}</p>" for w in
              (test.warnings if test else [])]
    when = datetime.datetime.now().isoformat(timespec="seconds")
    title = html.escape(os.path.basename(path))
    parts = [
        "<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
        f"<title>vandrel report: {title}</title>",
        f"<style>{_STYLE}</style></head><body>",
        f"<h1>Patterns in {title}</h1>",
        f'<p class="note">vandrel {html.escape(vandrel.__version__)}, {when}</p>',
        "<h2>Data and settings</h2>", _table(("setting", "value"), settings, "settings"),
        *warned,
        f"<h2>Significant patterns ({len(chosen)} of {len(patterns)} found)</h2>",
        f'<p class="note">{html.escape(rule)}</p>',
        _table(head, sig_rows, "significant") if sig_rows else "<p>None.</p>",
        "<h2>Pattern spectrum</h2>",
        f'<img alt="pattern spectrum of the data beside the chance spectrum" '
        f'src="data:image/png;base64,{_png(spec_fig)}">',
        _table(("size", "support", "patterns", "chance mean", "significant"), spec_rows,
               "spectrum"),
        "<h2>Raster</h2>",
        f'<p class="note">The trains, with the occurrences of the {min(marked, len(chosen))} '
        "largest significant patterns marked.</p>",
        f'<img alt="raster of the trains" src="data:image/png;base64,{_png(raster_fig)}">',
        "</body></html>"]
    return "\n".join(parts)
