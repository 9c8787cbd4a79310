// The extension module xemetadata._core: the Store type and the module's
// load and save functions. The package's __init__.py re-exports them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "ErrorTranslation.h"
#include "FileOperations.h"
#include "PathArguments.h"
#include "Store.h"
#include "SubscriptSlot.h"
#include "TreeConversion.h"
#include "ValueConversion.h"
#include "WalkIterator.h"
#include "XEMetadata/Conveniences.h"
#include "XEMetadata/Metadata.h"
#include "XEMetadata/TreeOps.h"

namespace py = pybind11;
using xemetadata::python::Store;
using StorePtr = std::shared_ptr<Store>;

namespace xemetadata {
namespace python {
namespace {

// Takes the path as the caller's own Python object, so the KeyError shows what was passed in. Each
// caller has already built a PathArgument from the same object, so what arrives here has been
// accepted as a path. The handle owns nothing, hence the borrow, which takes a reference for the
// conversion.
[[noreturn]] void Missing(py::handle path) {
  throw py::key_error(py::reinterpret_borrow<py::str>(path));
}

// True for `\`, `\\`, ...: paths that name the item they are used on.
bool NamesRoot(const PathArgument& path) {
  // An empty path counts too, since a search that finds no other character gives npos. For
  // `\Servers` the search stops at index 1 and the answer is false. del and detach() ask this
  // before they look the item up, because the root would be found and must not be removed.
  return path.view().find_first_not_of('\\') == std::string_view::npos;
}

// The comparison is exact, so "ALL" is a ValueError, unlike format names, which are taken in any
// letter case.
OnDuplicate DuplicatesArgument(py::handle duplicates) {
  const TextArgument text(duplicates, "duplicates", false);
  if (text.view() == "all") return OnDuplicate::kKeepAll;
  if (text.view() == "error") return OnDuplicate::kError;
  if (text.view() == "last") return OnDuplicate::kKeepLast;
  throw py::value_error("duplicates must be 'all', 'error' or 'last'");
}

// format_optional says whether None may pass. It then stays nullopt in the options, and the load
// takes the format from the file's name. The bindings call this in the argument list of the load,
// so a bad format or duplicates value raises before the target item is created.
LoadOptions MakeLoadOptions(py::handle format, bool format_optional,
                            bool replace, py::handle duplicates) {
  LoadOptions options;
  options.format = FormatArgument(format, format_optional);
  options.replace = replace;
  options.on_duplicate = DuplicatesArgument(duplicates);
  return options;
}

// Leaves options.layout alone: SaveToFile sets it once it knows that the target is the file the
// store was loaded from.
SaveOptions MakeSaveOptions(py::handle format, bool format_optional,
                            bool indent) {
  SaveOptions options;
  options.format = FormatArgument(format, format_optional);
  options.indent = indent;
  return options;
}

// The wait for an edit's lock, in seconds, as the library's milliseconds
// (rounded up; waits past about 49 days are that long).
unsigned WaitArgument(double seconds) {
  // Written as a negated >= so that NaN is refused as well: it compares false with everything, and
  // a plain seconds < 0 would let it through to the cast below.
  if (!(seconds >= 0)) {
    throw py::value_error("wait must be a number of seconds, 0 or more");
  }
  // Rounding up keeps a tiny wait from turning into none: 0.0001 seconds is 0.1 ms and becomes 1,
  // while 2.0 becomes 2000.
  const double milliseconds = std::ceil(seconds * 1000);
  constexpr unsigned kLongest = std::numeric_limits<unsigned>::max();
  // The limit is compared as a double before the cast, because converting a double outside the
  // range of unsigned is undefined behaviour. Infinity passes the check above and ends here as the
  // longest wait.
  return milliseconds >= kLongest ? kLongest
                                  : static_cast<unsigned>(milliseconds);
}

// A Store owning `root`, a hold the caller had (released should this fail).
StorePtr Adopt(Metadata* root) {
  // The Handle is built before make_shared allocates, so the hold already has an owner if that
  // allocation throws.
  return std::make_shared<Store>(Handle::Adopt(root));
}

// Only the tree goes across; the source's layout record is not handed over. A failed copy drops
// the half-filled store with its last pointer and reaches Python as MemoryError.
StorePtr CopyOf(const StorePtr& self) {
  auto copy = std::make_shared<Store>();
  if (!CopyTree(*self->Read(), *copy->Change())) throw std::bad_alloc();
  return copy;
}

// The items of a store, its root not counted.
std::uint64_t ItemsBelowRoot(const Store& store) {
  // The count takes in the root, so it is at least 1 and the subtraction cannot wrap. A store
  // holding just `\Servers\Main\Port` counts 4 items and gives 3.
  return CountItems(*store.Read()) - 1;
}

// Looks the item up through Read(), so asking for a missing path creates nothing. The KeyError is
// about the item itself: one that exists without a value is not missing.
py::object GetItemValue(const StorePtr& self, py::handle path) {
  const PathArgument where(path);
  const Metadata* item = self->Read()->GetItem(where.c_str());
  if (item == nullptr) Missing(path);
  return ValueText(item);
}

}  // namespace

// Registers Store and its iterator type. The methods share a pattern: convert the path, then ask
// for Read() or Change(), which refuse while a load or save has the store busy, then work on raw
// item pointers. Those pointers stay good because the GIL is held until the lambda returns; code
// that releases it in between needs a Store::BusyScope, as the file operations have. The
// shared_ptr holder lets iterators and edits keep a store alive beside Python's own references.
void DefineStore(py::module_& m) {
  py::class_<Store, StorePtr> store(m, "Store", R"doc(
A tree of named items, each holding one value as text.

Items are addressed by paths: '\\Servers\\Main\\Port' names the child Port
of the child Main of the child Servers. Names compare ignoring ASCII letter
case; children keep the order in which they were added. Values are text:
numbers and booleans written to a store read back as str, and get(type=...)
reads them back as numbers.

    >>> store = xemetadata.Store()
    >>> store["\\Servers\\Main\\Port"] = 8080
    >>> store["\\servers\\main\\port"]
    '8080'

Threads: a Store is not locked. Calls run under the GIL, so calls on one
store never interleave; a load or save releases the GIL and marks the store
busy meanwhile, and other calls on it then raise RuntimeError. Stores are
independent of each other. Iterators raise RuntimeError once their store
changed, as dict iterators do.
)doc");
  // Without this the type would report xemetadata._core, the module it is defined in, in place of
  // the package users import.
  store.attr("__module__") = "xemetadata";

  store.def(py::init<>(), R"doc(Store()

A new, empty store.)doc");

  // The store is filled before anyone else can see it, so an error halfway through the data
  // discards it whole.
  store.def_static(
      "from_dict",
      [](py::handle data) {
        auto made = std::make_shared<Store>();
        FillFromObject(made->Change(), data);
        return made;
      },
      py::arg("data"), R"doc(from_dict(data) -> Store

A new store built from nested dicts (any mappings) and lists, as a JSON
document of the same shape loads: keys become child names exactly, list
elements children named "0", "1", ...; str, bytes, int, float, bool and None
become values ("TRUE"/"FALSE" for bools, "" for None). A scalar sets the
root's value. Keys must be str; two keys of one dict that differ only in
letter case and a dict that holds itself are ValueErrors.)doc");

  store.def("__getitem__", &GetItemValue, py::arg("path"),
            R"doc(store[path] -> str

The value of the item at path as text; KeyError when there is none.
Bytes that are not UTF-8 come back as surrogate escapes (as os.fsdecode
gives them); get_bytes gives the raw bytes.)doc");

  // Has to follow the definition of __getitem__: CPython refreshes a type's subscript slots
  // whenever that name is assigned, which would replace a slot set earlier.
  InstallSubscriptSlot(store);

  store.def(
      "__setitem__",
      [](const StorePtr& self, py::handle path, py::handle value) {
        // The path is converted before Change() is called, so an unusable path raises without the
        // store being opened for change.
        const PathArgument where(path);
        WriteValue(self->Change(), where.c_str(), value);
      },
      py::arg("path"), py::arg("value"), R"doc(store[path] = value

Sets the value of the item at path, creating it and any missing item above
it. str is stored as UTF-8, bytes as they are, int as decimal digits
(OverflowError outside -2**63 to 2**64 - 1), float in the shortest form that
reads back the same, bool as "TRUE"/"FALSE", None as an empty value. A NUL
in a text is a ValueError: texts in a store end at NUL.)doc");

  store.def(
      "__delitem__",
      [](const StorePtr& self, py::handle path) {
        const PathArgument where(path);
        // Tested ahead of the lookup, which would find the root and let the deletion go on.
        if (NamesRoot(where)) {
          throw py::value_error("the root cannot be deleted: use clear()");
        }
        // The check goes through Read(), so a KeyError leaves the store without a call to
        // Change().
        if (self->Read()->GetItem(where.c_str()) == nullptr) Missing(path);
        self->Change()->DeleteItem(where.c_str());
      },
      py::arg("path"), R"doc(del store[path]

Deletes the item at path with everything below it; KeyError when there is
none.)doc");

  store.def(
      "__contains__",
      [](const StorePtr& self, py::handle path) {
        const PathArgument where(path);
        return self->Read()->GetItem(where.c_str()) != nullptr;
      },
      py::arg("path"), R"doc(path in store -> bool

True when an item is at path (with a value or not).)doc");

  store.def(
      "get",
      [](const StorePtr& self, py::handle path, py::object default_value,
         py::handle type) -> py::object {
        const PathArgument where(path);
        // Checked before the lookup so that an unsupported type is reported even when the item is
        // missing, and is not hidden by the default.
        if (!type.is_none()) CheckReadType(type);
        const Metadata* item = self->Read()->GetItem(where.c_str());
        // The default is returned as it is, without a conversion to type: get(path, "5", type=int)
        // on a missing item gives the str "5". An item that exists without a value does not lead
        // here.
        if (item == nullptr) return default_value;
        if (type.is_none()) return ValueText(item);
        return ReadValue(item, type);
      },
      py::arg("path"), py::arg("default") = py::none(),
      py::arg("type") = py::none(),
      R"doc(get(path, default=None, type=None)

The value at path, or default when no item is there. With type=int, float
or bool the text is read through the store's typed reads and ValueError says
that it is no such value: int takes decimal digits from -2**31 to 2**64 - 1,
float any decimal or exponent form, bool "true"/"false" in any letter case
or an integer (0 is False). type=str and type=bytes give the text and the raw
bytes.)doc");

  store.def(
      "get_bytes",
      [](const StorePtr& self, py::handle path,
         py::object default_value) -> py::object {
        const PathArgument where(path);
        const Metadata* item = self->Read()->GetItem(where.c_str());
        // As in get(), the default stands for a missing item, not for an empty value.
        if (item == nullptr) return default_value;
        return ValueBytes(item);
      },
      py::arg("path"), py::arg("default") = py::none(),
      R"doc(get_bytes(path, default=None)

The value at path as the raw bytes the store holds, or default when no item
is there.)doc");

  store.def(
      "children",
      [](const StorePtr& self, py::handle path) {
        const PathArgument where(path);
        const Metadata* item = self->Read()->GetItem(where.c_str());
        if (item == nullptr) Missing(path);
        // The names are copied out, so a caller may add or delete items while looping over the
        // list, where a walk() iterator would raise. Siblings that share a name are listed once
        // each.
        py::list names;
        for (const Metadata* child = item->GetFirstChild(); child != nullptr;
             child = child->GetNext()) {
          names.append(DecodeText(std::string_view(child->GetName())));
        }
        return names;
      },
      py::arg("path") = "\\", R"doc(children(path='\\') -> list[str]

The names of the children of the item at path, as stored and in order (a
new list); KeyError when no item is there.)doc");

  store.def(
      "walk",
      [](const StorePtr& self, py::handle path) {
        const PathArgument where(path);
        const Metadata* item = self->Read()->GetItem(where.c_str());
        if (item == nullptr) Missing(path);
        // The path is copied into a string because `where` ends with this call while the iterator
        // lives on. Passing self along is what keeps the item pointer's tree alive.
        return WalkIterator(self, item, std::string(where.view()),
                            WalkIterator::Yield::kPairs);
      },
      py::arg("path") = "\\",
      R"doc(walk(path='\\') -> Iterator[tuple[str, str]]

(path, value) for every item below the item at path, at every depth: each
item before its children, children in order. Paths begin with the path given
(trailing backslashes dropped), then one '\\name' per level. Items without a
value give ''. KeyError when no item is at path; RuntimeError from the
iterator once the store changed. The iterator keeps the store alive.)doc");

  store.def(
      "__iter__",
      [](const StorePtr& self) {
        // Starts at the root with an empty prefix, so the first path of a store holding
        // `\Servers\Main` is `\Servers` and not one with a doubled backslash. The paths can be
        // used as subscripts on the same store.
        return WalkIterator(self, self->Read(), std::string(),
                            WalkIterator::Yield::kPaths);
      },
      R"doc(iter(store) -> Iterator[str]

The path of every item, as walk() orders them.)doc");

  store.def(
      "__len__", [](const StorePtr& self) { return ItemsBelowRoot(*self); },
      R"doc(len(store) -> int

The number of items at every depth, the root not counted (counted on each
call).)doc");

  // Without this Python would use __len__ for truth tests, which counts the whole tree.
  store.def(
      "__bool__", [](const StorePtr& self) { return !self->Read()->IsEmpty(); },
      R"doc(True when the store has an item.)doc");

  store.def(
      "__eq__",
      [](const StorePtr& self, py::handle other) -> py::object {
        // NotImplemented lets Python try the other operand and then fall back to identity, so
        // comparing a store with, say, an int gives False and not an exception.
        if (!py::isinstance<Store>(other))
          return py::reinterpret_borrow<py::object>(Py_NotImplemented);
        // Both sides go through Read(), so a comparison raises RuntimeError while either store is
        // busy.
        return py::bool_(
            TreesEqual(*self->Read(), *other.cast<StorePtr>()->Read()));
      },
      py::arg("other"), R"doc(store == other

True when both hold the same items: the same names byte for byte, in the
same order, with the same values, at every depth.)doc");
  // Stores compare by content and can change, so a hash could not stay in step with equality. None
  // makes hash(store) a TypeError and keeps stores out of sets and dict keys.
  store.attr("__hash__") = py::none();

  store.def(
      "__repr__",
      [](const StorePtr& self) {
        // Reads the store like other calls, so even repr() raises RuntimeError while another
        // thread loads or saves it, which matters when logging.
        return "<xemetadata.Store with " +
               std::to_string(ItemsBelowRoot(*self)) + " items>";
      },
      "repr(store): the number of items, counted on each call.");

  store.def(
      "merge",
      [](const StorePtr& self, py::handle prefix, const StorePtr& other) {
        const PathArgument where(prefix);
        // With prefix `\A`, a value at `\B\C` in other ends up at `\A\B\C`. none(false) below
        // makes pybind11 refuse None with a TypeError; otherwise it would arrive as an empty
        // pointer and be dereferenced here.
        const Metadata* source = other->Read();
        if (!self->Change()->Merge(where.c_str(), source)) {
          throw std::bad_alloc();
        }
      },
      py::arg("prefix"), py::arg("other").none(false),
      R"doc(merge(prefix, other)

Copies every item of other that has a value to prefix followed by its path
in other (other's root value to prefix itself), creating the items needed;
items that exist take the copied value. other may be this store.)doc");

  store.def(
      "detach",
      [](const StorePtr& self, py::handle path) {
        const PathArgument where(path);
        // As with del, this comes first because the lookup below would find the root.
        if (NamesRoot(where)) {
          throw py::value_error("the root cannot be detached: use copy()");
        }
        if (self->Read()->GetItem(where.c_str()) == nullptr) Missing(path);
        // The detached item comes with a hold that is now the caller's. It must reach Adopt, which
        // gives it to the new store; returning without that would leak the subtree.
        Metadata* detached = self->Change()->DetachItem(where.c_str());
        if (detached == nullptr) Missing(path);
        return Adopt(detached);
      },
      py::arg("path"), R"doc(detach(path) -> Store

Removes the item at path with its subtree and answers a new Store that owns
it: the item becomes that store's root, its value the root's value. KeyError
when no item is there.)doc");

  store.def("copy", &CopyOf, R"doc(copy() -> Store

A new store holding a copy of every item, exactly.)doc");
  store.def("__copy__", &CopyOf, "copy.copy(store): as copy().");
  store.def(
      "__deepcopy__",
      [](const StorePtr& self, py::handle) { return CopyOf(self); },
      py::arg("memo"), "copy.deepcopy(store): as copy() (values are text).");

  store.def(
      "clear",
      [](const StorePtr& self) {
        // The root item stays in place and is emptied, since it belongs to the store for the
        // store's whole life. The layout record is not touched.
        Metadata* root = self->Change();
        root->SetFirstChild(nullptr);
        root->SetValue("");
      },
      R"doc(clear()

Removes every item and the root's value.)doc");

  store.def(
      "to_dict",
      [](const StorePtr& self, py::handle path) {
        const PathArgument where(path);
        const Metadata* item = self->Read()->GetItem(where.c_str());
        if (item == nullptr) Missing(path);
        return ToObject(item);
      },
      py::arg("path") = "\\", R"doc(to_dict(path='\\') -> dict | list | str

The subtree at path as nested dicts of text, in the JSON mapping's shapes:
an item with children is a dict (a list when they are named "0" to "n-1" in
order), any other item its value. An item with both a value and children,
or two siblings with the same name, is a ValueError.)doc");

  store.def(
      "load",
      [](const StorePtr& self, py::handle file, py::handle path,
         py::handle format, bool replace, py::handle duplicates) {
        // The path, the file argument and the options are all converted before LoadFileInto runs,
        // so a bad argument leaves the store alone. The two locals also keep their texts alive
        // through the stretch in which the library works without the GIL.
        const PathArgument where(path);
        const FileArgument source(file);
        LoadFileInto(*self, where.c_str(), source,
                     MakeLoadOptions(format, true, replace, duplicates));
      },
      py::arg("file"), py::arg("path") = "\\", py::arg("format") = py::none(),
      py::arg("replace") = false, py::arg("duplicates") = "all",
      R"doc(load(file, path='\\', format=None, replace=False, duplicates='all')

Loads a file (a path, or an open file object) into the item at path, which
is created when missing. The format is 'json', 'ini' or 'xem', taken from
the file's extension when None. Items that meet loaded ones by name take the
loaded values and others stay; replace=True replaces the item's children
instead. Keys of one object or section that name the same item become
siblings of one name (duplicates='all'); 'last' lets the later key win,
'error' refuses them. A load from a path also keeps the record of the file's layout
(its text and where each item stands in it) in place of the store's last
one, for save() back to that file. All or nothing: on any error the store
is as it was. Raises LoadError for input that does not load, OSError for
the system's refusals. The GIL is released while the file is read.)doc");

  store.def(
      "loads",
      [](const StorePtr& self, py::handle text, py::handle path,
         py::handle format, bool replace, py::handle duplicates) {
        const PathArgument where(path);
        // The false makes format=None a ValueError, since a text has no file name to take a format
        // from. Loading text sets no layout record, so one kept from an earlier load() stays.
        LoadTextInto(*self, where.c_str(), text,
                     MakeLoadOptions(format, false, replace, duplicates));
      },
      py::arg("text"), py::arg("path") = "\\", py::arg("format") = "json",
      py::arg("replace") = false, py::arg("duplicates") = "all",
      R"doc(loads(text, path='\\', format='json', replace=False, duplicates='all')

Loads a str or bytes into the item at path, as load() does with a file.)doc");

  store.def(
      "save",
      [](const StorePtr& self, py::handle file, py::handle format,
         py::handle path, bool indent, bool reformat) {
        const PathArgument where(path);
        const FileArgument target(file);
        // indent goes into the options and reformat beside them, and either one stops SaveToFile
        // from using the layout record. After load("a.json"), save("a.json") can use the record,
        // while save("b.json") writes from the tree unless both names lead to the same file.
        SaveToFile(*self, where.c_str(), target,
                   MakeSaveOptions(format, true, indent), reformat);
      },
      py::arg("file"), py::arg("format") = py::none(), py::kw_only(),
      py::arg("path") = "\\", py::arg("indent") = false,
      py::arg("reformat") = false,
      R"doc(save(file, format=None, *, path='\\', indent=False, reformat=False)

Saves the subtree at path to a file (a path, or an open file object) in the
format named or taken from the extension. Saves to a path are atomic: a
temporary file in the same directory is written, synced and renamed over the
target, so the old file stays whole until the new one is. indent=True
indents JSON. A store remembers the layout of the file it last loaded from
a path (load()); saving the item it was loaded into back to that file in
its format writes only what changed since (comments, spacing and order
elsewhere kept; new items after their last sibling). reformat=True, or
indent=True, writes the file afresh from the tree. Raises SaveError when the tree cannot be written in the
format (for JSON: an item with both a value and children, text that is not
UTF-8), OSError for the system's refusals. The GIL is released while the
file is written.)doc");

  store.def(
      "dumps",
      [](const StorePtr& self, py::handle format, py::handle path,
         bool indent) {
        const PathArgument where(path);
        // Nothing on this way sets a layout, so the text is written from the tree even when the
        // store came from a file; comments in that file do not show up here.
        return SaveToText(*self, where.c_str(),
                          MakeSaveOptions(format, false, indent));
      },
      py::arg("format") = "json", py::kw_only(), py::arg("path") = "\\",
      py::arg("indent") = false,
      R"doc(dumps(format='json', *, path='\\', indent=False) -> str

The subtree at path as a str in the format, as save() writes it.)doc");

  // walk() and __iter__ return this type by value. pybind11 looks a return type up when the method
  // is called, so registering it after them is enough. No constructor is bound, which leaves those
  // two methods as the way to get one.
  py::class_<WalkIterator, std::shared_ptr<WalkIterator>>(
      m, "WalkIterator", "An iterator over the items of a Store.")
      .def(
          "__iter__", [](py::handle self) { return self; },
          "iter(iterator): the iterator itself.")
      .def(
          "__next__",
          [](const std::shared_ptr<WalkIterator>& self) {
            // Runs with the GIL held, so no other Python call can change the store during one
            // step; changes between steps are what the RuntimeError reports.
            return self->Next();
          },
          "next(iterator): the next item; RuntimeError once the store changed.")
      .attr("__module__") = "xemetadata";
}

// Registers the module-level functions, which run the same file operations as the Store methods
// with the root as the item. The loading ones work on a store made for the call, so an exception
// discards it and the caller gets no half-loaded one.
void DefineFunctions(py::module_& m) {
  m.def(
      "load",
      [](py::handle file, py::handle format, py::handle duplicates) {
        auto made = std::make_shared<Store>();
        const FileArgument source(file);
        // replace is false because it would make no difference: the new store has no children to
        // replace.
        LoadFileInto(*made, "\\", source,
                     MakeLoadOptions(format, true, false, duplicates));
        return made;
      },
      py::arg("file"), py::arg("format") = py::none(), py::kw_only(),
      py::arg("duplicates") = "all",
      R"doc(load(file, format=None, *, duplicates='all') -> Store

A new Store from a file (a path, or an open file object): 'json', 'ini' or
'xem', taken from the file's extension when format is None. From a path the
store keeps the file's layout, so save() back to it changes only what
changed (see Store.save). Raises LoadError
(a ValueError with filename, line, column and message) for input that does
not load and OSError for the system's refusals. The GIL is released while
the file is read.)doc");

  m.def(
      "loads",
      [](py::handle text, py::handle format, py::handle duplicates) {
        auto made = std::make_shared<Store>();
        // As in Store.loads, the false refuses format=None.
        LoadTextInto(*made, "\\", text,
                     MakeLoadOptions(format, false, false, duplicates));
        return made;
      },
      py::arg("text"), py::arg("format") = "json", py::kw_only(),
      py::arg("duplicates") = "all",
      R"doc(loads(text, format='json', *, duplicates='all') -> Store

A new Store from a str or bytes in the format; errors as load().)doc");

  m.def(
      "dump",
      [](const StorePtr& store, py::handle file, py::handle format, bool indent,
         bool reformat) {
        const FileArgument target(file);
        // Passes the store's own layout record on through SaveToFile, so dumping a store back to
        // the file it came from keeps that file's layout just as store.save() does.
        SaveToFile(*store, "\\", target, MakeSaveOptions(format, true, indent),
                   reformat);
      },
      py::arg("store").none(false), py::arg("file"),
      py::arg("format") = py::none(), py::kw_only(), py::arg("indent") = false,
      py::arg("reformat") = false,
      R"doc(dump(store, file, format=None, *, indent=False, reformat=False)

store.save(file, format, indent=indent, reformat=reformat).)doc");

  m.def(
      "dumps",
      [](const StorePtr& store, py::handle format, bool indent) {
        return SaveToText(*store, "\\", MakeSaveOptions(format, false, indent));
      },
      py::arg("store").none(false), py::arg("format") = "json", py::kw_only(),
      py::arg("indent") = false,
      R"doc(dumps(store, format='json', *, indent=False) -> str

store.dumps(format, indent=indent).)doc");

  // No constructor is bound, so Python code gets an edit from edit() alone. The Store that
  // __enter__ gives is shared with Python: it stays usable after the block, but changes made then
  // are no longer written to the file.
  py::class_<FileEditor>(m, "FileEdit", R"doc(
An edit of a file under its lock, made by edit() for a with block: entering
locks the file and loads it, leaving saves (unless the block raised) and
unlocks.)doc")
      .def("__enter__", &FileEditor::Enter, R"doc(__enter__() -> Store

Takes the file's lock, loads the file into a new Store and answers it.
RuntimeError when this edit is under way already.)doc")
      .def(
          "__exit__",
          [](FileEditor& self, py::handle type, py::handle, py::handle) {
            // Python passes None as the type when the block ended normally. Anything raised in it,
            // KeyboardInterrupt included, therefore leads to an exit that writes nothing.
            self.Exit(type.is_none());
            // A true result would swallow the block's exception.
            return false;
          },
          py::arg("type"), py::arg("value"), py::arg("traceback"),
          R"doc(__exit__(type, value, traceback) -> False

Saves the store when the block raised nothing, then removes the lock, in
every case; the block's exception goes on.)doc")
      .attr("__module__") = "xemetadata";

  m.def(
      "edit",
      [](py::handle file, py::handle format, bool create, double wait,
         py::handle duplicates, bool indent, bool reformat) {
        // Nothing is locked or read yet. Arguments are checked here, so mistakes in them raise
        // from edit() itself and not from entering the block.
        EditOptions options;
        options.load = MakeLoadOptions(format, true, false, duplicates);
        options.save.indent = indent;
        // The same rule as in SaveToFile: indenting or reformatting means writing from the tree,
        // so either one gives up the layout.
        options.keep_layout = !reformat && !indent;
        options.create = create;
        options.lock_wait_ms = WaitArgument(wait);
        // The temporary FileArgument lasts until the end of this statement, which is enough
        // because the constructor copies its path. An open file object is refused by that
        // constructor with a TypeError.
        return std::make_unique<FileEditor>(FileArgument(file),
                                            std::move(options));
      },
      py::arg("file"), py::arg("format") = py::none(), py::kw_only(),
      py::arg("create") = false, py::arg("wait") = 2.0,
      py::arg("duplicates") = "all", py::arg("indent") = false,
      py::arg("reformat") = false,
      R"doc(edit(file, format=None, *, create=False, wait=2.0, duplicates='all', indent=False, reformat=False) -> FileEdit

Edits a file in place, in a with block, under the file's lock:

    with xemetadata.edit("config.json") as store:
        store["\\Servers\\Main\\Port"] = 8081

Entering takes the lock NAME.lock beside the file (the file its links end
at), waiting up to wait seconds while another edit holds it, loads the file
('json', 'ini' or 'xem', from its extension when format is None) into a new
Store and gives that. A block that ends normally saves the store back as
save() does, in the format read, keeping the file's layout: only what the
block changed is written (comments, spacing and order elsewhere stay);
reformat=True writes the file afresh, as indent=True (which indents JSON)
does. A block that raises saves nothing. Either way the lock is removed. Edits of one file
through edit() or the xemeta tool's set, delete and merge, in any threads
and processes, are thus serialised and none is lost.

A lock still held after the wait raises BlockingIOError (an OSError with
errno EWOULDBLOCK) whose message names the lock and how to clear it. A
process killed during an edit leaves its lock, which the next edit takes
over when that process ran on this host (not on Windows). A missing file is
FileNotFoundError unless create=True, which edits it as an empty store.
Other errors are load()'s and save()'s. The GIL is released while the lock
is waited for and the file loaded and saved. file must be a path.)doc");
}

}  // namespace python
}  // namespace xemetadata

// The name has to match the extension's file name, since Python looks for the init function
// PyInit__core when it imports the module.
PYBIND11_MODULE(_core, m) {
  // The settings hold while this object lives and its destructor restores the former ones, so it
  // must stay in scope until the last definition below.
  py::options options;
  options.disable_function_signatures();  // Each docstring shows its own.
  m.doc() = "The store and the text formats from Python (see xemetadata).";
  m.attr("__version__") = XEMETADATA_VERSION_TEXT;
  xemetadata::python::AddErrorTypes(m);
  xemetadata::python::DefineStore(m);
  xemetadata::python::DefineFunctions(m);
}
