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

// The typed writes and reads of a peer that keeps every value as text,
// through the peer's own Put(path, text) and Get(path) (null when missing).
template <class Peer>
class TextTypedValues {
 public:
  void PutInt(const std::string& path, int v) {
    self().Put(path, std::to_string(v));
  }
  void PutLong(const std::string& path, long v) {
    self().Put(path, std::to_string(v));
  }
  void PutDouble(const std::string& path, double v) {
    self().Put(path, DoubleText(v));
  }
  void PutBool(const std::string& path, bool v) {
    self().Put(path, v ? "TRUE" : "FALSE");
  }
  bool GetInt(const std::string& path, int* v) const {
    return ParseNumber(self().Get(path), v);
  }
  bool GetLong(const std::string& path, long* v) const {
    return ParseNumber(self().Get(path), v);
  }
  bool GetDouble(const std::string& path, double* v) const {
    return ParseNumber(self().Get(path), v);
  }
  bool GetBool(const std::string& path, bool* v) const {
    return ParseBool(self().Get(path), v);
  }

 private:
  Peer& self() { return static_cast<Peer&>(*this); }
  const Peer& self() const { return static_cast<const Peer&>(*this); }
};

}  // namespace bench

#endif  // XEMETADATA_BENCHMARKS_ADAPTERS_TEXT_NUMBERS_H_
