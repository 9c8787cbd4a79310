"""The XEMetadata store and its text formats from Python.

A Store is a tree of named items, each holding one value as text, addressed
by backslash paths whose names ignore ASCII letter case::

    >>> import xemetadata as xm
    >>> store = xm.Store()
    >>> store["\\Servers\\Main\\Port"] = 8080
    >>> store.get("\\servers\\main\\port", type=int)
    8080
    >>> xm.loads('{"a": {"b": true}}').to_dict()
    {'a': {'b': 'TRUE'}}

load/loads/dump/dumps read and write JSON, INI and the lossless native form
(.xem), like the json module. edit() changes a file in place under its lock,
so that edits of one file at once are serialised and none is lost::

    with xm.edit("config.json") as store:   # locks config.json.lock, loads
        store["\\Servers\\Main\\Port"] = 8081
    # saved (nothing when the block raised), and unlocked

A store loaded from a file remembers the file's layout: saving it back to
that file changes only what the tree changed, comments and spacing kept
(reformat=True writes the file afresh); edit() does the same.

Errors are Python's: ValueError for a path that does not start with a
backslash, KeyError for a missing item, LoadError (a ValueError with
filename, line, column and message) for input that does not load, SaveError
for trees a format cannot hold, OSError for the system's refusals
(BlockingIOError for a lock another edit holds), MemoryError when memory
runs out.
"""

import copyreg as _copyreg
from typing import Callable as _Callable

from ._core import (
    FileEdit,
    LoadError,
    SaveError,
    Store,
    WalkIterator,
    __version__,
    dump,
    dumps,
    edit,
    load,
    loads,
)

__all__ = [
    "FileEdit",
    "LoadError",
    "SaveError",
    "Store",
    "WalkIterator",
    "dump",
    "dumps",
    "edit",
    "load",
    "loads",
]


def _restore(text: str) -> Store:
    """Unpickles a Store from its native form."""
    return loads(text, "xem")


def _reduce(store: Store) -> "tuple[_Callable[[str], Store], tuple[str]]":
    return _restore, (store.dumps("xem"),)


_copyreg.pickle(Store, _reduce)
