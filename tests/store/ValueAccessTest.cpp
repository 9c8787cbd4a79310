// Values as text, numbers and booleans, on the item and by path.
#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <string>

#include "FaultInjection.h"
#include "GermanLocale.h"
#include "TreeFixture.h"

namespace {

using xetest::BuildTree;
using xetest::Dump;
using xetest::Lines;
using xetest::NewStore;
using xetest::StoreTest;

// Checks that a value written to an item reads back correctly as text, number, boolean or buffer
// copy, whether the caller holds the item or names it by path. Most tests build a small store from
// "path=value" lines, write through one form, then compare the stored text, a typed read or a Dump
// of the tree. Item pointers taken early stay in use across later writes and additions, until
// their item is deleted. The memory tests open a fault scope around just the call that must fail,
// so the checks after it run with normal allocation.
class ValueAccessTest : public StoreTest {};

// An empty value and a missing item must stay distinguishable: the text read answers "" for the
// first and null for the second. The length is 0 in both cases, so a caller cannot use it to test
// whether an item exists.
TEST_F(ValueAccessTest, ANewItemHasAnEmptyValue) {
  auto store = BuildTree({"\\A="});
  const Metadata* a = store->GetItem("\\A");
  ASSERT_NE(a->GetValue(), nullptr);
  EXPECT_STREQ(a->GetValue(), "");
  EXPECT_EQ(a->GetValueLength(), 0u);
  EXPECT_STREQ(store->GetValue("\\A"), "");
  EXPECT_EQ(store->GetValue("\\Missing"), nullptr) << "missing is not empty";
  EXPECT_EQ(store->GetValueLength("\\Missing"), 0u);
}

TEST_F(ValueAccessTest, TextWritesAndAppends) {
  auto store = BuildTree({"\\A="});
  Metadata* a = store->GetItem("\\A");
  ASSERT_TRUE(a->SetValue("x"));
  ASSERT_TRUE(a->AppendValue("y"));
  EXPECT_STREQ(a->GetValue(), "xy");
  ASSERT_TRUE(a->AppendValue(""));
  EXPECT_STREQ(a->GetValue(), "xy");
  EXPECT_EQ(store->GetValueLength("\\a"), 2u);
  // The source lies inside the value being written, so the append must not lose it while making
  // room: "xy" becomes "xyxy".
  ASSERT_TRUE(a->AppendValue(a->GetValue()));  // its own text
  EXPECT_STREQ(a->GetValue(), "xyxy");
  // Source and destination overlap here: the text from offset 2 of "xyxy" has to end up at the
  // front, leaving "xy".
  ASSERT_TRUE(a->SetValue(a->GetValue() + 2));
  EXPECT_STREQ(a->GetValue(), "xy");
  ASSERT_TRUE(a->SetValue(""));
  EXPECT_EQ(a->GetValueLength(), 0u);
}

TEST_F(ValueAccessTest, NullTextsAnswerFalseAndChangeNothing) {
  auto store = BuildTree({"\\A=keep"});
  Metadata* a = store->GetItem("\\A");
  // A variable of type const char* selects the text overloads of SetValue, AppendValue and
  // AddValue.
  const char* null = nullptr;
  EXPECT_FALSE(a->SetValue(null));
  EXPECT_FALSE(a->AppendValue(null));
  EXPECT_FALSE(store->SetValue("\\A", null));
  EXPECT_FALSE(store->AppendValue("\\A", null));
  EXPECT_FALSE(store->AddValue("\\A", null));
  // The null text must be refused before the path is created. Otherwise \New and \New\Item would
  // show up in the Dump below, which expects \A alone.
  EXPECT_FALSE(store->AddValue("\\New\\Item", null));
  EXPECT_EQ(Dump(store.get()), Lines({"\\A=keep"}));
}

TEST_F(ValueAccessTest, TypedWritesStoreTheirText) {
  auto store = BuildTree({"\\V="});
  Metadata* v = store->GetItem("\\V");
  // The argument's static type picks the SetValue overload, hence the casts: a bare -5 would test
  // the int form instead of the short one. The lambdas capture nothing, so they convert to the
  // plain function pointer in the table.
  struct Case {
    const char* name;
    bool (*write)(Metadata*);
    const char* text;
  } cases[] = {
      {"true", [](Metadata* m) { return m->SetValue(true); }, "TRUE"},
      {"false", [](Metadata* m) { return m->SetValue(false); }, "FALSE"},
      {"short", [](Metadata* m) { return m->SetValue(static_cast<short>(-5)); },
       "-5"},
      {"short min",
       [](Metadata* m) { return m->SetValue(static_cast<short>(SHRT_MIN)); },
       "-32768"},
      {"int", [](Metadata* m) { return m->SetValue(INT_MIN); }, "-2147483648"},
      {"long", [](Metadata* m) { return m->SetValue(-7L); }, "-7"},
      {"unsigned int", [](Metadata* m) { return m->SetValue(4294967295u); },
       "4294967295"},
      {"unsigned long",
       [](Metadata* m) {
         // This is the largest value that fits an unsigned long of 32 bits, so the expected text
         // is the same on every platform.
         const unsigned long v = 4294967295ul;
         return m->SetValue(v);
       },
       "4294967295"},
      {"double shortest",
       [](Metadata* m) { return m->SetValue(0.1 + 0.2, false); },
       "0.30000000000000004"},
      {"double 15 digits",
       [](Metadata* m) { return m->SetValue(0.1 + 0.2, true); }, "0.3"},
      {"double whole", [](Metadata* m) { return m->SetValue(100.0, false); },
       "100"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.write(v)) << c.name;
    EXPECT_STREQ(v->GetValue(), c.text) << c.name;
  }
}

// The short form of a double is the shortest text that reads back as the
// same double, plain or with an exponent, whichever is shorter (plain on a
// tie); the full-precision form keeps 15 significant digits. Every write form
// (on the item, keyed, adding) stores the same text.
TEST_F(ValueAccessTest, DoublesInTheShortAndTheFullForm) {
  // Length decides the short form. 1000000 takes 7 characters against 5 for "1e+06", so the
  // exponent wins, while 100 stays plain because "1e+02" is longer. 123456789012345680000 is plain
  // too: its 21 digits beat the 22 characters of "1.2345678901234568e+20", and the plain form
  // spells out the double's exact value, hence the ending 683968.
  struct Case {
    double value;
    const char* shortest;
    const char* full;
  } cases[] = {
      {1234567.0, "1234567", "1234567"},
      {250906972930.94778, "250906972930.94778", "250906972930.948"},
      {123456789012345680000.0, "123456789012345683968",
       "1.23456789012346e+20"},
      {1e16, "1e+16", "1e+16"},
      {1e21, "1e+21", "1e+21"},
      {0.1 + 0.2, "0.30000000000000004", "0.3"},
      {1e-5, "1e-05", "1e-05"},
      {-0.0, "-0", "-0"},
      {5e-324, "5e-324", "4.94065645841247e-324"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308",
       "-2.2250738585072e-308"},
      {100.0, "100", "100"},
      {1000000.0, "1e+06", "1000000"},
  };
  auto store = BuildTree({"\\V="});
  Metadata* v = store->GetItem("\\V");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortest);
    // to_chars writes no terminator. One byte is held back from the range it may fill, so the zero
    // stored at the returned end always lands inside the buffer.
    char expected[64];
    *std::to_chars(expected, expected + sizeof expected - 1, c.value).ptr =
        '\0';
    EXPECT_STREQ(c.shortest, expected) << "the table agrees with to_chars";
    for (bool full : {false, true}) {
      const char* text = full ? c.full : c.shortest;
      ASSERT_TRUE(v->SetValue(c.value, full));
      EXPECT_STREQ(v->GetValue(), text);
      // The item already holds the expected text from the write above. Storing 0.5 first makes a
      // keyed write that does nothing visible.
      ASSERT_TRUE(store->SetValue("\\V", 0.5, full));
      ASSERT_TRUE(store->SetValue("\\V", c.value, full));
      EXPECT_STREQ(v->GetValue(), text) << "keyed";
      // The first pass creates \W; later passes find it and must replace its value.
      ASSERT_TRUE(store->AddValue("\\W", c.value, full));
      EXPECT_STREQ(store->GetValue("\\W"), text) << "added";
      double back = 0;
      ASSERT_TRUE(store->GetValue("\\W", &back));
      // The full form may lose digits: 0.1 + 0.2 is stored as "0.3", which reads back as a
      // different double. For -0.0 this comparison cannot see the sign, since -0.0 equals 0.0; the
      // text checks above cover it.
      if (!full) {
        EXPECT_EQ(back, c.value) << "the short form reads back";
      }
    }
  }
}

// A whole number written in the short form reads back as an integer (unless
// trailing zeros make the exponent form shorter, as for 1e+06 above).
TEST_F(ValueAccessTest, WholeDoublesReadBackAsIntegers) {
  auto store = BuildTree({"\\V="});
  Metadata* v = store->GetItem("\\V");
  // The last two values are the ends of the 32-bit range, the furthest that both the int and the
  // long read must accept.
  for (double whole :
       {0.0, 100.0, 1234567.0, -7654321.0, 2147483647.0, -2147483648.0}) {
    SCOPED_TRACE(whole);
    ASSERT_TRUE(v->SetValue(whole, false));
    int i = 0;
    long l = 0;
    ASSERT_TRUE(v->GetValue(&i)) << v->GetValue();
    ASSERT_TRUE(v->GetValue(&l)) << v->GetValue();
    EXPECT_EQ(i, static_cast<int>(whole));
    EXPECT_EQ(l, static_cast<long>(whole));
  }
}

TEST_F(ValueAccessTest, TypedReadsConvertTheText) {
  auto store = NewStore();
  Metadata* v = store->AddItem("\\V");
  // uintOk serves both unsigned reads, and intValue counts only where intOk is true. "-1" must
  // fail as unsigned instead of wrapping round, "70000" is too large for a short alone, and
  // "12abc" fails everywhere because the whole text has to be a number.
  struct Case {
    const char* text;
    bool intOk;
    int intValue;
    bool uintOk;
    bool shortOk;
    bool longOk;
    bool doubleOk;
  } cases[] = {
      {"17", true, 17, true, true, true, true},
      {"-1", true, -1, false, true, true, true},
      {"70000", true, 70000, true, false, true, true},
      {"2147483648", false, 0, true, false, false, true},
      {"-2147483648", true, INT_MIN, false, false, true, true},
      {"1.5", false, 0, false, false, false, true},
      {"", false, 0, false, false, false, false},
      {"12abc", false, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(v->SetValue(c.text));
    int i = 0;
    unsigned int u = 0;
    unsigned long ul = 0;
    short s = 0;
    long l = 0;
    double d = 0;
    EXPECT_EQ(v->GetValue(&i), c.intOk);
    if (c.intOk) {
      EXPECT_EQ(i, c.intValue);
    }
    EXPECT_EQ(v->GetValue(&u), c.uintOk);
    EXPECT_EQ(v->GetValue(&ul), c.uintOk);
    EXPECT_EQ(v->GetValue(&s), c.shortOk);
    EXPECT_EQ(v->GetValue(&l), c.longOk);
    EXPECT_EQ(v->GetValue(&d), c.doubleOk);
  }
}

// 2147483648 is one past the signed 32-bit maximum. A long read refuses it even where long has 64
// bits, so a store answers alike on all platforms; the unsigned long read accepts it.
TEST_F(ValueAccessTest, LongReadsUseTheThirtyTwoBitRangeEverywhere) {
  auto store = BuildTree({"\\Big=2147483648", "\\Max=2147483647"});
  long l = 0;
  EXPECT_FALSE(store->GetValue("\\Big", &l));
  EXPECT_TRUE(store->GetValue("\\Max", &l));
  EXPECT_EQ(l, 2147483647L);
  unsigned long ul = 0;
  EXPECT_TRUE(store->GetValue("\\Big", &ul));
  EXPECT_EQ(ul, 2147483648ul);
}

// unsigned long has 64 bits on LP64 systems and 32 on Windows and 32-bit
// systems; the unsigned long reads and writes follow it.
TEST_F(ValueAccessTest, UnsignedLongFollowsThePlatformWidth) {
  auto store = BuildTree({"\\Max32=4294967295", "\\Above32=4294967296"});
  unsigned long ul = 0;
  EXPECT_TRUE(store->GetValue("\\Max32", &ul));
  EXPECT_EQ(ul, 4294967295ul);
  // A known value replaces the earlier result, so the next successful read has to store its own.
  ul = 7;
  if (sizeof(unsigned long) > 4) {
    EXPECT_TRUE(store->GetValue("\\Above32", &ul));
    // Both branches compile on every platform. The ull literal with a cast keeps this line valid
    // where unsigned long cannot hold 2 to the power 32.
    EXPECT_EQ(ul, static_cast<unsigned long>(4294967296ull));
  } else {
    EXPECT_FALSE(store->GetValue("\\Above32", &ul));
  }
#if ULONG_MAX > 0xFFFFFFFFul
  // Only where unsigned long is wider can a host pass such a number.
  EXPECT_TRUE(store->AddValue("\\Top", ULONG_MAX));
  EXPECT_STREQ(store->GetValue("\\Top"), "18446744073709551615");
#endif
}

TEST_F(ValueAccessTest, BooleanReads) {
  auto store = NewStore();
  Metadata* v = store->AddItem("\\V");
  // Accepted texts are TRUE and FALSE in any case and whole numbers, where zero is false and
  // anything else, even -1, is true. The match covers the whole text: "1.0" and "true " with its
  // trailing space are refused.
  struct Case {
    const char* text;
    bool ok;
    bool value;
  } cases[] = {
      {"TRUE", true, true},   {"true", true, true},   {"tRuE", true, true},
      {"false", true, false}, {"False", true, false}, {"0", true, false},
      {"17", true, true},     {"-1", true, true},     {"yes", false, false},
      {"", false, false},     {"1.0", false, false},  {"true ", false, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(v->SetValue(c.text));
    // Starting from the opposite of the expected value proves that a successful read writes its
    // result. For refused texts the same value must survive, showing that a failed read leaves the
    // output alone.
    bool out = !c.value;
    const bool sentinel = out;
    EXPECT_EQ(v->GetValue(&out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.value : sentinel) << c.text;
  }
  // The typed pointer selects the boolean read among the pointer overloads; a null destination
  // answers false.
  bool* null = nullptr;
  EXPECT_FALSE(v->GetValue(null));
}

// The size counts the terminator: 4 leaves room for "abc", and 7 is exactly enough for "abcdef".
// Cutting is not reported, and even a size of 0 or a null buffer answers true. False means only
// that the path names no item.
TEST_F(ValueAccessTest, BufferReadsAlwaysSucceedAndCut) {
  auto store = BuildTree({"\\A=abcdef"});
  char buffer[8] = "#######";
  EXPECT_TRUE(store->GetValue("\\A", buffer, 4));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_TRUE(store->GetValue("\\A", buffer, 7));
  EXPECT_STREQ(buffer, "abcdef");
  EXPECT_TRUE(store->GetValue("\\A", buffer, 0));
  EXPECT_TRUE(store->GetItem("\\A")->GetValue(static_cast<char*>(nullptr), 5));
  EXPECT_FALSE(store->GetValue("\\Missing", buffer, 8));
}

// SetValue and AppendValue by path never create an item, which IsEmpty confirms after three
// refusals; AddValue does. Paths ignore case but must begin with a backslash, so "A" is refused
// even though \A exists by then.
TEST_F(ValueAccessTest, KeyedWritesNeedAnExistingItem) {
  auto store = NewStore();
  EXPECT_FALSE(store->SetValue("\\A", 5));
  EXPECT_FALSE(store->SetValue("\\A", "x"));
  EXPECT_FALSE(store->AppendValue("\\A", "x"));
  EXPECT_TRUE(store->IsEmpty());
  EXPECT_TRUE(store->AddValue("\\A", 5));
  EXPECT_STREQ(store->GetValue("\\A"), "5");
  EXPECT_TRUE(store->SetValue("\\a", 6u));
  EXPECT_TRUE(store->SetValue("\\a", 1.5, false));
  EXPECT_TRUE(store->AppendValue("\\a", "x"));
  EXPECT_STREQ(store->GetValue("\\A"), "1.5x");
  EXPECT_FALSE(store->SetValue("A", 1));
  EXPECT_FALSE(store->AddValue("A", 1));
  EXPECT_FALSE(store->AddValue(nullptr, "x"));
}

// Each item is written and read through a different argument type, so a keyed form that forwards
// to the wrong overload shows up as a wrong text or a failed read. Adding \T\X also creates \T
// with an empty value, and setting \T later must keep its child.
TEST_F(ValueAccessTest, EveryKeyedFormReachesItsOwnOperation) {
  auto store = NewStore();
  EXPECT_TRUE(store->AddValue("\\U", 4294967295ul));
  EXPECT_TRUE(store->AddValue("\\I", 7u));
  EXPECT_TRUE(store->AddValue("\\B", true));
  EXPECT_TRUE(store->AddValue("\\S", static_cast<short>(-3)));
  EXPECT_TRUE(store->AddValue("\\N", -4));
  EXPECT_TRUE(store->AddValue("\\L", -5L));
  EXPECT_TRUE(store->AddValue("\\D", 2.5, true));
  EXPECT_TRUE(store->AddValue("\\T\\X", "x"));
  EXPECT_EQ(Dump(store.get()),
            Lines({"\\U=4294967295", "\\I=7", "\\B=TRUE", "\\S=-3", "\\N=-4",
                   "\\L=-5", "\\D=2.5", "\\T=", "\\T\\X=x"}));
  unsigned long ul = 0;
  unsigned int ui = 0;
  bool b = false;
  short s = 0;
  int n = 0;
  long l = 0;
  double d = 0;
  MetaString text;
  EXPECT_TRUE(store->GetValue("\\u", &ul) && ul == 4294967295ul);
  EXPECT_TRUE(store->GetValue("\\i", &ui) && ui == 7u);
  EXPECT_TRUE(store->GetValue("\\b", &b) && b);
  EXPECT_TRUE(store->GetValue("\\s", &s) && s == -3);
  EXPECT_TRUE(store->GetValue("\\n", &n) && n == -4);
  EXPECT_TRUE(store->GetValue("\\l", &l) && l == -5);
  EXPECT_TRUE(store->GetValue("\\d", &d) && d == 2.5);
  EXPECT_TRUE(store->GetValue("\\t\\x", text) && text == "x");
  EXPECT_FALSE(store->GetValue("\\missing", &n));
  EXPECT_FALSE(store->GetValue("\\missing", text));
  EXPECT_TRUE(store->SetValue("\\U", 1ul));
  EXPECT_TRUE(store->SetValue("\\B", false));
  EXPECT_TRUE(store->SetValue("\\S", static_cast<short>(9)));
  EXPECT_TRUE(store->SetValue("\\L", 8L));
  EXPECT_TRUE(store->SetValue("\\T", "t"));
  EXPECT_EQ(Dump(store.get()),
            Lines({"\\U=1", "\\I=7", "\\B=FALSE", "\\S=9", "\\N=-4", "\\L=8",
                   "\\D=2.5", "\\T=t", "\\T\\X=x"}));
}

// A failed write answers false and leaves "old" in place, whether the allocation returns null or
// throws. The three writes can share one item because a failure must not leave it with extra room,
// which would let the next write succeed without allocating.
TEST_F(ValueAccessTest, WritesKeepTheOldValueWhenMemoryRunsOut) {
  const std::string longText(100, 'z');
  for (faults::Mode mode : faults::kAllModes) {
    SCOPED_TRACE(faults::ModeName(mode));
    // A fresh item each time: a value reuses the room it once had.
    auto store = BuildTree({"\\A=old"});
    Metadata* a = store->GetItem("\\A");
    {
      faults::Scope fail(1, mode);
      EXPECT_FALSE(a->SetValue(longText.c_str()));
    }
    {
      faults::Scope fail(1, mode);
      EXPECT_FALSE(a->AppendValue(longText.c_str()));
    }
    {
      faults::Scope fail(1, mode);
      // 18 characters: more than a string keeps without a block.
      EXPECT_FALSE(a->SetValue(1.0 / 3, false));
    }
    EXPECT_STREQ(a->GetValue(), "old");
    // The output starts with a long text of its own, so a read that cleared or partly overwrote it
    // before failing would be noticed. The 100-character value does not fit there without a new
    // block.
    const MetaString previous(
        "previous contents that are long enough to allocate");
    MetaString out(previous);
    ASSERT_TRUE(a->SetValue(longText.c_str()));
    {
      faults::Scope fail(1, mode);
      EXPECT_FALSE(a->GetValue(out));
    }
    EXPECT_EQ(out, previous);
    ASSERT_TRUE(a->SetValue("old"));
  }
}

// An item AddValue makes holds its name and value in its own block, however
// long they are; a value that outgrows that room later takes a block of its
// own, and when the one block cannot be had the item is made alone as any
// other (its value then failing, or not, on its own).
TEST_F(ValueAccessTest, AddValueMakesAnItemWithItsTextsInOneBlock) {
  const std::string name(40, 'n');
  const std::string value(60, 'v');
  const std::string path = "\\P\\" + name;
  auto store = BuildTree({"\\P="});
  // Counted after \P exists, so the differences below belong to the new item alone.
  const long live = faults::LiveBlocks();
  ASSERT_TRUE(store->AddValue(path.c_str(), value.c_str()));
  EXPECT_EQ(faults::LiveBlocks(), live + 1);
  Metadata* item = store->GetItem(path.c_str());
  EXPECT_EQ(item->GetName(), name);
  EXPECT_EQ(item->GetValue(), value);
  ASSERT_TRUE(item->SetValue("short"));
  // "short" plus the 55 characters left of value makes 60, exactly the length the block was made
  // for. The "!" that follows is the 61st and forces a second block, which the delete must free
  // along with the first.
  ASSERT_TRUE(item->AppendValue(value.c_str() + 5));
  EXPECT_EQ(faults::LiveBlocks(), live + 1) << "it still fits its room";
  ASSERT_TRUE(item->AppendValue("!"));
  EXPECT_EQ(faults::LiveBlocks(), live + 2);
  EXPECT_EQ(item->GetValue(), "short" + value.substr(5) + "!");
  ASSERT_TRUE(store->DeleteItem(path.c_str()));
  EXPECT_EQ(faults::LiveBlocks(), live);
  for (faults::Mode mode :
       {faults::Mode::kNullOnce, faults::Mode::kThrowOnce}) {
    SCOPED_TRACE(faults::ModeName(mode));
    {
      // Only the first allocation fails, which is the one for the combined block. The separate
      // item and its value can then still be allocated, so AddValue answers true.
      faults::Scope fail(1, mode);
      EXPECT_TRUE(store->AddValue(path.c_str(), value.c_str()));
    }
    EXPECT_EQ(store->GetValue(path.c_str()), value);
    ASSERT_TRUE(store->DeleteItem(path.c_str()));
  }
  {
    // Under the cap neither the combined block nor a block for the 300-character value can be had,
    // but the item alone still fits. False from AddValue therefore does not mean the tree is
    // unchanged: the item now exists with an empty value.
    faults::SizeCap cap(200);
    EXPECT_FALSE(store->AddValue(path.c_str(), std::string(300, 'x').c_str()));
  }
  EXPECT_STREQ(store->GetValue(path.c_str()), "") << "made, its value failed";
}

// German formatting uses a comma as the decimal separator. The write must still give "1.5" and not
// "1,5", and the read must take the point as decimal instead of stopping after the 1.
TEST_F(ValueAccessTest, NumbersIgnoreTheHostLocale) {
  const xetest::GermanLocale german;
  if (!german.Active()) GTEST_SKIP() << "no German locale is installed";
  auto store = NewStore();
  const bool written = store->AddValue("\\D", 1.5, false);
  const std::string text = store->GetValue("\\D");
  double d = 0;
  const bool read = store->GetValue("\\D", &d);
  EXPECT_TRUE(written);
  EXPECT_EQ(text, "1.5");
  EXPECT_TRUE(read);
  EXPECT_EQ(d, 1.5);
}

}  // namespace
