#!/usr/bin/env python3
"""Writes the command-line benchmark's table into docs/benchmarks.md.

Usage: report.py TIMES.json MEMORY.txt INPUT_BYTES BENCHMARKS.md NAME...

TIMES.json is hyperfine's export, MEMORY.txt one peak (KB) a line, both in
the order of the NAMEs. The table goes under "## Command line" inside the
companions block of BENCHMARKS.md (made at the end when missing); only that
subsection is replaced. With "-" as BENCHMARKS.md the table is only printed.
"""

import json
import platform
import subprocess
import sys

BEGIN = "<!-- BEGIN companions -->"
END = "<!-- END companions -->"
HEADING = "## Command line"


def main():
    times_path, memory_path, size, doc_path = sys.argv[1:5]
    names = sys.argv[5:]
    size = int(size)
    results = json.load(open(times_path))["results"]
    peaks = [int(line) for line in open(memory_path) if line.strip()]
    if len(results) != len(names) or len(peaks) != len(names):
        sys.exit("report.py: %d names, %d times, %d peaks"
                 % (len(names), len(results), len(peaks)))
    rows = {}
    for name, result, peak in zip(names, results, peaks):
        rows[name] = (result["median"], peak / 1024.0)

    def median(name):
        return rows[name][0]

    def peak(name):
        return rows[name][1]

    try:
        cpu = subprocess.run(["sh", "-c", "grep -m1 'model name' /proc/cpuinfo"],
                             capture_output=True, text=True).stdout
        cpu = cpu.split(":", 1)[1].strip()
    except (IndexError, OSError):
        cpu = platform.processor()
    runs = len(results[0]["times"])
    lines = [HEADING, "",
             "Whole processes on the %.0f MB input (the three JSON documents "
             "repeated under distinct keys), medians of %d runs after a "
             "warm-up (hyperfine), peak resident memory from GNU time; %s. "
             "Made by `benchmarks/xemeta/run.sh`." % (size / 1e6, runs, cpu),
             "",
             "A command's time is the text-formats library's load and save, "
             "plus the atomic save's flush to disk; the tool leaves its trees "
             "to the process exit instead of freeing them (what freeing would "
             "cost: below). Its peak memory is the peak of the library's "
             "load.",
             "",
             "| command | median (s) | MB/s | peak memory (MB) |",
             "|---|---:|---:|---:|"]
    for name in names:
        seconds, megabytes = rows[name]
        lines.append("| %s | %.3f | %.0f | %.0f |"
                     % (name, seconds, size / 1e6 / seconds, megabytes))
    convert = "xemeta convert big.json out.json"
    get = "xemeta get (deep value)"
    jq_convert = "jq -c . big.json"
    jq_get = "jq (deep value)"
    py_convert = "python3 json.load + json.dump"

    def verdict(met):
        return "met" if met else "not met"

    speedup = median(jq_convert) / median(convert)
    lines += ["",
              "| goal | where it stands | |",
              "|---|---|---|",
              "| convert at least 5x faster than jq | %.1fx | %s |"
              % (speedup, verdict(speedup >= 5)),
              "| convert faster than Python | %.1fx | %s |"
              % (median(py_convert) / median(convert),
                 verdict(median(convert) < median(py_convert))),
              "| get faster than jq | %.1fx | %s |"
              % (median(jq_get) / median(get), verdict(median(get) < median(jq_get))),
              "| peak memory below jq's (convert) | %.0f MB vs %.0f MB | %s |"
              % (peak(convert), peak(jq_convert),
                 verdict(peak(convert) < peak(jq_convert))),
              "| peak memory below jq's (get) | %.0f MB vs %.0f MB | %s |"
              % (peak(get), peak(jq_get), verdict(peak(get) < peak(jq_get))),
              ""]
    section = "\n".join(lines) + "\n"

    print(section)
    if doc_path == "-":
        return
    text = open(doc_path, encoding="utf-8").read()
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
