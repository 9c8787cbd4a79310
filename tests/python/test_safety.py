"""No call crashes the interpreter: iteration under change, lifetimes, rough
arguments, deep trees and threads."""

import gc
import os
import subprocess
import sys
import threading

import pytest

import xemetadata as xm


@pytest.fixture
def tree():
    return xm.Store.from_dict({"a": {"b": "1", "c": "2"}, "d": {"e": "3"}, "f": "4"})


# Every change of the store stops a live iterator over it.
@pytest.mark.parametrize(
    "change",
    [
        lambda s: s.__setitem__("\\a\\b", "new"),
        lambda s: s.__setitem__("\\z", "added"),
        lambda s: s.__delitem__("\\d"),
        lambda s: s.merge("\\m", xm.Store.from_dict({"x": "1"})),
        lambda s: s.merge("\\m", s),
        lambda s: s.detach("\\d"),
        lambda s: s.clear(),
    ],
)
@pytest.mark.parametrize("start", [lambda s: s.walk(), lambda s: iter(s)])
def test_a_change_stops_live_iterators(tree, change, start):
    iterator = start(tree)
    next(iterator)
    change(tree)
    with pytest.raises(RuntimeError, match="changed"):
        next(iterator)
    with pytest.raises(RuntimeError):
        next(iterator)


def test_reads_leave_iterators_going(tree):
    walked = []
    for path, value in tree.walk():
        walked.append(path)
        tree.get(path), tree.children(path), tree.to_dict("\\a"), tree.copy()
        assert path in tree
    assert len(walked) == 6


def test_children_is_a_copy(tree):
    names = tree.children()
    tree.clear()
    assert names == ["a", "d", "f"]


def test_an_iterator_keeps_its_store_alive():
    iterators = []
    for _ in range(100):
        store = xm.Store.from_dict({"x": {"y": "1"}, "z": "2"})
        iterators.append(store.walk())
        iterators.append(iter(store))
        del store
    gc.collect()
    for iterator in iterators:
        assert len(list(iterator)) == 3


def test_detached_stores_live_on_their_own():
    store = xm.Store.from_dict({"a": {"b": {"c": "1"}}})
    detached = store.detach("\\a")
    walk = detached.walk()
    del store, detached
    gc.collect()
    assert list(walk) == [("\\b", ""), ("\\b\\c", "1")]


# Objects made by __new__ alone hold no store: every call on them is an
# error, never a read of memory that was never set.
@pytest.mark.parametrize(
    "call",
    [
        lambda u: u["\\a"],
        lambda u: u.__getitem__("\\a"),
        lambda u: u.get("\\a"),
        lambda u: u.__setitem__("\\a", 1),
        lambda u: len(u),
        lambda u: repr(u),
        lambda u: u.walk(),
        lambda u: u == u,
        lambda u: u.dumps(),
        lambda u: xm.Store().merge("\\", u),
        lambda u: xm.dumps(u),
        lambda u: u.copy(),
        lambda u: next(xm.WalkIterator.__new__(xm.WalkIterator)),
    ],
)
def test_objects_never_initialised(call):
    with pytest.raises((TypeError, RuntimeError)):
        call(xm.Store.__new__(xm.Store))


S = xm.Store()


# Wrong types anywhere: a TypeError, never a crash.
@pytest.mark.parametrize(
    "call",
    [
        lambda s: s[1],
        lambda s: s[None],
        lambda s: s[b"\\a"],
        lambda s: s.__setitem__(1, "x"),
        lambda s: s.__setitem__("\\a", object()),
        lambda s: s.__setitem__("\\a", ["list"]),
        lambda s: s.__setitem__("\\a", {"a": 1}),
        lambda s: s.get(1.5),
        lambda s: s.get("\\a", type="int"),
        lambda s: s.children(3),
        lambda s: s.walk(object()),
        lambda s: s.merge(1, s),
        lambda s: s.merge("\\a", None),
        lambda s: s.detach(None),
        lambda s: s.to_dict([]),
        lambda s: s.load(None),
        lambda s: s.load(3.5),
        lambda s: s.loads(1),
        lambda s: s.loads(None),
        lambda s: s.save(1.5),
        lambda s: s.dumps(format=1),
        lambda s: s.dumps(indent="yes"),
        lambda s: xm.loads(1),
        lambda s: xm.load(None),
        lambda s: xm.dumps("not a store"),
        lambda s: xm.dump(None, "x.json"),
        lambda s: xm.Store.from_dict(object()),
        lambda s: xm.Store.from_dict({("k",): "v"}),
        lambda s: s == 1 or s < s,
        lambda s: xm.Store(1),
    ],
)
def test_wrong_types_are_type_errors(call):
    with pytest.raises(TypeError):
        call(S)


# Values that fit no rule: a ValueError (or its OverflowError kin).
@pytest.mark.parametrize(
    "call, error",
    [
        (lambda s: s["A"], ValueError),
        (lambda s: s[""], ValueError),
        (lambda s: s.__setitem__("A\\B", "x"), ValueError),
        (lambda s: s.__contains__("x"), ValueError),
        (lambda s: s.__setitem__("\\a\0b", "x"), ValueError),
        (lambda s: s.__setitem__("\\a", "x\0y"), ValueError),
        (lambda s: s.__setitem__("\\a", b"x\0y"), ValueError),
        (lambda s: s.__setitem__("\\a", 2**64), OverflowError),
        (lambda s: s.__setitem__("\\a", -(2**63) - 1), OverflowError),
        (lambda s: s.__setitem__("\\a", 10**100), OverflowError),
        (lambda s: s.__setitem__("\\a", "\ud800"), UnicodeEncodeError),
        (lambda s: s.dumps(format="yaml"), ValueError),
        (lambda s: s.dumps(format="js\0on"), ValueError),
        (lambda s: s.loads("{}", duplicates="first"), ValueError),
        (lambda s: xm.load("x.json\0"), ValueError),
        (lambda s: xm.load("no-extension"), ValueError),
    ],
)
def test_bad_values_are_value_errors(call, error):
    with pytest.raises(error):
        call(S)


def test_surrogate_escapes_write_back_as_the_bytes_they_stand_for():
    store = xm.Store()
    store["\\raw"] = b"\xff\xfe caf\xc3\xa9"
    text = store["\\raw"]
    assert text == "\udcff\udcfe caf\u00e9"
    store["\\again"] = text
    assert store.get_bytes("\\again") == b"\xff\xfe caf\xc3\xa9"
    store[text.join(["\\", ""])] = "named by raw bytes"
    assert store.children()[-1] == text


def test_huge_texts():
    store = xm.Store()
    big = "v" * (64 << 20)
    store["\\big"] = big
    assert store["\\big"] == big
    name = "n" * (1 << 20)
    store["\\" + name] = "x"
    assert store.children()[-1] == name
    del big


def test_deep_paths_and_trees():
    depth = 100_000
    store = xm.Store()
    path = "\\a" * depth
    store[path] = "bottom"
    assert store[path] == "bottom"
    walked = 0
    for walked, (item_path, value) in enumerate(store.walk(), 1):
        pass
    assert walked == depth and value == "bottom" and len(item_path) == 2 * depth
    assert len(store) == depth
    twin = store.copy()
    assert twin == store
    deep = store.to_dict()
    nested = {}
    cursor = nested
    for _ in range(depth - 1):
        cursor["a"] = {}
        cursor = cursor["a"]
    cursor["a"] = "bottom"
    assert xm.Store.from_dict(nested) == store
    store.detach("\\a" * (depth // 2))
    assert len(store) == depth // 2 - 1
    del store, twin, deep, nested, cursor


def test_distinct_stores_in_threads():
    failures = []

    def work(number):
        try:
            for round in range(50):
                store = xm.Store()
                for i in range(100):
                    store[f"\\t{number}\\r{round}\\i{i}"] = i
                assert len(list(store.walk())) == 102
                assert store.get(f"\\T{number}\\R{round}\\I99", type=int) == 99
                copy = store.copy()
                del store[f"\\t{number}"]
                assert len(copy) == 102 and len(store) == 0
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(error)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_one_store_iterated_while_another_thread_changes_it():
    store = xm.Store.from_dict({f"k{i}": str(i) for i in range(1000)})
    seen = []

    def iterate():
        try:
            for _ in store.walk():
                pass
            seen.append("done")
        except RuntimeError:
            seen.append("stopped")

    def change():
        for i in range(200):
            store[f"\\k{i}"] = "changed"

    threads = [threading.Thread(target=iterate) for _ in range(4)]
    threads.append(threading.Thread(target=change))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(seen) == 4 and set(seen) <= {"done", "stopped"}


ODD = [None, 0, -1, 2**70, 1.5, float("nan"), "", "\\", "x", "\\a\0", "\\\udcff", b"\\a",
       bytearray(b"{}"), [], {"a": {}}, object(), xm.Store]


def test_every_call_with_odd_arguments(tmp_path, monkeypatch):
    """Every public call with every one or two odd arguments: an exception
    or an answer, never a crash."""
    monkeypatch.chdir(tmp_path)
    store = xm.Store.from_dict({"a": {"b": "1"}})
    odd = ODD + [store, xm.Store()]
    calls = [getattr(store, name) for name in dir(store)
             if not name.startswith("__") or name in ("__getitem__", "__setitem__",
                                                      "__delitem__", "__contains__", "__eq__")]
    calls = [call for call in calls if callable(call)]
    calls += [xm.load, xm.loads, xm.dump, xm.dumps, xm.Store.from_dict]
    answered = 0
    for call in calls:
        for first in odd:
            for args in [(first,)] + [(first, second) for second in odd]:
                try:
                    call(*args)
                    answered += 1
                except Exception:  # noqa: BLE001 - any Python error is an answer
                    pass
    assert answered > 0


OUT_OF_MEMORY = r"""
import resource
import xemetadata as xm
store = xm.Store()
store["\\keep"] = "kept"
big = "x" * (256 << 20)
with open("/proc/self/statm") as f:
    limit = int(f.read().split()[0]) * 4096 + (64 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
for call in (lambda: store.__setitem__("\\big", big),
             lambda: xm.Store.from_dict({"a": {"b": big}})):
    try:
        call()
        print("no error")
    except MemoryError:
        print("MemoryError")
print(store["\\keep"], store.get("\\big"))
"""


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_running_out_of_memory_is_a_memory_error():
    # In a process of its own, its address space capped below what the
    # store's copy of a 256 MB text needs.
    env = dict(os.environ)
    if "LD_PRELOAD" in env:
        pytest.skip("the sanitizer's allocator does not honour the cap")
    done = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY], capture_output=True,
                          text=True, timeout=120, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[:3] == ["MemoryError", "MemoryError", "kept "]
