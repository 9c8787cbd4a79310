#include "helper/RuntimeText.h"

namespace xemeta {
namespace runtime {
namespace {

// Writes the digits of `magnitude` after an optional '-' and terminates.
char* WriteDigits(unsigned long long magnitude, bool negative, char* buffer,
                  int radix) {
  if (radix < 2 || radix > 36) radix = 10;
  char reversed[kIntegerTextSize];
  int count = 0;
  do {
    const unsigned digit = static_cast<unsigned>(magnitude % radix);
    reversed[count++] =
        static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
    magnitude /= radix;
  } while (magnitude != 0);
  char* out = buffer;
  if (negative) *out++ = '-';
  while (count > 0) *out++ = reversed[--count];
  *out = '\0';
  return buffer;
}

// The magnitude of a signed value, without overflow at the minimum.
unsigned long long Magnitude(long long value) {
  return value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                   : static_cast<unsigned long long>(value);
}

}  // namespace

char* _itoa(int value, char* buffer, int radix) {
  return WriteDigits(Magnitude(value), value < 0, buffer, radix);
}

char* _ltoa(long value, char* buffer, int radix) {
  return WriteDigits(Magnitude(value), value < 0, buffer, radix);
}

char* _ultoa(unsigned long value, char* buffer, int radix) {
  return WriteDigits(value, false, buffer, radix);
}

}  // namespace runtime
}  // namespace xemeta
