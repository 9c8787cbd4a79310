// Integer-to-text conversions in the form of the platform runtime's _itoa,
// _ltoa and _ultoa: digits in `radix` (2 to 36, lower-case letters above 9),
// a leading '-' for negative values in the signed forms. `buffer` must hold
// the longest result: 66 bytes are always enough. Answers buffer.
//
// They live in a namespace of their own so that they never clash with the
// runtime's functions where those exist; the results are the same.
#ifndef XEMETADATA_SRC_HELPER_RUNTIME_TEXT_H_
#define XEMETADATA_SRC_HELPER_RUNTIME_TEXT_H_

namespace xemeta {
namespace runtime {

constexpr int kIntegerTextSize = 66;

char* _itoa(int value, char* buffer, int radix);
char* _ltoa(long value, char* buffer, int radix);
char* _ultoa(unsigned long value, char* buffer, int radix);

}  // namespace runtime
}  // namespace xemeta

#endif  // XEMETADATA_SRC_HELPER_RUNTIME_TEXT_H_
