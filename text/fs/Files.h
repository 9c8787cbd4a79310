// The library's file operations, over the file seam: reading a file whole,
// finding where a save goes, replacing a file atomically or writing into a
// stream, and the lock of an edit. The public LoadFile, SaveFile and
// EditFile are these with the real file system; the tests call them with
// one that fails or pauses any step.
#ifndef XEMETADATA_TEXT_FS_FILES_H_
#define XEMETADATA_TEXT_FS_FILES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "XEMetadata/TextFormats.h"
#include "fs/FileSystem.h"
#include "fs/PendingFiles.h"

namespace xemetadata {
namespace detail {

// The longest chain of symbolic links a save follows (ELOOP beyond).
constexpr int kMaxLinks = 40;
// The fixed start of every temporary file's name.
constexpr std::string_view kTemporaryPrefix = ".xemtmp-";

// The error of a refusal by the system: kIo, the file, errno `number`.
Error FileError(Format format, const std::string& path, std::string message,
                int number);

// Reads the file at `path` into *out, with room for kInputRoom bytes past
// the text. Errors name `path`.
Result ReadFile(FileSystem& files, const std::string& path, Format format,
                std::string* out);

// Where a save of a path goes: the name its symbolic links end at, and
// what is there now.
struct SaveTarget {
  std::string path;
  bool exists = false;
  FileStatus status;
};
// Follows the links from `path` (relative ones from their own directory),
// at most kMaxLinks; a link whose text names nothing but which the system
// follows to a device or FIFO (/proc/self/fd/N) is that stream. Fails for a
// target that cannot be saved to: a directory, a socket, a block device or
// a file of no known kind. Errors name `path`.
Result FindSaveTarget(FileSystem& files, const std::string& path, Format format,
                      SaveTarget* target);

// Writes `data` to the target found for `path`: a regular file (or none
// yet) is replaced atomically, a character device or FIFO written into.
// Errors name `path`.
Result WriteToTarget(FileSystem& files, const std::string& path,
                     const SaveTarget& target, std::string_view data,
                     Format format);

// The temporary file's name for a save of `path`, in its directory:
// kTemporaryPrefix, the target's name, '-' and eight letters or digits drawn
// from `random`. When the target's name is longer than 64 bytes, the name
// is cut so that the whole is no longer than the target's, never inside a
// UTF-8 sequence: a temporary name fits wherever the target's does.
std::string TemporaryName(const std::string& path, std::uint64_t random);

// The lock file of `path`: `path.lock`, the name cut to 250 bytes first
// when it is longer.
std::string LockName(const std::string& path);

// The lock an edit holds from before its load to after its save: the lock
// file created exclusively beside the file.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Releases a lock still held, ignoring failure.
  ~FileLock();

  // Takes the lock of `target` (a path after links), waiting up to
  // `wait_ms` milliseconds while another holds it. A lock still held then
  // is refused with kIo, EWOULDBLOCK and a message naming the lock file,
  // its holder and how to clear it. Errors name `path`.
  Result Acquire(FileSystem& files, const std::string& path,
                 const std::string& target, unsigned wait_ms, Format format);
  // Removes the lock file.
  Result Release();

 private:
  FileSystem* files_ = nullptr;
  std::string path_;
  std::string lock_;
  Format format_ = Format::kJson;
  bool held_ = false;
  PendingFile pending_;
};

// The public file functions over a given file system.
Result LoadFileWith(FileSystem& files, Metadata* target,
                    const std::string& path, const LoadOptions& options);
Result SaveFileWith(FileSystem& files, const Metadata* item,
                    const std::string& path, const SaveOptions& options);
Result EditFileWith(FileSystem& files, const std::string& path,
                    const EditOptions& options,
                    const std::function<Result(Metadata* root)>& edit);

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_FS_FILES_H_
