"""xemetadata.edit: a file changed in place under its lock, saved only when
the block succeeds, unlocked always, and serialised with other edits."""

import errno
import json
import os
import subprocess
import sys
import threading

import pytest

import xemetadata as xm


@pytest.fixture
def config(tmp_path):
    path = tmp_path / "config.json"
    path.write_text('{"Servers":{"Main":{"Port":8080}}}')
    return path


def entries(path):
    return sorted(os.listdir(path.parent))


def test_an_edit_saves_the_block_changes_under_the_lock(config):
    lock = config.parent / "config.json.lock"
    with xm.edit(config, indent=True) as store:
        assert isinstance(store, xm.Store)
        assert store.get("\\Servers\\Main\\Port", type=int) == 8080
        assert lock.read_text().startswith("%d " % os.getpid())
        store["\\Servers\\Main\\Port"] = 8081
        store["\\Servers\\Backup\\Host"] = "db2"
    assert json.loads(config.read_text()) == {
        "Servers": {"Main": {"Port": 8081}, "Backup": {"Host": "db2"}}}
    assert "\n  " in config.read_text()
    assert entries(config) == ["config.json"]
    # The store stays a store of its own; the file is no longer its.
    store["\\Later"] = "x"
    assert "Later" not in config.read_text()

    # The file keeps its format; create=True starts a missing file empty.
    ini = config.parent / "c.ini"
    with xm.edit(str(ini), create=True) as store:
        assert not store
        store["\\Section\\Key"] = "v"
    with xm.edit(os.fsencode(ini)) as store:
        store["\\Section\\Other"] = 2
    assert ini.read_text() == "[Section]\nKey=v\nOther=2\n"
    with xm.edit(config.parent / "c.data", format="xem", create=True) as store:
        store["\\A"] = "1"
    assert (config.parent / "c.data").read_text() == "xem 1\n1 A=1\n"


def test_a_block_that_raises_saves_nothing_and_unlocks(config):
    before = config.read_bytes()
    with pytest.raises(KeyError, match="mine"):
        with xm.edit(config) as store:
            store["\\Servers\\Main\\Port"] = 1
            raise KeyError("mine")
    assert config.read_bytes() == before
    assert entries(config) == ["config.json"]


@pytest.mark.parametrize("content, change, error", [
    # A file that does not load: nothing is held.
    ('{"A":', None, xm.LoadError),
    # A tree JSON cannot hold, found at the save: the file stays.
    ('{"A":{"B":"1"}}', lambda store: store.__setitem__("\\A", "value"),
     xm.SaveError),
])
def test_failed_loads_and_saves_leave_the_file_and_no_lock(tmp_path, content, change, error):
    path = tmp_path / "f.json"
    path.write_text(content)
    with pytest.raises(error):
        with xm.edit(path) as store:
            change(store)
    assert path.read_text() == content
    assert entries(path) == ["f.json"]


def test_bad_arguments_and_misuse(tmp_path, config):
    with pytest.raises(FileNotFoundError):
        with xm.edit(tmp_path / "missing.json"):
            pass
    with open(config) as stream, pytest.raises(TypeError, match="path"):
        xm.edit(stream)
    with pytest.raises(ValueError, match="wait"):
        xm.edit(config, wait=-1)
    with pytest.raises(ValueError, match="wait"):
        xm.edit(config, wait=float("nan"))
    with pytest.raises(ValueError, match="format"):
        with xm.edit(tmp_path / "c.txt", create=True):
            pass
    # One edit at a time per FileEdit; once it ended, it may begin again.
    edit = xm.edit(config)
    with edit as store:
        with pytest.raises(RuntimeError):
            edit.__enter__()
        store["\\A"] = "1"
    with edit as store:
        assert store["\\A"] == "1"
    assert entries(config) == ["config.json"]
    # A FileEdit dropped while under way removes its lock.
    edit = xm.edit(config)
    edit.__enter__()
    assert len(entries(config)) == 2
    del edit
    assert entries(config) == ["config.json"]


def test_a_second_edit_waits_or_is_refused(config):
    lock = str(config) + ".lock"
    holding = threading.Event()
    release = threading.Event()
    outcome = {}

    def first():
        with xm.edit(config) as store:
            holding.set()
            release.wait(30)
            store["\\First"] = "1"

    def second():
        # Waits, with the GIL released, and sees the first edit's change.
        with xm.edit(config, wait=30) as store:
            outcome["first saved"] = store.get("\\First")
            store["\\Second"] = "2"

    holder = threading.Thread(target=first)
    holder.start()
    assert holding.wait(30)
    # Refused at once, from another thread and from another process.
    with pytest.raises(BlockingIOError) as refused:
        with xm.edit(config, wait=0):
            pass
    assert refused.value.errno == errno.EWOULDBLOCK
    assert refused.value.filename == str(config)
    assert "another edit holds %s (process %d" % (lock, os.getpid()) in str(refused.value)
    child = subprocess.run(
        [sys.executable, "-c",
         "import sys, xemetadata as xm\n"
         "try:\n"
         "    xm.edit(sys.argv[1], wait=0.2).__enter__()\n"
         "except BlockingIOError as e:\n"
         "    print(e.strerror)\n",
         str(config)], capture_output=True, text=True, check=True)
    assert child.stdout.startswith("cannot lock the file: another edit holds " + lock)
    waiter = threading.Thread(target=second)
    waiter.start()
    waiter.join(0.3)
    assert waiter.is_alive()
    release.set()
    holder.join(30)
    waiter.join(30)
    assert outcome == {"first saved": "1"}
    assert json.loads(config.read_text()) == {
        "Servers": {"Main": {"Port": 8080}}, "First": 1, "Second": 2}
    assert entries(config) == ["config.json"]
