#!/usr/bin/env python3
"""Compares two builds of xemetadata_bench in one sitting: the old binary and
the new one run in alternating rounds (old, new, old, new, ...) with the same
options, so that a shared machine's drift falls on both alike.

usage: ab.py OLD_BINARY NEW_BINARY [--rounds N] [--repetitions N]
             [--filter REGEX] [--out DIR] [--markdown] [--reuse]

Each round's JSON is kept in DIR (old-K.json, new-K.json). A round's figure
for a row is the median of its repetitions, read by report.py's loader (us
per operation, or bytes per item for the memory rows). Per row it prints the
median over the rounds of old and new, the median of the per-round ratios
new / old (each new round against the old round just before it), and their
spread (lowest and highest ratio). Above 1 is slower (or more memory).
With --reuse, the rounds already in DIR are read again instead of run.
"""
import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report  # noqa: E402


def run(binary, out, repetitions, bench_filter):
    command = [binary, "--benchmark_repetitions=%d" % repetitions,
               "--benchmark_enable_random_interleaving=true",
               "--benchmark_report_aggregates_only=true",
               "--benchmark_out=%s" % out, "--benchmark_out_format=json"]
    if bench_filter:
        command.append("--benchmark_filter=%s" % bench_filter)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return report.load(out)[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--filter", default="/XEMetadata/")
    parser.add_argument("--out", default="ab-runs")
    parser.add_argument("--markdown", action="store_true",
                        help="print the table as markdown")
    parser.add_argument("--reuse", action="store_true",
                        help="read the rounds kept in --out, run nothing")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    rounds = {"old": [], "new": []}
    for k in range(args.rounds):
        for side, binary in (("old", args.old), ("new", args.new)):
            path = os.path.join(args.out, "%s-%d.json" % (side, k))
            if args.reuse:
                rounds[side].append(report.load(path)[1])
                continue
            rounds[side].append(run(binary, path, args.repetitions, args.filter))
            print("round %d %s done" % (k + 1, side), file=sys.stderr)

    keys = sorted({key for r in rounds["old"] for key in r},
                  key=lambda key: (report.order(key[:2]), key[2]))
    if args.markdown:
        print("| workload | size | adapter | unit | old | new | new / old "
              "| lowest-highest |")
        print("|---|---:|---|---|---:|---:|---:|---|")
    for key in keys:
        old = [r.get(key) for r in rounds["old"]]
        new = [r.get(key) for r in rounds["new"]]
        pairs = [(o, n) for o, n in zip(old, new)
                 if isinstance(o, float) and isinstance(n, float) and o > 0]
        if not pairs:
            continue
        ratios = [n / o for o, n in pairs]
        unit = "B/item" if key[0].startswith("memory") else "us/op"
        old_median = statistics.median(o for o, _n in pairs)
        new_median = statistics.median(n for _o, n in pairs)
        ratio = statistics.median(ratios)
        if args.markdown:
            print("| %s | %s | %s | %s | %.4g | %.4g | %.3f | %.3f-%.3f |" % (
                key[0], key[1], key[2], unit, old_median, new_median, ratio,
                min(ratios), max(ratios)))
        else:
            print("%-22s %7s %-10s %-6s old %-10.4g new %-10.4g ratio %.3f "
                  "(%.3f-%.3f)" % (key[0], key[1], key[2], unit, old_median,
                                   new_median, ratio, min(ratios), max(ratios)))


if __name__ == "__main__":
    main()
