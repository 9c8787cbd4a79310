#include "SubscriptSlot.h"

#include <cstring>
#include <exception>

#include "Store.h"
#include "XEMetadata/Metadata.h"

namespace py = pybind11;

namespace xemetadata {
namespace python {
namespace {

// The method __getitem__ as defined first: the slot hands every case but the
// plain one (a str path on an initialised Store) over to it, so that errors
// read the same either way.
PyObject* defined_getitem = nullptr;

PyObject* CallDefined(PyObject* self, PyObject* key) {
  return PyObject_CallFunctionObjArgs(defined_getitem, self, key, nullptr);
}

PyObject* Subscript(PyObject* self, PyObject* key) {
  auto* instance = reinterpret_cast<py::detail::instance*>(self);
  if (!PyUnicode_Check(key) || !instance->simple_layout ||
      !instance->simple_holder_constructed) {
    return CallDefined(self, key);
  }
  const auto* store =
      static_cast<const Store*>(instance->simple_value_holder[0]);
  Py_ssize_t size = 0;
  const char* path = PyUnicode_AsUTF8AndSize(key, &size);
  if (path == nullptr || path[0] != '\\' ||
      std::memchr(path, '\0', static_cast<std::size_t>(size)) != nullptr) {
    PyErr_Clear();
    return CallDefined(self, key);  // Surrogate escapes, or an error.
  }
  try {
    const Metadata* item = store->Read()->GetItem(path);
    if (item == nullptr) {
      PyErr_SetObject(PyExc_KeyError, key);
      return nullptr;
    }
    return PyUnicode_DecodeUTF8(item->GetValue(),
                                static_cast<Py_ssize_t>(item->GetValueLength()),
                                "surrogateescape");
  } catch (...) {
    py::detail::translate_exception(std::current_exception());
    return nullptr;
  }
}

}  // namespace

void InstallSubscriptSlot(py::handle store_type) {
  auto* type = reinterpret_cast<PyTypeObject*>(store_type.ptr());
  defined_getitem = py::object(store_type.attr("__getitem__")).release().ptr();
  type->tp_as_mapping->mp_subscript = &Subscript;
}

}  // namespace python
}  // namespace xemetadata
