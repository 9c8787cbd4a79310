// Locale-free number texts for the peers that store values as plain text:
// a read fails unless the whole text is the number, as the store's do.
#ifndef XEMETADATA_BENCHMARKS_ADAPTERS_TEXT_NUMBERS_H_
#define XEMETADATA_BENCHMARKS_ADAPTERS_TEXT_NUMBERS_H_

#include <charconv>
#include <cstring>
#include <string>

namespace bench {

template <class Number>
bool ParseNumber(const char* text, Number* out) {
  if (text == nullptr) return false;
  const char* end = text + std::strlen(text);
  Number number{};
  const std::from_chars_result result = std::from_chars(text, end, number);
  if (result.ec != std::errc() || result.ptr != end || text == end) {
    return false;
  }
  *out = number;
  return true;
}

inline bool AsciiIEqual(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

inline bool ParseBool(const char* text, bool* out) {
  if (text == nullptr) return false;
  if (AsciiIEqual(text, "true")) return *out = true, true;
  if (AsciiIEqual(text, "false")) return *out = false, true;
  int number = 0;
  if (!ParseNumber(text, &number)) return false;
  *out = number != 0;
  return true;
}

inline std::string DoubleText(double v) {
  char text[64];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, v);
  return std::string(text, result.ptr);
}

}  // namespace bench

#endif  // XEMETADATA_BENCHMARKS_ADAPTERS_TEXT_NUMBERS_H_
