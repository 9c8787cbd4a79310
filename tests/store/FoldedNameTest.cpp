// The store's own name folding agrees with the helper's comparison: names
// are equal exactly when xeStrICmp calls them equal, and equal names hash
// alike, for every byte and every length the word-at-a-time code treats
// differently.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "helper/HelperLibrary.h"
#include "store/FoldedName.h"

namespace {

using xemeta::folded::Equal;
using xemeta::folded::Hash;

bool HelperEqual(const std::string& a, const std::string& b) {
  return xeStrICmp(a.c_str(), b.c_str()) == 0;
}

TEST(FoldedName, EveryPairOfBytesAgreesWithTheHelper) {
  for (int x = 1; x < 256; ++x) {
    for (int y = 1; y < 256; ++y) {
      const std::string a(1, static_cast<char>(x));
      const std::string b(1, static_cast<char>(y));
      ASSERT_EQ(Equal(a.data(), b.data(), 1), HelperEqual(a, b))
          << "bytes " << x << " and " << y;
      if (HelperEqual(a, b)) {
        ASSERT_EQ(Hash(a.data(), 1), Hash(b.data(), 1));
      }
    }
  }
}

TEST(FoldedName, LongerNamesAgreeWithTheHelperAtEveryLength) {
  std::mt19937 random(7);
  // Letters, their neighbours in the table ('@', '[', '`', '{') and bytes
  // with the high bit set, which must never fold.
  const std::string pool = "aZzA@[`{09\x7f\x80\xc1\xe1\xfa\xff";
  for (std::size_t length = 1; length <= 40; ++length) {
    for (int round = 0; round < 200; ++round) {
      std::string a;
      for (std::size_t i = 0; i < length; ++i)
        a += pool[random() % pool.size()];
      // The same name in random case, then perhaps one byte changed.
      std::string b = a;
      for (char& c : b) {
        if (random() % 2 == 0 &&
            ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
          c = static_cast<char>(c ^ 0x20);
      }
      if (round % 2 == 1) b[random() % length] = pool[random() % pool.size()];
      SCOPED_TRACE(a + " / " + b);
      ASSERT_EQ(Equal(a.data(), b.data(), length), HelperEqual(a, b));
      if (HelperEqual(a, b)) {
        ASSERT_EQ(Hash(a.data(), length), Hash(b.data(), length));
      }
    }
  }
}

TEST(FoldedName, HashesTellNamesApart) {
  // Names differing in one byte, at every position of names up to 24 bytes.
  std::size_t same = 0, pairs = 0;
  for (std::size_t length = 1; length <= 24; ++length) {
    const std::string base(length, 'k');
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = base;
      other[at] = 'q';
      ++pairs;
      same += Hash(base.data(), length) == Hash(other.data(), length);
    }
    same += Hash(base.data(), length) == Hash(base.data(), length - 1);
  }
  EXPECT_EQ(same, 0u) << "of " << pairs << " pairs";
}

}  // namespace
