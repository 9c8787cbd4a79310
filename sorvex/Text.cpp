/*
 * Copies text into fixed-size buffers and compares it without regard to ASCII case, tolerating
 * null pointers in both jobs.
 */
#include <cstring>

#include "helper/HelperLibrary.h"

namespace {

// ASCII-only folding: the result never depends on the host's locale.
inline unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A'))
                                : c;
}

}  // namespace

extern "C" {

SORVEX_API char* strcpyn(char* dst, const char* src, unsigned n) {
  if (dst == nullptr || n == 0) return dst;
  if (src == nullptr) src = "";
  const std::size_t length = std::strlen(src);
  // The last byte is kept for the terminator: with n = 4, "abcdef" has length 6, so count is 3 and
  // dst becomes "abc".
  const std::size_t count = length < n - 1 ? length : n - 1;
  std::memcpy(dst, src, count);
  dst[count] = '\0';
  return dst;
}

SORVEX_API int xeStrICmp(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) {
    // Null sorts before any text, even an empty one, and equals another null: null against "a"
    // gives 0 - 1 = -1.
    return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
  }
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    const unsigned char fx = FoldAscii(*x);
    const unsigned char fy = FoldAscii(*y);
    if (fx != fy) return fx < fy ? -1 : 1;
    if (fx == '\0') return 0;
  }
}

}  // extern "C"
