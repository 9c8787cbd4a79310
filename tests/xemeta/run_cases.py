#!/usr/bin/env python3
"""Runs the xemeta tool over a table of cases and checks what it does.

Usage: run_cases.py TOOL TABLE...

A table holds cases; each starts with `case: NAME` at the start of a line and
has indented entries:

  file NAME:        a file made before the run, from the block below it
  file NAME = EXPR  the same from a Python expression (str: UTF-8; bytes)
  dir NAME          a directory made before the run
  stdin: / stdin = EXPR
                    standard input (default: none)
  run: ARGUMENTS    the tool's arguments, split as a shell would, except that
                    backslashes are kept as they are (paths are `\\A\\B`)
  stdout: / stdout = EXPR
                    standard output, exactly (default: empty)
  stdout~ REGEX     standard output matches (re.search, multi-line)
  stdout-file PATH  standard output goes to PATH (/dev/full, /dev/null);
                    not checked
  stderr REGEX      standard error matches, and is one line (default: empty)
  memory-limit MB   the tool's address space is limited to MB megabytes (the
                    case is skipped under a sanitizer, which needs far more)
  status: N         the exit status
  expect NAME: / expect NAME = EXPR
                    a file's content after the run

A block is the following lines indented by two more spaces than the entry,
each ending in a newline. Every file made before the run and not named by an
`expect` must be unchanged after it, and the directory must hold nothing
else: a command leaves no temporary file behind.
"""

import os
import re
import resource
import shlex
import subprocess
import sys
import tempfile


class Case:
    def __init__(self, name, where):
        self.name = name
        self.where = where
        self.files = {}
        self.dirs = []
        self.stdin = None
        self.args = None
        self.stdout = b""
        self.stdout_pattern = None
        self.stdout_file = None
        self.stderr = None
        self.status = None
        self.expect = {}
        self.memory_limit = None


def evaluate(expression):
    value = eval(expression, {})  # the table is ours
    return value if isinstance(value, bytes) else value.encode("utf-8")


def parse(path):
    cases = []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    case = None

    def block(start, indent):
        body = []
        j = start
        while j < len(lines):
            line = lines[j]
            if line.strip() and not line.startswith(" " * indent):
                break
            body.append(line[indent:])
            j += 1
        while body and not body[-1].strip():
            body.pop()
        return "".join(b + "\n" for b in body).encode("utf-8"), j

    while i < len(lines):
        line = lines[i]
        where = "%s:%d" % (path, i + 1)
        i += 1
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line.startswith("case:"):
            case = Case(line[5:].strip(), where)
            cases.append(case)
            continue
        if case is None or not line.startswith("  "):
            sys.exit("%s: expected `case:` or an indented entry" % where)
        entry = line.strip()
        indent = len(line) - len(line.lstrip()) + 2
        m = re.match(r"(file|expect|stdin|stdout)( [^:=]+?)?\s*(:|=)\s*(.*)$",
                     entry)
        if m and (m.group(3) == ":" and not m.group(4) or m.group(3) == "="):
            key, name, kind, rest = m.groups()
            if kind == ":":
                value, i = block(i, indent)
            else:
                value = evaluate(rest)
            name = name.strip() if name else None
            if key == "file":
                case.files[name] = value
            elif key == "expect":
                case.expect[name] = value
            elif key == "stdin":
                case.stdin = value
            else:
                case.stdout = value
            continue
        key, _, rest = entry.partition(" ")
        key = key.rstrip(":")
        rest = rest.strip()
        if key == "run":
            lexer = shlex.shlex(rest, posix=True)
            lexer.whitespace_split = True
            lexer.escape = ""
            case.args = list(lexer)
        elif key == "status":
            case.status = int(rest)
        elif key == "stderr":
            case.stderr = rest
        elif key == "stdout~":
            case.stdout_pattern = rest
        elif key == "stdout-file":
            case.stdout_file = rest
        elif key == "memory-limit":
            case.memory_limit = int(rest) << 20
        elif key == "dir":
            case.dirs.append(rest)
        else:
            sys.exit("%s: unknown entry %r" % (where, entry))
    for case in cases:
        if case.args is None or case.status is None:
            sys.exit("%s: a case needs `run` and `status`" % case.where)
    return cases


def show(data):
    text = data.decode("utf-8", "backslashreplace")
    return text if len(text) < 2000 else text[:2000] + "... (%d bytes)" % len(data)


def run(tool, case):
    problems = []
    with tempfile.TemporaryDirectory(prefix="xemeta-case-") as work:
        for name in case.dirs:
            os.makedirs(os.path.join(work, name))
        for name, content in case.files.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(content)
        before = set(os.listdir(work))
        out = subprocess.PIPE
        if case.stdout_file:
            out = open(case.stdout_file, "wb")
        limit = None
        if case.memory_limit:
            def limit():
                resource.setrlimit(resource.RLIMIT_AS, (case.memory_limit,) * 2)
        done = subprocess.run(
            [tool] + case.args, cwd=work, stdout=out, stderr=subprocess.PIPE,
            input=case.stdin if case.stdin is not None else b"",
            timeout=300, preexec_fn=limit)
        if case.stdout_file:
            out.close()
        if done.returncode != case.status:
            problems.append("exit status %d, expected %d"
                            % (done.returncode, case.status))
        if not case.stdout_file:
            if case.stdout_pattern is not None:
                if not re.search(case.stdout_pattern,
                                 done.stdout.decode("utf-8", "replace"),
                                 re.M):
                    problems.append("stdout does not match %r:\n%s"
                                    % (case.stdout_pattern, show(done.stdout)))
            elif done.stdout != case.stdout:
                problems.append("stdout:\n%s\nexpected:\n%s"
                                % (show(done.stdout), show(case.stdout)))
        err = done.stderr.decode("utf-8", "replace")
        if case.stderr is None:
            if err:
                problems.append("stderr not empty:\n" + err)
        elif not re.search(case.stderr, err) or err.count("\n") != 1 \
                or not err.endswith("\n"):
            problems.append("stderr is not one line matching %r:\n%s"
                            % (case.stderr, err))
        for name in set(case.files) | set(case.expect):
            expected = case.expect.get(name, case.files.get(name))
            path = os.path.join(work, name)
            if not os.path.exists(path):
                problems.append("%s is missing" % name)
                continue
            with open(path, "rb") as f:
                actual = f.read()
            if actual != expected:
                problems.append("%s holds:\n%s\nexpected:\n%s"
                                % (name, show(actual), show(expected)))
        stray = set(os.listdir(work)) - before - set(case.expect)
        if stray:
            problems.append("left behind: %s" % ", ".join(sorted(stray)))
    return problems


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    tool = os.path.abspath(sys.argv[1])
    failed = 0
    total = 0
    skipped = 0
    sanitized = any(name in os.environ for name in
                    ("ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"))
    for table in sys.argv[2:]:
        for case in parse(table):
            if case.memory_limit and sanitized:
                skipped += 1
                continue
            total += 1
            problems = run(tool, case)
            if problems:
                failed += 1
                print("FAIL %s (%s): xemeta %s" % (case.name, case.where,
                                                 " ".join(case.args)))
                for problem in problems:
                    print("  " + problem.replace("\n", "\n    "))
    print("%d of %d cases passed%s" % (total - failed, total,
                                       ", %d skipped" % skipped if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
