// Control of the fault-injecting helper library that the tests load in place
// of Sorvex. It counts live blocks and can make the Nth allocation from now
// fail, once or from then on, as a null block or as a thrown std::bad_alloc.
#ifndef XEMETADATA_TESTS_SUPPORT_FAULT_INJECTION_H_
#define XEMETADATA_TESTS_SUPPORT_FAULT_INJECTION_H_

#include "XEMetadata/Export.h"

namespace faults {

enum class Mode { kNullOnce, kNullAlways, kThrowOnce, kThrowAlways };

// Arms a failure at the `nth` allocation from now (1 is the next one).
SORVEX_API void FailAt(unsigned long nth, Mode mode);
// No further failures; the counters stay.
SORVEX_API void Disarm();
// True when a failure was injected since the last FailAt.
SORVEX_API bool Triggered();
// From now on every allocation of at least `bytes` bytes answers a null
// block, as in a capped address space, where large blocks fail while small
// ones still come; 0 lifts the cap. Disarm leaves it alone.
SORVEX_API void FailFrom(unsigned long bytes);
// Blocks handed out and not yet released.
SORVEX_API long LiveBlocks();
// Allocations attempted since the process started.
SORVEX_API unsigned long Allocations();
// Allocations asked for with either of falloc_'s flags false: the store
// passes both true.
SORVEX_API unsigned long RequestsWithAFlagUnset();

// Disarms on scope exit, so that a failing assertion cannot leave the
// allocator armed for the next test.
class Scope {
 public:
  Scope(unsigned long nth, Mode mode) { FailAt(nth, mode); }
  ~Scope() { Disarm(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

// A cap on block sizes (FailFrom) for the scope's lifetime.
class SizeCap {
 public:
  explicit SizeCap(unsigned long bytes) { FailFrom(bytes); }
  ~SizeCap() { FailFrom(0); }
  SizeCap(const SizeCap&) = delete;
  SizeCap& operator=(const SizeCap&) = delete;
};

inline const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::kNullOnce:
      return "null-once";
    case Mode::kNullAlways:
      return "null-always";
    case Mode::kThrowOnce:
      return "throw-once";
    case Mode::kThrowAlways:
      return "throw-always";
  }
  return "?";
}

constexpr Mode kAllModes[] = {Mode::kNullOnce, Mode::kNullAlways,
                              Mode::kThrowOnce, Mode::kThrowAlways};

}  // namespace faults

#endif  // XEMETADATA_TESTS_SUPPORT_FAULT_INJECTION_H_
