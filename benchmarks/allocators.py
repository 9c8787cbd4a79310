#!/usr/bin/env python3
"""Measures the tool and the Python module under other allocators and writes
the tables of benchmarks/allocators.md (between its "BEGIN allocator tables"
and "END allocator tables" lines; the prose around them stays).

Allocators: glibc's malloc as it comes, with transparent huge pages
(glibc.malloc.hugetlb=1), and with the mmap and trim thresholds that mallopt
sets (as tunables, which set the same parameters); Debian's mimalloc and
jemalloc, preloaded and linked into the tool (the tool's own objects relinked
in a scratch directory); and the arena helper library of
benchmarks/allocators/ArenaHelper.cpp, built with Sorvex's conversions into
a libSorvex.so.1 that goes first on the library path, so that the store's
blocks come from it while everything else stays with glibc.

The tool: convert, get and check on the big document (benchmarks/corpus.py)
and check and convert on every document of the data folder; times from
hyperfine (fastest and median), peak resident memory and minor page faults
from GNU time (median of three runs). The Python module: loads and dumps of
every document, one process a document, fastest and median over all runs,
and the peak resident memory of the big document's process.

Usage: allocators.py [--build DIR] [--work DIR] [--runs N] [--rounds N]
                     [--quick] [--only tool|python] [--note FILE]
The allocators are measured in rounds, each round running every command of
each in turn, so that a shared machine's drift falls on all of them alike;
the fastest run is the steadier figure.
"""

import argparse
import collections
import json
import os
import pathlib
import re
import shlex
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "benchmarks"))
import corpus  # noqa: E402 - the benchmarks' inputs

LIB = pathlib.Path("/usr/lib/x86_64-linux-gnu")
MIMALLOC = LIB / "libmimalloc.so.2"
JEMALLOC = LIB / "libjemalloc.so.2"
JEMALLOC_STATIC = LIB / "libjemalloc_pic.a"
BEGIN = "<!-- BEGIN allocator tables -->"
END = "<!-- END allocator tables -->"
DEEP = "\\canada_1\\features\\0\\geometry\\coordinates\\0\\0\\0"
# hugetlb=0 also keeps today's tool from restarting itself with hugetlb=1.
PLAIN = "glibc.malloc.hugetlb=0"
HUGE = "glibc.malloc.hugetlb=1"
THRESHOLDS = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824"
NO_MMAP = "glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=1073741824"


def run(command, **kwargs):
    return subprocess.run(command, check=True, text=True, **kwargs)


def build(args):
    """The bench build's tool and module, the relinked tools and the arena
    helper: {name: path}."""
    run(["cmake", "--preset", "bench", "-B", str(args.build),
         "-DXEMETADATA_REQUIRE_PYTHON=ON"], cwd=ROOT, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", str(args.build), "--target", "xemeta",
         "xemetadata_python", "-j8"], cwd=ROOT, stdout=subprocess.DEVNULL)
    tool_dir = args.build / "tools" / "xemeta"
    made = {"tool": tool_dir / "xemeta", "module": args.build / "python"}
    link = (tool_dir / "CMakeFiles" / "xemeta.dir" / "link.txt").read_text().split()
    out = link.index("-o")
    for name, extra in (("tool-mimalloc", ["-Wl,--no-as-needed", str(MIMALLOC)]),
                        ("tool-jemalloc", [str(JEMALLOC_STATIC), "-lpthread", "-ldl"])):
        target = args.work / name
        command = link[:out] + ["-o", str(target)] + extra + link[out + 2:]
        run(command, cwd=tool_dir)
        made[name] = target
    arena = args.work / "arena"
    arena.mkdir(exist_ok=True)
    run(["c++", "-std=c++17", "-O2", "-shared", "-fPIC", "-DSORVEX_BUILDING",
         "-I", str(ROOT / "include"), "-I", str(ROOT / "src"),
         "-Wl,-soname,libSorvex.so.1", "-o", str(arena / "libSorvex.so.1"),
         str(ROOT / "benchmarks" / "allocators" / "ArenaHelper.cpp"),
         str(ROOT / "sorvex" / "Numbers.cpp"), str(ROOT / "sorvex" / "Text.cpp")])
    made["arena"] = arena
    return made


def variants(made, only=None):
    """(name, environment, tool) of each allocator; tool None: the bench
    build's tool."""
    return [v for v in all_variants(made)
            if only is None or any(part in v[0] for part in only.split(","))]


def all_variants(made):
    arena = str(made["arena"])
    return [
        ("glibc", {"GLIBC_TUNABLES": PLAIN}, None),
        ("glibc as the tool sets it today (restart with hugetlb=1 at 16 MB)", {}, None),
        ("glibc hugetlb=1", {"GLIBC_TUNABLES": HUGE}, None),
        ("glibc mmap 32 MiB, trim 1 GiB", {"GLIBC_TUNABLES": PLAIN + ":" + THRESHOLDS}, None),
        ("glibc hugetlb=1, mmap 32 MiB, trim 1 GiB",
         {"GLIBC_TUNABLES": HUGE + ":" + THRESHOLDS}, None),
        ("glibc hugetlb=1, no mmap, trim 1 GiB", {"GLIBC_TUNABLES": HUGE + ":" + NO_MMAP}, None),
        ("mimalloc (preload)", {"GLIBC_TUNABLES": PLAIN, "LD_PRELOAD": str(MIMALLOC)}, None),
        ("mimalloc (preload, large OS pages)",
         {"GLIBC_TUNABLES": PLAIN, "LD_PRELOAD": str(MIMALLOC),
          "MIMALLOC_LARGE_OS_PAGES": "1"}, None),
        ("mimalloc (linked)", {"GLIBC_TUNABLES": PLAIN}, "tool-mimalloc"),
        ("mimalloc (linked, large OS pages)",
         {"GLIBC_TUNABLES": PLAIN, "MIMALLOC_LARGE_OS_PAGES": "1"}, "tool-mimalloc"),
        ("jemalloc (preload)", {"GLIBC_TUNABLES": PLAIN, "LD_PRELOAD": str(JEMALLOC)}, None),
        ("jemalloc (preload, thp:always)",
         {"GLIBC_TUNABLES": PLAIN, "LD_PRELOAD": str(JEMALLOC),
          "MALLOC_CONF": "thp:always,metadata_thp:always"}, None),
        ("jemalloc (linked, static)", {"GLIBC_TUNABLES": PLAIN}, "tool-jemalloc"),
        ("arena helper, size classes; glibc", {"GLIBC_TUNABLES": PLAIN,
                                               "LD_LIBRARY_PATH": arena}, None),
        ("arena helper, bump; glibc", {"GLIBC_TUNABLES": PLAIN, "LD_LIBRARY_PATH": arena,
                                       "XEMETADATA_ARENA": "bump"}, None),
        ("arena helper, size classes, huge pages; glibc",
         {"GLIBC_TUNABLES": PLAIN, "LD_LIBRARY_PATH": arena,
          "XEMETADATA_ARENA_HUGE": "1"}, None),
        ("arena helper, size classes, huge pages; glibc hugetlb=1",
         {"GLIBC_TUNABLES": HUGE, "LD_LIBRARY_PATH": arena,
          "XEMETADATA_ARENA_HUGE": "1"}, None),
    ]


def with_env(environment, argv):
    """argv run through env(1), so that hyperfine and the shell keep the
    environment they came with."""
    return ["env"] + ["%s=%s" % item for item in sorted(environment.items())] + argv


def time_commands(rows, runs, scratch):
    """{name: [seconds of each run]} of [(name, argv)] from hyperfine."""
    out = scratch / "times.json"
    command = ["hyperfine", "-N", "--warmup", "1", "--runs", str(runs),
               "--export-json", str(out), "--style", "none"]
    for name, argv in rows:
        command += ["-n", name, shlex.join(argv)]
    run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=scratch)
    return {r["command"]: r["times"] for r in json.loads(out.read_text())["results"]}


def fastest_and_median(times):
    return min(times), statistics.median(times)


def peaks(argv, scratch):
    """(peak resident MB, minor page faults), medians of three runs."""
    found = []
    for _ in range(3):
        report = scratch / "peak.txt"
        run(["/usr/bin/time", "-f", "%M %R", "-o", str(report)] + argv,
            stdout=subprocess.DEVNULL, cwd=scratch)
        kilobytes, faults = report.read_text().split()[-2:]
        found.append((int(kilobytes) / 1024, int(faults)))
    return (statistics.median(f[0] for f in found), statistics.median(f[1] for f in found))


def measure_tool(made, args, documents, big):
    """Rounds over the allocators, each round timing every command of each,
    so that the machine's drift spreads over all of them alike."""
    scratch = args.work / "tool"
    scratch.mkdir(exist_ok=True)
    largest = max(documents, key=lambda d: d.stat().st_size)
    commands = {}
    for name, environment, tool_name in variants(made, args.variants):
        tool = str(made[tool_name or "tool"])
        big_rows = [("convert", [tool, "convert", str(big), "out.json"]),
                    ("get", [tool, "get", str(big), DEEP]),
                    ("check", [tool, "check", str(big)])]
        corpus_rows = []
        for document in documents:
            corpus_rows += [("check " + document.stem, [tool, "check", str(document)]),
                            ("convert " + document.stem,
                             [tool, "convert", str(document), "out.json"])]
        commands[name] = ([(n, with_env(environment, a)) for n, a in big_rows],
                          [(n, with_env(environment, a)) for n, a in corpus_rows],
                          with_env(environment, [tool, "check", str(largest)]))
    times = {name: collections.defaultdict(list) for name in commands}
    for round_number in range(args.rounds):
        for name, (big_rows, corpus_rows, _) in commands.items():
            for command, found in time_commands(big_rows, args.runs, scratch).items():
                times[name][command] += found
            for command, found in time_commands(corpus_rows, args.runs * 2, scratch).items():
                times[name][command] += found
            print("tool, round %d, %s: check %.3f s" % (
                round_number + 1, name, min(times[name]["check"])), file=sys.stderr)
    rows = []
    for name, (big_rows, _, largest_check) in commands.items():
        memory = {n: peaks(a, scratch) for n, a in big_rows}
        memory["check rds"] = peaks(largest_check, scratch)
        rows.append({"name": name, "memory": memory,
                     "times": {c: fastest_and_median(t) for c, t in times[name].items()}})
    return rows


PYTHON_PROBE = r"""
import json, resource, sys, time
sys.path.insert(0, sys.argv[1])
import xemetadata as xm
path, repeats = sys.argv[2], int(sys.argv[3])
text = open(path, encoding="utf-8").read()
def times(function):
    found = []
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        found.append(time.perf_counter() - start)
    return found
loads = times(lambda: xm.loads(text))
store = xm.loads(text)
dumps = times(store.dumps)
del store
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(json.dumps({"loads": loads, "dumps": dumps, "peak": peak}))
"""


def measure_python(made, args, documents, big):
    """Rounds over the allocators as for the tool; one process a document."""
    chosen = [(name, environment) for name, environment, tool_name in variants(made, args.variants)
              if tool_name is None and "as the tool sets it" not in name]
    found = {name: collections.defaultdict(lambda: collections.defaultdict(list))
             for name, _ in chosen}
    peaks_mb = {name: [] for name, _ in chosen}
    for round_number in range(args.rounds):
        for name, environment in chosen:
            env = dict(os.environ, **environment)
            for document in documents + [big]:
                repeats = args.runs if document == big else args.runs * 2 + 1
                out = run(["/usr/bin/python3", "-c", PYTHON_PROBE, str(made["module"]),
                           str(document), str(repeats)], env=env,
                          capture_output=True).stdout
                result = json.loads(out)
                key = "big" if document == big else document.stem
                found[name][key]["loads"] += result["loads"]
                found[name][key]["dumps"] += result["dumps"]
                if document == big:
                    peaks_mb[name].append(result["peak"])
            print("python, round %d, %s: big loads %.3f s" % (
                round_number + 1, name, min(found[name]["big"]["loads"])), file=sys.stderr)
    rows = []
    for name, _ in chosen:
        results = {key: {what: fastest_and_median(times) for what, times in parts.items()}
                   for key, parts in found[name].items()}
        results["big"]["peak"] = statistics.median(peaks_mb[name])
        rows.append({"name": name, "results": results})
    return rows


def cell(pair, scale=1.0, digits=2):
    return "%.*f (%.*f)" % (digits, pair[0] * scale, digits, pair[1] * scale)


def tool_tables(rows, big_mb, args):
    first = rows[0]
    corpus_checks = [k for k in first["times"] if k.startswith("check ")]
    corpus_converts = [k for k in first["times"] if k.startswith("convert ")]

    def total(row, keys):
        return (sum(row["times"][k][0] for k in keys), sum(row["times"][k][1] for k in keys))

    lines = ["### The tool", "",
             "The big document (%.1f MB): seconds, fastest (median) of %d rounds of %d "
             "runs (hyperfine); peak resident MB and minor page faults (thousands), medians "
             "of three runs of GNU time. The corpus: the sums over its %d documents of the "
             "fastest (median) times of `check` and of `convert DOC out.json` (%d rounds "
             "of %d runs), milliseconds, and the peak of `check` on the largest document."
             % (big_mb, args.rounds, args.runs, len(corpus_checks), args.rounds,
                args.runs * 2), "",
             "| allocator | convert s | get s | check s | convert MB | get MB | check MB "
             "| check faults k | corpus check ms | corpus convert ms | largest check MB |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for row in rows:
        t, m = row["times"], row["memory"]
        lines.append("| %s | %s | %s | %s | %.0f | %.0f | %.0f | %.0f | %s | %s | %.0f |" % (
            row["name"], cell(t["convert"]), cell(t["get"]), cell(t["check"]),
            m["convert"][0], m["get"][0], m["check"][0], m["check"][1] / 1e3,
            cell(total(row, corpus_checks), 1e3, 1), cell(total(row, corpus_converts), 1e3, 1),
            m["check rds"][0]))
    return lines


def python_tables(rows, args):
    documents = list(rows[0]["results"])
    small = [d for d in documents if d != "big"]

    def total(row, what):
        return (sum(row["results"][d][what][0] for d in small),
                sum(row["results"][d][what][1] for d in small))

    lines = ["### The Python module", "",
             "`xm.loads(text)` and `store.dumps()`: on the big document seconds, over the "
             "other %d documents the sum of milliseconds; fastest (median) of %d rounds of "
             "%d runs on the big document and %d on the others, one process a document and "
             "round. Peak: resident MB of the big document's process (its text, one tree "
             "kept and one being built, one dumps result), median over the rounds."
             % (len(small), args.rounds, args.runs, args.runs * 2 + 1), "",
             "| allocator | big loads s | big dumps s | big peak MB | corpus loads ms "
             "| corpus dumps ms |",
             "|---|---:|---:|---:|---:|---:|"]
    for row in rows:
        big = row["results"]["big"]
        lines.append("| %s | %s | %s | %.0f | %s | %s |" % (
            row["name"], cell(big["loads"]), cell(big["dumps"]), big["peak"],
            cell(total(row, "loads"), 1e3, 1), cell(total(row, "dumps"), 1e3, 1)))
    return lines


def write_note(note, section, name):
    text = note.read_text() if note.exists() else "# Allocators\n"
    if BEGIN not in text:
        text = text.rstrip("\n") + "\n\n%s\n%s\n" % (BEGIN, END)
    head, rest = text.split(BEGIN, 1)
    block, tail = rest.split(END, 1)
    # The block holds one subsection per part measured; replace this one.
    parts = re.split(r"(?m)^(?=### )", block.strip("\n"))
    parts = [p.strip("\n") for p in parts if p.strip()]
    heading = "### " + name
    parts = [p for p in parts if not p.startswith(heading)]
    parts.append(section.strip("\n"))
    order = ["### The tool", "### The Python module"]
    parts.sort(key=lambda p: next((i for i, h in enumerate(order) if p.startswith(h)), 9))
    note.write_text(head + BEGIN + "\n" + "\n\n".join(parts) + "\n" + END + tail)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build" / "bench")
    parser.add_argument("--work", type=pathlib.Path,
                        default=pathlib.Path(tempfile.gettempdir()) / "xemetadata-allocators")
    parser.add_argument("--runs", type=int, default=2,
                        help="runs of each command in a round (twice as many on the corpus)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--quick", action="store_true",
                        help="a 4 MB big document, two documents, two runs; nothing written")
    parser.add_argument("--only", choices=["tool", "python"])
    parser.add_argument("--variants", help="only the allocators whose names hold one of "
                        "these comma-separated texts (a trial; nothing written)")
    parser.add_argument("--note", type=pathlib.Path, default=ROOT / "benchmarks" / "allocators.md")
    args = parser.parse_args()
    args.build, args.work = args.build.resolve(), args.work.resolve()
    args.work.mkdir(parents=True, exist_ok=True)
    if args.quick:
        args.runs, args.rounds = 1, 1
    made = build(args)
    documents = corpus.documents()
    if args.quick:
        documents = sorted(documents, key=lambda d: d.stat().st_size)[:2]
    big = corpus.make_big(args.work / "big.json", megabytes=4 if args.quick else corpus.BIG_MB)
    big_mb = big.stat().st_size / 1e6
    sections = []
    if args.only in (None, "tool"):
        sections.append(("The tool", "\n".join(tool_tables(
            measure_tool(made, args, documents, big), big_mb, args))))
    if args.only in (None, "python"):
        sections.append(("The Python module", "\n".join(python_tables(
            measure_python(made, args, documents, big), args))))
    for name, section in sections:
        print(section + "\n")
        if not args.quick and not args.variants:
            write_note(args.note, section, name)


if __name__ == "__main__":
    main()
