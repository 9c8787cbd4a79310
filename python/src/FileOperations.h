// Loads, saves and edits of files through the text-formats library, with
// the GIL released while the library works.
#ifndef XEMETADATA_PYTHON_FILE_OPERATIONS_H_
#define XEMETADATA_PYTHON_FILE_OPERATIONS_H_

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>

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
// when missing, and removed again when the load fails). A load from a path
// gives the store the record of that file's layout, in place of the one it
// had. Errors raise the exceptions of RaiseError; the store (its record
// included) is left as it was.
void LoadFileInto(Store& store, const char* target_path,
                  const FileArgument& file, LoadOptions options);
void LoadTextInto(Store& store, const char* target_path, pybind11::handle text,
                  const LoadOptions& options);

// Saves the subtree of the item at `path` (KeyError when missing) to `file`,
// atomically for paths, or as a str. Unless `reformat`, a save to the path
// the store's record was loaded from uses that record, so the file changes
// only where the tree did (the library ignores a record of another item or
// format).
void SaveToFile(Store& store, const char* path, const FileArgument& file,
                SaveOptions options, bool reformat = false);
pybind11::str SaveToText(Store& store, const char* path,
                         const SaveOptions& options);

// An edit of a file for a `with` block. Enter takes the file's lock, loads
// the file into a new Store and answers it; Exit saves that store when asked
// to (the block ended without an exception) and removes the lock in every
// case. The lock is held in between, so the file's other edits, in any
// thread or process, wait or are refused meanwhile. The GIL is released
// while the lock is waited for, the file loaded and saved. One edit at a
// time; once it ended, Enter begins another.
class FileEditor {
 public:
  // `file` must be a path: an edit replaces the file it reads.
  FileEditor(const FileArgument& file, EditOptions options);

  // Raises BlockingIOError (errno EWOULDBLOCK, the library's message naming
  // the lock) when another edit holds it past the wait, and the errors of
  // Store.load otherwise; nothing is held then. RuntimeError while an edit
  // is under way.
  std::shared_ptr<Store> Enter();
  // Saves the store (when `save`, raising the errors of Store.save) or
  // writes nothing, and removes the lock; nothing when no edit is under way.
  void Exit(bool save);

 private:
  std::string path_;
  EditOptions options_;
  FileEdit edit_;
  std::shared_ptr<Store> store_;
  // True while Enter or Exit runs without the GIL.
  bool working_ = false;
};

}  // namespace python
}  // namespace xemetadata

#endif  // XEMETADATA_PYTHON_FILE_OPERATIONS_H_
