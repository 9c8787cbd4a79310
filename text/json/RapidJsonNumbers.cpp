// Numbers RapidJSON refuses to read.
//
// RapidJSON 1.1.0 (the release Debian ships) works out every number's
// double while it parses, and fails with kParseErrorNumberTooBig when that
// overflows, even when asked for numbers as their text
// (kParseNumbersAsStringsFlag): a positive exponent above 308 (`1E400`) or an
// integer part of 309 digits or more is refused, though it is valid JSON and
// the text is all the load wants. Upstream report: Tencent/rapidjson#1368,
// fixed after 1.1.0.
//
// So an input the reader refuses this way is read again from a copy in which
// such numbers are replaced by harmless ones of the same length, so that all
// offsets stay as they are in the input; the reader takes the numbers' text
// from the input itself. IsHugeNumber leaves a margin (more than 250 digits,
// or an exponent above 250): a number tamed without need loses nothing.
#include <string>
#include <string_view>

#include "json/Json.h"

namespace xemetadata {
namespace detail {

namespace {

// True when the number at text[at] is valid JSON that the reader would
// refuse as too big; *end is set past the number (or past what of it is
// valid).
bool IsHugeNumber(std::string_view text, std::size_t at, std::size_t* end) {
  auto digit = [&](std::size_t k) {
    return k < text.size() && text[k] >= '0' && text[k] <= '9';
  };
  std::size_t i = at;
  if (i < text.size() && text[i] == '-') ++i;
  if (!digit(i)) return *end = i, false;
  const std::size_t integer = i;
  if (text[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  bool huge = i - integer > 250;
  if (i < text.size() && text[i] == '.') {
    if (!digit(i + 1)) return *end = i, false;
    ++i;
    while (digit(i)) ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t k = i + 1;
    const bool negative = k < text.size() && text[k] == '-';
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    if (!digit(k)) return *end = i, false;
    const std::size_t exponent = k;
    while (digit(k) && k - exponent < 4) ++k;
    const bool big =
        k - exponent >= 3 &&
        std::stoi(std::string(text.substr(exponent, k - exponent))) > 250;
    while (digit(k)) ++k;
    huge = huge || (!negative && (big || k - exponent > 3));
    i = k;
  }
  *end = i;
  return huge;
}

// True for a byte that may go on a number: a digit, a sign, a point, an
// exponent's letter.
bool Joins(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
         c == '+' || c == '-';
}

}  // namespace

std::string TameHugeNumbers(std::string_view text) {
  std::string copy(text);
  bool in_string = false;
  for (std::size_t i = 0; i < copy.size(); ++i) {
    const char c = copy[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i;
      // Only a number that stands as a token of its own: the tamed one
      // must not run into the bytes around it ("1-2e400", "1e400e4" are
      // no JSON, "11.000", "1.000e4" would be), which the reader refuses.
      if (IsHugeNumber(text, i, &end) && (i == 0 || !Joins(text[i - 1])) &&
          (end == text.size() || !Joins(text[end]))) {
        // "1.000...": a huge number has five characters or more.
        copy[i] = '1';
        copy[i + 1] = '.';
        for (std::size_t k = i + 2; k < end; ++k) copy[k] = '0';
      }
      i = end - 1;
    }
  }
  return copy;
}

}  // namespace detail
}  // namespace xemetadata
