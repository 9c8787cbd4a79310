#!/usr/bin/env python3
"""Edits of one file at once: ROUNDS times, 20 `xemeta set FILE \\K\\N<i> v`
start together. Each either exits 0 with its value in the file afterwards, or
exits 3 with one line naming the lock, its value not written; the file always
loads, holds every earlier round's values, and nothing is left beside it.

Usage: concurrent_edits.py TOOL [ROUNDS]
"""

import json
import os
import re
import subprocess
import sys
import tempfile

EDITS = 20
# A refusal names the lock's holder, or, when the wait ends just as the next
# edit has made the lock and not yet written its line, says the lock exists.
REFUSAL = re.compile(
    r"^f\.json: cannot lock the file: (another edit holds f\.json\.lock "
    r"\(process \d+ on [^)]*\); remove it if that edit has ended|"
    r"f\.json\.lock exists \(another edit holds it\); remove it if none is "
    r"running): .*\n\Z")


def main():
    tool = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory(prefix="xemeta-edits-") as work:
        path = os.path.join(work, "f.json")
        # Enough to load that the edits overlap.
        padding = {"Row%d" % i: {"name": "item %d" % i, "n": i}
                   for i in range(2000)}
        with open(path, "w") as f:
            json.dump({"Padding": padding}, f)
        expected = {}
        refused = 0
        for round_number in range(rounds):
            value = "round %d" % round_number
            processes = [
                subprocess.Popen([tool, "set", "f.json", "\\K\\N%d" % i, value],
                                 cwd=work, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
                for i in range(EDITS)]
            outcomes = [(p.wait(), p.stdout.read(), p.stderr.read())
                        for p in processes]
            for process in processes:
                process.stdout.close()
                process.stderr.close()
            for i, (status, out, err) in enumerate(outcomes):
                if status == 0 and not out and not err:
                    expected["N%d" % i] = value
                elif status == 3 and not out and REFUSAL.match(err):
                    refused += 1
                else:
                    sys.exit("FAIL: round %d, edit %d: exit %d, stdout %r, "
                             "stderr %r" % (round_number, i, status, out, err))
            with open(path) as f:
                try:
                    document = json.load(f)
                except ValueError as error:
                    sys.exit("FAIL: round %d left a file that does not load: "
                             "%s" % (round_number, error))
            if document.get("K") != expected or len(document) != 2:
                sys.exit("FAIL: round %d: the file holds %r, expected %r"
                         % (round_number, document.get("K"), expected))
            if os.listdir(work) != ["f.json"]:
                sys.exit("FAIL: round %d left %s"
                         % (round_number, sorted(os.listdir(work))))
        print("%d edits in %d rounds: %d refused, none lost"
              % (EDITS * rounds, rounds, refused))
    return 0


if __name__ == "__main__":
    sys.exit(main())
