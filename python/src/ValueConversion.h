// Python values in and out of a store's items.
#ifndef XEMETADATA_PYTHON_VALUE_CONVERSION_H_
#define XEMETADATA_PYTHON_VALUE_CONVERSION_H_

#include <pybind11/pybind11.h>

class Metadata;

namespace xemetadata {
namespace python {

// Writes `value` to the item at `path` below `root`, creating it and any
// missing item above it: str as its UTF-8 text, bytes as they are, bool as
// "TRUE"/"FALSE", int as its decimal digits (OverflowError outside the
// store's integers, -2**63 to 2**64 - 1), float in the shortest form that
// reads back the same, None as an empty value. Other types: TypeError.
void WriteValue(Metadata* root, const char* path, pybind11::handle value);

// Writes `value` to `item` itself, as WriteValue.
void SetItemValue(Metadata* item, pybind11::handle value);

// The item's value read as `type` through the store's typed reads: int
// (within -2**31 to 2**64 - 1), float, bool ("true"/"false" in any case or
// an integer), str or bytes. ValueError when the text is no such value;
// TypeError for any other type.
pybind11::object ReadValue(const Metadata* item, pybind11::handle type);

// TypeError unless `type` is one that ReadValue takes.
void CheckReadType(pybind11::handle type);

// The item's value as str (see DecodeText) and as bytes.
pybind11::str ValueText(const Metadata* item);
pybind11::bytes ValueBytes(const Metadata* item);

}  // namespace python
}  // namespace xemetadata

#endif  // XEMETADATA_PYTHON_VALUE_CONVERSION_H_
