// Loads and saves through the text-formats library, with the GIL released
// while the library works.
#ifndef XEMETADATA_PYTHON_FILE_OPERATIONS_H_
#define XEMETADATA_PYTHON_FILE_OPERATIONS_H_

#include <pybind11/pybind11.h>

#include "Store.h"
#include "XEMetadata/TextFormats.h"

namespace xemetadata {
namespace python {

// The format named by `name` ("json", "ini", "xem", any case); None gives
// nullopt when `optional`, else a ValueError. Other names: ValueError.
std::optional<Format> FormatArgument(pybind11::handle name, bool optional);

// Where a file argument leads: a path (str, bytes or os.PathLike) as the
// bytes the operating system takes, or an open file object.
struct FileArgument {
  explicit FileArgument(pybind11::handle file);
  bool is_stream() const { return static_cast<bool>(stream); }
  pybind11::object stream;  // A file object with read() or write(); or none.
  std::string path;         // When not a stream.
};

// Loads `file` or `text` into the item at `target_path` of `store` (created
// when missing, and removed again when the load fails). Errors raise the
// exceptions of RaiseError; the store is left as it was.
void LoadFileInto(Store& store, const char* target_path,
                  const FileArgument& file, LoadOptions options);
void LoadTextInto(Store& store, const char* target_path, pybind11::handle text,
                  const LoadOptions& options);

// Saves the subtree of the item at `path` (KeyError when missing) to `file`,
// atomically for paths, or as a str.
void SaveToFile(Store& store, const char* path, const FileArgument& file,
                SaveOptions options);
pybind11::str SaveToText(Store& store, const char* path,
                         const SaveOptions& options);

}  // namespace python
}  // namespace xemetadata

#endif  // XEMETADATA_PYTHON_FILE_OPERATIONS_H_
