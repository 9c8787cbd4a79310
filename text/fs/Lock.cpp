// The lock of an edit: `NAME.lock`, created exclusively beside the file and
// removed after the save. A plain file works on every file system (network
// ones included) and shows who holds it; a lock left by a process that was
// killed stays until someone removes it, and the refusal says so: removing
// it here could remove a lock that another edit has just taken.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "fs/Files.h"

namespace xemetadata {
namespace detail {

namespace {

// What the refusal says: who holds the lock, and how to clear it.
std::string Refusal(FileSystem& files, const std::string& lock) {
  std::string holder;
  int fd = -1;
  if (files.OpenForReading(lock, &fd) == 0) {
    char buffer[300];
    std::size_t got = 0;
    if (files.Read(fd, buffer, sizeof buffer, &got) == 0) {
      holder.assign(buffer, got);
    }
    files.Close(fd);
  }
  // The holder line: the process id, a space, the host name.
  const std::size_t space = holder.find(' ');
  const std::size_t end = holder.find('\n');
  char* stop = nullptr;
  const long long pid = std::strtoll(holder.c_str(), &stop, 10);
  if (space == std::string::npos || end == std::string::npos || end < space ||
      stop != holder.c_str() + space || pid <= 0) {
    return "cannot lock the file: " + lock +
           " exists (another edit holds it); remove it if none is running";
  }
  const std::string host = holder.substr(space + 1, end - space - 1);
  const std::string process = "process " + std::to_string(pid);
  if (host == files.HostName() && !files.ProcessRunning(pid)) {
    return "cannot lock the file: " + lock + " was left by " + process +
           ", which has ended; remove it";
  }
  return "cannot lock the file: another edit holds " + lock + " (" + process +
         " on " + host + "); remove it if that edit has ended";
}

}  // namespace

FileLock::~FileLock() { Release(); }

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
  for (;;) {
    const int error = files.Lock(lock_, holder);
    if (error == 0) {
      pending_.Set(lock_);
      held_ = true;
      return Result();
    }
    if (error != EEXIST) {
      return FileError(format, path, "cannot create the lock file " + lock_,
                       error);
    }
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
  const int error = files_->Remove(lock_);
  if (error != 0 && error != ENOENT) {
    return FileError(format_, path_, "cannot remove the lock file " + lock_,
                     error);
  }
  return Result();
}

}  // namespace detail
}  // namespace xemetadata
