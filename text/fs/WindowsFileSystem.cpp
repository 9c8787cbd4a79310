// The Windows half of the file seam, kept simple: the C runtime's
// descriptors in binary mode, _commit to flush, MoveFileEx (replace,
// write-through) to rename. Windows has no symbolic links a save needs to
// follow here, no owners or extended attributes to carry over, and no way to
// sync a directory; only the read-only attribute exists, and a read-only
// target cannot be replaced anyway.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "fs/FileSystem.h"

namespace xemetadata {
namespace detail {

namespace {

// errno is read right after the call it belongs to, before another runtime call can change it.
inline int ErrnoOf(int answer) { return answer < 0 ? errno : 0; }

// In text mode the runtime would turn "\n" into "\r\n" and change the bytes of a file.
// _O_NOINHERIT keeps the descriptor from child processes.
int OpenFile(const char* path, int flags, int mode, int* fd) {
  const int opened = ::_open(path, flags | _O_BINARY | _O_NOINHERIT, mode);
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

// A type that is none of these three keeps the kind FileStatus starts with, as do the owner and
// group, which are not set here.
FileStatus StatusOf(const struct _stat64& st) {
  FileStatus status;
  if ((st.st_mode & _S_IFMT) == _S_IFREG) {
    status.kind = FileKind::kRegular;
  } else if ((st.st_mode & _S_IFMT) == _S_IFDIR) {
    status.kind = FileKind::kDirectory;
  } else if ((st.st_mode & _S_IFMT) == _S_IFCHR) {
    status.kind = FileKind::kCharacterDevice;
  }
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.mode = static_cast<unsigned>(st.st_mode & 0777);
  return status;
}

// Keeps the same contract as the POSIX class: 0 or an errno value, with results passed through
// pointers.
class WindowsFileSystem final : public FileSystem {
 public:
  int OpenForReading(const std::string& path, int* fd) override {
    return OpenFile(path.c_str(), _O_RDONLY, 0, fd);
  }
  int OpenForWriting(const std::string& path, int* fd) override {
    return OpenFile(path.c_str(), _O_WRONLY, 0, fd);
  }
  // The caller's mode is ignored, since the runtime knows only readable and writable. Without
  // _S_IWRITE the file would become read-only once closed, and _unlink could not remove it.
  int CreateExclusive(const std::string& path, unsigned, int* fd) override {
    return OpenFile(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL,
                    _S_IREAD | _S_IWRITE, fd);
  }
  // An answer of 0 bytes is the end of the file, not an error.
  int Read(int fd, char* buffer, std::size_t size, std::size_t* got) override {
    const int n = ::_read(fd, buffer, static_cast<unsigned>(size));
    if (n < 0) return errno;
    *got = static_cast<std::size_t>(n);
    return 0;
  }
  int Write(int fd, const char* data, std::size_t size,
            std::size_t* wrote) override {
    const int n = ::_write(fd, data, static_cast<unsigned>(size));
    if (n < 0) return errno;
    // No progress counts as a failure, so that a caller writing the rest in a loop comes to an
    // end.
    if (n == 0) return EIO;
    *wrote = static_cast<std::size_t>(n);
    return 0;
  }
  int Sync(int fd) override { return ErrnoOf(::_commit(fd)); }
  int Close(int fd) override { return ErrnoOf(::_close(fd)); }

  int Status(int fd, FileStatus* status) override {
    struct _stat64 st;
    if (::_fstat64(fd, &st) != 0) return errno;
    *status = StatusOf(st);
    return 0;
  }
  // Asks about the path with _stat64, and StatusOf has no case for links, so kSymbolicLink is not
  // reported here.
  int LinkStatus(const std::string& path, FileStatus* status) override {
    struct _stat64 st;
    if (::_stat64(path.c_str(), &st) != 0) return errno;
    *status = StatusOf(st);
    return 0;
  }
  int PathStatus(const std::string& path, FileStatus* status) override {
    return LinkStatus(path, status);
  }
  // EINVAL is also what POSIX readlink answers for a path that is not a link.
  int ReadLink(const std::string&, std::string*) override { return EINVAL; }

  // Owner and mode report success without doing anything, so a caller that copies them goes on;
  // the attribute calls below answer ENOTSUP instead.
  int SetOwner(int, long long, long long) override { return 0; }
  int SetMode(int, unsigned) override { return 0; }
  int ListAttributes(const std::string&, std::vector<std::string>*) override {
    return ENOTSUP;
  }
  int GetAttribute(const std::string&, const std::string&,
                   std::string*) override {
    return ENOTSUP;
  }
  int SetAttribute(int, const std::string&, const std::string&) override {
    return ENOTSUP;
  }

  // Write-through makes the call return only after the move has reached the disk. Moving to
  // another volume fails, as copying is not allowed by the flags.
  int Rename(const std::string& from, const std::string& to) override {
    if (MoveFileExA(from.c_str(), to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    // Only a denied access keeps its own code; any other failure becomes EIO.
    return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  }
  int Remove(const std::string& path) override {
    return ErrnoOf(::_unlink(path.c_str()));
  }
  // Nothing is left to flush after Rename, which has already waited for the disk.
  int SyncDirectory(const std::string&) override { return 0; }

  // Creating the file takes the lock, and EEXIST means it is taken. The line inside is only
  // information, so its write is not checked.
  int Lock(const std::string& path, const std::string& holder) override {
    int fd = -1;
    if (int error = CreateExclusive(path, 0666, &fd)) return error;
    ::_write(fd, holder.data(), static_cast<unsigned>(holder.size()));
    ::_close(fd);
    return 0;
  }
  // The leading :: is needed: a plain Sleep would name this method and call itself without end.
  void Sleep(unsigned milliseconds) override { ::Sleep(milliseconds); }
  long long ProcessId() override { return ::_getpid(); }
  std::string HostName() override {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the room in the buffer and comes back as the length without the NUL: "PC-01"
    // gives 5.
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return std::string();
    return std::string(name, size);
  }
  // A process handle becomes signaled when the process ends, so a wait of zero that times out
  // means it still runs. The wait is needed because an ended process can still be opened while
  // someone holds a handle to it.
  bool ProcessRunning(long long pid) override {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
      // This error is how OpenProcess says that no such process exists. Others, such as a denied
      // access, count as running.
      return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
  }
  // The high-resolution counter tells calls apart, and the pid in the upper bits tells processes
  // apart.
  std::uint64_t Entropy() override {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<std::uint64_t>(now.QuadPart) ^
           (static_cast<std::uint64_t>(::_getpid()) << 40);
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static WindowsFileSystem files;
  return files;
}

// Works on the caller's buffer directly and builds no string.
void RemoveFromSignalHandler(const char* path) noexcept { ::_unlink(path); }

}  // namespace detail
}  // namespace xemetadata
