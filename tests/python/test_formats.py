"""Loads and saves through the text formats: texts, files, streams, errors."""

import errno
import io
import json
import os
import pathlib
import threading
import time

import pytest

import xemetadata as xm

DOCUMENT = {"Servers": {"Main": {"Port": "8080", "Host": "example.org"}}, "List": ["a", "b"]}
# The same as json reads it back: a value that is a JSON number is saved as one.
AS_JSON = {"Servers": {"Main": {"Port": 8080, "Host": "example.org"}}, "List": ["a", "b"]}


@pytest.fixture
def store():
    return xm.Store.from_dict(DOCUMENT)


@pytest.mark.parametrize("format", ["json", "ini", "xem"])
def test_round_trip_through_each_format(store, format):
    text = store.dumps(format)
    assert isinstance(text, str)
    assert xm.loads(text, format) == store
    assert xm.loads(text.encode(), format=format) == store
    assert xm.dumps(store, format) == text


def test_json_mapping_seen_from_python():
    loaded = xm.loads('{"a": {"n": 0.10, "big": 1E400, "t": true, "z": null}, "l": [1, "x"]}')
    assert loaded.to_dict() == {"a": {"n": "0.10", "big": "1E400", "t": "TRUE", "z": ""},
                                "l": ["1", "x"]}
    assert loaded.get("\\A\\N", type=float) == 0.1
    assert json.loads(loaded.dumps()) == {"a": {"n": 0.10, "big": float("inf"), "t": True,
                                                "z": ""}, "l": [1, "x"]}
    assert json.loads(xm.Store.from_dict(DOCUMENT).dumps(indent=True)) == AS_JSON
    assert "\n  " in xm.Store.from_dict(DOCUMENT).dumps(indent=True)


def test_the_native_form_keeps_every_tree():
    store = xm.Store.from_dict({"": "empty name", "back\\slash": {"x": ""}, "deep": {}})
    store["\\raw"] = b"\x01\xff bytes \\ and \\x"
    store["\\both"] = "value"
    store["\\both\\child"] = "and children"
    store["\\deep" + "\\d" * 2000] = "bottom"
    text = store.dumps("xem")
    assert text.isascii()
    loaded = xm.loads(text, "xem")
    assert loaded == store
    assert loaded.get_bytes("\\raw") == b"\x01\xff bytes \\ and \\x"


def test_loads_into_an_item_merges_or_replaces(store):
    store.loads('{"Port": "1", "New": "2"}', "\\Servers\\Main")
    assert store.to_dict("\\Servers\\Main") == {"Port": "1", "Host": "example.org", "New": "2"}
    store.loads('{"Only": "3"}', "\\Servers\\Main", replace=True)
    assert store.to_dict("\\Servers\\Main") == {"Only": "3"}
    store.loads('{"x": "4"}', "\\Fresh\\Branch")
    assert store["\\Fresh\\Branch\\x"] == "4"


def test_duplicates_all_error_or_last():
    kept = xm.loads('{"Port": 1, "port": 2}')
    assert len(kept) == 2 and kept.get("\\PORT") == "1"
    assert list(kept.walk("\\")) == [("\\Port", "1"), ("\\port", "2")]
    with pytest.raises(xm.LoadError, match="same item"):
        xm.loads('{"Port": 1, "port": 2}', duplicates="error")
    last = xm.loads('{"Port": 1, "port": 2}', duplicates="last")
    assert len(last) == 1 and last.get("\\PORT") == "2"


# Input that does not load: where and why, and the store as it was.
@pytest.mark.parametrize(
    "text, format, line, column",
    [
        ('{"a" 1}', "json", 1, 6),
        ('{\n  "a": [1,\n  2,,]}', "json", 3, 5),
        ('{"a": "\\u0000"}', "json", 1, 7),
        (b'{"a": "\xff"}', "json", 1, 8),
        ("[section\nk=v", "ini", 1, None),
        ("k=v\nno equals sign", "ini", 2, None),
        ("not the native form", "xem", 1, None),
    ],
)
def test_load_errors_carry_their_place(store, text, format, line, column):
    before = store.copy()
    with pytest.raises(xm.LoadError) as caught:
        store.loads(text, "\\Servers", format=format)
    error = caught.value
    assert isinstance(error, ValueError)
    assert error.line == line and error.format == format and error.filename is None
    if column is not None:
        assert error.column == column
    assert error.message and error.message in str(error)
    assert store == before
    with pytest.raises(xm.LoadError):
        store.loads(text, "\\Created\\Here", format=format)
    assert "\\Created" not in store


def test_load_error_from_a_file_names_it(tmp_path):
    path = tmp_path / "bad.json"
    path.write_text('{"a":\n}')
    with pytest.raises(xm.LoadError) as caught:
        xm.load(path)
    assert caught.value.filename == str(path)
    assert (caught.value.line, caught.value.column) == (2, 1)
    assert str(caught.value).startswith(str(path) + ":2:1: ")


# Trees a format cannot hold: SaveError naming the item, nothing written.
@pytest.mark.parametrize(
    "build, format, item",
    [
        (lambda s: (s.__setitem__("\\a", "v"), s.__setitem__("\\a\\b", "c")), "json", "\\a"),
        (lambda s: s.__setitem__("\\a", b"\xff"), "json", "\\a"),
        (lambda s: s.__setitem__("\\a", "two\nlines"), "ini", "\\a"),
    ],
)
def test_save_errors_name_the_item(tmp_path, build, format, item):
    store = xm.Store()
    build(store)
    with pytest.raises(xm.SaveError) as caught:
        store.dumps(format)
    assert caught.value.item == item and caught.value.format == format
    target = tmp_path / ("old." + format)
    target.write_text("old content")
    with pytest.raises(xm.SaveError):
        store.save(target)
    assert target.read_text() == "old content"
    assert os.listdir(tmp_path) == ["old." + format]


@pytest.mark.parametrize("suffix", [".json", ".ini", ".xem", ".JSON"])
def test_files_by_extension(tmp_path, store, suffix):
    path = tmp_path / ("config" + suffix)
    store.save(path)
    assert xm.load(path) == store
    assert xm.load(str(path)) == store
    assert xm.load(os.fsencode(path)) == store
    other = xm.Store()
    other.load(path, "\\Inside")
    assert other.to_dict("\\Inside") == store.to_dict()
    xm.dump(store, path, "xem")
    assert xm.load(path, "xem") == store


def test_save_keeps_the_permission_bits_and_replaces_atomically(tmp_path, store):
    path = tmp_path / "config.json"
    path.write_text("{}")
    os.chmod(path, 0o640)
    store.save(path, indent=True)
    assert os.stat(path).st_mode & 0o777 == 0o640
    assert json.loads(path.read_text()) == AS_JSON
    assert os.listdir(tmp_path) == ["config.json"]


def test_streams(tmp_path, store):
    text_stream = io.StringIO()
    store.save(text_stream, "json")
    assert xm.loads(text_stream.getvalue()) == store
    assert xm.load(io.StringIO(text_stream.getvalue()), "json") == store
    path = tmp_path / "stream.xem"
    with open(path, "wb") as binary:
        store.save(binary)
    with open(path, "rb") as binary:
        assert xm.load(binary) == store
    with open(path) as text:
        assert xm.load(text) == store
    with pytest.raises(ValueError, match="format"):
        xm.load(io.StringIO("{}"))


# Every way a file operation fails: OSError with the system's errno.
@pytest.mark.parametrize(
    "operation, expected",
    [
        (lambda d, s: xm.load(d / "missing.json"), errno.ENOENT),
        (lambda d, s: xm.load(d / "dir.json"), errno.EISDIR),
        (lambda d, s: s.load(d / "file.json" / "below.json"), errno.ENOTDIR),
        (lambda d, s: s.save(d / "no" / "such" / "dir.json"), errno.ENOENT),
        (lambda d, s: s.save(d / "dir.json"), errno.EISDIR),
        (lambda d, s: s.save(d / "file.json" / "below.json"), errno.ENOTDIR),
        (lambda d, s: s.save(pathlib.Path("/proc/version.json")), None),
    ],
)
def test_file_errors_are_os_errors(tmp_path, store, operation, expected):
    (tmp_path / "dir.json").mkdir()
    (tmp_path / "file.json").write_text("{}")
    before = store.copy()
    with pytest.raises(OSError) as caught:
        operation(tmp_path, store)
    if expected is not None:
        assert caught.value.errno == expected
        assert caught.value.filename
    assert store == before
    assert sorted(os.listdir(tmp_path)) == ["dir.json", "file.json"]


@pytest.mark.skipif(os.geteuid() == 0, reason="root writes into read-only directories")
def test_save_into_a_read_only_directory(tmp_path, store):
    locked = tmp_path / "locked"
    locked.mkdir()
    os.chmod(locked, 0o500)
    try:
        with pytest.raises(PermissionError):
            store.save(locked / "config.json")
        assert os.listdir(locked) == []
    finally:
        os.chmod(locked, 0o700)


@pytest.fixture(scope="module")
def big_json():
    """About 20 MB of JSON: long enough to watch a load from another thread."""
    return json.dumps({f"k{i}": {"name": "x" * 40, "n": i, "l": [1, 2, 3]}
                       for i in range(200_000)})


def test_loads_release_the_gil_and_mark_the_store_busy(tmp_path):
    # The load blocks opening a FIFO until this thread writes it: meanwhile
    # this thread runs (the GIL is released) and finds the store busy.
    fifo = tmp_path / "slow.json"
    os.mkfifo(fifo)
    store = xm.Store()
    outcome = []
    thread = threading.Thread(target=lambda: outcome.append(store.load(fifo)), daemon=True)
    thread.start()
    try:
        deadline = time.monotonic() + 30
        while True:
            try:
                store.get("\\a")
            except RuntimeError as error:
                assert "busy" in str(error)
                break
            assert time.monotonic() < deadline, "the load never marked the store busy"
            time.sleep(0.001)
        for call in (lambda: store.loads("{}"), lambda: store.dumps(), lambda: list(store),
                     lambda: xm.Store().merge("\\", store),
                     lambda: store.__setitem__("\\a", 1)):
            with pytest.raises(RuntimeError, match="busy"):
                call()
    finally:
        # Lets the loader go on. The store is busy before the loader opens
        # the FIFO, so the writer waits for a reader (ENXIO until then), and
        # fails after the deadline rather than hang without one.
        while True:
            try:
                writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as error:
                if error.errno != errno.ENXIO or time.monotonic() > deadline:
                    raise
                time.sleep(0.001)
        os.write(writer, b'{"a": {"b": 2}}')
        os.close(writer)
    thread.join(30)
    assert outcome == [None] and store.to_dict() == {"a": {"b": "2"}}


def test_distinct_stores_load_and_save_in_threads(big_json):
    results = [None] * 4

    def work(index):
        store = xm.loads(big_json)
        results[index] = len(store.dumps())

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(set(results)) == 1 and results[0] > 10_000_000


def test_a_load_changes_the_store_for_iterators(store):
    walk = store.walk()
    next(walk)
    store.loads('{"x": "1"}')
    with pytest.raises(RuntimeError):
        next(walk)
