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

#include "Internal.h"
#include "SavedText.h"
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

// Writes all of `data` to `fd`; 0 or the error.
int WriteAll(FileSystem& files, int fd, std::string_view data);
int WriteAll(FileSystem& files, int fd, const SavedText& data);

// Reads the file at `path` into *out. Errors name `path`.
Result ReadFile(FileSystem& files, const std::string& path, Format format,
                std::string* out);

// The file at `path` read in pieces, with the errors of ReadFile.
class FileReader : public TextSource {
 public:
  FileReader(FileSystem& files, const std::string& path, Format format);
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens the file and looks at what it is.
  Result Open();
  // A regular file: size() is its size when opened.
  bool regular() const { return regular_; }
  Result Next(char* buffer, std::size_t size, std::size_t* got) override;
  // Appends the rest of the file to *out.
  Result ReadToEnd(std::string* out);
  std::uint64_t size() const override { return size_; }

 private:
  FileSystem& files_;
  const std::string& path_;
  Format format_;
  int fd_ = -1;
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

// Reads the file at `path` in parts through a FileReader, with ReadFile's
// errors, never holding it whole: each call of `take` gets the bytes it has not
// taken yet (those it left last time, then the next read's) and `end`, true
// when the file is read whole, where it must take them all; *took says how many
// it took from the start. *size: a regular file's length, else 0, known before
// the first call. Stops at take's failure, answering it; other errors name
// `path`.
Result ReadFileInParts(
    FileSystem& files, const std::string& path, Format format,
    std::uint64_t* size,
    const std::function<Result(std::string_view text, bool end,
                               std::size_t* took)>& take);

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
                     const SaveTarget& target, const SavedText& data,
                     Format format);

// Whether a save of `target` writes into it (a character device or FIFO)
// rather than replacing it.
bool IsStream(const SaveTarget& target);

// The replacement of a save's target (a regular file, or none yet): a
// temporary file beside it, created exclusively and recorded as pending,
// written while the text is made, then given the target's owner, extended
// attributes and permission bits, flushed to disk and renamed over it, so
// that the old file stays whole until the new one is. One not finished
// (a failed step, a save that failed, an exception) is closed and removed.
// Errors name `path`.
class Replacement {
 public:
  Replacement(FileSystem& files, const std::string& path,
              const SaveTarget& target, Format format);
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();

  // Creates the temporary file.
  Result Begin();
  // Writes `part` after what was written before; 0 or the error, after
  // which nothing more is written and Finish fails with it.
  int Write(const SavedText& part);
  // Writes `rest`, then puts the file in place.
  Result Finish(const SavedText& rest);

 private:
  Result Fail(const char* message, int error);

  FileSystem& files_;
  const std::string& path_;
  const SaveTarget& target_;
  Format format_;
  std::string temporary_;  // empty once removed or in place
  int fd_ = -1;
  int error_ = 0;
  PendingFile pending_;
};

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
// file created exclusively beside the file, and the system's lock of that
// file (LockFile) held on it until the lock file is removed, so that a lock
// file whose holder was killed can be told from one held.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Releases a lock still held, ignoring failure.
  ~FileLock();

  // Takes the lock of `target` (a path after links), waiting up to
  // `wait_ms` milliseconds while another holds it. A lock file left by a
  // process of this host that has ended, which no one holds the system's
  // lock of, is taken over. A lock still held then is refused with kIo,
  // EWOULDBLOCK and a message naming the lock file, its holder and how to
  // clear it. Errors name `path`.
  Result Acquire(FileSystem& files, const std::string& path,
                 const std::string& target, unsigned wait_ms, Format format);
  // Removes the lock file, then lets go of the system's lock.
  Result Release();

 private:
  // Holds the lock file open on `fd`: writes the holder line `holder`, and
  // keeps `fd` while `locked` (the system's lock taken), else closes it.
  void Hold(int fd, bool locked, const std::string& holder);

  FileSystem* files_ = nullptr;
  std::string path_;
  std::string lock_;
  Format format_ = Format::kJson;
  bool held_ = false;
  // The lock file, open while the system's lock of it is held; else -1.
  int fd_ = -1;
  PendingFile pending_;
};

// The steps of an edit of a file over a given file system: FileEdit is this
// with the real one; EditFileWith is Begin, its callback and Commit.
class EditSteps {
 public:
  explicit EditSteps(FileSystem& files) : files_(&files) {}
  EditSteps(const EditSteps&) = delete;
  EditSteps& operator=(const EditSteps&) = delete;
  // Removes a lock still held, ignoring failure.
  ~EditSteps() = default;

  // As FileEdit's.
  Result Begin(const std::string& path, const EditOptions& options,
               Metadata* root);
  Result Commit(const Metadata* item);
  Result Abandon();
  bool active() const { return active_; }

 private:
  // Begin's work up to the lock and the load; Begin removes the lock when
  // this fails.
  Result LockAndLoad(const std::string& path, Format format,
                     const EditOptions& options, Metadata* root);
  // Commit's save.
  Result Write(const Metadata* item);

  FileSystem* files_;
  bool active_ = false;
  std::string path_;
  Format format_ = Format::kJson;
  SaveOptions save_;
  // The layout of the loaded file, for an edit that keeps it.
  Layout layout_;
  // Where the save goes, found once the lock was held.
  SaveTarget target_;
  FileLock lock_;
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
