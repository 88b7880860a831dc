"""python3 -m vandrel report FILE --width W -o report.html: the HTML report of a spike file.

Exit status as for the vandrel command: 0 success, 1 bad input or usage, 2 not enough memory,
130 interrupted."""
from __future__ import annotations

import argparse
import sys
from typing import List, Optional


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> None:  # usage errors exit 1, as the command's do
        self.print_usage(sys.stderr)
        self.exit(1, f"{self.prog}: error: {message}\n")


def _parser() -> argparse.ArgumentParser:
    p = _Parser(prog="python3 -m vandrel",
                                description="Reports on the synchronous patterns of a spike "
                                            "file.")
    sub = p.add_subparsers(dest="command", required=True)
    r = sub.add_parser("report", help="write a self-contained HTML report of a spike file",
                       description="Mines a spike file, tests the patterns against chance and "
                                   "writes a self-contained HTML page with the tables and the "
                                   "spectrum and raster pictures.",
                       epilog="example: python3 -m vandrel report examples/assemblies.txt "
                              "--width 0.003 --min-support 5 --min-size 3 -o report.html")
    r.add_argument("file", help="spike file: one train per line (optional 'label:') or one "
                                "event per line ('label,time' or 'label time')")
    r.add_argument("--width", type=float, required=True,
                   help="window width, in the unit of the times")
    r.add_argument("-o", "--output", default="report.html", help="the page to write")
    r.add_argument("--layout", choices=("auto", "trains", "events"), default="auto")
    r.add_argument("--target", choices=("closed", "all", "maximal"), default="closed")
    r.add_argument("--kind", choices=("set", "permutation", "sequence"), default="set")
    r.add_argument("--min-support", "-s", "--support", dest="support", type=int, default=2, metavar="N",
                   help="minimum support")
    r.add_argument("--min-size", "--zmin", dest="zmin", type=int, default=2, metavar="N",
                   help="minimum pattern size")
    r.add_argument("--max-size", "--zmax", dest="zmax", type=int, default=None, metavar="N",
                   help="maximum pattern size")
    r.add_argument("--count", type=int, default=None,
                   help="number of surrogates (default: the library's)")
    r.add_argument("--method", default=None, help="surrogate method (default: the library's, shift)")
    r.add_argument("--jitter", type=float, default=None,
                   help="width of the jitter (default: the library's multiple of the width)")
    r.add_argument("--estimate", action="store_true",
                   help="compare with the estimated spectrum instead of testing against "
                        "surrogates (fast, an approximation)")
    r.add_argument("--alpha", type=float, default=0.05, help="significance level")
    r.add_argument("--correction", default="holm",
                   choices=("holm", "bonferroni", "benjamini_hochberg"),
                   help="correction over the pattern sizes")
    r.add_argument("--seed", type=int, default=None)
    r.add_argument("--threads", type=int, default=None)
    r.add_argument("--marked", type=int, default=5,
                   help="significant patterns marked in the raster")
    return p


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command line argv (default: sys.argv[1:]); returns the exit status."""
    args = _parser().parse_args(argv)
    from .report import report
    try:
        page = report(args.file, args.width, layout=args.layout, target=args.target,
                      kind=args.kind, min_support=args.support, min_size=args.zmin,
                      max_size=args.zmax, count=args.count, method=args.method,
                      jitter=args.jitter, estimate=args.estimate, alpha=args.alpha,
                      correction=args.correction, seed=args.seed, threads=args.threads,
                      marked=args.marked,
                      progress=sys.stderr.isatty())
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(page)
    except (ValueError, TypeError, OSError, ImportError) as e:
        print(f"vandrel: {e}", file=sys.stderr)
        return 1
    except MemoryError:
        print("vandrel: not enough memory", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("vandrel: interrupted", file=sys.stderr)
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
