/*
 * Turns Python text into the NUL-terminated bytes that the store's calls take, and stored bytes
 * back into str. TextArgument borrows or makes the bytes, then checks length and inner NULs before
 * it sets its pointer, so a constructed argument has passed both checks. PathArgument adds the
 * test for a leading backslash. DecodeText goes the other way with the same surrogateescape
 * handler, so bytes that are not UTF-8 survive a round trip.
 */
#include "PathArguments.h"

#include <climits>
#include <cstring>
#include <string>

namespace py = pybind11;

namespace xemetadata {
namespace python {

TextArgument::TextArgument(py::handle object, const char* what,
                           bool allow_bytes) {
  Py_ssize_t size = 0;
  const char* data = nullptr;
  if (PyUnicode_Check(object.ptr())) {
    // The UTF-8 form is cached inside the str, so nothing is copied and the caller's object must
    // outlive this argument. The same holds for bytes below.
    data = PyUnicode_AsUTF8AndSize(object.ptr(), &size);
    if (data == nullptr) {
      // Lone surrogates: those from surrogateescape stand for raw bytes.
      PyErr_Clear();
      keep_ = py::reinterpret_steal<py::object>(
          PyUnicode_AsEncodedString(object.ptr(), "utf-8", "surrogateescape"));
      if (!keep_) throw py::error_already_set();
      data = PyBytes_AS_STRING(keep_.ptr());
      size = PyBytes_GET_SIZE(keep_.ptr());
    }
  } else if (allow_bytes && PyBytes_Check(object.ptr())) {
    data = PyBytes_AS_STRING(object.ptr());
    size = PyBytes_GET_SIZE(object.ptr());
  } else if (allow_bytes && PyByteArray_Check(object.ptr())) {
    // A copy: a bytearray may be resized by the next call.
    keep_ = py::reinterpret_steal<py::object>(
        PyBytes_FromStringAndSize(PyByteArray_AS_STRING(object.ptr()),
                                  PyByteArray_GET_SIZE(object.ptr())));
    if (!keep_) throw py::error_already_set();
    data = PyBytes_AS_STRING(keep_.ptr());
    size = PyBytes_GET_SIZE(keep_.ptr());
  } else {
    throw py::type_error(std::string(what) + " must be " +
                         (allow_bytes ? "str or bytes" : "str") + ", not " +
                         Py_TYPE(object.ptr())->tp_name);
  }
  if (static_cast<std::size_t>(size) >= UINT_MAX) {
    throw py::value_error(std::string(what) +
                          " is too long: the store holds texts below 4 GiB");
  }
  if (std::memchr(data, '\0', static_cast<std::size_t>(size)) != nullptr) {
    throw py::value_error(
        std::string(what) +
        " holds a NUL character: texts in a store end at NUL");
  }
  data_ = data;
  size_ = static_cast<std::size_t>(size);
}

PathArgument::PathArgument(py::handle object)
    : TextArgument(object, "path", false) {
  // For an empty str this reads the closing NUL, so the empty path is refused without a size
  // check.
  if (c_str()[0] != '\\') {
    std::string shown = py::repr(object).cast<std::string>();
    if (shown.size() > 60) shown = shown.substr(0, 56) + "...'";
    throw py::value_error(
        "a path starts with a backslash, as in '\\\\A\\\\B': " + shown);
  }
}

py::str DecodeText(const char* text, std::size_t size) {
  PyObject* decoded = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(size),
                                           "surrogateescape");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

}  // namespace python
}  // namespace xemetadata
