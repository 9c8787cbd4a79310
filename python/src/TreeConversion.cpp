#include "TreeConversion.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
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
  py::tuple entries;     // Values (lists) or (key, value) pairs (mappings).
  bool keyed;
  Py_ssize_t next = 0;
  Metadata* last = nullptr;  // The item's last child.
};

FillFrame MakeFillFrame(Metadata* item, py::handle container) {
  FillFrame frame{item, py::reinterpret_borrow<py::object>(container),
                  py::tuple(), false};
  PyObject* o = container.ptr();
  if (PyList_Check(o) || PyTuple_Check(o)) {
    frame.entries = py::reinterpret_steal<py::tuple>(PySequence_Tuple(o));
  } else {
    frame.keyed = true;
    py::object items = container.attr("items")();
    frame.entries =
        py::reinterpret_steal<py::tuple>(PySequence_Tuple(items.ptr()));
  }
  if (!frame.entries) throw py::error_already_set();
  return frame;
}

bool IsArray(const Metadata* item) {
  std::size_t index = 0;
  char digits[24];
  for (const Metadata* child = item->GetFirstChild(); child != nullptr;
       child = child->GetNext(), ++index) {
    std::snprintf(digits, sizeof digits, "%zu", index);
    if (std::strcmp(child->GetName(), digits) != 0) return false;
  }
  return index > 0;
}

py::object NewContainer(const Metadata* item) {
  if (IsArray(item)) return py::list();
  return py::dict();
}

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
    if (frame.next == static_cast<Py_ssize_t>(frame.entries.size())) {
      open.erase(frame.container.ptr());
      stack.pop_back();
      continue;
    }
    py::handle entry = frame.entries[static_cast<size_t>(frame.next)];
    const Py_ssize_t index = frame.next++;
    Metadata* parent = frame.item;
    Metadata** last = &frame.last;
    py::handle value = entry;
    Metadata* child;
    if (frame.keyed) {
      if (!PyTuple_Check(entry.ptr()) || PyTuple_GET_SIZE(entry.ptr()) != 2) {
        throw py::type_error(
            "a mapping's items() must give (key, value) pairs");
      }
      const TextArgument key(PyTuple_GET_ITEM(entry.ptr(), 0), "key", false);
      value = PyTuple_GET_ITEM(entry.ptr(), 1);
      bool created = false;
      child = FindOrAppendChild(*parent, key.view(), &created, last);
      if (child == nullptr) throw std::bad_alloc();
      if (!created) {
        throw py::value_error("keys " + Shown(child->GetName()) + " and " +
                              Shown(key.view()) +
                              " name the same item (names ignore letter case)");
      }
    } else {
      child = AppendChild(*parent, std::to_string(index), last);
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
    const Metadata* next;
    py::object container;
    std::size_t path_length;
  };
  py::object top = NewContainer(item);
  std::vector<Frame> stack;
  stack.push_back({item->GetFirstChild(), top, 0});
  std::string path;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Metadata* child = frame.next;
    if (child == nullptr) {
      stack.pop_back();
      continue;
    }
    frame.next = child->GetNext();
    path.resize(frame.path_length);
    path += '\\';
    path += child->GetName();
    py::object entry;
    const bool has_children = child->GetFirstChild() != nullptr;
    if (has_children) {
      if (child->GetValueLength() != 0) {
        throw py::value_error("the item " + Shown(path) +
                              " has both a value and children: a dict "
                              "cannot hold it");
      }
      entry = NewContainer(child);
    } else {
      entry = ValueText(child);
    }
    if (PyList_Check(frame.container.ptr())) {
      if (PyList_Append(frame.container.ptr(), entry.ptr()) != 0) {
        throw py::error_already_set();
      }
    } else {
      py::str key = DecodeText(child->GetName(), std::strlen(child->GetName()));
      const int present = PyDict_Contains(frame.container.ptr(), key.ptr());
      if (present < 0) throw py::error_already_set();
      if (present == 1) {
        throw py::value_error("two items are named " + Shown(path) +
                              ": a dict cannot hold both");
      }
      if (PyDict_SetItem(frame.container.ptr(), key.ptr(), entry.ptr()) != 0) {
        throw py::error_already_set();
      }
    }
    if (has_children) {
      stack.push_back({child->GetFirstChild(), entry, path.size()});
    }
  }
  return top;
}

}  // namespace python
}  // namespace xemetadata
