// What the store needs from the helper library, and nothing more.
//
// The store reaches the helper library only through these exported functions,
// bound by name when the library is loaded, so any library that exports them
// with this behaviour can take its place (tests load a fault-injecting one).
//
// Memory: falloc_/ffree, declared in the public HelperAllocator.h because
// hosts' MetaString objects use them too.
//
// Conversions never depend on the C locale. Integer texts are base 10 (unless
// another base is asked for), an optional sign ('-' only for signed targets,
// '+' for any), at least one digit, nothing else: no white space on either
// side, no prefix such as 0x, no trailing text; out of range fails. When
// `end` is not null, parsing stops at the first byte that cannot continue the
// number and *end points there (trailing text is then allowed). A null text
// or a null out fails. On failure *out is left unchanged.
#ifndef XEMETADATA_SRC_HELPER_HELPER_LIBRARY_H_
#define XEMETADATA_SRC_HELPER_HELPER_LIBRARY_H_

#include "XEMetadata/Export.h"
#include "XEMetadata/HelperAllocator.h"

extern "C" {

// Number layouts for DoubleToString.
enum PRINTF_FORMAT {
  PRINTF_FORMAT_FIXED = 1,       // like %.*f
  PRINTF_FORMAT_SCIENTIFIC = 2,  // like %.*e
  PRINTF_FORMAT_GENERAL = 3      // like %.*g; the store uses only this one
};

// Copies src into dst, never writing more than n bytes; when n > 0 the result
// is terminated (at most n - 1 bytes copied). n == 0 or a null dst writes
// nothing; a null src copies "". Answers dst.
SORVEX_API char* strcpyn(char* dst, const char* src, unsigned n);

// 0 exactly when a and b are equal with A-Z folded to a-z; other bytes
// compare exactly. Otherwise the sign orders the folded texts bytewise
// (unsigned). A null text sorts before every text.
SORVEX_API int xeStrICmp(const char* a, const char* b);

SORVEX_API bool StringToInt(const char* text, int* out, const char** end);
SORVEX_API bool StringToShort(const char* text, short* out, const char** end);
SORVEX_API bool StringToUnsignedInt(const char* text, unsigned int* out,
                                    const char** end);
// As above, with the result limited to [min, max].
SORVEX_API bool StringToLong(const char* text, long* out, const char** end,
                             long min, long max);
// As above in `base` (2 to 36); digits above 9 are letters in either case.
SORVEX_API bool StringToUnsignedLong(const char* text, unsigned long* out,
                                     const char** end, int base);
// Decimal or exponent form, "inf", "infinity" and "nan" in any case, an
// optional sign; out of the range of double fails.
SORVEX_API bool StringToDouble(const char* text, double* out, const char** end);

// Writes v into buf (size bytes, terminated) in `format` with `precision`
// significant digits (general) or digits after the point (fixed,
// scientific). precision < 0 gives the shortest text that reads back as v;
// in the general layout that is plain digits or the exponent form, whichever
// is shorter, plain digits on a tie (1234567 -> "1234567", 1e16 -> "1e+16",
// 1e-5 -> "1e-05"), exactly as std::to_chars without a format.
// `reserved` must be false and `reserved2` -1. Answers buf, or null when buf
// is null or too small (then buf holds "" when size > 0).
SORVEX_API char* DoubleToString(double v, char* buf, int size, bool reserved,
                                int precision, PRINTF_FORMAT format,
                                int reserved2);

}  // extern "C"

#endif  // XEMETADATA_SRC_HELPER_HELPER_LIBRARY_H_
