#include "fs/PendingFiles.h"

#include <atomic>
#include <cstring>
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include "fs/FileSystem.h"

namespace xemetadata {
namespace detail {

namespace {

// A slot is free, busy (its owner writing the path, or a signal handler
// removing the file), or set (holding a path a handler may remove). Whoever
// turns a slot busy alone touches its buffer until it leaves that state.
enum SlotState : int { kFree = 0, kBusy = 1, kSet = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPendingPathRoom];
};

static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may read the slots' flags");

Slot slots[kPendingSlots];

}  // namespace

void PendingFile::Set(const std::string& path) {
  Clear();
  if (path.size() >= kPendingPathRoom) return;
  for (int i = 0; i < kPendingSlots; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kBusy)) {
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].state.store(kSet);
      slot_ = i;
      return;
    }
  }
}

void PendingFile::Clear() {
  if (slot_ < 0) return;
  // A handler on another thread may be removing the file: wait for it to
  // hand the slot back. (A handler on this thread ends before Clear goes on.)
  int expected = kSet;
  while (!slots[slot_].state.compare_exchange_weak(expected, kFree)) {
    expected = kSet;
  }
  slot_ = -1;
}

void RemovePendingFiles() noexcept {
  for (Slot& slot : slots) {
    int expected = kSet;
    if (slot.state.compare_exchange_strong(expected, kBusy)) {
      RemoveFromSignalHandler(slot.path);
      slot.state.store(kSet);
    }
  }
}

#ifndef _WIN32
static_assert(sizeof(sigset_t) <= 128, "a signal mask fits SignalsHeld");

SignalsHeld::SignalsHeld() noexcept {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, reinterpret_cast<sigset_t*>(saved_));
}

SignalsHeld::~SignalsHeld() {
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
}
#else
SignalsHeld::SignalsHeld() noexcept = default;
SignalsHeld::~SignalsHeld() = default;
#endif

}  // namespace detail
}  // namespace xemetadata
