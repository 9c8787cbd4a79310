// falloc_/ffree with failure on request, for the tests' helper library.
#include <atomic>
#include <cstdlib>
#include <new>

#include "FaultInjection.h"
#include "helper/HelperLibrary.h"

namespace {

// Wraps malloc and calloc behind process-wide counters. Each request with an out pointer takes the
// next number, and is refused when that number meets the armed one or its size reaches the cap.
// The control functions only set or read these shared atomics.
std::atomic<long> live{0};
std::atomic<unsigned long> allocations{0};
std::atomic<unsigned long> failAt{0};  // 0: disarmed
std::atomic<int> failMode{0};
std::atomic<bool> triggered{false};
std::atomic<unsigned long> sizeCap{0};  // 0: none
std::atomic<unsigned long> flagsUnset{0};

}  // namespace

namespace faults {

SORVEX_API void FailAt(unsigned long nth, Mode mode) {
  failMode = static_cast<int>(mode);
  triggered = false;
  // Turns the relative count into an absolute number: after 10 allocations, nth 1 arms number 11.
  // Stored last, so an allocation that sees it also sees the new mode.
  failAt = allocations.load() + nth;
}

SORVEX_API void Disarm() { failAt = 0; }
SORVEX_API void FailFrom(unsigned long bytes) { sizeCap = bytes; }
SORVEX_API bool Triggered() { return triggered; }
SORVEX_API long LiveBlocks() { return live; }
SORVEX_API unsigned long Allocations() { return allocations; }
SORVEX_API unsigned long RequestsWithAFlagUnset() { return flagsUnset; }

}  // namespace faults

extern "C" {

SORVEX_API bool falloc_(unsigned size, void** out, bool zeroFill,
                        bool reserved) {
  if (out == nullptr) return false;
  if (!zeroFill || !reserved) ++flagsUnset;
  *out = nullptr;
  const unsigned long n = ++allocations;
  const unsigned long armed = failAt;
  if (armed != 0 && n >= armed) {
    const auto mode = static_cast<faults::Mode>(failMode.load());
    const bool always =
        mode == faults::Mode::kNullAlways || mode == faults::Mode::kThrowAlways;
    // With 11 armed, the once modes fail 11 and let 12 through; the always modes fail both.
    if (always || n == armed) {
      triggered = true;
      if (mode == faults::Mode::kThrowOnce ||
          mode == faults::Mode::kThrowAlways) {
        throw std::bad_alloc();
      }
      return false;
    }
  }
  const unsigned long cap = sizeCap;
  // A refusal by the cap leaves `triggered` alone.
  if (cap != 0 && size >= cap) return false;
  // malloc(0) may return null, which would read as a failure.
  const std::size_t bytes = size == 0 ? 1 : size;
  *out = zeroFill ? std::calloc(1, bytes) : std::malloc(bytes);
  if (*out != nullptr) ++live;
  return *out != nullptr;
}

SORVEX_API void ffree(void** p) {
  if (p == nullptr || *p == nullptr) return;
  std::free(*p);
  *p = nullptr;
  --live;
}

}  // extern "C"
