#!/usr/bin/env python3
"""`xemeta set` on a large file, killed with SIGKILL at random moments of its
save, leaves the file holding exactly the old or exactly the new content.

Usage: interrupted_save.py TOOL [KILLS] [SEED]

A first run, watched, gives the save's length: from the moment its temporary
file appears beside FILE until it is renamed over FILE. Each kill waits for
the save to begin and lands at a random moment of that length after it (a
little beyond, to catch the last steps too). A killed save may
leave its temporary file, hidden beside the file; it must never be the file
itself nor keep the next save from working.
"""

import hashlib
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_input(path):
    # About 15 MB of objects, arrays, numbers and strings.
    rows = [{"id": i, "name": "item %d" % i, "tags": ["a", "b", "c"],
             "price": i * 0.25, "on": i % 2 == 0, "note": None}
            for i in range(100000)]
    with open(path, "w") as f:
        json.dump({"Rows": rows, "Target": {"Value": "old"}}, f,
                  separators=(",", ":"))


def watch_save(command, cwd):
    """Runs command; answers the time its temporary file was there."""
    process = subprocess.Popen(command, cwd=cwd)
    alone = ["big.json"]
    while process.poll() is None and os.listdir(cwd) == alone:
        pass
    start = time.monotonic()
    while process.poll() is None and os.listdir(cwd) != alone:
        pass
    length = time.monotonic() - start
    if process.wait() != 0:
        sys.exit("the set failed")
    return length


def main():
    tool = os.path.abspath(sys.argv[1])
    kills = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("seed %d" % seed)
    with tempfile.TemporaryDirectory(prefix="xemeta-kill-") as work:
        big = os.path.join(work, "big.json")
        make_input(big)
        # The tool's own output is the old content, so that old and new
        # differ only by the value set.
        subprocess.run([tool, "convert", big, big], check=True)
        old = digest(big)
        reference = os.path.join(work, "reference.json")
        with open(big, "rb") as src, open(reference, "wb") as dst:
            dst.write(src.read())
        set_command = [tool, "set", "big.json", "\\Target\\Value", "new"]
        subprocess.run([tool, "set", "reference.json", "\\Target\\Value",
                        "new"], cwd=work, check=True)
        new = digest(reference)
        os.remove(reference)
        if old == new:
            sys.exit("the set changed nothing")
        save = min(watch_save(set_command, work) for _ in range(3))
        # The timing runs saved "new"; start from the old content again.
        subprocess.run([tool, "set", "big.json", "\\Target\\Value", "old"],
                       cwd=work, check=True)
        if digest(big) != old:
            sys.exit("the file does not read back to its old content")
        print("the save takes %.3f s" % save)

        mid_save = 0
        for attempt in range(kills):
            before = digest(big)
            moment = rng.uniform(0, save * 1.3)
            process = subprocess.Popen(set_command, cwd=work)
            # Wait for the save to start: its temporary file shows up.
            while process.poll() is None and os.listdir(work) == ["big.json"]:
                pass
            time.sleep(moment)
            process.send_signal(signal.SIGKILL)
            status = process.wait()
            now = digest(big)
            others = sorted(set(os.listdir(work)) - {"big.json"})
            state = "old" if now == old else "new" if now == new else "OTHER"
            print("kill %d %.3f s into the save: exit %d, file holds the %s content%s"
                  % (attempt, moment, status, state,
                     ", left " + " ".join(others) if others else ""))
            if state == "OTHER":
                sys.exit("FAIL: the file holds neither the old nor the new "
                         "content")
            if now != before and now != new:
                sys.exit("FAIL: the file went back to older content")
            for name in others:
                if not name.startswith("."):
                    sys.exit("FAIL: %s left where it could be taken for a "
                             "file" % name)
                mid_save += 1
                os.remove(os.path.join(work, name))
            if now == new:
                # Back to the old content for the next kill.
                subprocess.run([tool, "set", "big.json", "\\Target\\Value",
                                "old"], cwd=work, check=True)
        # A save after the kills works and leaves nothing beside the file.
        subprocess.run(set_command, cwd=work, check=True)
        if digest(big) != new or os.listdir(work) != ["big.json"]:
            sys.exit("FAIL: the save after the kills went wrong")
        print("%d of %d kills landed while the temporary file was written"
              % (mid_save, kills))
        if mid_save == 0:
            sys.exit("FAIL: no kill landed inside a save; the timing is off")
    return 0


if __name__ == "__main__":
    sys.exit(main())
