// The POSIX half of the file seam: the system calls themselves, each
// retried on EINTR, every descriptor opened close-on-exec.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "fs/FileSystem.h"

namespace xemetadata {
namespace detail {

namespace {

// The call's errno when it answered -1, else 0.
inline int ErrnoOf(long answer) { return answer < 0 ? errno : 0; }

// Only the type bits pick the kind. A symbolic link shows up here through LinkStatus, since
// PathStatus follows links and reports what they lead to.
FileStatus StatusOf(const struct stat& st) {
  FileStatus status;
  switch (st.st_mode & S_IFMT) {
    case S_IFREG:
      status.kind = FileKind::kRegular;
      break;
    case S_IFDIR:
      status.kind = FileKind::kDirectory;
      break;
    case S_IFLNK:
      status.kind = FileKind::kSymbolicLink;
      break;
    case S_IFCHR:
      status.kind = FileKind::kCharacterDevice;
      break;
    case S_IFBLK:
      status.kind = FileKind::kBlockDevice;
      break;
    case S_IFIFO:
      status.kind = FileKind::kFifo;
      break;
    case S_IFSOCK:
      status.kind = FileKind::kSocket;
      break;
    default:
      status.kind = FileKind::kOther;
  }
  status.size = static_cast<std::uint64_t>(st.st_size);
  // The mask keeps the permission bits plus set-user-ID, set-group-ID and sticky, and drops the
  // file type: an st_mode of 0100644 gives kind kRegular and mode 0644.
  status.mode = static_cast<unsigned>(st.st_mode & 07777);
  status.owner = static_cast<long long>(st.st_uid);
  status.group = static_cast<long long>(st.st_gid);
  return status;
}

// Returns 0 or the errno, and leaves `*fd` as it was on failure. O_CLOEXEC goes in with the open
// itself, so a program started by another thread at that moment cannot inherit the descriptor.
int OpenFile(const char* path, int flags, mode_t mode, int* fd) {
  for (;;) {
    const int opened = ::open(path, flags | O_CLOEXEC, mode);
    if (opened >= 0) {
      *fd = opened;
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

// Holds no fields, so one instance serves every caller. Most methods answer 0 or an errno value
// and pass results through pointers.
class PosixFileSystem final : public FileSystem {
 public:
  int OpenForReading(const std::string& path, int* fd) override {
    return OpenFile(path.c_str(), O_RDONLY, 0, fd);
  }
  int OpenForWriting(const std::string& path, int* fd) override {
    return OpenFile(path.c_str(), O_WRONLY, 0, fd);
  }
  // O_EXCL makes the check and the creation one step: of several processes racing for a name, one
  // succeeds and the others get EEXIST. The umask still takes bits away from `mode`.
  int CreateExclusive(const std::string& path, unsigned mode,
                      int* fd) override {
    return OpenFile(path.c_str(), O_WRONLY | O_CREAT | O_EXCL,
                    static_cast<mode_t>(mode), fd);
  }
  // One successful read, which may return fewer bytes than asked for; 0 with `*got` at 0 means the
  // end of the file.
  int Read(int fd, char* buffer, std::size_t size, std::size_t* got) override {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) {
        *got = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }
  // May write only part of the data, so the caller goes on from `*wrote`.
  int Write(int fd, const char* data, std::size_t size,
            std::size_t* wrote) override {
    for (;;) {
      const ssize_t n = ::write(fd, data, size);
      if (n > 0) {
        *wrote = static_cast<std::size_t>(n);
        return 0;
      }
      // A write that makes no progress becomes an error, or a caller looping until all bytes are
      // out would never end.
      if (n == 0) return EIO;
      if (errno != EINTR) return errno;
    }
  }
  // Flushes the file's data and metadata; a write error that the system put off can first appear
  // here.
  int Sync(int fd) override { return ErrnoOf(::fsync(fd)); }
  // A close interrupted by a signal has still closed the descriptor on
  // Linux: it is not retried.
  int Close(int fd) override {
    const int answer = ::close(fd);
    return answer < 0 && errno != EINTR ? errno : 0;
  }

  // Describes the open file itself, even if its name has since been removed or given to another
  // file.
  int Status(int fd, FileStatus* status) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    *status = StatusOf(st);
    return 0;
  }
  int LinkStatus(const std::string& path, FileStatus* status) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno;
    *status = StatusOf(st);
    return 0;
  }
  int PathStatus(const std::string& path, FileStatus* status) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    *status = StatusOf(st);
    return 0;
  }
  // readlink neither ends the text with a NUL nor says that it cut it short. Only an answer
  // smaller than the buffer is known to be whole: 256 bytes in a 256-byte buffer lead to another
  // try with 512. `target` is written on success only.
  int ReadLink(const std::string& path, std::string* target) override {
    std::string buffer(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), &buffer[0], buffer.size());
      if (n < 0) return errno;
      if (static_cast<std::size_t>(n) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(n));
        target->swap(buffer);
        return 0;
      }
      // Filled to the brim: the text may be longer.
      if (buffer.size() > PATH_MAX * 4) return ENAMETOOLONG;
      buffer.resize(buffer.size() * 2);
    }
  }

  // An id of -1 leaves that owner or group unchanged. A change of owner can clear the set-user-ID
  // and set-group-ID bits, so a mode that has them must be set afterwards.
  int SetOwner(int fd, long long owner, long long group) override {
    return ErrnoOf(
        ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
  }
  // Unlike the mode given at creation, this one is not reduced by the umask.
  int SetMode(int fd, unsigned mode) override {
    return ErrnoOf(::fchmod(fd, static_cast<mode_t>(mode)));
  }
#ifdef __linux__
  // Asks for the size first, then for the names, without following a symbolic link at `path`. On
  // an error `names` is left empty.
  int ListAttributes(const std::string& path,
                     std::vector<std::string>* names) override {
    names->clear();
    std::string list;
    for (;;) {
      const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
      if (size < 0) return errno;
      if (size == 0) return 0;
      list.resize(static_cast<std::size_t>(size));
      const ssize_t got = ::llistxattr(path.c_str(), &list[0], list.size());
      if (got >= 0) {
        // The list may have shrunk since its size was asked; the unused tail is cut off.
        list.resize(static_cast<std::size_t>(got));
        break;
      }
      // An attribute added between the two calls: ask again.
      if (errno != ERANGE) return errno;
    }
    // The names come back to back, each ended by a NUL. For "user.a" and "user.b" the list has 14
    // bytes: the NULs at 6 and 13 give the two names, and `start` goes 0, 7, 14.
    for (std::size_t start = 0; start < list.size();) {
      const std::size_t end = list.find('\0', start);
      const std::size_t stop = end == std::string::npos ? list.size() : end;
      if (stop > start) names->push_back(list.substr(start, stop - start));
      start = stop + 1;
    }
    return 0;
  }
  // Works as ListAttributes does, size first and then the bytes. The value may contain NULs, so
  // its length comes from the call. After a failure `value` may hold filler.
  int GetAttribute(const std::string& path, const std::string& name,
                   std::string* value) override {
    for (;;) {
      const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
      if (size < 0) return errno;
      value->assign(static_cast<std::size_t>(size), '\0');
      if (size == 0) return 0;
      const ssize_t got =
          ::lgetxattr(path.c_str(), name.c_str(), &(*value)[0], value->size());
      if (got >= 0) {
        value->resize(static_cast<std::size_t>(got));
        return 0;
      }
      // ERANGE means that the value grew between the two calls: start over with its new size.
      if (errno != ERANGE) return errno;
    }
  }
  // Flags of 0 create the attribute or replace its value, whichever applies.
  int SetAttribute(int fd, const std::string& name,
                   const std::string& value) override {
    return ErrnoOf(
        ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0));
  }
#else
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
#endif

  // An existing `to` is replaced in one step, so other processes find either the old file or the
  // new one under that name. Across file systems it fails with EXDEV.
  int Rename(const std::string& from, const std::string& to) override {
    return ErrnoOf(::rename(from.c_str(), to.c_str()));
  }
  int Remove(const std::string& path) override {
    return ErrnoOf(::unlink(path.c_str()));
  }
  // Makes a finished rename or creation in the directory `path` last through a crash; syncing the
  // file alone does not cover its name.
  int SyncDirectory(const std::string& path) override {
    int fd = -1;
    if (int error = OpenFile(path.c_str(), O_RDONLY | O_DIRECTORY, 0, &fd)) {
      return error;
    }
    // Some file systems cannot sync a directory (EINVAL): their renames
    // last without it.
    int error = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    ::close(fd);
    // Taken from errno before the close, which could overwrite it.
    return error;
  }

  // The file's existence is the lock, so the descriptor can be closed at once. EEXIST means that
  // the lock is already there.
  int Lock(const std::string& path, const std::string& holder) override {
    int fd = -1;
    if (int error = CreateExclusive(path, 0666, &fd)) return error;
    // The holder line is for people; a short write leaves the lock held.
    std::size_t wrote = 0;
    Write(fd, holder.data(), holder.size(), &wrote);
    ::close(fd);
    return 0;
  }
  void Sleep(unsigned milliseconds) override {
    // 1500 ms becomes 1 s and 500,000,000 ns; tv_nsec has to stay below one second. When a signal
    // interrupts the sleep, nanosleep puts the remaining time back in `rest`, and the loop sleeps
    // just that.
    struct timespec rest = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }
  long long ProcessId() override { return static_cast<long long>(::getpid()); }
  std::string HostName() override {
    // The last byte is not offered to gethostname, so the name ends in a NUL even if it was cut
    // short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
  }
  // Signal 0 checks for the process without sending anything. Only ESRCH proves that it has ended;
  // EPERM means it exists under another user. A pid that kill would read as a process group (0 or
  // below), or that is too large, counts as running, so that its lock is not taken for an
  // abandoned one.
  bool ProcessRunning(long long pid) override {
    if (pid <= 0 || pid > INT_MAX) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
  }
  // Mixes time and pid so that values differ between processes and moments; it is not random
  // enough for secrets. Nanoseconds stay below 2^30, so the shifted seconds do not overlap them.
  std::uint64_t Entropy() override {
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
           static_cast<std::uint64_t>(now.tv_nsec) ^
           (static_cast<std::uint64_t>(::getpid()) << 40);
  }
};

}  // namespace

// Built on the first call and kept until the program exits; callers do not own it.
FileSystem& RealFileSystem() {
  static PosixFileSystem files;
  return files;
}

// Takes a plain C string, as building a std::string could allocate, which a signal handler must
// not do. unlink is async-signal-safe.
void RemoveFromSignalHandler(const char* path) noexcept { ::unlink(path); }

}  // namespace detail
}  // namespace xemetadata
