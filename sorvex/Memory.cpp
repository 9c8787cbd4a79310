// Blocks come from the C heap; failure is reported as a null block.
#include <cstdlib>
#include <cstring>

#include "helper/HelperLibrary.h"

extern "C" {

SORVEX_API bool falloc_(unsigned size, void** out, bool zeroFill, bool) {
  if (out == nullptr) return false;
  const std::size_t bytes = size == 0 ? 1 : size;
  *out = zeroFill ? std::calloc(1, bytes) : std::malloc(bytes);
  return *out != nullptr;
}

SORVEX_API void ffree(void** p) {
  if (p == nullptr) return;
  std::free(*p);
  *p = nullptr;
}

}  // extern "C"
