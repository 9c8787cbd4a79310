// The Store type's subscript slot, written against the C API.
#ifndef XEMETADATA_PYTHON_SUBSCRIPT_SLOT_H_
#define XEMETADATA_PYTHON_SUBSCRIPT_SLOT_H_

#include <pybind11/pybind11.h>

namespace xemetadata {
namespace python {

// Points the mapping slot of `store_type` (the Store class, whose
// __getitem__ is already defined) at a direct C function doing the same
// work: `store[path]` is the read that scripts repeat most, and the general
// call path costs several times the lookup itself. Explicit calls of
// __getitem__ still go through the defined method.
void InstallSubscriptSlot(pybind11::handle store_type);

}  // namespace python
}  // namespace xemetadata

#endif  // XEMETADATA_PYTHON_SUBSCRIPT_SLOT_H_
