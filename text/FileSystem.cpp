/*
 * Loads a file into a string, and saves one by building a complete replacement beside the target
 * and renaming it into place. The platform block gives both Windows and POSIX one set of small
 * wrappers, and the code below it is written against those. Saving calls them through the
 * replaceable table, while reading calls the wrappers directly and so ignores a replaced table.
 * Failures come back as Error values holding the path and the errno of the step that failed, which
 * is why errno is taken before any cleanup call can change it.
 */
#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <string>

#include "Internal.h"

namespace xemetadata {
namespace detail {

namespace {

#ifdef _WIN32
// Windows: the C runtime's descriptors in binary mode; _commit flushes to
// disk; MoveFileEx replaces the target and returns once the move is on disk
// (directories cannot be synced there).
constexpr int kCloseOnExec = 0;
// Text mode would turn line feeds into CR LF pairs on writing and back on reading, so the bytes on
// disk would differ from the caller's.
constexpr int kBinary = _O_BINARY;
int RealOpen(const char* path, int flags, unsigned mode) {
  return ::_open(path, flags | kBinary, static_cast<int>(mode));
}
// The C runtime takes an unsigned count, narrower than size_t on 64-bit Windows. The save loop
// passes at most 1 MiB at a time, so the cast loses nothing.
long RealWrite(int fd, const void* data, std::size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(size));
}
int RealFsync(int fd) { return ::_commit(fd); }
int RealClose(int fd) { return ::_close(fd); }
int RealRename(const char* from, const char* to) {
  if (MoveFileExA(from, to,
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  // MoveFileExA reports through GetLastError and leaves errno alone, so errno is set here for
  // callers that read it. Only a denied access keeps its own code; other failures become EIO.
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return -1;
}
int RealUnlink(const char* path) { return ::_unlink(path); }
// Only the read-only attribute exists, and a read-only target cannot be
// replaced anyway.
int RealFchmod(int, unsigned) { return 0; }
long ReadSome(int fd, char* buffer, std::size_t size) {
  return ::_read(fd, buffer, static_cast<unsigned>(size));
}
int ProcessId() { return ::_getpid(); }
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
#else
// Keeps the descriptor from being inherited by a program that another thread starts during a load
// or save.
constexpr int kCloseOnExec = O_CLOEXEC;
int RealOpen(const char* path, int flags, unsigned mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
}
long RealWrite(int fd, const void* data, std::size_t size) {
  return static_cast<long>(::write(fd, data, size));
}
int RealFsync(int fd) { return ::fsync(fd); }
int RealClose(int fd) { return ::close(fd); }
int RealRename(const char* from, const char* to) { return ::rename(from, to); }
int RealUnlink(const char* path) { return ::unlink(path); }
int RealFchmod(int fd, unsigned mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode));
}
long ReadSome(int fd, char* buffer, std::size_t size) {
  return static_cast<long>(::read(fd, buffer, size));
}
int ProcessId() { return static_cast<int>(::getpid()); }
bool IsSeparator(char c) { return c == '/'; }
#endif

// The index runs one ahead of the character it looks at, so the unsigned counter stops at 0
// instead of wrapping, and an empty path gives npos.
std::size_t LastSeparator(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

// The entries are matched to the fields of FileSystem by position, so the order here must follow
// the struct.
constexpr FileSystem kReal = {RealOpen,   RealWrite,  RealFsync, RealClose,
                              RealRename, RealUnlink, RealFchmod};

// A writable copy of kReal that Files() hands out by reference. No lock guards it, so entries may
// be swapped only while no save is running.
FileSystem files = kReal;

Error IoError(Format format, const std::string& path, std::string message,
              int number) {
  Error error;
  error.kind = ErrorKind::kIo;
  error.format = format;
  error.file = path;
  error.message = std::move(message);
  error.system_error = number;
  return error;
}

// Where the temporary file goes: the target's directory, as the target's
// name with a dot in front and a unique ending.
std::string TemporaryName(const std::string& path) {
  // The counter separates threads and retries within a process, and the process id separates
  // processes. The clock part makes a clash with a file left by an earlier process of the same id
  // unlikely.
  static std::atomic<unsigned long> counter{0};
  const std::size_t slash = LastSeparator(path);
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const auto ticks = static_cast<unsigned long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  return path.substr(0, base) + "." + path.substr(base) + ".tmp-" +
         std::to_string(ProcessId()) + "-" + std::to_string(++counter) + "-" +
         std::to_string(ticks % 1000000);
}

// Used only to sync the directory, which the Windows build does not do, hence the attribute.
// "a.ini" gives ".", "/a.ini" gives "/" rather than an empty string, and "d/a.ini" gives "d".
[[maybe_unused]] std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

FileSystem& Files() { return files; }
const FileSystem& RealFiles() { return kReal; }

// Replaces what *out held. After a failure in the middle of reading, *out may hold part of the
// file.
Result ReadWholeFile(const std::string& path, Format format, std::string* out) {
  const int fd = RealOpen(path.c_str(), O_RDONLY | kCloseOnExec, 0);
  if (fd < 0) return IoError(format, path, "cannot open the file", errno);
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    const int number = errno;
    RealClose(fd);
    return IoError(format, path, "cannot read the file", number);
  }
  // POSIX lets a directory be opened for reading, so it is turned away here with a clear error.
  if (S_ISDIR(status.st_mode)) {
    RealClose(fd);
    return IoError(format, path, "cannot read the file", EISDIR);
  }
  try {
    out->clear();
    // Room past the text spares readers that read beyond it a copy.
    if (S_ISREG(status.st_mode)) {
      // The size is only a hint for the allocation. The loop below reads until the end, so a file
      // that grows or shrinks meanwhile is still read as far as it goes.
      out->reserve(static_cast<std::size_t>(status.st_size) + kInputRoom);
    }
    char buffer[65536];
    for (;;) {
      const long got = ReadSome(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        const int number = errno;
        RealClose(fd);
        return IoError(format, path, "cannot read the file", number);
      }
      if (got == 0) break;
      out->append(buffer, static_cast<std::size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    // Growing the string can throw, and the descriptor has no owner that would close it.
    RealClose(fd);
    Error error = OutOfMemory(format);
    error.file = path;
    return error;
  }
  RealClose(fd);
  return Result();
}

Result WriteFileAtomically(const std::string& path, std::string_view data,
                           Format format, const ProgressCallback& callback) {
  struct stat status;
  // status holds meaningful data only when exists is true, so later uses test exists first.
  const bool exists = ::stat(path.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) {
    return IoError(format, path, "cannot replace a directory", EISDIR);
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = TemporaryName(path);
    // O_EXCL makes the call fail when the name is taken, so another file is never overwritten.
    fd = files.open(temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | kCloseOnExec, 0666);
    // Only a name clash is worth another try, and each try takes a new name. Attempts 0 to 100
    // allow 101 tries before giving up.
    if (fd < 0 && (errno != EEXIST || attempt == 100)) {
      return IoError(format, path, "cannot create a temporary file", errno);
    }
  }
  // Every failure from here removes the temporary file.
  auto fail = [&](const char* message, int number) {
    // fd is -1 once the file has been closed, which keeps a later failure from closing the same
    // number twice. The error number arrives as an argument, so these calls cannot disturb it.
    if (fd >= 0) files.close(fd);
    files.unlink(temporary.c_str());
    return Result(IoError(format, path, message, number));
  };
  // The mask drops the file type and keeps the permission, set-id and sticky bits. A new file
  // keeps the mode it was created with.
  if (exists && files.fchmod(fd, status.st_mode & 07777) != 0) {
    return fail("cannot set the permissions of the temporary file", errno);
  }
  Progress progress(callback, data.size());
  std::size_t done = 0;
  while (done < data.size()) {
    const std::size_t chunk =
        std::min<std::size_t>(data.size() - done, 1 << 20);
    const long wrote = files.write(fd, data.data() + done, chunk);
    if (wrote < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno and would loop forever if retried, so it counts as an I/O
    // error.
    if (wrote <= 0)
      return fail("cannot write the file", wrote < 0 ? errno : EIO);
    // A write may take less than the chunk, so the next one starts after the bytes really written.
    done += static_cast<std::size_t>(wrote);
    progress.Tick(done);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an empty or partial file.
  if (files.fsync(fd) != 0) return fail("cannot flush the file to disk", errno);
  const int closing = files.close(fd);
  fd = -1;
  if (closing != 0) return fail("cannot write the file", errno);
  if (files.rename(temporary.c_str(), path.c_str()) != 0) {
    return fail("cannot replace the file", errno);
  }
#ifndef _WIN32
  // The new file is in place; syncing its directory makes the rename last.
  const int directory =
      files.open(DirectoryOf(path).c_str(), O_RDONLY | kCloseOnExec, 0);
  // The rename has happened, so there is no temporary file to remove and fail is not used. An
  // error from here on means the target already holds the new data, though the rename may not
  // survive a crash.
  if (directory < 0) {
    return IoError(format, path, "cannot open the file's directory to sync it",
                   errno);
  }
  // Some file systems cannot sync a directory and answer EINVAL; the save still counts as done.
  if (files.fsync(directory) != 0 && errno != EINVAL) {
    const int number = errno;
    files.close(directory);
    return IoError(format, path, "cannot sync the file's directory", number);
  }
  files.close(directory);
#endif
  progress.Done();
  return Result();
}

}  // namespace detail
}  // namespace xemetadata
