"""The Store's interface: values in and out, paths, the tree operations."""

import copy
import gc
import pickle

import pytest

import xemetadata as xm


@pytest.fixture
def servers():
    return xm.Store.from_dict(
        {"Servers": {"Main": {"Port": "8080", "Host": "a"}, "Backup": {"Port": "9090"}}}
    )


# Each value written, the text it reads back as.
@pytest.mark.parametrize(
    "value, text",
    [
        ("plain", "plain"),
        ("", ""),
        ("\u00e9t\u00e9 \u2603", "\u00e9t\u00e9 \u2603"),
        (b"raw", "raw"),
        (bytearray(b"ba"), "ba"),
        (True, "TRUE"),
        (False, "FALSE"),
        (0, "0"),
        (-5, "-5"),
        (8080, "8080"),
        (2**63 - 1, "9223372036854775807"),
        (2**64 - 1, "18446744073709551615"),
        (-(2**63), "-9223372036854775808"),
        (1.5, "1.5"),
        (0.1, "0.1"),
        (1e300, "1e+300"),
        (-0.0, "-0"),
        (None, ""),
    ],
)
def test_values_written_read_back_as_text(value, text):
    store = xm.Store()
    store["\\A\\B"] = value
    assert store["\\a\\b"] == text
    assert store.get_bytes("\\A\\B") == text.encode()


# Typed reads: the text, the type asked for, the answer (ValueError when the
# text is no such value).
@pytest.mark.parametrize(
    "text, kind, expected",
    [
        ("8080", int, 8080),
        ("-2147483648", int, -(2**31)),
        ("18446744073709551615", int, 2**64 - 1),
        ("+7", int, 7),
        ("1.5", int, ValueError),
        ("", int, ValueError),
        ("12x", int, ValueError),
        ("-2147483649", int, ValueError),
        ("18446744073709551616", int, ValueError),
        ("1.5", float, 1.5),
        ("1e3", float, 1000.0),
        ("0.1", float, 0.1),
        ("x", float, ValueError),
        ("TRUE", bool, True),
        ("false", bool, False),
        ("0", bool, False),
        ("17", bool, True),
        ("yes", bool, ValueError),
        ("", bool, ValueError),
        ("abc", str, "abc"),
        ("abc", bytes, b"abc"),
    ],
)
def test_typed_reads(text, kind, expected):
    store = xm.Store()
    store["\\v"] = text
    if expected is ValueError:
        with pytest.raises(ValueError):
            store.get("\\v", type=kind)
    else:
        got = store.get("\\v", type=kind)
        assert got == expected and type(got) is kind


@pytest.mark.parametrize("kind", [float, int, bool])
def test_typed_writes_round_trip(kind):
    store = xm.Store()
    for value in {float: [0.1, 1 / 3, 2.5e-308, -1e22], int: [0, -(2**31), 2**64 - 1],
                  bool: [True, False]}[kind]:
        store["\\v"] = value
        assert store.get("\\v", type=kind) == value


def test_get_defaults_and_missing_items():
    store = xm.Store()
    store["\\A"] = "1"
    assert store.get("\\B") is None
    sentinel = object()
    assert store.get("\\B", sentinel) is sentinel
    assert store.get("\\B", sentinel, type=int) is sentinel
    assert store.get_bytes("\\B", b"none") == b"none"
    with pytest.raises(TypeError):
        store.get("\\A", type=list)


def test_names_ignore_case_and_keep_their_spelling(servers):
    servers["\\SERVERS\\main\\PORT"] = 1
    assert servers.children("\\servers") == ["Main", "Backup"]
    assert servers.children("\\Servers\\Main") == ["Port", "Host"]
    assert "\\sErVeRs\\bAcKuP" in servers
    assert "\\Servers\\Other" not in servers
    assert servers["\\Servers\\Main\\Port"] == "1"


def test_paths_with_runs_of_backslashes_and_the_root():
    store = xm.Store()
    store["\\\\A\\\\\\B\\"] = "x"
    assert store["\\A\\B"] == "x"
    store["\\"] = "root"
    assert store["\\"] == "root"
    assert store.children() == ["A"]


def test_delete(servers):
    del servers["\\servers\\MAIN"]
    assert servers.children("\\Servers") == ["Backup"]
    with pytest.raises(KeyError):
        del servers["\\Servers\\Main"]
    with pytest.raises(ValueError):
        del servers["\\"]


@pytest.mark.parametrize(
    "call",
    [
        lambda s: s["\\Nope"],
        lambda s: s.children("\\Nope"),
        lambda s: s.walk("\\Nope"),
        lambda s: s.detach("\\Nope"),
        lambda s: s.to_dict("\\Nope"),
        lambda s: s.dumps(path="\\Nope"),
    ],
)
def test_missing_items_are_key_errors(servers, call):
    with pytest.raises(KeyError):
        call(servers)


def test_walk_every_depth_in_order(servers):
    servers["\\Servers\\Main\\Port\\Deep\\Deeper"] = "d"
    assert list(servers.walk("\\Servers\\")) == [
        ("\\Servers\\Main", ""),
        ("\\Servers\\Main\\Port", "8080"),
        ("\\Servers\\Main\\Port\\Deep", ""),
        ("\\Servers\\Main\\Port\\Deep\\Deeper", "d"),
        ("\\Servers\\Main\\Host", "a"),
        ("\\Servers\\Backup", ""),
        ("\\Servers\\Backup\\Port", "9090"),
    ]
    assert list(servers.walk("\\Servers\\Backup\\Port")) == []
    assert list(servers)[:2] == ["\\Servers", "\\Servers\\Main"]
    assert len(servers) == 8


def test_walk_goes_past_nine_levels():
    store = xm.Store()
    path = "".join(f"\\L{i}" for i in range(30))
    store[path] = "bottom"
    items = list(store.walk())
    assert len(items) == 30 and items[-1] == (path, "bottom")


def test_merge_copies_valued_items_below_a_prefix(servers):
    other = xm.Store.from_dict({"Port": "1", "Extra": {"X": "2"}})
    servers.merge("\\Servers\\Main", other)
    assert servers["\\Servers\\Main\\Port"] == "1"
    assert servers["\\Servers\\Main\\Extra\\X"] == "2"
    assert servers["\\Servers\\Main\\Host"] == "a"
    servers.merge("\\Copy", servers)
    assert servers["\\Copy\\Servers\\Backup\\Port"] == "9090"
    with pytest.raises(TypeError):
        servers.merge("\\X", {"a": "1"})


def test_detach_moves_the_subtree_into_a_new_store(servers):
    servers["\\Servers\\Main"] = "main value"
    main = servers.detach("\\servers\\main")
    assert "\\Servers\\Main" not in servers
    assert main["\\"] == "main value"
    assert list(main.walk()) == [("\\Port", "8080"), ("\\Host", "a")]
    main["\\Port"] = 1
    assert "\\Servers\\Main" not in servers
    with pytest.raises(ValueError):
        servers.detach("\\")


# from_dict and to_dict: the JSON mapping's shapes, both ways.
@pytest.mark.parametrize(
    "data, walked, back",
    [
        ({}, [], {}),
        ({"a": "1"}, [("\\a", "1")], None),
        ({"a": {"b": {"c": "x"}}}, [("\\a", ""), ("\\a\\b", ""), ("\\a\\b\\c", "x")], None),
        ({"l": ["x", "y"]}, [("\\l", ""), ("\\l\\0", "x"), ("\\l\\1", "y")], None),
        ({"n": 5, "t": True, "z": None}, [("\\n", "5"), ("\\t", "TRUE"), ("\\z", "")],
         {"n": "5", "t": "TRUE", "z": ""}),
        ({"a\\b": "1", "": "2"}, [("\\a\\b", "1"), ("\\", "2")], None),
        ({"Port": "1", "PORT2": "2"}, [("\\Port", "1"), ("\\PORT2", "2")], None),
        ("top", [], "top"),
        ([{"a": "1"}], [("\\0", ""), ("\\0\\a", "1")], None),
    ],
)
def test_from_dict_and_to_dict(data, walked, back):
    store = xm.Store.from_dict(data)
    assert list(store.walk()) == walked
    assert store.to_dict() == (data if back is None else back)


def test_keys_that_a_path_cannot_spell_stay_whole():
    store = xm.Store.from_dict({"a\\b": {"": "x"}, "a": "plain"})
    assert store.children() == ["a\\b", "a"]
    assert store["\\a"] == "plain"
    assert store.to_dict() == {"a\\b": {"": "x"}, "a": "plain"}


@pytest.mark.parametrize(
    "data, error",
    [
        ({"Port": "1", "port": "2"}, ValueError),
        ({"a\\b": "1", "A\\B": "2"}, ValueError),
        ({1: "x"}, TypeError),
        ({"a": object()}, TypeError),
        ({"a": "x\0y"}, ValueError),
        ({"a": 2**64}, OverflowError),
    ],
)
def test_from_dict_errors(data, error):
    with pytest.raises(error):
        xm.Store.from_dict(data)


def test_from_dict_refuses_a_cycle():
    data = {"a": {}}
    data["a"]["self"] = data
    with pytest.raises(ValueError, match="circular"):
        xm.Store.from_dict(data)
    shared = {"x": "1"}
    store = xm.Store.from_dict({"a": shared, "b": shared})
    assert store.to_dict() == {"a": {"x": "1"}, "b": {"x": "1"}}


def test_to_dict_refuses_what_a_dict_cannot_hold():
    store = xm.Store()
    store["\\a"] = "value"
    store["\\a\\b"] = "child"
    with pytest.raises(ValueError, match="both a value and children"):
        store.to_dict()
    assert store.to_dict("\\a\\b") == "child"
    # The message names the item by its path below the converted one.
    store = xm.Store.from_dict({"list": ["0", {"x": {"y": "1"}}]})
    store["\\list\\1\\x"] = "value"
    with pytest.raises(ValueError, match=r"'\\\\list\\\\1\\\\x' has both"):
        store.to_dict()
    with pytest.raises(ValueError, match=r"'\\\\1\\\\x' has both"):
        store.to_dict("\\list")


@pytest.mark.parametrize("collecting", [True, False])
def test_to_dict_leaves_the_collector_as_it_found_it(collecting):
    # The conversion holds the cyclic collector off while it runs; the
    # caller's setting comes back however it ends, also when it stops with
    # a list half made (element 1 holds a value and children).
    store = xm.Store.from_dict({"l": ["a", {"x": "1"}], "d": {"k": ["b"]}})
    was = gc.isenabled()
    try:
        (gc.enable if collecting else gc.disable)()
        assert store.to_dict("\\d") == {"k": ["b"]}
        assert gc.isenabled() == collecting
        store["\\l\\1"] = "v"
        with pytest.raises(ValueError, match=r"'\\\\l\\\\1' has both"):
            store.to_dict()
        assert gc.isenabled() == collecting
    finally:
        (gc.enable if was else gc.disable)()


def test_copy_equality_and_pickle(servers):
    servers["\\Servers\\Main"] = "v"
    duplicate = xm.Store.from_dict({"x": "1"})
    for item in duplicate.copy(), copy.copy(duplicate), copy.deepcopy(duplicate):
        assert item == duplicate and item is not duplicate
    twin = servers.copy()
    assert twin == servers
    twin["\\Servers\\Main\\Port"] = "other"
    assert twin != servers and servers["\\Servers\\Main\\Port"] == "8080"
    assert pickle.loads(pickle.dumps(servers)) == servers
    assert (servers == {"Servers": {}}) is False and (servers == None) is False


def test_clear_len_and_bool(servers):
    assert servers and len(servers) == 6
    servers.clear()
    assert not servers and len(servers) == 0 and list(servers) == []
    assert not xm.Store()


def test_docstrings_on_every_function():
    for name in dir(xm.Store):
        if not name.startswith("_") or name in ("__getitem__", "__setitem__"):
            assert getattr(xm.Store, name).__doc__, name
    for function in (xm.load, xm.loads, xm.dump, xm.dumps):
        assert function.__doc__.startswith(function.__name__ + "(")
    assert xm.Store.__module__ == "xemetadata"
