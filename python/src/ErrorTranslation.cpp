/*
 * Turns an Error of the text-formats library into a pending Python exception and throws it through
 * pybind11. AddErrorTypes creates two exception types and keeps them in file-level pointers;
 * RaiseError later chooses by the error's kind and fills in the details, so AddErrorTypes has to
 * run first. Both create Python objects and therefore need the GIL.
 */
#include "ErrorTranslation.h"

#include <cstring>
#include <string>

#include "PathArguments.h"

namespace py = pybind11;

namespace xemetadata {
namespace python {
namespace {

// Owned by the module, which lives until the interpreter ends.
PyObject* load_error_type = nullptr;
PyObject* save_error_type = nullptr;

PyObject* NewErrorType(py::module_& module, const char* name, const char* doc) {
  const std::string qualified = std::string("xemetadata.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc,
                                             PyExc_ValueError, nullptr);
  // A null type means Python has already set an error, which is passed on as it is.
  if (type == nullptr) throw py::error_already_set();
  // The module keeps its own reference; ours lives as long as the process.
  module.add_object(name, py::reinterpret_borrow<py::object>(type));
  return type;
}

[[noreturn]] void RaiseWithAttributes(PyObject* type, const Error& error,
                                      const py::dict& attributes) {
  // The text becomes str(exception), and the details follow as attributes. PyErr_SetObject has to
  // come before the throw, because error_already_set takes over whichever Python error is pending.
  py::object instance =
      py::reinterpret_borrow<py::object>(type)(DecodeText(error.ToString()));
  for (auto item : attributes) {
    py::setattr(instance, item.first, item.second);
  }
  PyErr_SetObject(type, instance.ptr());
  throw py::error_already_set();
}

py::object FileName(const Error& error) {
  if (error.file.empty()) return py::none();
  return DecodeText(error.file);
}

}  // namespace

void AddErrorTypes(py::module_& module) {
  load_error_type = NewErrorType(
      module, "LoadError",
      "A text or file that does not load: a ValueError carrying where and "
      "why.\n"
      "\n"
      "Attributes: filename (None for texts), line and column (1-based, the\n"
      "column in bytes; 0 when the error is not about a place), message "
      "(plain\n"
      "words) and format ('json', 'ini' or 'xem').");
  save_error_type = NewErrorType(
      module, "SaveError",
      "A tree that cannot be written in the format asked for: a ValueError.\n"
      "\n"
      "Attributes: item (the path of the item that cannot be written, "
      "relative\n"
      "to the saved item), message, format and filename (None for texts).");
}

void RaiseError(const Error& error) {
  const std::string format(FormatName(error.format));
  switch (error.kind) {
    case ErrorKind::kSyntax: {
      py::dict attributes;
      attributes["filename"] = FileName(error);
      attributes["line"] = error.line;
      attributes["column"] = error.column;
      attributes["message"] = DecodeText(error.message);
      attributes["format"] = format;
      // No break follows, since this call does not return.
      RaiseWithAttributes(load_error_type, error, attributes);
    }
    case ErrorKind::kUnsupported: {
      py::dict attributes;
      attributes["filename"] = FileName(error);
      attributes["item"] = DecodeText(error.item);
      attributes["message"] = DecodeText(error.message);
      attributes["format"] = format;
      RaiseWithAttributes(save_error_type, error, attributes);
    }
    case ErrorKind::kIo: {
      // OSError(errno, strerror, filename) picks the subclass for the errno.
      py::object reason = DecodeText(error.message);
      // With 0 there is no errno to describe, so the library's own message stays the reason.
      if (error.system_error != 0) {
        reason = DecodeText(std::string(std::strerror(error.system_error)));
      }
      py::object instance = py::reinterpret_borrow<py::object>(PyExc_OSError)(
          error.system_error, reason, FileName(error));
      // Calling OSError may give an instance of a subclass, so the type is read from the instance:
      // errno 2 yields FileNotFoundError.
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())),
                      instance.ptr());
      throw py::error_already_set();
    }
    // pybind11 turns this into MemoryError.
    case ErrorKind::kOutOfMemory:
      throw std::bad_alloc();
    // Leaves the switch for the ValueError below, where a kind without a case would also end up.
    case ErrorKind::kUsage:
      break;
  }
  throw py::value_error(error.ToString());
}

}  // namespace python
}  // namespace xemetadata
