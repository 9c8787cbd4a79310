#!/usr/bin/env python3
"""`xemeta set` on a large file, ended by a signal at random moments of its
save, leaves the file holding exactly the old or exactly the new content, and
nothing beside it but what the signal allows.

Usage: interrupted_save.py TOOL kill|stop [COUNT] [SEED]

A first run, watched, gives the save's length: from the moment its temporary
file appears beside FILE until it is renamed over FILE. Each signal waits for
the save to begin and lands at a random moment of that length after it (a
little beyond, to catch the last steps too).

kill: SIGKILL (COUNT times) may leave the temporary file,
`.xemtmp-NAME-XXXXXXXX`, and the edit's lock, `NAME.lock`, naming the killed
process, and nothing else; the next save, with nothing removed, works: it
takes the lock over and removes it, and leaves the temporary files as they
are. stop: SIGINT and SIGTERM (COUNT times each during the save, and once
during the load) end the tool with the signal's status and leave neither.
"""

import hashlib
import json
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

FILE = "big.json"
LOCK = FILE + ".lock"
TEMPORARY = re.compile(r"^\.xemtmp-big\.json-[a-z0-9]{8}$")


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


def saving(cwd):
    return any(name.startswith(".xemtmp-") for name in os.listdir(cwd))


def wait_for(process, ready):
    """Spins until ready() or the process ended; answers ready()."""
    while process.poll() is None and not ready():
        pass
    return ready()


def watch_save(command, cwd):
    """Runs command; answers the time its temporary file was there."""
    process = subprocess.Popen(command, cwd=cwd)
    wait_for(process, lambda: saving(cwd))
    start = time.monotonic()
    wait_for(process, lambda: not saving(cwd))
    length = time.monotonic() - start
    if process.wait() != 0:
        sys.exit("the set failed")
    return length


class Run:
    def __init__(self, tool, work, rng, save):
        self.tool = tool
        self.work = work
        self.rng = rng
        self.save = save
        self.command = [tool, "set", FILE, "\\Target\\Value", "new"]
        self.old = self.new = None

    def set_value(self, value):
        subprocess.run([self.tool, "set", FILE, "\\Target\\Value", value],
                       cwd=self.work, check=True)

    def others(self):
        return sorted(set(os.listdir(self.work)) - {FILE})

    def interrupt(self, number, during_load=False, beyond=1.3):
        """Sends `number` to a set, at a random moment of its save (up to
        `beyond` times its length) or as soon as its lock is taken; answers
        (status, pid, leftovers, whether the file is new) after checking the
        file holds the old or the new content."""
        before = digest(os.path.join(self.work, FILE))
        process = subprocess.Popen(self.command, cwd=self.work)
        if during_load:
            wait_for(process, lambda: LOCK in os.listdir(self.work))
            loading = not saving(self.work)
            moment = 0.0
        else:
            wait_for(process, lambda: saving(self.work))
            moment = self.rng.uniform(0, self.save * beyond)
            time.sleep(moment)
        process.send_signal(number)
        status = process.wait()
        now = digest(os.path.join(self.work, FILE))
        others = self.others()
        state = ("old" if now == self.old else "new" if now == self.new
                 else "OTHER")
        print("%s %s: exit %d, file holds the %s content%s"
              % (signal.Signals(number).name,
                 "during the load" if during_load
                 else "%.3f s into the save" % moment,
                 status, state, ", left " + " ".join(others) if others else ""))
        if state == "OTHER":
            sys.exit("FAIL: the file holds neither the old nor the new content")
        if now != before and now != self.new:
            sys.exit("FAIL: the file went back to older content")
        if during_load and (status != -number or not loading or now != before):
            sys.exit("FAIL: the signal did not end the load")
        return status, process.pid, others, now == self.new

    def restore(self, is_new):
        if is_new:
            self.set_value("old")


def check_kills(run, kills):
    mid_save = 0
    for _ in range(kills):
        status, pid, others, is_new = run.interrupt(signal.SIGKILL)
        for name in others:
            if name != LOCK and not TEMPORARY.match(name):
                sys.exit("FAIL: %s left where it could be taken for a file"
                         % name)
        temporaries = [name for name in others if name != LOCK]
        mid_save += len(temporaries)
        if LOCK in others:
            with open(os.path.join(run.work, LOCK)) as f:
                holder = f.read()
            if holder != "%d %s\n" % (pid, socket.gethostname()):
                sys.exit("FAIL: the lock left holds %r" % holder)
        # Back to the old content for the next kill, with everything left
        # in place: the lock is taken over and removed, the temporary files
        # stay, blocking nothing.
        run.set_value("old")
        if run.others() != temporaries:
            sys.exit("FAIL: the save after a kill left %s" % run.others())
        for name in temporaries:
            os.remove(os.path.join(run.work, name))
    print("%d of %d kills landed while the temporary file was written"
          % (mid_save, kills))
    if mid_save == 0:
        sys.exit("FAIL: no kill landed inside a save; the timing is off")


def check_clean_ends(run, each):
    for number in (signal.SIGINT, signal.SIGTERM):
        ended = 0
        for attempt in range(each + 1):
            # Mostly inside the save, so that most signals end one.
            status, _, others, is_new = run.interrupt(
                number, during_load=attempt == each, beyond=1.1)
            if others:
                sys.exit("FAIL: %s left %s"
                         % (signal.Signals(number).name, " ".join(others)))
            if status == -number:
                ended += 1
            elif status != 0 or not is_new:
                sys.exit("FAIL: exit %d after %s"
                         % (status, signal.Signals(number).name))
            run.restore(is_new)
        if ended < 2:
            sys.exit("FAIL: %s ended no save; the timing is off"
                     % signal.Signals(number).name)


def main():
    tool = os.path.abspath(sys.argv[1])
    mode = sys.argv[2]
    if mode not in ("kill", "stop"):
        sys.exit(__doc__)
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("seed %d" % seed)
    with tempfile.TemporaryDirectory(prefix="xemeta-kill-") as work:
        big = os.path.join(work, FILE)
        make_input(big)
        # The tool's own output is the old content, so that old and new
        # differ only by the value set.
        subprocess.run([tool, "convert", big, big], check=True)
        old = digest(big)
        reference = os.path.join(work, "reference.json")
        with open(big, "rb") as src, open(reference, "wb") as dst:
            dst.write(src.read())
        subprocess.run([tool, "set", "reference.json", "\\Target\\Value",
                        "new"], cwd=work, check=True)
        new = digest(reference)
        os.remove(reference)
        if old == new:
            sys.exit("the set changed nothing")
        run = Run(tool, work, rng, 0.0)
        run.old, run.new = old, new
        run.save = min(watch_save(run.command, work) for _ in range(3))
        # The timing runs saved "new"; start from the old content again.
        run.set_value("old")
        if digest(big) != old:
            sys.exit("the file does not read back to its old content")
        print("the save takes %.3f s" % run.save)

        if mode == "kill":
            check_kills(run, count)
        else:
            check_clean_ends(run, count)
        # A save after all that works and leaves nothing beside the file.
        subprocess.run(run.command, cwd=work, check=True)
        if digest(big) != new or os.listdir(work) != [FILE]:
            sys.exit("FAIL: the last save went wrong")
    return 0


if __name__ == "__main__":
    sys.exit(main())
