#!/usr/bin/env python3
"""The Python module against the standard library, doing the same work on
the same data: loads, saves, path reads, walks and memory.

Inputs: every JSON document of the data folder and the big one (105.9 MB)
that benchmarks/corpus.py makes, as the text-format benchmarks make it.
Times are the best and the median of several runs in one process, the two
sides of each comparison in alternating rounds; memory is
the resident set a fresh interpreter gains by holding the loaded tree (the
store's heap is outside tracemalloc's view). Writes the "Python" subsection
of docs/benchmarks.md (inside the companions block) unless --no-report.

Usage: bench.py --module DIR [--data DIR] [--work DIR] [--big-mb N] [--repeats N]
                [--quick] [--report FILE | --no-report]
"""

import argparse
import gc
import json
import os
import pathlib
import platform
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "benchmarks"))
import corpus  # noqa: E402 - the benchmarks' inputs

BEGIN, END = "<!-- BEGIN companions -->", "<!-- END companions -->"


class Times:
    """Seconds of several runs: the best and the median."""

    def __init__(self, best, median):
        self.best, self.median = best, median

    @classmethod
    def of(cls, runs):
        return cls(min(runs), statistics.median(runs))

    def per(self, count):
        return Times(self.best / count, self.median / count)

    def cell(self, scale, digits=1):
        return f"{self.best * scale:.{digits}f} ({self.median * scale:.{digits}f})"


def alternating(functions, repeats):
    """Times of `repeats` runs of each function, in alternating rounds (one
    run of each per round, after a collection each): on a shared machine a
    slow spell then falls on both sides of a comparison alike."""
    runs = [[] for _ in functions]
    for _ in range(repeats):
        for function, times in zip(functions, runs):
            gc.collect()
            start = time.perf_counter()
            function()
            times.append(time.perf_counter() - start)
    return [Times.of(times) for times in runs]


def leaf_paths(data, depth):
    """(store path, key tuple) of every leaf at exactly `depth` levels."""
    found = []
    stack = [(data, (), "")]
    while stack:
        node, keys, path = stack.pop()
        items = node.items() if isinstance(node, dict) else enumerate(node)
        for key, value in items:
            here = (keys + (key,), path + "\\" + str(key))
            if isinstance(value, (dict, list)):
                if len(here[0]) < depth:
                    stack.append((value, here[0], here[1]))
            elif len(here[0]) == depth:
                found.append((here[1], here[0]))
    return found


def dict_walk(node, prefix=""):
    """(path, value) of every item, recursively: the dict side of walk()."""
    items = node.items() if isinstance(node, dict) else enumerate(node)
    for key, value in items:
        path = prefix + "\\" + str(key)
        if isinstance(value, (dict, list)):
            yield path, ""
            yield from dict_walk(value, path)
        else:
            yield path, value


MEMORY_PROBE = r"""
import gc, json, sys
sys.path.insert(0, sys.argv[3])
import xemetadata as xm
def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096
kind, path = sys.argv[1], sys.argv[2]
gc.collect()
before = rss()
if kind == "xm":
    tree = xm.load(path)
else:
    with open(path, encoding="utf-8") as f:
        tree = json.load(f)
gc.collect()
print(rss() - before)
"""


def resident_bytes(kind, path, module):
    out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, kind, str(path), str(module)],
                         check=True, capture_output=True, text=True).stdout
    return int(out)


def measure(name, path, xm, repeats, module):
    size = path.stat().st_size
    row = {"name": name, "mb": size / 1e6}
    text = path.read_text(encoding="utf-8")

    def json_load():
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    data = json.loads(text)
    store = xm.loads(text)
    row["items"] = len(store)
    row["loads"], row["json_loads"] = alternating(
        [lambda: xm.loads(text), lambda: json.loads(text)], repeats)
    row["load"], row["json_load"] = alternating(
        [lambda: xm.load(path), json_load], repeats)
    with tempfile.TemporaryDirectory() as scratch:
        out_xm = pathlib.Path(scratch) / "out.json"
        out_json = pathlib.Path(scratch) / "out_std.json"

        def json_dump():
            with open(out_json, "w", encoding="utf-8") as f:
                json.dump(data, f)

        row["save"], row["json_dump"] = alternating(
            [lambda: store.save(out_xm), json_dump], repeats)
    row["dumps"], row["json_dumps"] = alternating(
        [lambda: store.dumps(), lambda: json.dumps(data)], repeats)

    # Path reads at depth 3, or the shallowest depth below it that holds
    # at least 100 leaves (rds_instance_classes has none at 3).
    depth = next((d for d in range(3, 10) if len(leaf_paths(data, d)) >= 100), 3)
    row["read_depth"] = depth
    leaves = leaf_paths(data, depth)[:1000]
    paths = [p for p, _ in leaves]
    keys = [k for _, k in leaves]
    assert all(store[p] is not None for p in paths)
    rounds = max(1, 200_000 // max(1, len(paths)))

    def store_reads():
        for _ in range(rounds):
            for p in paths:
                store[p]

    # d[k0][k1]... written out for the depth, as a program would.
    names = ", ".join("k%d" % i for i in range(depth))
    scope = {}
    exec("def dict_reads(data, keys, rounds):\n"
         "    for _ in range(rounds):\n"
         f"        for {names}, in keys:\n"
         "            data" + "".join("[k%d]" % i for i in range(depth)) + "\n", scope)
    dict_reads = lambda: scope["dict_reads"](data, keys, rounds)  # noqa: E731

    reads = max(1, rounds * len(paths))
    ours, theirs = alternating([store_reads, dict_reads], repeats)
    row["read_ns"], row["dict_read_ns"] = ours.per(reads / 1e9), theirs.per(reads / 1e9)

    def store_walk():
        for _ in store.walk():
            pass

    def dicts_walk():
        for _ in dict_walk(data):
            pass

    ours, theirs = alternating([store_walk, dicts_walk], repeats)
    row["walk_ns"], row["dict_walk_ns"] = (ours.per(row["items"] / 1e9),
                                           theirs.per(row["items"] / 1e9))
    del store, data, text
    gc.collect()
    row["rss"] = resident_bytes("xm", path, module) / 1e6
    row["json_rss"] = resident_bytes("json", path, module) / 1e6
    return row


def report(rows, quick, repeats, repeats_big):
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    lines = [
        "## Python",
        "",
        f"The `xemetadata` module against the standard library on the same data, Python "
        f"{platform.python_version()}, {cpu}; every cell is the best (median) of "
        f"{repeats} runs in one process ({repeats_big} on `big`), ours and the standard "
        "library's in alternating rounds. loads: str to tree "
        "(`xm.loads` / `json.loads`); load: file to tree (`xm.load` / `json.load`); "
        "save: tree to file (`store.save`, atomic with fsync, / `json.dump`); dumps: tree "
        "to str; read: one value at depth 3 (`store[path]` / `d[a][b][c]`, ns; at the "
        "depth shown where the document has no leaves at 3); walk: ns "
        "per item (`store.walk()` / a recursive generator over the dicts giving the same "
        "pairs); memory: resident MB a fresh interpreter gains by holding the tree. "
        "Inputs: every document of the data folder and `big` (made by "
        "`benchmarks/corpus.py`). Made by `benchmarks/python/bench.py`"
        + (" (quick run: small inputs)." if quick else "."),
        "",
        "| document | MB | items | loads ms | json.loads ms | load ms | json.load ms "
        "| save ms | json.dump ms | dumps ms | json.dumps ms |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for r in rows:
        lines.append(
            f"| {r['name']} | {r['mb']:.1f} | {r['items']} | "
            + " | ".join(r[k].cell(1e3) for k in (
                "loads", "json_loads", "load", "json_load", "save", "json_dump",
                "dumps", "json_dumps"))
            + " |")
    lines += [
        "",
        "| document | read depth | read ns | dict read ns | walk ns | dict walk ns "
        "| memory MB | dicts MB |",
        "|---|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for r in rows:
        lines.append(
            f"| {r['name']} | {r['read_depth']} | "
            + " | ".join(r[k].cell(1, 0) for k in (
                "read_ns", "dict_read_ns", "walk_ns", "dict_walk_ns"))
            + f" | {r['rss']:.1f} | {r['json_rss']:.1f} |")

    def each(ratios):
        return ", ".join(f"{r['name']} {v:.2f}x" for r, v in zip(rows, ratios))

    def verdict(ratios, holds):
        met = [holds(v) for v in ratios]
        return "met" if all(met) else ("met on some" if any(met) else "not met")

    def faster(theirs, ours):
        return [r[theirs].best / r[ours].best for r in rows]

    loads = faster("json_loads", "loads")
    load = faster("json_load", "load")
    save = faster("json_dump", "save")
    dumps = faster("json_dumps", "dumps")
    read = [r["read_ns"].best / r["dict_read_ns"].best for r in rows]
    memory = [r["rss"] / r["json_rss"] for r in rows]
    lines += [
        "",
        "| goal (ratios of the best runs) | where it stands, per document | |",
        "|---|---|---|",
        f"| loads at least 1.5x faster than json.loads (json's time over ours) "
        f"| {each(loads)} | {verdict(loads, lambda v: v >= 1.5)} |",
        f"| dumps at least 2x faster than json.dumps (json's time over ours) "
        f"| {each(dumps)} | {verdict(dumps, lambda v: v >= 2)} |",
        f"| load faster than json.load (json's time over ours) | {each(load)} "
        f"| {verdict(load, lambda v: v > 1)} |",
        f"| save faster than json.dump (json's time over ours) | {each(save)} "
        f"| {verdict(save, lambda v: v > 1)} |",
        f"| path read within 3x of nested dict indexing (our time over the dicts') "
        f"| {each(read)} | {verdict(read, lambda v: v <= 3)} |",
        f"| less memory than the dicts (ours over theirs) | {each(memory)} "
        f"| {verdict(memory, lambda v: v < 1)} |",
        "",
    ]
    return "\n".join(lines)


def write_report(section, path):
    text = path.read_text() if path.exists() else ""
    if BEGIN not in text:
        text = text.rstrip("\n") + f"\n\n{BEGIN}\n\n{END}\n"
    head, rest = text.split(BEGIN, 1)
    block, tail = rest.split(END, 1)
    start = block.find("\n## Python\n")
    if start < 0:
        block = block.rstrip("\n") + "\n\n" + section + "\n"
    else:
        following = block.find("\n## ", start + 1)
        after = block[following:] if following >= 0 else "\n"
        block = block[:start] + "\n" + section + after
    path.write_text(head + BEGIN + block + END + tail)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--module", required=True, type=pathlib.Path,
                        help="the folder holding the built xemetadata package")
    parser.add_argument("--data", type=pathlib.Path, default=corpus.DATA)
    parser.add_argument("--work", type=pathlib.Path,
                        default=pathlib.Path(tempfile.gettempdir()) / "xemetadata-python-bench")
    parser.add_argument("--big-mb", type=int, default=100)
    parser.add_argument("--repeats", type=int, default=11,
                        help="runs of each measurement (3 on the big document)")
    parser.add_argument("--quick", action="store_true", help="one small document, one run")
    parser.add_argument("--no-report", action="store_true")
    parser.add_argument("--report", type=pathlib.Path, default=ROOT / "docs" / "benchmarks.md")
    args = parser.parse_args()
    sys.path.insert(0, str(args.module.resolve()))
    import xemetadata as xm  # noqa: E402 - from the build given

    args.work.mkdir(parents=True, exist_ok=True)
    paths = corpus.documents(args.data)
    if args.quick:
        paths = [min(paths, key=lambda path: path.stat().st_size)]
    documents = [(path.stem, path) for path in paths]
    if not args.quick and args.big_mb > 0:
        big = corpus.make_big(args.work / f"big-{args.big_mb}.json", args.data, args.big_mb)
        documents.append(("big", big))
    repeats, repeats_big = (1, 1) if args.quick else (args.repeats, 3)
    rows = []
    for name, path in documents:
        row = measure(name, path, xm, repeats_big if name == "big" else repeats,
                      args.module.resolve())
        print(f"{name}: loads {row['loads'].cell(1e3)} ms, json.loads "
              f"{row['json_loads'].cell(1e3)} ms", file=sys.stderr)
        rows.append(row)
    section = report(rows, args.quick, repeats, repeats_big)
    print(section)
    if not args.no_report and not args.quick:
        write_report(section, args.report)


if __name__ == "__main__":
    main()
