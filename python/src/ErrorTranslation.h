// The module's exception types and the translation of the text-formats
// library's errors into Python's.
#ifndef XEMETADATA_PYTHON_ERROR_TRANSLATION_H_
#define XEMETADATA_PYTHON_ERROR_TRANSLATION_H_

#include <pybind11/pybind11.h>

#include "XEMetadata/TextFormats.h"

namespace xemetadata {
namespace python {

// Adds LoadError and SaveError (both ValueError) to the module.
void AddErrorTypes(pybind11::module_& module);

// Raises the Python form of `error` (always throws):
//   syntax errors      -> LoadError(filename, line, column, message, format)
//   unsupported trees  -> SaveError(item, message, format)
//   system errors      -> OSError(errno, reason, filename), whose errno
//                         picks the subclass (FileNotFoundError and kin)
//   out of memory      -> MemoryError
//   bad arguments      -> ValueError
[[noreturn]] void RaiseError(const Error& error);

}  // namespace python
}  // namespace xemetadata

#endif  // XEMETADATA_PYTHON_ERROR_TRANSLATION_H_
