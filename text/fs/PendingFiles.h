// The temporary files and locks this process has on disk right now, kept
// where a signal handler can remove them: fixed slots of fixed buffers,
// claimed and freed with atomic flags, never allocated.
#ifndef XEMETADATA_TEXT_FS_PENDING_FILES_H_
#define XEMETADATA_TEXT_FS_PENDING_FILES_H_

#include <string>

namespace xemetadata {
namespace detail {

// How many files can be pending at once, and the longest path a slot holds;
// files beyond either are not removed by RemovePendingFiles.
constexpr int kPendingSlots = 32;
constexpr std::size_t kPendingPathRoom = 4096;

// One pending file, for as long as the object lives or until Clear.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() { Clear(); }

  // Records `path` (replacing what this object recorded before).
  void Set(const std::string& path);
  // Forgets the path; the file itself is left alone.
  void Clear();

 private:
  int slot_ = -1;
};

// Removes every pending file. Async-signal-safe.
void RemovePendingFiles() noexcept;

// Holds back the calling thread's signals for its lifetime, so that a file
// made and then recorded as pending cannot be left by a signal that comes
// between the two. Nothing on systems without signal masks.
class SignalsHeld {
 public:
  SignalsHeld() noexcept;
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
#ifndef _WIN32
  unsigned char saved_[128];  // the thread's mask before, as sigset_t
#endif
};

}  // namespace detail
}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_FS_PENDING_FILES_H_
