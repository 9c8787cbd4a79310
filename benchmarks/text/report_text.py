#!/usr/bin/env python3
"""Turns the text-format benchmark's JSON output into the "Text formats"
section of docs/benchmarks.md and a PNG plot.

usage: report_text.py RESULTS.json OUT.png BENCHMARKS.md

The section lives between the lines <!-- BEGIN companions --> and
<!-- END companions --> (made at the end of the file when missing), under
its own "## Text formats" heading; only that subsection is replaced, so
other companions' subsections in the block stay as they are. Times are
medians over the repetitions.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

BEGIN = "<!-- BEGIN companions -->"
END = "<!-- END companions -->"
HEADING = "## Text formats"
US = "XEMetadata"
DOCUMENTS = ["twitter", "citm_catalog", "canada", "ec2_api", "iso_639-3",
             "rds_instance_classes", "sbom_cyclonedx", "big"]
IMPLEMENTATIONS = [US, "iptree", "nlohmann", "RapidJSON", "floor"]
FORMATS = ["json", "ini", "xem"]
NOTES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notes.md")


def load(path):
    with open(path) as f:
        data = json.load(f)
    results = {}
    for run in data["benchmarks"]:
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        name = run.get("run_name", run["name"])
        workload, document, form, implementation = name.split("/")[:4]
        key = (workload, document, form, implementation)
        if run.get("error_occurred"):
            results[key] = {"error": run.get("error_message", "")}
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
        results[key] = dict(run, ns=run["real_time"] * scale)
    return data.get("context", {}), results


def speed(run):
    """(milliseconds, MB/s, ns per item), or None."""
    if run is None or "error" in run:
        return None
    ns = run["ns"]
    return ns / 1e6, run["bytes"] / ns * 1e3, ns / run["items"]


def fmt(value, digits=3):
    if value is None:
        return "n/a"
    if value >= 100:
        return "%.0f" % value
    return ("%." + str(digits) + "g") % value


def speed_cells(run):
    s = speed(run)
    if s is None:
        return ["error" if run else "n/a"] * 3
    return [fmt(s[0]), fmt(s[1]), fmt(s[2])]


def documents_in(results):
    present = {key[1] for key in results}
    return [d for d in DOCUMENTS if d in present] + sorted(present - set(DOCUMENTS))


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def time_of(results, key):
    run = results.get(key)
    return None if run is None or "error" in run else run["ns"]


def goals(results, documents):
    rows = []
    for d in documents:
        load = time_of(results, ("load", d, "json", US))
        save = time_of(results, ("save", d, "json", US))
        floor = time_of(results, ("load", d, "json", "floor"))
        walk = time_of(results, ("save", d, "json", "floor"))
        mem = results.get(("memory", d, "json", US + "-file"))
        peak_goal = None
        if mem and "error" not in mem:
            peak_goal = mem["peak_bytes"] / allowance(mem)
        rows.append([
            d,
            ratio(time_of(results, ("load", d, "json", "iptree")), load),
            ratio(time_of(results, ("load", d, "json", "nlohmann")), load),
            ratio(load, floor),
            ratio(time_of(results, ("save", d, "json", "iptree")), save),
            ratio(time_of(results, ("save", d, "json", "nlohmann")), save),
            ratio(save, walk),
            peak_goal,
        ])
    return rows


def allowance(run):
    """The peak a load may reach: its input and one and a half trees."""
    return run["bytes"] + 1.5 * run["tree_bytes"]


GOALS = [("load: read_json / ours", lambda v: v >= 10, ">= 10"),
         ("load: nlohmann parse / ours", lambda v: v >= 2, ">= 2"),
         ("load: ours / floor", lambda v: v <= 1.3, "<= 1.3"),
         ("save: write_json / ours", lambda v: v >= 10, ">= 10"),
         ("save: nlohmann dump / ours", lambda v: v > 1, "> 1"),
         ("save: ours / walk floor", lambda v: v <= 1.5, "<= 1.5"),
         ("load peak / (input + 1.5 x tree)", lambda v: v <= 1, "<= 1")]


def section(context, results, png_name):
    documents = documents_in(results)
    out = [HEADING, ""]
    out.append("Loads (text to tree) and saves (tree to text) of the text-formats "
               "library against Boost's `iptree` (`read_json`/`write_json`, "
               "`read_ini`/`write_ini`), nlohmann::json (`parse`/`dump`), RapidJSON "
               "(DOM `Parse`, `Writer`) and the floor: the same tree built from an "
               "in-memory list of (parent, name, value) entries the cheapest way the "
               "store offers (`AddValue` for an item with a value and no children, "
               "`AddItem` for the others); the floor of a save walks the same tree with `GetFirstChild`/`GetNext` and appends every name and value to a string, without escaping or syntax (its MB/s counts those bytes). Medians of %s; %s CPUs at %s MHz; "
               "`benchmarks/text/`, run by `benchmarks/run`."
               % ("the repetitions" if any(True for _ in results) else "one run",
                  context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?")))
    out.append("")
    out.append("Inputs: every document of the data folder (`%s`), and `big`: "
               "`twitter`, `citm_catalog` and `canada` repeated in turn under keys "
               "`<name>_<round>` until it holds at least 100 MiB (105.9 MB), made "
               "when the benchmark starts. The INI equivalent "
               "of each is the library's INI save of the same tree with what INI "
               "cannot hold mended, item for item (line breaks in names and values "
               "become spaces, leading and trailing white space is trimmed, `=`, "
               "`[`, `]` and `\\` in names become `_`, names that are empty or start "
               "with `;` or `#` get a leading `_`), so it has the JSON tree's items "
               "and shape; the `.xem` text is the library's native-form save of the "
               "JSON tree. MB/s counts the bytes of the text read or written; ns per "
               "item divides by the tree's items."
               % "`, `".join(d for d in documents if d != "big"))
    out.append("")
    out.append("| document | format | implementation | load ms | load MB/s | load ns/item "
               "| save ms | save MB/s | save ns/item |")
    out.append("|---|---|---|---:|---:|---:|---:|---:|---:|")
    for d in documents:
        for form in FORMATS:
            for impl in IMPLEMENTATIONS:
                load = results.get(("load", d, form, impl))
                save = results.get(("save", d, form, impl))
                if load is None and save is None:
                    continue
                out.append("| %s | %s | %s | %s | %s |" % (
                    d, form, impl, " | ".join(speed_cells(load)),
                    " | ".join(speed_cells(save)) if save else "- | - | -"))
    out.append("")
    out.append("Heap of one load, above what was held before it (counted in usable "
               "bytes of live blocks; `XEMetadata file` loads from the file, whose "
               "bytes then count as the load's own; the others parse a text held in "
               "memory):")
    out.append("")
    out.append("| document | format | implementation | input MB | tree MB | tree B/item "
               "| peak MB | peak / (input + 1.5 x tree) |")
    out.append("|---|---|---|---:|---:|---:|---:|---:|")
    for d in documents:
        for form in FORMATS:
            for impl in [US, US + "-file", "iptree", "nlohmann", "RapidJSON", "floor"]:
                run = results.get(("memory", d, form, impl))
                if run is None:
                    continue
                name = impl.replace("-file", " file")
                if "error" in run:
                    out.append("| %s | %s | %s | error | | | | |" % (d, form, name))
                    continue
                mb = 1 << 20
                out.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
                    d, form, name, fmt(run["bytes"] / mb), fmt(run["tree_bytes"] / mb),
                    fmt(run["tree_bytes"] / run["items"]), fmt(run["peak_bytes"] / mb),
                    "%.2f" % (run["peak_bytes"] / allowance(run))))
    out.append("")
    out.append("Goals (JSON; a ratio above 1 in the speed rows means ours is faster, "
               "except ours / floor, where it is how many times the floor's time a "
               "load takes):")
    out.append("")
    rows = goals(results, documents)
    out.append("| goal | target | " + " | ".join(r[0] for r in rows) + " |")
    out.append("|---|---|" + "---:|" * len(rows))
    for i, (label, check, target) in enumerate(GOALS):
        cells = []
        for r in rows:
            v = r[i + 1]
            cells.append("n/a" if v is None else "%.2f %s" % (v, "met" if check(v) else "**missed**"))
        out.append("| %s | %s | %s |" % (label, target, " | ".join(cells)))
    out.append("")
    if os.path.exists(NOTES):
        with open(NOTES) as f:
            out.append(f.read().strip())
        out.append("")
    if png_name:
        out.append("![text formats: MB/s](%s)" % png_name)
        out.append("")
    return "\n".join(out)


def plot(results, out_png):
    documents = documents_in(results)
    series = [("load", "json", US), ("load", "xem", US), ("load", "ini", US),
              ("load", "json", "floor"), ("load", "json", "iptree"),
              ("load", "json", "nlohmann"), ("load", "json", "RapidJSON"),
              ("save", "json", US), ("save", "xem", US), ("save", "ini", US),
              ("save", "json", "floor"),
              ("save", "json", "iptree"), ("save", "json", "nlohmann"),
              ("save", "json", "RapidJSON")]
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        with open(data, "w") as f:
            f.write("series " + " ".join(documents) + "\n")
            for workload, form, impl in series:
                values = []
                for d in documents:
                    s = speed(results.get((workload, d, form, impl)))
                    values.append("%.3f" % s[1] if s else "0")
                f.write('"%s %s %s" %s\n' % (workload, form, impl, " ".join(values)))
        script = ["set terminal pngcairo size 1400,700 font ',10' noenhanced",
                  "set output '%s'" % out_png,
                  "set title 'Text formats: MB/s of text read or written (higher is better)'",
                  "set style data histograms", "set style histogram clustered gap 1",
                  "set style fill solid 0.8 border -1", "set logscale y",
                  "set yrange [1:*]", "set xtics rotate by -30 left",
                  "set key outside right top", "set grid ytics"]
        plots = ["'%s' using %d:xtic(1) title columnhead(%d)" % (data, i + 2, i + 2)
                 for i in range(len(documents))]
        script.append("plot " + ", ".join(plots))
        path = os.path.join(tmp, "plot.gp")
        with open(path, "w") as f:
            f.write("\n".join(script) + "\n")
        subprocess.run(["gnuplot", path], check=True)


def replace_section(markdown_path, text):
    with open(markdown_path) as f:
        lines = f.read().split("\n")
    if BEGIN not in lines or END not in lines:
        while lines and lines[-1] == "":
            lines.pop()
        lines += ["", BEGIN, END, ""]
    begin, end = lines.index(BEGIN), lines.index(END)
    block = lines[begin + 1:end]
    start = next((i for i, line in enumerate(block) if line.strip() == HEADING), None)
    if start is None:
        block = block + text.split("\n")
    else:
        stop = next((i for i in range(start + 1, len(block))
                     if block[i].startswith("## ")), len(block))
        block = block[:start] + text.split("\n") + block[stop:]
    lines = lines[:begin + 1] + block + lines[end:]
    with open(markdown_path, "w") as f:
        f.write("\n".join(lines))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    results_path, out_png, markdown = sys.argv[1:]
    context, results = load(results_path)
    if shutil.which("gnuplot"):
        plot(results, out_png)
        png_name = os.path.basename(out_png)
    else:
        print("gnuplot not found (Debian: gnuplot-nox): no plot", file=sys.stderr)
        png_name = None
    replace_section(markdown, section(context, results, png_name))
    print("wrote the %r section of %s%s" % (HEADING, markdown,
                                          " and " + out_png if png_name else ""))


if __name__ == "__main__":
    main()
