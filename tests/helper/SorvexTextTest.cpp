// Bounded copies and case-insensitive comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GermanLocale.h"
#include "helper/HelperLibrary.h"

namespace {

// The bound counts the terminator: with n = 3, "abc" becomes "ab" and a null character. A null
// source is treated as an empty text.
TEST(SorvexText, StrcpynNeverWritesPastTheBoundAndTerminates) {
  struct Case {
    const char* src;
    unsigned n;
    const char* expected;
  } cases[] = {
      {"abc", 10, "abc"}, {"abc", 4, "abc"}, {"abc", 3, "ab"},
      {"abc", 1, ""},     {"", 5, ""},       {nullptr, 5, ""},
  };
  for (const Case& c : cases) {
    char buffer[12];
    // The fill makes stray writes visible: with n = 4, bytes 4 to 11 must still be '#' afterwards.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(strcpyn(buffer, c.src, c.n), buffer);
    EXPECT_STREQ(buffer, c.expected);
    // Nothing after the bound was touched.
    for (unsigned i = c.n; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#');
  }
}

TEST(SorvexText, StrcpynWithZeroSizeOrNullBufferWritesNothing) {
  char buffer[2] = {'#', '#'};
  // A size of zero leaves no room even for the terminator.
  strcpyn(buffer, "abc", 0);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(strcpyn(nullptr, "abc", 5), nullptr);
}

TEST(SorvexText, CompareFoldsAsciiLettersOnly) {
  EXPECT_EQ(xeStrICmp("Alpha", "aLPHA"), 0);
  EXPECT_EQ(xeStrICmp("", ""), 0);
  EXPECT_NE(xeStrICmp("a", "ab"), 0);
  // A text sorts before any longer text that it begins.
  EXPECT_LT(xeStrICmp("a", "ab"), 0);
  EXPECT_GT(xeStrICmp("b", "A"), 0);
  // '[' is 0x5B and '{' is 0x7B. They differ only in bit 0x20, just as 'A' and 'a' do, so folding
  // by that bit without a range check would make them equal.
  EXPECT_NE(xeStrICmp("[", "{"), 0);  // neighbours of the letters stay apart
  EXPECT_NE(xeStrICmp("@", "`"), 0);
  // Bytes beyond ASCII compare exactly: "É" and "é" in UTF-8 differ.
  EXPECT_NE(xeStrICmp("\xC3\x89", "\xC3\xA9"), 0);
  EXPECT_EQ(xeStrICmp("\xC3\x89", "\xC3\x89"), 0);
  EXPECT_EQ(xeStrICmp(nullptr, nullptr), 0);
  // Null sorts before the empty text and is not equal to it.
  EXPECT_LT(xeStrICmp(nullptr, ""), 0);
}

TEST(SorvexText, CompareIsIndependentOfTheHostLocale) {
  const xetest::GermanLocale german;
  if (!german.Active()) GTEST_SKIP() << "no German locale is installed";
  const int folded = xeStrICmp("\xC3\x84", "\xC3\xA4");  // "Ä" vs "ä"
  const int ascii = xeStrICmp("ABC", "abc");
  EXPECT_NE(folded, 0);
  EXPECT_EQ(ascii, 0);
}

}  // namespace
