/*
 * Checks the integer-to-text functions in decimal and in other radixes. The limits of int, long
 * and unsigned long are compared with std::to_string, so the expectations follow the width these
 * types have on the platform.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "helper/RuntimeText.h"

namespace {

// Qualified: Windows runtimes declare functions of the same names globally.
namespace rt = xemeta::runtime;

TEST(RuntimeText, DecimalWithSignAtEveryLimit) {
  char buffer[rt::kIntegerTextSize];
  EXPECT_STREQ(rt::_itoa(0, buffer, 10), "0");
  EXPECT_STREQ(rt::_itoa(-5, buffer, 10), "-5");
  EXPECT_STREQ(rt::_itoa(INT_MIN, buffer, 10), std::to_string(INT_MIN).c_str());
  EXPECT_STREQ(rt::_itoa(INT_MAX, buffer, 10), std::to_string(INT_MAX).c_str());
  EXPECT_STREQ(rt::_ltoa(LONG_MIN, buffer, 10),
               std::to_string(LONG_MIN).c_str());
  EXPECT_STREQ(rt::_ltoa(LONG_MAX, buffer, 10),
               std::to_string(LONG_MAX).c_str());
  EXPECT_STREQ(rt::_ultoa(ULONG_MAX, buffer, 10),
               std::to_string(ULONG_MAX).c_str());
  EXPECT_STREQ(rt::_ultoa(4294967295ul, buffer, 10), "4294967295");
}

TEST(RuntimeText, OtherRadixes) {
  char buffer[rt::kIntegerTextSize];
  EXPECT_STREQ(rt::_ultoa(255, buffer, 16), "ff");
  EXPECT_STREQ(rt::_itoa(5, buffer, 2), "101");
  // One digit per bit makes this the longest text asked for here: 32 or 64 ones and the terminator
  // must fit into kIntegerTextSize.
  EXPECT_STREQ(rt::_ultoa(ULONG_MAX, buffer, 2),
               std::string(sizeof(unsigned long) * CHAR_BIT, '1').c_str());
}

}  // namespace
