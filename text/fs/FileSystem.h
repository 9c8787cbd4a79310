// The file system as the library's loads, saves and locks see it: one
// interface, with a POSIX half (PosixFileSystem.cpp) and a Windows half
// (WindowsFileSystem.cpp). Every system call those make goes through it, so
// a test can hand in one that fails, or pauses at, any step.
//
// Each operation answers 0 on success or the operating system's error number
// (an errno value); none leaves its answer in errno. Descriptors are the C
// runtime's ints.
#ifndef XEMETADATA_TEXT_FS_FILE_SYSTEM_H_
#define XEMETADATA_TEXT_FS_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xemetadata {
namespace detail {

// What a name in a directory is.
enum class FileKind {
  kRegular,
  kDirectory,
  kSymbolicLink,
  kCharacterDevice,
  kBlockDevice,
  kFifo,
  kSocket,
  kOther,
};

// What a save needs to know of a file.
struct FileStatus {
  FileKind kind = FileKind::kOther;
  std::uint64_t size = 0;
  // Permission bits with setuid, setgid and sticky (07777).
  unsigned mode = 0;
  // User and group ids; -1 where the system has none.
  long long owner = -1;
  long long group = -1;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading.
  virtual int OpenForReading(const std::string& path, int* fd) = 0;
  // Opens an existing file for writing into it as it is: no creation, no
  // truncation (for devices and FIFOs, which are streams).
  virtual int OpenForWriting(const std::string& path, int* fd) = 0;
  // Creates `path` for writing, failing with EEXIST when the name is taken;
  // `mode` as open(2) takes it (the umask applies).
  virtual int CreateExclusive(const std::string& path, unsigned mode,
                              int* fd) = 0;
  // Reads up to `size` bytes; *got is 0 at the end of the file.
  virtual int Read(int fd, char* buffer, std::size_t size,
                   std::size_t* got) = 0;
  // Writes some of `data` (*wrote > 0) or fails.
  virtual int Write(int fd, const char* data, std::size_t size,
                    std::size_t* wrote) = 0;
  // Makes the file's data and metadata durable.
  virtual int Sync(int fd) = 0;
  virtual int Close(int fd) = 0;

  // The status of an open file.
  virtual int Status(int fd, FileStatus* status) = 0;
  // The status of `path` itself: a symbolic link is not followed. ENOENT
  // when nothing has the name.
  virtual int LinkStatus(const std::string& path, FileStatus* status) = 0;
  // The status of the file `path` leads to, links followed.
  virtual int PathStatus(const std::string& path, FileStatus* status) = 0;
  // The text of the symbolic link `path`.
  virtual int ReadLink(const std::string& path, std::string* target) = 0;

  // Owner and group of an open file (-1 leaves one as it is).
  virtual int SetOwner(int fd, long long owner, long long group) = 0;
  // Permission bits of an open file, as chmod(2) takes them.
  virtual int SetMode(int fd, unsigned mode) = 0;
  // Extended attributes: the names on `path` (a link not followed), the
  // value of one, and setting one on an open file. ENOTSUP where the file
  // system has none.
  virtual int ListAttributes(const std::string& path,
                             std::vector<std::string>* names) = 0;
  virtual int GetAttribute(const std::string& path, const std::string& name,
                           std::string* value) = 0;
  virtual int SetAttribute(int fd, const std::string& name,
                           const std::string& value) = 0;

  // Moves `from` over `to`, replacing it in one step.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
  // Makes the directory's entries (a rename into it) durable.
  virtual int SyncDirectory(const std::string& path) = 0;

  // Takes the lock file `path`: creates it exclusively (EEXIST when another
  // holder has it) holding `holder`, a line that says who holds it.
  virtual int Lock(const std::string& path, const std::string& holder) = 0;
  // What a lock waits and names its holder with.
  virtual void Sleep(unsigned milliseconds) = 0;
  virtual long long ProcessId() = 0;
  virtual std::string HostName() = 0;
  // False only when process `pid` of this host is known to have ended.
  virtual bool ProcessRunning(long long pid) = 0;
  // Bits that differ between calls and processes (the clock, the process
  // id), from which temporary files' names are drawn.
  virtual std::uint64_t Entropy() = 0;
};

// The operating system's file system.
FileSystem& RealFileSystem();

// Removes `path` with nothing but the unlink call: safe in a signal handler.
void RemoveFromSignalHandler(const char* path) noexcept;

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_FS_FILE_SYSTEM_H_
