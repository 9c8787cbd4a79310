// The helper library's number conversions: exact acceptance rules, ranges,
// and independence from the C locale.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>

#include "GermanLocale.h"
#include "helper/HelperLibrary.h"

namespace {

// One input and its outcome. The expected number counts only for accepted texts.
struct IntCase {
  const char* text;
  bool ok;
  long long expected;
};

TEST(SorvexNumbers, IntAcceptsOnlyAWholeDecimalNumberInRange) {
  const IntCase cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"-42", true, -42},
      {"+7", true, 7},
      {"007", true, 7},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"12abc", false, 0},
      {"0x10", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"\t1", false, 0},
      {"1.0", false, 0},
      {"--1", false, 0},
      {"+-1", false, 0},
      {"1e3", false, 0},
  };
  for (const IntCase& c : cases) {
    // No case expects 12345, so it shows whether a refused text still wrote to the target: "12abc"
    // must return false and leave 12345 behind.
    int out = 12345;
    EXPECT_EQ(StringToInt(c.text, &out, nullptr), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(out, c.ok ? c.expected : 12345) << '"' << c.text << '"';
  }
}

TEST(SorvexNumbers, EachTargetHasItsOwnRange) {
  short s = 0;
  EXPECT_TRUE(StringToShort("32767", &s, nullptr));
  EXPECT_EQ(s, 32767);
  EXPECT_TRUE(StringToShort("-32768", &s, nullptr));
  EXPECT_EQ(s, -32768);
  // One past either limit has to fail instead of wrapping: 32768 cut to 16 bits would come out as
  // -32768.
  EXPECT_FALSE(StringToShort("32768", &s, nullptr));
  EXPECT_FALSE(StringToShort("-32769", &s, nullptr));

  unsigned int u = 0;
  EXPECT_TRUE(StringToUnsignedInt("4294967295", &u, nullptr));
  EXPECT_EQ(u, 4294967295u);
  // This is 2^32, which would wrap to 0 in 32 bits.
  EXPECT_FALSE(StringToUnsignedInt("4294967296", &u, nullptr));
  EXPECT_TRUE(StringToUnsignedInt("+3", &u, nullptr));
  EXPECT_EQ(u, 3u);

  long l = 0;
  // The caller's range narrows that of long: 11 and -11 fit a long but not -10 to 10, and 0 lies
  // below a minimum of 1.
  EXPECT_TRUE(StringToLong("-5", &l, nullptr, -10, 10));
  EXPECT_EQ(l, -5);
  EXPECT_FALSE(StringToLong("11", &l, nullptr, -10, 10));
  EXPECT_FALSE(StringToLong("-11", &l, nullptr, -10, 10));
  EXPECT_FALSE(StringToLong("0", &l, nullptr, 1, 10));

  unsigned long ul = 0;
  EXPECT_TRUE(StringToUnsignedLong("18", &ul, nullptr, 10));
  EXPECT_EQ(ul, 18ul);
  // The radix comes from the last argument, so no prefix is needed: ff is 15 * 16 + 15 = 255.
  EXPECT_TRUE(StringToUnsignedLong("ff", &ul, nullptr, 16));
  EXPECT_EQ(ul, 255ul);
  EXPECT_TRUE(StringToUnsignedLong(std::to_string(ULONG_MAX).c_str(), &ul,
                                   nullptr, 10));
  EXPECT_EQ(ul, ULONG_MAX);
  // The appended zero makes the maximum ten times as large, which overflows whatever width
  // unsigned long has.
  EXPECT_FALSE(StringToUnsignedLong((std::to_string(ULONG_MAX) + "0").c_str(),
                                    &ul, nullptr, 10));
  // No positional notation has radix 1, so the call fails although the text is a valid decimal
  // number.
  EXPECT_FALSE(StringToUnsignedLong("12", &ul, nullptr, 1));
}

// Unlike strtoul, which negates and turns "-1" into ULONG_MAX, these refuse the sign itself, even
// in front of a zero. The 9 still held by both targets shows that a refusal stores nothing.
TEST(SorvexNumbers, UnsignedTargetsRejectAMinusSign) {
  unsigned int u = 9;
  unsigned long ul = 9;
  EXPECT_FALSE(StringToUnsignedInt("-1", &u, nullptr));
  EXPECT_FALSE(StringToUnsignedInt("-0", &u, nullptr));
  EXPECT_FALSE(StringToUnsignedLong("-1", &ul, nullptr, 10));
  EXPECT_EQ(u, 9u);
  EXPECT_EQ(ul, 9ul);
}

// With an end pointer the number may be just the start of the text. The same "12abc" that fails
// under a null end pointer gives 12 here, and end is left on the first character not used.
TEST(SorvexNumbers, EndPointerAllowsTrailingText) {
  int out = 0;
  const char* end = nullptr;
  const char* text = "12abc";
  EXPECT_TRUE(StringToInt(text, &out, &end));
  EXPECT_EQ(out, 12);
  EXPECT_EQ(end, text + 2);
  double d = 0;
  EXPECT_TRUE(StringToDouble("2.5x", &d, &end));
  EXPECT_EQ(d, 2.5);
  EXPECT_STREQ(end, "x");
}

TEST(SorvexNumbers, NullTextOrOutFails) {
  int out = 0;
  double d = 0;
  EXPECT_FALSE(StringToInt(nullptr, &out, nullptr));
  EXPECT_FALSE(StringToInt("1", nullptr, nullptr));
  EXPECT_FALSE(StringToDouble(nullptr, &d, nullptr));
  EXPECT_FALSE(StringToDouble("1", nullptr, nullptr));
}

TEST(SorvexNumbers, DoubleReading) {
  struct Case {
    const char* text;
    bool ok;
    double expected;
  } cases[] = {
      {"1.5", true, 1.5},  {"-0.25", true, -0.25}, {"+2", true, 2},
      {"1e3", true, 1000}, {"1E-2", true, 0.01},   {".5", true, 0.5},
      {"", false, 0},      {"1,5", false, 0},      {" 1", false, 0},
      {"1 ", false, 0},    {"abc", false, 0},      {"1e999", false, 0},
      {"+-1", false, 0},   {"0x1p3", false, 0},
  };
  for (const Case& c : cases) {
    double out = -99;
    EXPECT_EQ(StringToDouble(c.text, &out, nullptr), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.expected) << c.text;
    }
  }
  double inf = 0;
  // The word is accepted as infinity, whereas 1e999, a number too large for a double, is refused
  // above.
  EXPECT_TRUE(StringToDouble("inf", &inf, nullptr));
  EXPECT_TRUE(std::isinf(inf));
}

// Returns a std::string so that the text outlives the local buffer. A null result becomes
// "(null)", because building a std::string from a null pointer is undefined. A precision of -1
// gives the shortest text that reads back as the same double, and 15 gives at most fifteen
// significant digits.
std::string Format(double v, int precision) {
  char buffer[60];
  const char* text = DoubleToString(v, buffer, sizeof buffer, false, precision,
                                    PRINTF_FORMAT_GENERAL, -1);
  return text != nullptr ? text : "(null)";
}

TEST(SorvexNumbers, DoubleWritingShortestOrFifteenDigits) {
  // The sum is not the double nearest to 0.3, so reading it back exactly takes 17 digits, while
  // rounding to 15 hides the difference.
  EXPECT_EQ(Format(0.1 + 0.2, -1), "0.30000000000000004");
  EXPECT_EQ(Format(0.1 + 0.2, 15), "0.3");
  EXPECT_EQ(Format(2.5, -1), "2.5");
  EXPECT_EQ(Format(100.0, -1), "100");
  EXPECT_EQ(Format(100.0, 15), "100");
  EXPECT_EQ(Format(-1.0 / 3, 15), "-0.333333333333333");
  EXPECT_EQ(Format(1e300, -1), "1e+300");
  // The shortest general text picks plain digits or an exponent, whichever
  // is shorter; 15 digits keep the printf-like general layout.
  EXPECT_EQ(Format(1234567.0, -1), "1234567");
  EXPECT_EQ(Format(1234567.0, 15), "1234567");
  EXPECT_EQ(Format(1e16, -1), "1e+16");
  EXPECT_EQ(Format(123456789012345680000.0, 15), "1.23456789012346e+20");
  EXPECT_EQ(Format(0.0, -1), "0");
  // Every shortest text reads back as the same double.
  for (double v : {DBL_MAX, DBL_MIN, -DBL_TRUE_MIN, 1.0 / 3, 123456.789e-7}) {
    double back = 0;
    ASSERT_TRUE(StringToDouble(Format(v, -1).c_str(), &back, nullptr));
    EXPECT_EQ(back, v);
  }
}

// "1234.5" needs seven bytes with its terminator and four are offered. The call returns null and
// empties the buffer, so neither a cut-off number nor the earlier "zzz" can be taken for a result.
TEST(SorvexNumbers, DoubleWritingIntoSmallBuffers) {
  char tiny[4] = "zzz";
  EXPECT_EQ(DoubleToString(1234.5, tiny, sizeof tiny, false, -1,
                           PRINTF_FORMAT_GENERAL, -1),
            nullptr);
  EXPECT_STREQ(tiny, "");
  EXPECT_EQ(
      DoubleToString(1, nullptr, 10, false, -1, PRINTF_FORMAT_GENERAL, -1),
      nullptr);
}

// Conversions must not follow the host's C locale.
TEST(SorvexNumbers, IndependentOfTheHostLocale) {
  // In a German locale strtod expects a comma and printf writes one, so conversions that followed
  // the locale would refuse "1.5" and accept "1,5".
  const xetest::GermanLocale german;
  if (!german.Active()) GTEST_SKIP() << "no German locale is installed";
  double d = 0;
  const bool read = StringToDouble("1.5", &d, nullptr);
  const std::string written = Format(1.5, -1);
  const bool commaRead = StringToDouble("1,5", &d, nullptr);
  EXPECT_TRUE(read);
  EXPECT_EQ(written, "1.5");
  EXPECT_FALSE(commaRead);
}

}  // namespace
