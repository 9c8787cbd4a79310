#include "TreeConversion.h"

#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "PathArguments.h"
#include "ValueConversion.h"
#include "XEMetadata/Metadata.h"
#include "XEMetadata/TreeOps.h"

namespace py = pybind11;

namespace xemetadata {
namespace python {
namespace {

// Exact answers for the common built-in types come first, which spares them the slower isinstance
// call. An object of some other type that is no Mapping, such as a set, counts as a scalar here
// and is then refused with a TypeError by SetItemValue.
bool IsContainer(py::handle object, py::handle mapping_type) {
  PyObject* o = object.ptr();
  if (PyDict_Check(o) || PyList_Check(o) || PyTuple_Check(o)) return true;
  if (PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o) ||
      PyLong_Check(o) || PyFloat_Check(o) || o == Py_None) {
    return false;
  }
  const int is_mapping = PyObject_IsInstance(o, mapping_type.ptr());
  if (is_mapping < 0) throw py::error_already_set();
  return is_mapping == 1;
}

// One container being filled: its entries as a snapshot, so that nothing the
// caller does to it meanwhile can reach freed memory.
struct FillFrame {
  Metadata* item;
  py::object container;  // Kept alive while on the stack.
  py::object values;     // A list or tuple of its values, in order.
  py::object keys;       // For a mapping, a list or tuple of its keys.
  Py_ssize_t size = 0;
  Py_ssize_t next = 0;
  Metadata* last = nullptr;  // The item's last child.
};

// The i-th entry of a list or tuple (borrowed).
PyObject* EntryAt(const py::object& entries, Py_ssize_t i) {
  return PyList_Check(entries.ptr()) ? PyList_GET_ITEM(entries.ptr(), i)
                                     : PyTuple_GET_ITEM(entries.ptr(), i);
}

FillFrame MakeFillFrame(Metadata* item, py::handle container) {
  FillFrame frame{item, py::reinterpret_borrow<py::object>(container),
                  py::object(), py::object()};
  PyObject* o = container.ptr();
  if (PyList_Check(o) || PyTuple_Check(o)) {
    frame.values = py::reinterpret_steal<py::object>(PySequence_Tuple(o));
  } else if (PyDict_CheckExact(o)) {
    // Two lists, without a pair object for every entry.
    frame.keys = py::reinterpret_steal<py::object>(PyDict_Keys(o));
    frame.values = py::reinterpret_steal<py::object>(PyDict_Values(o));
  } else {
    py::object items = container.attr("items")();
    const py::tuple pairs =
        py::reinterpret_steal<py::tuple>(PySequence_Tuple(items.ptr()));
    if (!pairs) throw py::error_already_set();
    py::tuple keys(pairs.size());
    py::tuple values(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      PyObject* pair = pairs[i].ptr();
      if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
        throw py::type_error(
            "a mapping's items() must give (key, value) pairs");
      }
      keys[i] = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair, 0));
      values[i] = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair, 1));
    }
    frame.keys = std::move(keys);
    frame.values = std::move(values);
  }
  if (!frame.values || (PyDict_CheckExact(o) && !frame.keys)) {
    throw py::error_already_set();
  }
  frame.size = PySequence_Fast_GET_SIZE(frame.values.ptr());
  return frame;
}

// The container for an item with children: a list of as many (unset)
// entries as it has children when they are named like an array's elements,
// else an empty dict.
py::object NewContainer(const Metadata* item) {
  if (!NamedLikeArray(*item)) return py::dict();
  Py_ssize_t length = 0;
  for (const Metadata* child = item->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    ++length;
  }
  PyObject* list = PyList_New(length);
  if (list == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(list);
}

// The cyclic collector held off while a tree is converted: the containers
// made hold only each other and str, so no collection could free any, and
// one would run for every few hundred made. Nothing but this code runs
// meanwhile (the GIL is held and no Python code is called). Interpreters
// before 3.10, which have no call for it, collect as usual.
class CollectorPause {
 public:
#if PY_VERSION_HEX >= 0x030A0000
  CollectorPause() : was_enabled_(PyGC_Disable() == 1) {}
  ~CollectorPause() {
    if (was_enabled_) PyGC_Enable();
  }
#else
  CollectorPause() = default;
#endif
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

#if PY_VERSION_HEX >= 0x030A0000
 private:
  bool was_enabled_;
#endif
};

std::string Shown(std::string_view path) {
  return py::repr(DecodeText(path)).cast<std::string>();
}

}  // namespace

void FillFromObject(Metadata* root, py::handle object) {
  const py::object mapping_type =
      py::module_::import("collections.abc").attr("Mapping");
  if (!IsContainer(object, mapping_type)) {
    SetItemValue(root, object);
    return;
  }
  std::vector<FillFrame> stack;
  std::unordered_set<PyObject*> open;  // Containers on the stack: cycles.
  stack.push_back(MakeFillFrame(root, object));
  open.insert(object.ptr());
  while (!stack.empty()) {
    FillFrame& frame = stack.back();
    if (frame.next == frame.size) {
      open.erase(frame.container.ptr());
      stack.pop_back();
      continue;
    }
    const Py_ssize_t index = frame.next++;
    py::handle value = EntryAt(frame.values, index);
    Metadata* parent = frame.item;
    Metadata** last = &frame.last;
    Metadata* child;
    if (frame.keys) {
      const TextArgument key(EntryAt(frame.keys, index), "key", false);
      bool created = false;
      child = FindOrAppendChild(*parent, key.view(), &created, last);
      if (child == nullptr) throw std::bad_alloc();
      if (!created) {
        throw py::value_error("keys " + Shown(child->GetName()) + " and " +
                              Shown(key.view()) +
                              " name the same item (names ignore letter case)");
      }
    } else {
      // Elements are named by their index, which no sibling has yet.
      char name[24];
      const auto end = std::to_chars(name, name + sizeof name, index).ptr;
      child = AppendChild(
          *parent, std::string_view(name, static_cast<std::size_t>(end - name)),
          last);
      if (child == nullptr) throw std::bad_alloc();
    }
    if (IsContainer(value, mapping_type)) {
      if (!open.insert(value.ptr()).second) {
        throw py::value_error("a container holds itself: circular reference");
      }
      stack.push_back(MakeFillFrame(child, value));
    } else {
      SetItemValue(child, value);
    }
  }
}

namespace {

// The keys of the dicts ToObject makes, one str for every distinct name (as
// json.loads shares its keys): fewer objects to make, and each key's hash is
// worked out once. Names are views of the store's texts, which stay put
// while the tree is converted.
class KeyTable {
 public:
  PyObject* Key(const char* name) {
    const std::string_view bytes(name);
    auto [entry, made] = keys_.try_emplace(bytes);
    if (made) entry->second = DecodeText(bytes);
    return entry->second.ptr();
  }

 private:
  std::unordered_map<std::string_view, py::object> keys_;
};

// The path of the item being converted, below the converted one: for error
// messages only, so made only then. `open` holds the containers on the way
// down (the first is the converted item itself).
template <class Frames>
std::string PathOf(const Frames& open, const Metadata* item) {
  std::string path;
  for (std::size_t i = 1; i < open.size(); ++i) {
    path += '\\';
    path += open[i].item->GetName();
  }
  path += '\\';
  path += item->GetName();
  return path;
}

}  // namespace

py::object ToObject(const Metadata* item) {
  if (item->GetFirstChild() == nullptr) {
    if (item->GetValueLength() == 0) return py::dict();
    return ValueText(item);
  }
  if (item->GetValueLength() != 0) {
    throw py::value_error(
        "the item '\\' has both a value and children: a dict cannot hold it");
  }
  struct Frame {
    const Metadata* item;
    const Metadata* next;
    PyObject* container;  // owned by `top` or by its parent container
    Py_ssize_t filled;    // a list's entries set so far
  };
  const CollectorPause pause;
  py::object top = NewContainer(item);
  std::vector<Frame> stack;
  stack.push_back({item, item->GetFirstChild(), top.ptr(), 0});
  KeyTable keys;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Metadata* child = frame.next;
    if (child == nullptr) {
      stack.pop_back();
      continue;
    }
    frame.next = child->GetNext();
    PyObject* container = frame.container;
    const bool has_children = child->GetFirstChild() != nullptr;
    py::object entry;
    if (has_children) {
      if (child->GetValueLength() != 0) {
        throw py::value_error("the item " + Shown(PathOf(stack, child)) +
                              " has both a value and children: a dict "
                              "cannot hold it");
      }
      entry = NewContainer(child);
    } else {
      entry = ValueText(child);
    }
    PyObject* const made = entry.ptr();
    if (PyList_CheckExact(container)) {
      // The list has a slot for every child; a list left part-filled by an
      // error is freed with `top`, never seen.
      PyList_SET_ITEM(container, frame.filled++, entry.release().ptr());
    } else {
      const Py_ssize_t size = PyDict_GET_SIZE(container);
      if (PyDict_SetItem(container, keys.Key(child->GetName()), entry.ptr()) !=
          0) {
        throw py::error_already_set();
      }
      if (PyDict_GET_SIZE(container) == size) {
        throw py::value_error("two items are named " +
                              Shown(PathOf(stack, child)) +
                              ": a dict cannot hold both");
      }
    }
    if (has_children) {
      stack.push_back({child, child->GetFirstChild(), made, 0});
    }
  }
  return top;
}

}  // namespace python
}  // namespace xemetadata
