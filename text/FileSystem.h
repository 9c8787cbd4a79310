// Reading files whole and writing them atomically.
//
// The system calls a save makes go through one table, so that the tests can
// make any step fail; the table and these functions stay hidden inside the
// library.
#ifndef XEMETADATA_TEXT_FILE_SYSTEM_H_
#define XEMETADATA_TEXT_FILE_SYSTEM_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "XEMetadata/TextFormats.h"

namespace xemetadata {
namespace detail {

// The operations, with the POSIX calls' meaning and answers.
struct FileSystem {
  int (*open)(const char* path, int flags, unsigned mode);
  long (*write)(int fd, const void* data, std::size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*fchmod)(int fd, unsigned mode);
};

// The table in use; the real calls unless a test replaced them.
FileSystem& Files();
// The real calls.
const FileSystem& RealFiles();

// Reads the file at `path` into *out.
Result ReadWholeFile(const std::string& path, Format format, std::string* out);

// Replaces the file at `path` with `data`: a temporary file in the same
// directory, written, synced and closed, renamed over `path`, and the
// directory synced. On failure before the rename, `path` is untouched and
// the temporary file removed. An existing file's permission bits carry over.
Result WriteFileAtomically(const std::string& path, std::string_view data,
                           Format format, const ProgressCallback& progress);

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_FILE_SYSTEM_H_
