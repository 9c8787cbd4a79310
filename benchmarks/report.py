#!/usr/bin/env python3
"""Turns the benchmark's JSON output into a markdown table and a PNG plot.

usage: report.py RESULTS.json OUT [FLOOR.json]   (writes OUT.md and OUT.png;
       with FLOOR.json, the build floor's table too)
Times are medians over the repetitions, in microseconds per operation.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

ADAPTERS = ["XEMetadata", "iptree", "pugixml", "flat map"]
US = ADAPTERS[0]


def load(path):
    with open(path) as f:
        data = json.load(f)
    results = {}
    for run in data["benchmarks"]:
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        # Names are workload/size/adapter, then what the library appends.
        name = run.get("run_name", run["name"])
        workload, size, adapter = name.split("/")[:3]
        if run.get("error_occurred"):
            results[(workload, size, adapter)] = ("error", run.get("error_message", ""))
            continue
        if "bytes_per_item" in run:
            value = run["bytes_per_item"]
        else:
            value = run["real_time"] / run["ops"]  # real_time is in us
        results[(workload, size, adapter)] = value
    return data.get("context", {}), results


def cell(value, unit):
    if value is None:
        return "n/a"
    if isinstance(value, tuple):
        return "error"
    if unit == "B":
        return "%.0f" % value
    return "%.3g" % value


# Rows in this order, whatever order the runs were interleaved in.
WORKLOADS = ["level_build", "level_get", "level_overwrite", "level_missing",
             "walk_children", "walk_valued_children", "walk_tree", "deep_put",
             "deep_get", "balanced_build", "balanced_get", "typed",
             "merge_empty", "merge_over", "memory_level", "memory_balanced"]


def order(key):
    workload, size = key
    rank = WORKLOADS.index(workload) if workload in WORKLOADS else len(WORKLOADS)
    return (rank, workload, int(size))


def table(results):
    seen = sorted({(workload, size) for (workload, size, _a) in results},
                  key=order)
    lines = ["| workload | size | unit | " + " | ".join(ADAPTERS) +
             " | iptree / us | pugixml / us | us / flat map |",
             "|---|---:|---|" + "---:|" * (len(ADAPTERS) + 3)]
    for workload, size in seen:
        unit = "B/item" if workload.startswith("memory") else "us/op"
        values = [results.get((workload, size, a)) for a in ADAPTERS]
        numeric = [v if isinstance(v, float) else None for v in values]

        def ratio(a, b):
            return "%.2f" % (a / b) if a and b else "n/a"
        row = "| %s | %s | %s | %s | %s | %s | %s |" % (
            workload, size, unit,
            " | ".join(cell(v, "B" if unit == "B/item" else "us") for v in values),
            ratio(numeric[1], numeric[0]), ratio(numeric[2], numeric[0]),
            ratio(numeric[0], numeric[3]))
        lines.append(row)
    return "\n".join(lines)


def plot(results, out_png):
    workloads = ["level_build", "level_get", "level_overwrite", "level_missing"]
    with tempfile.TemporaryDirectory() as tmp:
        script = ["set terminal pngcairo size 1400,1000 font ',10'",
                  "set output '%s'" % out_png,
                  "set multiplot layout 2,2 title 'Time per operation against the number of children (median)'",
                  "set logscale xy", "set xlabel 'children'",
                  "set ylabel 'us per operation'", "set key top left",
                  "set grid", "set xrange [500:200000]"]
        for workload in workloads:
            plots = []
            for adapter in ADAPTERS:
                points = sorted((int(s), v) for (w, s, a), v in results.items()
                                if w == workload and a == adapter
                                and isinstance(v, float))
                if not points:
                    continue
                data = os.path.join(tmp, "%s-%s.dat" % (workload, adapter.replace(" ", "_")))
                with open(data, "w") as f:
                    for size, value in points:
                        f.write("%d %g\n" % (size, value))
                plots.append("'%s' using 1:2 with linespoints lw 2 title '%s'" % (data, adapter))
            script.append("set title '%s'" % workload.replace("_", " "))
            script.append("plot " + ", ".join(plots))
        script.append("unset multiplot")
        path = os.path.join(tmp, "plot.gp")
        with open(path, "w") as f:
            f.write("\n".join(script) + "\n")
        subprocess.run(["gnuplot", path], check=True)


COMPANIONS_BEGIN = "<!-- BEGIN companions -->"
COMPANIONS_END = "<!-- END companions -->"


def companions(path):
    """The block from COMPANIONS_BEGIN to COMPANIONS_END (both lines kept) in
    the report already at `path`, written there by other benchmarks, or ""."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return ""
    begin = text.find(COMPANIONS_BEGIN)
    end = text.find(COMPANIONS_END, begin)
    if begin < 0 or end < 0:
        return ""
    return text[begin:end + len(COMPANIONS_END)] + "\n"


FLOOR_SEQUENCES = ["path", "valued", "renamed", "moved", "destroy"]


def floor_table(path):
    """The build floor's table (benchmarks/BuildFloor.cpp): ns per item of
    each call sequence and bytes per item, one row per document."""
    with open(path) as f:
        data = json.load(f)
    rows, order_seen = {}, []
    for run in data["benchmarks"]:
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        name = run.get("run_name", run["name"])
        sequence, document = name.split("/")[:2]
        if document not in rows:
            rows[document] = {}
            order_seen.append(document)
        row = rows[document]
        row["items"] = run.get("items", 0)
        if "bytes_per_item" in run:
            row[sequence] = run["bytes_per_item"]
        elif run.get("items"):
            unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
            row[sequence] = run["real_time"] * unit / run["items"]
    known = ["twitter", "citm_catalog", "canada", "rds_instance_classes",
             "ec2_api", "iso_639-3", "sbom_cyclonedx"]
    order_seen.sort(key=lambda d: (known.index(d) if d in known else len(known), d))
    lines = ["| document | items | " +
             " | ".join("%s ns/item" % s for s in FLOOR_SEQUENCES) +
             " | B/item (path) | B/item (valued) |",
             "|---|---:|" + "---:|" * (len(FLOOR_SEQUENCES) + 2)]
    for document in order_seen:
        row = rows[document]
        cells = ["%.1f" % row[s] if s in row else "n/a" for s in FLOOR_SEQUENCES]
        cells += ["%.1f" % row[s] if s in row else "n/a"
                  for s in ("memory_path", "memory_valued")]
        lines.append("| %s | %d | %s |" % (document, row["items"], " | ".join(cells)))
    return "\n".join(lines)


FLOOR_NOTE = (
    "## Build floor\n\n"
    "The store's own cost of building a loaded tree: the items of each JSON "
    "document of `../shared/data/json` added through the public interface "
    "from an in-memory list of (parent, name, value) entries, medians of 5 "
    "repetitions (`benchmarks/BuildFloor.cpp`). path: `AddItem(\"\\\\name\")` "
    "below the parent, then `SetValue`; valued: `AddValue(\"\\\\name\", value)` "
    "for items with a value and no children, `AddItem` for the others; renamed: "
    "`AddItem` of a placeholder, then `SetName` and `SetValue`; moved: path "
    "below a holder in a fresh store, then the holder moved into a target "
    "with `DetachItem` and two `SetFirstChild` calls; destroy: `Release` of "
    "the store. Memory counts the usable size of the tree's live blocks.\n\n")


def main():
    results_path, out = sys.argv[1], sys.argv[2]
    floor_path = sys.argv[3] if len(sys.argv) > 3 else None
    context, results = load(results_path)
    kept = companions(out + ".md")
    header = ["# Benchmark results", "",
              "Median of 5 repetitions, one run, all adapters side by side "
              "with the repetitions of every workload interleaved at random "
              "(%s CPUs at %s MHz). Times in microseconds per operation; "
              "memory in heap bytes per valued item (usable size of each live "
              "block). In the iptree and pugixml columns, above 1 means the "
              "store is faster; the last column is the store's distance from "
              "the flat-map lower bound, which keeps each path as first "
              "written beside its folded form. Before a walk is timed, every "
              "adapter's keys and values are checked against the store's "
              "(a checksum over the pairs)." % (
                  context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?")),
              "", ""]
    with open(out + ".md", "w") as f:
        f.write("\n".join(header) + table(results) + "\n\n"
                "![time per operation](%s.png)\n" % os.path.basename(out))
        if floor_path and os.path.exists(floor_path):
            f.write("\n" + FLOOR_NOTE + floor_table(floor_path) + "\n")
        if kept:
            f.write("\n" + kept)
    if shutil.which("gnuplot"):
        plot(results, out + ".png")
        print("wrote %s.md and %s.png" % (out, out))
    else:
        print("wrote %s.md; gnuplot not found (Debian: gnuplot-nox), %s.png left as it was"
              % (out, out))


if __name__ == "__main__":
    main()
