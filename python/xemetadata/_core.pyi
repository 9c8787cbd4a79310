"""Type stubs of the extension module xemetadata._core."""

import os
from types import TracebackType
from typing import IO, Any, Iterator, Literal, Mapping, Optional, Sequence, Type, TypeVar, Union, overload

_Path = str
_Value = Union[str, bytes, bytearray, int, float, bool, None]
_Tree = Union[Mapping[str, Any], Sequence[Any], _Value]
_Format = Literal["json", "ini", "xem"]
_File = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", IO[str], IO[bytes]]
_Duplicates = Literal["all", "error", "last"]
_PathName = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_T = TypeVar("_T")

__version__: str

class LoadError(ValueError):
    """A text or file that does not load."""

    filename: Optional[str]
    line: int
    column: int
    message: str
    format: str

class SaveError(ValueError):
    """A tree that cannot be written in the format asked for."""

    filename: Optional[str]
    item: str
    message: str
    format: str

class WalkIterator(Iterator[Any]):
    """An iterator over the items of a Store."""

    def __iter__(self) -> WalkIterator: ...
    def __next__(self) -> Any: ...

class Store:
    """A tree of named items, each holding one value as text."""

    def __init__(self) -> None: ...
    @staticmethod
    def from_dict(data: _Tree) -> Store: ...
    def __getitem__(self, path: _Path) -> str: ...
    def __setitem__(self, path: _Path, value: _Value) -> None: ...
    def __delitem__(self, path: _Path) -> None: ...
    def __contains__(self, path: _Path) -> bool: ...
    @overload
    def get(self, path: _Path) -> Optional[str]: ...
    @overload
    def get(self, path: _Path, default: _T) -> Union[str, _T]: ...
    @overload
    def get(self, path: _Path, default: _T = ..., *, type: Type[bool]) -> Union[bool, _T]: ...
    @overload
    def get(self, path: _Path, default: _T = ..., *, type: Type[int]) -> Union[int, _T]: ...
    @overload
    def get(self, path: _Path, default: _T = ..., *, type: Type[float]) -> Union[float, _T]: ...
    @overload
    def get(self, path: _Path, default: _T = ..., *, type: Type[str]) -> Union[str, _T]: ...
    @overload
    def get(self, path: _Path, default: _T = ..., *, type: Type[bytes]) -> Union[bytes, _T]: ...
    @overload
    def get_bytes(self, path: _Path) -> Optional[bytes]: ...
    @overload
    def get_bytes(self, path: _Path, default: _T) -> Union[bytes, _T]: ...
    def children(self, path: _Path = "\\") -> list[str]: ...
    def walk(self, path: _Path = "\\") -> Iterator[tuple[str, str]]: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...
    def __bool__(self) -> bool: ...
    def __eq__(self, other: object) -> bool: ...
    def merge(self, prefix: _Path, other: Store) -> None: ...
    def detach(self, path: _Path) -> Store: ...
    def copy(self) -> Store: ...
    def __copy__(self) -> Store: ...
    def __deepcopy__(self, memo: Any) -> Store: ...
    def clear(self) -> None: ...
    def to_dict(self, path: _Path = "\\") -> Union[dict[str, Any], list[Any], str]: ...
    def load(
        self,
        file: _File,
        path: _Path = "\\",
        format: Optional[_Format] = None,
        replace: bool = False,
        duplicates: _Duplicates = "all",
    ) -> None: ...
    def loads(
        self,
        text: Union[str, bytes, bytearray],
        path: _Path = "\\",
        format: _Format = "json",
        replace: bool = False,
        duplicates: _Duplicates = "all",
    ) -> None: ...
    def save(
        self,
        file: _File,
        format: Optional[_Format] = None,
        *,
        path: _Path = "\\",
        indent: bool = False,
        reformat: bool = False,
    ) -> None:
        """Saves the subtree at path atomically. Back to the file the store
        was last loaded from (same item, same format) only the changes are
        written, the rest of the text kept; reformat=True (or indent=True)
        writes the file afresh."""
        ...
    def dumps(self, format: _Format = "json", *, path: _Path = "\\", indent: bool = False) -> str: ...

def load(file: _File, format: Optional[_Format] = None, *, duplicates: _Duplicates = "all") -> Store: ...
def loads(text: Union[str, bytes, bytearray], format: _Format = "json", *, duplicates: _Duplicates = "all") -> Store: ...
def dump(
    store: Store, file: _File, format: Optional[_Format] = None, *, indent: bool = False, reformat: bool = False
) -> None: ...
def dumps(store: Store, format: _Format = "json", *, indent: bool = False) -> str: ...

class FileEdit:
    """An edit of a file under its lock, made by edit() for a with block:
    entering locks the file and loads it, leaving saves (unless the block
    raised) and unlocks."""

    def __enter__(self) -> Store: ...
    def __exit__(
        self,
        type: Optional[Type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> Literal[False]: ...

def edit(
    file: _PathName,
    format: Optional[_Format] = None,
    *,
    create: bool = False,
    wait: float = 2.0,
    duplicates: _Duplicates = "all",
    indent: bool = False,
    reformat: bool = False,
) -> FileEdit:
    """Edits a file in place, in a with block, under the lock NAME.lock: waits
    up to `wait` seconds for another edit to end (then BlockingIOError naming
    the lock), loads the file into a new Store, saves it back when the block
    ends normally (nothing when it raises) and always unlocks. The save keeps
    the file's layout (only the block's changes are written); reformat=True
    or indent=True writes it afresh."""
    ...
