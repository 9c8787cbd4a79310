// Blocks come from the C heap; failure is reported as a null block.
#include <cstdlib>
#include <cstring>

#include "helper/HelperLibrary.h"

namespace {

// Above this size a zero-filled block comes from calloc, which takes fresh
// pages already zero from the system without touching them.
constexpr std::size_t kCallocFrom = 4096;

}  // namespace

extern "C" {

SORVEX_API bool falloc_(unsigned size, void** out, bool zeroFill, bool) {
  if (out == nullptr) return false;
  const std::size_t bytes = size == 0 ? 1 : size;
  if (!zeroFill || bytes > kCallocFrom) {
    *out = zeroFill ? std::calloc(1, bytes) : std::malloc(bytes);
  } else {
    // Small blocks are zeroed here: calloc in glibc (Debian 12's 2.36, for
    // one) does not take blocks from the thread's cache of blocks just
    // freed, which malloc tries first.
    *out = std::malloc(bytes);
    if (*out != nullptr) std::memset(*out, 0, bytes);
  }
  return *out != nullptr;
}

SORVEX_API void ffree(void** p) {
  if (p == nullptr) return;
  std::free(*p);
  *p = nullptr;
}

}  // extern "C"
