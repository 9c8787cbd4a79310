/*
 * Converts single values between Python objects and the text an item holds. WriteValue and
 * SetItemValue differ only in their target, a path or an item, and share Dispatch, which picks the
 * C++ type from the Python type and so the store overload to call. ReadValue goes the other way,
 * selecting a typed read by the type object it is given, and reports text that does not parse
 * through NotA.
 */
#include "ValueConversion.h"

#include <climits>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "PathArguments.h"
#include "XEMetadata/MetaString.h"
#include "XEMetadata/Metadata.h"

namespace py = pybind11;

namespace xemetadata {
namespace python {
namespace {

// Calls `write` with the store's form of `value` (const char*, bool, long,
// unsigned long or double); a false answer means out of memory, since every
// caller has checked its path.
template <class Write>
void Dispatch(py::handle value, Write write) {
  PyObject* object = value.ptr();
  bool written = false;
  if (object == Py_None) {
    written = write("");
  } else if (PyBool_Check(object)) {  // Before int: bool is an int.
    written = write(object == Py_True);
  } else if (PyLong_Check(object)) {
    int overflow = 0;
    const long signed_value = PyLong_AsLongAndOverflow(object, &overflow);
    // -1 is both a real value and the error mark, so only a pending exception tells them apart.
    if (overflow == 0 && signed_value == -1 && PyErr_Occurred()) {
      throw py::error_already_set();
    }
    if (overflow == 0 && signed_value < 0) {
      written = write(signed_value);
    } else if (overflow == 0) {
      // Non-negative ints take the unsigned overload even when they fit a long; the signed one
      // gets negatives only.
      written = write(static_cast<unsigned long>(signed_value));
    } else {
      // Reached for ints beyond a long. With a 64-bit long, 2**63 converts here, while 2**64 sets
      // an error and returns ULONG_MAX. That is also the honest result for 2**64 - 1, hence the
      // second look at PyErr_Occurred.
      const unsigned long unsigned_value =
          overflow > 0 ? PyLong_AsUnsignedLong(object) : 0;
      if (overflow < 0 || (unsigned_value == ULONG_MAX && PyErr_Occurred())) {
        PyErr_Clear();
        throw std::overflow_error(
            "int out of the store's range: -2**63 to 2**64 - 1");
      }
      written = write(unsigned_value);
    }
  } else if (PyFloat_Check(object)) {
    written = write(PyFloat_AS_DOUBLE(object));
  } else if (PyUnicode_Check(object) || PyBytes_Check(object) ||
             PyByteArray_Check(object)) {
    // Must stay alive until `write` returns, as it may own the bytes passed on.
    const TextArgument text(value, "value", true);
    written = write(text.c_str());
  } else {
    throw py::type_error(
        std::string(
            "a value must be str, bytes, int, float, bool or None, not ") +
        Py_TYPE(object)->tp_name);
  }
  if (!written) throw std::bad_alloc();
}

[[noreturn]] void NotA(const char* what, const Metadata* item) {
  std::string shown = py::repr(ValueText(item)).cast<std::string>();
  if (shown.size() > 60) shown = shown.substr(0, 56) + "...'";
  throw py::value_error(std::string("the value ") + shown + " is not " + what);
}

}  // namespace

void WriteValue(Metadata* root, const char* path, py::handle value) {
  Dispatch(value, [root, path](auto v) {
    using V = decltype(v);
    // The lambda is instantiated for every type Dispatch passes. The double overload takes one
    // more argument, so the choice has to be made at compile time.
    if constexpr (std::is_same_v<V, double>) {
      return root->AddValue(path, v, false);
    } else {
      return root->AddValue(path, v);
    }
  });
}

void SetItemValue(Metadata* item, py::handle value) {
  Dispatch(value, [item](auto v) {
    using V = decltype(v);
    if constexpr (std::is_same_v<V, double>) {
      return item->SetValue(v, false);
    } else {
      return item->SetValue(v);
    }
  });
}

py::str ValueText(const Metadata* item) {
  return DecodeText(item->GetValue(), item->GetValueLength());
}

py::bytes ValueBytes(const Metadata* item) {
  return py::bytes(item->GetValue(), item->GetValueLength());
}

py::object ReadValue(const Metadata* item, py::handle type) {
  PyObject* wanted = type.ptr();
  if (wanted == reinterpret_cast<PyObject*>(&PyBool_Type)) {
    bool b = false;
    if (!item->GetValue(&b)) NotA("a bool", item);
    return py::bool_(b);
  }
  if (wanted == reinterpret_cast<PyObject*>(&PyLong_Type)) {
    long l = 0;
    // The unsigned read is a second try for text the signed read refuses, so a ValueError is
    // raised only when both fail. NotA does not return, so control cannot fall through to the next
    // type.
    if (item->GetValue(&l)) return py::int_(l);
    unsigned long u = 0;
    if (item->GetValue(&u)) return py::int_(u);
    NotA("an int (from -2**31 to 2**64 - 1)", item);
  }
  if (wanted == reinterpret_cast<PyObject*>(&PyFloat_Type)) {
    double d = 0;
    if (!item->GetValue(&d)) NotA("a float", item);
    return py::float_(d);
  }
  if (wanted == reinterpret_cast<PyObject*>(&PyUnicode_Type)) {
    return ValueText(item);
  }
  if (wanted == reinterpret_cast<PyObject*>(&PyBytes_Type)) {
    return ValueBytes(item);
  }
  // Throws for every type not handled above, so the None below is not reached while the list in
  // CheckReadType matches these branches. Add a new type in both places.
  CheckReadType(type);
  return py::none();
}

void CheckReadType(py::handle type) {
  for (PyTypeObject* known : {&PyBool_Type, &PyLong_Type, &PyFloat_Type,
                              &PyUnicode_Type, &PyBytes_Type}) {
    // Compares identity, as ReadValue does, so a subclass of int or str is refused.
    if (type.ptr() == reinterpret_cast<PyObject*>(known)) return;
  }
  throw py::type_error("type must be str, bytes, int, float or bool, not " +
                       py::repr(type).cast<std::string>());
}

}  // namespace python
}  // namespace xemetadata
