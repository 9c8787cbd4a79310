#!/usr/bin/env python3
"""Where `xemeta check FILE` spends its time: perf record (cpu-clock, with
kernel call chains) over repeated runs, each sample put in one part of the
work by its call chain, and the functions that take the most samples.

Usage: profile.py TOOL FILE [--runs N] [--top N] [--frequency HZ]

Prints a markdown section. Kernel samples go by what entered the kernel (a
page fault, a read, an unmapping, the exit); user samples by the function
they hit: simdjson's parse, the text library's walk, the store's build and
its destruction, the C heap's allocation and freeing, libc's copies. The
tool runs as it is, environment included (so today's restart with huge pages
for inputs of 16 MB or more counts too).
"""

import argparse
import collections
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

KERNEL_ENTRIES = [  # (mark in the kernel chain, part)
    ("exc_page_fault", "page faults"),
    ("ksys_read", "file read (kernel)"),
    ("__x64_sys_read", "file read (kernel)"),
    ("__x64_sys_munmap", "munmap"),
    ("__vm_munmap", "munmap"),
    ("exit_mmap", "exit: address space teardown"),
    ("do_exit", "exit: address space teardown"),
    ("__x64_sys_brk", "brk"),
    ("__x64_sys_mmap", "mmap"),
    ("execve", "start-up (exec)"),
]
DESTRUCTION = re.compile(r"DestroyChain|~|::Release\b|FreeBlock|ffree")
ALLOCATION = {"_int_malloc", "malloc", "__libc_malloc", "calloc", "__libc_calloc",
              "sysmalloc", "malloc_consolidate", "unlink_chunk", "_int_realloc",
              "realloc", "__libc_realloc", "falloc_", "operator new", "tcache_get"}
FREEING = {"_int_free", "free", "__libc_free", "cfree", "operator delete"}


def user_part(symbol, dso):
    base = os.path.basename(dso)
    name = symbol.split("(")[0].split("@")[0].strip()
    if base.startswith("ld-linux"):
        return "start-up (dynamic loader)"
    if "simdjson" in base or "simdjson" in symbol:
        return "parse (simdjson)"
    if base.startswith("libXEMetadataText"):
        return "library walk and checks (text)"
    if base.startswith("libXEMetadata."):
        return "tree destruction (store)" if DESTRUCTION.search(symbol) else "tree build (store)"
    if base.startswith("libSorvex") or name in ALLOCATION or name.startswith("operator new"):
        return "heap: allocation"
    if name in FREEING or name.startswith("operator delete"):
        return "heap: freeing"
    if base.startswith("libstdc++"):
        return "libstdc++: std::string copies"
    if base.startswith("libc"):
        return "libc: copies, strlen and the rest"
    return "other user code (%s)" % base


FRAME = re.compile(r"^\s*([0-9a-f]+)\s+(.*?)\s+\((.*)\)\s*$")


def samples(perf_data):
    """Yields (comm, [(symbol, dso)], leaf first) from perf script."""
    out = subprocess.run(["perf", "script", "-i", str(perf_data), "-F", "comm,ip,sym,dso"],
                         capture_output=True, text=True, check=True).stdout
    comm, frames = None, []
    for line in out.splitlines() + [""]:
        if not line.strip():
            if comm is not None:
                yield comm, frames
            comm, frames = None, []
            continue
        match = FRAME.match(line)
        if comm is None and not match:
            comm = line.split()[0]
        elif match:
            symbol = re.sub(r"\+0x[0-9a-f]+$", "", match.group(2))
            frames.append((symbol, match.group(3)))


def classify(frames):
    kernel = [s for s, d in frames if "kernel" in d]
    user = [(s, d) for s, d in frames if "kernel" not in d]
    if frames and "kernel" in frames[0][1]:
        for mark, part in KERNEL_ENTRIES:
            if any(mark in s for s in kernel):
                if part == "page faults" and user:
                    return part, "page faults in " + user_part(*user[0]), kernel[0]
                return part, part, kernel[0]
        return "other kernel", "other kernel", kernel[0]
    if not user:
        return "unknown", "unknown", "?"
    part = user_part(*user[0])
    return part, part, user[0][0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool")
    parser.add_argument("file")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--top", type=int, default=15)
    parser.add_argument("--frequency", type=int, default=2000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        data = pathlib.Path(scratch) / "perf.data"
        loop = "for i in $(seq %d); do %s check %s >/dev/null; done" % (
            args.runs, shlex.quote(args.tool), shlex.quote(args.file))
        subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", str(args.frequency),
                        "-g", "-o", str(data), "--", "sh", "-c", loop],
                       check=True, stderr=subprocess.DEVNULL)
        parts, detail, functions = (collections.Counter() for _ in range(3))
        total = 0
        for comm, frames in samples(data):
            if comm != "xemeta" or not frames:
                continue
            part, fine, function = classify(frames)
            total += 1
            parts[part] += 1
            detail[fine] += 1
            functions[function] += 1
    size = os.path.getsize(args.file) / 1e6
    lines = ["`xemeta check %s` (%.1f MB), %d runs, %d samples at %d Hz (about %.0f ms a run):"
             % (os.path.basename(args.file), size, args.runs, total, args.frequency,
                total / args.frequency / args.runs * 1e3), "",
             "| part | share |", "|---|---:|"]
    rest = 0
    for part, count in parts.most_common():
        if count < total / 1000:
            rest += count
            continue
        lines.append("| %s | %.1f%% |" % (part, 100 * count / total))
        if part == "page faults":
            for fine, n in detail.most_common():
                if fine.startswith("page faults in ") and n >= total / 1000:
                    lines.append("| &nbsp;&nbsp;%s | %.1f%% |" % (fine[12:], 100 * n / total))
    if rest:
        lines.append("| the rest, each under 0.1%% | %.1f%% |" % (100 * rest / total))
    lines += ["", "| function (leaf) | share |", "|---|---:|"]
    for function, count in functions.most_common(args.top):
        lines.append("| `%s` | %.1f%% |" % (function.replace("|", "\\|"), 100 * count / total))
    print("\n".join(lines))


if __name__ == "__main__":
    sys.exit(main())
