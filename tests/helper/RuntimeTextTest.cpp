#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "helper/RuntimeText.h"

namespace {

using namespace xemeta::runtime;

TEST(RuntimeText, DecimalWithSignAtEveryLimit) {
  char buffer[kIntegerTextSize];
  EXPECT_STREQ(_itoa(0, buffer, 10), "0");
  EXPECT_STREQ(_itoa(-5, buffer, 10), "-5");
  EXPECT_STREQ(_itoa(INT_MIN, buffer, 10), std::to_string(INT_MIN).c_str());
  EXPECT_STREQ(_itoa(INT_MAX, buffer, 10), std::to_string(INT_MAX).c_str());
  EXPECT_STREQ(_ltoa(LONG_MIN, buffer, 10), std::to_string(LONG_MIN).c_str());
  EXPECT_STREQ(_ltoa(LONG_MAX, buffer, 10), std::to_string(LONG_MAX).c_str());
  EXPECT_STREQ(_ultoa(ULONG_MAX, buffer, 10),
               std::to_string(ULONG_MAX).c_str());
  EXPECT_STREQ(_ultoa(4294967295ul, buffer, 10), "4294967295");
}

TEST(RuntimeText, OtherRadixes) {
  char buffer[kIntegerTextSize];
  EXPECT_STREQ(_ultoa(255, buffer, 16), "ff");
  EXPECT_STREQ(_itoa(5, buffer, 2), "101");
  EXPECT_STREQ(_ultoa(ULONG_MAX, buffer, 2),
               std::string(sizeof(unsigned long) * CHAR_BIT, '1').c_str());
}

}  // namespace
