#!/usr/bin/env python3
"""Writes the command-line benchmark's tables into docs/benchmarks.md.

Usage: report.py BIG.json CORPUS.json BIG_BYTES BENCHMARKS.md

BIG.json and CORPUS.json are hyperfine's exports of the big document's rows
and the corpus documents' rows, each command named as benchmarks/xemeta/
run.sh names it; beside each, FILE.memory holds "KB<TAB>name" a line. The
tables go under "## Command line" inside the companions block of
BENCHMARKS.md (made at the end when missing); only that subsection is
replaced. With "-" as BENCHMARKS.md the tables are only printed.
"""

import json
import os
import platform
import subprocess
import sys

BEGIN = "<!-- BEGIN companions -->"
END = "<!-- END companions -->"
HEADING = "## Command line"


def read(times_path):
    """{name: (median s, fastest s, runs, peak MB)} in the file's order."""
    peaks = {}
    with open(times_path + ".memory") as f:
        for line in f:
            if line.strip():
                kilobytes, name = line.rstrip("\n").split("\t", 1)
                peaks[name] = int(kilobytes) / 1024.0
    rows = {}
    for result in json.load(open(times_path))["results"]:
        name = result["command"]
        if name not in peaks:
            sys.exit("report.py: no peak memory for %r" % name)
        rows[name] = (result["median"], result["min"], len(result["times"]), peaks[name])
    return rows


def cpu_name():
    try:
        out = subprocess.run(["sh", "-c", "grep -m1 'model name' /proc/cpuinfo"],
                             capture_output=True, text=True).stdout
        return out.split(":", 1)[1].strip()
    except (IndexError, OSError):
        return platform.processor()


def verdict(met):
    return "met" if met else "not met"


def big_section(rows, size):
    runs = next(iter(rows.values()))[2]
    lines = ["| command | median (s) | fastest (s) | MB/s | peak memory (MB) |",
             "|---|---:|---:|---:|---:|"]
    for name, (median, fastest, _runs, peak) in rows.items():
        lines.append("| %s | %.3f | %.3f | %.0f | %.0f |"
                     % (name, median, fastest, size / 1e6 / median, peak))

    def median(name):
        return rows[name][0]

    def peak(name):
        return rows[name][3]

    jq_convert, jq_get = "jq -c . big.json", "jq (deep value)"
    goals = ["", "| goal (the big document) | where it stands | |", "|---|---|---|"]
    for form in ("json", "xem", "ini"):
        convert = "xemeta convert big.%s out.json" % form
        get = "xemeta get big.%s (deep value)" % form
        for what, ours, theirs in (("convert", convert, jq_convert),
                                   ("get", get, jq_get)):
            speedup = median(theirs) / median(ours)
            goals.append("| %s from %s at least 5x faster than jq | %.1fx | %s |"
                         % (what, form, speedup, verdict(speedup >= 5)))
            goals.append("| peak memory of %s from %s below jq's | %.0f MB vs %.0f MB | %s |"
                         % (what, form, peak(ours), peak(theirs),
                            verdict(peak(ours) < peak(theirs))))
    convert, python = "xemeta convert big.json out.json", "python3 json.load + json.dump"
    goals.append("| convert faster than Python | %.1fx | %s |"
                 % (median(python) / median(convert), verdict(median(convert) < median(python))))
    intro = ("Whole processes on the big document (%.1f MB: `twitter`, `citm_catalog` "
             "and `canada` repeated under distinct keys, made by `benchmarks/corpus.py`), "
             "and on the `.xem` and INI files the tool converts it to (the INI one from "
             "the same document with the line breaks and the white space at either end "
             "of its strings mended, as INI cannot hold them); median and fastest of %d "
             "runs after a warm-up (hyperfine), peak resident memory the median of three "
             "runs of GNU time." % (size / 1e6, runs))
    return [intro, ""] + lines + goals


def corpus_section(rows):
    documents = []
    for name in rows:
        if name.startswith("xemeta convert "):
            documents.append(name[len("xemeta convert "):])
    runs = next(iter(rows.values()))[2]
    lines = ["Each document of the data folder: `xemeta convert DOC out.json` against "
             "`jq -c .`, `xemeta check DOC` against `jq empty`; milliseconds, median "
             "(fastest) of %d runs after a warm-up, peak memory in MB (median of three "
             "runs). Process start-up is part of every time." % runs, "",
             "| document | convert ms | jq -c ms | jq / ours | check ms | jq empty ms "
             "| jq / ours | convert MB | jq -c MB | check MB | jq empty MB |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]

    def cell(name):
        median, fastest = rows[name][:2]
        return "%.1f (%.1f)" % (median * 1e3, fastest * 1e3)

    for d in documents:
        names = ["xemeta convert " + d, "jq -c . " + d, "xemeta check " + d, "jq empty " + d]
        convert, jq_convert, check, jq_check = (rows[n] for n in names)
        lines.append("| %s | %s | %s | %.1f | %s | %s | %.1f | %s |" % (
            d, cell(names[0]), cell(names[1]), jq_convert[0] / convert[0],
            cell(names[2]), cell(names[3]), jq_check[0] / check[0],
            " | ".join("%.0f" % rows[n][3] for n in names)))
    return lines


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    big_path, corpus_path, size, doc_path = sys.argv[1:5]
    size = int(size)
    lines = [HEADING, "",
             "The tool against jq and Python; %s. Made by `benchmarks/xemeta/run.sh`. "
             "A command's time is the text-formats library's load and save, plus the "
             "atomic save's flush to disk; the tool frees no tree at exit, and its peak "
             "memory is the peak of the library's load." % cpu_name(), ""]
    lines += big_section(read(big_path), size)
    lines += [""] + corpus_section(read(corpus_path)) + [""]
    section = "\n".join(lines) + "\n"

    print(section)
    if doc_path == "-":
        return
    text = open(doc_path, encoding="utf-8").read() if os.path.exists(doc_path) else ""
    if BEGIN not in text or END not in text:
        text = text.rstrip("\n") + "\n\n" + BEGIN + "\n" + END + "\n"
    start = text.index(BEGIN) + len(BEGIN)
    end = text.index(END)
    block = text[start:end]
    at = block.find("\n" + HEADING + "\n")
    if at >= 0:
        # Up to the next subsection of the block, or its end.
        stop = block.find("\n## ", at + 1)
        stop = len(block) if stop < 0 else stop + 1
        block = block[:at + 1] + section + block[stop:]
    else:
        block = block.rstrip("\n") + "\n\n" + section
    text = text[:start] + block + ("" if block.endswith("\n") else "\n") + text[end:]
    open(doc_path, "w", encoding="utf-8").write(text)


if __name__ == "__main__":
    main()
