// Number conversions. Integers are parsed by hand and doubles with
// std::from_chars / std::to_chars, so no result depends on the C locale.
#include <charconv>
#include <climits>
#include <cstring>
#include <system_error>

#include "helper/HelperLibrary.h"

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

struct Integer {
  bool negative;
  unsigned long long magnitude;
};

// Parses an optional sign and at least one digit. The magnitude may not pass
// `limitNegative` (for a '-' sign) or `limitPositive`. With a null `end` the
// whole text must be the number.
bool ParseInteger(const char* text, const char** end, int base, bool allowMinus,
                  unsigned long long limitPositive,
                  unsigned long long limitNegative, Integer* out) {
  if (text == nullptr || base < 2 || base > 36) return false;
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    if (negative && !allowMinus) return false;
    ++p;
  }
  const unsigned long long limit = negative ? limitNegative : limitPositive;
  const char* digits = p;
  unsigned long long magnitude = 0;
  for (int d; (d = DigitValue(*p)) < base; ++p) {
    const unsigned digit = static_cast<unsigned>(d);
    if (digit > limit || magnitude > (limit - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  if (p == digits) return false;
  if (end == nullptr && *p != '\0') return false;
  if (end != nullptr) *end = p;
  out->negative = negative;
  out->magnitude = magnitude;
  return true;
}

template <class T>
bool ParseSigned(const char* text, T* out, const char** end, long long min,
                 long long max) {
  if (out == nullptr || min > max) return false;
  // Limits as magnitudes; an empty side (min > 0 or max < 0) is checked below.
  const unsigned long long limitPositive =
      max < 0 ? 0 : static_cast<unsigned long long>(max);
  const unsigned long long limitNegative =
      min > 0 ? 0 : 0ULL - static_cast<unsigned long long>(min);
  Integer n;
  if (!ParseInteger(text, end, 10, true, limitPositive, limitNegative, &n)) {
    return false;
  }
  const long long value = n.negative
                              ? static_cast<long long>(0ULL - n.magnitude)
                              : static_cast<long long>(n.magnitude);
  if (value < min || value > max) return false;
  *out = static_cast<T>(value);
  return true;
}

template <class T>
bool ParseUnsigned(const char* text, T* out, const char** end, int base,
                   unsigned long long max) {
  if (out == nullptr) return false;
  Integer n;
  if (!ParseInteger(text, end, base, false, max, 0, &n)) return false;
  *out = static_cast<T>(n.magnitude);
  return true;
}

}  // namespace

extern "C" {

SORVEX_API bool StringToInt(const char* text, int* out, const char** end) {
  return ParseSigned(text, out, end, INT_MIN, INT_MAX);
}

SORVEX_API bool StringToShort(const char* text, short* out, const char** end) {
  return ParseSigned(text, out, end, SHRT_MIN, SHRT_MAX);
}

SORVEX_API bool StringToUnsignedInt(const char* text, unsigned int* out,
                                    const char** end) {
  return ParseUnsigned(text, out, end, 10, UINT_MAX);
}

SORVEX_API bool StringToLong(const char* text, long* out, const char** end,
                             long min, long max) {
  return ParseSigned(text, out, end, min, max);
}

SORVEX_API bool StringToUnsignedLong(const char* text, unsigned long* out,
                                     const char** end, int base) {
  return ParseUnsigned(text, out, end, base, ULONG_MAX);
}

SORVEX_API bool StringToDouble(const char* text, double* out,
                               const char** end) {
  if (text == nullptr || out == nullptr) return false;
  const char* p = text;
  // from_chars takes '-' but not '+'; a '+' may not be followed by a sign.
  if (*p == '+') {
    ++p;
    if (*p == '-' || *p == '+') return false;
  }
  const char* last = p + std::strlen(p);
  double value = 0;
  const std::from_chars_result r =
      std::from_chars(p, last, value, std::chars_format::general);
  if (r.ec != std::errc()) return false;
  if (end == nullptr && r.ptr != last) return false;
  if (end != nullptr) *end = r.ptr;
  *out = value;
  return true;
}

SORVEX_API char* DoubleToString(double v, char* buf, int size, bool,
                                int precision, PRINTF_FORMAT format, int) {
  if (buf == nullptr || size <= 0) return nullptr;
  std::chars_format layout = std::chars_format::general;
  if (format == PRINTF_FORMAT_FIXED) layout = std::chars_format::fixed;
  if (format == PRINTF_FORMAT_SCIENTIFIC)
    layout = std::chars_format::scientific;
  char* const last = buf + (size - 1);
  // The shortest general text is the shortest that reads back as v, in plain
  // digits or with an exponent, whichever is shorter (plain on a tie), so
  // that 1234567 stays "1234567" and reads back as an integer.
  std::to_chars_result r;
  if (precision >= 0) {
    r = std::to_chars(buf, last, v, layout, precision);
  } else if (format == PRINTF_FORMAT_GENERAL) {
    r = std::to_chars(buf, last, v);
  } else {
    r = std::to_chars(buf, last, v, layout);
  }
  if (r.ec != std::errc()) {
    buf[0] = '\0';
    return nullptr;
  }
  *r.ptr = '\0';
  return buf;
}

}  // extern "C"
