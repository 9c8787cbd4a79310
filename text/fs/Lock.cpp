// The lock of an edit: `NAME.lock`, created exclusively beside the file and
// removed after the save. A plain file works on every file system (network
// ones included) and shows who holds it. Its holder also keeps the system's
// lock of it (LockFile), which goes with the process however it ends, so a
// lock file left by a killed edit can be told from a held one:
//
// - A holder creates the file, locks it at once, then writes its line
//   "PID HOST". It removes the file while still holding the system's lock,
//   then closes it.
// - A waiter that finds the file opens it and, when it is not empty (its
//   creator may not have locked it yet), tries the system's lock. Granted,
//   and still the file the name leads to (not one a holder just removed),
//   the file is taken over when its line names a process of this host that
//   has ended: the waiter empties it, writes its own line and holds it.
//
// Everything else counts as held, so nothing is taken over on a guess: a
// lock of another host (some network file systems keep the system's locks
// to one host), one whose holder runs (a library without these locks), one
// on a file system without such locks, or one whose line does not read.
// Those are refused after the wait with what to do.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "fs/Files.h"

namespace xemetadata {
namespace detail {

namespace {

// Who a holder line names.
struct Holder {
  long long pid = 0;
  std::string host;
};

// Reads "PID HOST\n"; false for any other text.
bool ParseHolder(const std::string& line, Holder* holder) {
  const std::size_t space = line.find(' ');
  const std::size_t end = line.find('\n');
  char* stop = nullptr;
  const long long pid = std::strtoll(line.c_str(), &stop, 10);
  if (space == std::string::npos || end == std::string::npos || end < space ||
      stop != line.c_str() + space || pid <= 0) {
    return false;
  }
  holder->pid = pid;
  holder->host = line.substr(space + 1, end - space - 1);
  return true;
}

// The start of an open lock file, where its holder line is.
std::string ReadHolder(FileSystem& files, int fd) {
  char buffer[300];
  std::size_t got = 0;
  if (files.Read(fd, buffer, sizeof buffer, &got) != 0) return std::string();
  return std::string(buffer, got);
}

// What the refusal says: who holds the lock, and how to clear it.
std::string Refusal(FileSystem& files, const std::string& lock) {
  std::string line;
  int fd = -1;
  // Only a regular file is read: opening a FIFO put in the lock's place
  // would wait for a writer that may never come.
  FileStatus status;
  if (files.LinkStatus(lock, &status) == 0 &&
      status.kind == FileKind::kRegular &&
      files.OpenForReading(lock, &fd) == 0) {
    line = ReadHolder(files, fd);
    files.Close(fd);
  }
  Holder holder;
  if (!ParseHolder(line, &holder)) {
    return "cannot lock the file: " + lock +
           " exists (another edit holds it); remove it if none is running";
  }
  const std::string process = "process " + std::to_string(holder.pid);
  if (holder.host == files.HostName() && !files.ProcessRunning(holder.pid)) {
    return "cannot lock the file: " + lock + " was left by " + process +
           ", which has ended; remove it";
  }
  return "cannot lock the file: another edit holds " + lock + " (" + process +
         " on " + holder.host + "); remove it if that edit has ended";
}

// What a look at a lock file someone else made finds.
enum class Found {
  kHeld,   // by a live holder, or it cannot be told: wait
  kGone,   // removed or replaced meanwhile: try to create it again
  kTaken,  // left by an ended process, and now ours
};

// Whether the lock file open on `fd` (the one `lock` named when opened) can
// be taken over; on kTaken the system's lock of it is held.
Found Inspect(FileSystem& files, const std::string& lock, int fd) {
  FileStatus opened;
  if (files.Status(fd, &opened) != 0 || opened.kind != FileKind::kRegular ||
      opened.size == 0) {
    return Found::kHeld;
  }
  if (files.LockFile(fd) != 0) return Found::kHeld;
  // Granted: its holder let go. If it also removed the file, the name is
  // free or another's now.
  FileStatus named;
  if (int error = files.LinkStatus(lock, &named)) {
    return error == ENOENT ? Found::kGone : Found::kHeld;
  }
  if (named.device != opened.device || named.inode != opened.inode) {
    return Found::kGone;
  }
  Holder holder;
  if (!ParseHolder(ReadHolder(files, fd), &holder) ||
      holder.host != files.HostName() || files.ProcessRunning(holder.pid)) {
    return Found::kHeld;
  }
  return Found::kTaken;
}

}  // namespace

FileLock::~FileLock() { Release(); }

void FileLock::Hold(int fd, bool locked, const std::string& holder) {
  // The caller has recorded the file as pending already, so that a signal
  // from then on removes it.
  held_ = true;
  // The holder line is for people and for waiters; a lock whose line is
  // cut short is still held, and counts as held.
  WriteAll(*files_, fd, holder);
  if (locked) {
    fd_ = fd;
  } else {
    files_->Close(fd);
  }
}

Result FileLock::Acquire(FileSystem& files, const std::string& path,
                         const std::string& target, unsigned wait_ms,
                         Format format) {
  Release();
  files_ = &files;
  path_ = path;
  format_ = format;
  lock_ = LockName(target);
  const std::string holder =
      std::to_string(files.ProcessId()) + " " + files.HostName() + "\n";
  // Short pauses first, so that an edit that ends soon is followed at once.
  unsigned waited = 0;
  unsigned pause = 1;
  // A lock file that went between the create and the look is tried again
  // at once, once.
  bool again = false;
  for (;;) {
    int fd = -1;
    int error = 0;
    {
      // Made and recorded at once: a signal between the two would leave it.
      SignalsHeld held;
      error = files.CreateExclusive(lock_, 0666, &fd);
      if (error == 0) pending_.Set(lock_);
    }
    if (error == 0) {
      // Without the system's lock (a file system that has none) the file
      // alone excludes others; it just cannot be told from a killed one's.
      Hold(fd, files.LockFile(fd) == 0, holder);
      return Result();
    }
    if (error != EEXIST) {
      return FileError(format, path, "cannot create the lock file " + lock_,
                       error);
    }
    Found found = Found::kHeld;
    if (int opened = files.OpenLock(lock_, &fd)) {
      if (opened == ENOENT) found = Found::kGone;
    } else {
      found = Inspect(files, lock_, fd);
      if (found == Found::kTaken) {
        pending_.Set(lock_);
        files.Truncate(fd);
        Hold(fd, true, holder);
        return Result();
      }
      files.Close(fd);
    }
    if (found == Found::kGone && !again) {
      again = true;
      continue;
    }
    again = false;
    if (waited >= wait_ms) break;
    const unsigned step = std::min(pause, wait_ms - waited);
    files.Sleep(step);
    waited += step;
    pause = std::min(pause * 2, 50u);
  }
  return FileError(format, path, Refusal(files, lock_), EWOULDBLOCK);
}

Result FileLock::Release() {
  if (!held_) return Result();
  held_ = false;
  // Forgotten first: a signal handler must never remove the lock file once
  // it may be another edit's.
  pending_.Clear();
  // Removed while the system's lock is still held: a waiter granted it
  // afterwards finds the name gone or another file's.
  const int error = files_->Remove(lock_);
  if (fd_ >= 0) {
    files_->Close(fd_);
    fd_ = -1;
  }
  if (error != 0 && error != ENOENT) {
    return FileError(format_, path_, "cannot remove the lock file " + lock_,
                     error);
  }
  return Result();
}

}  // namespace detail
}  // namespace xemetadata
