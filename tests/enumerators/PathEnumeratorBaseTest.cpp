// What both value walks share: start path normalisation, the state before
// and after a walk, keys, buffer forms and failure answers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "FaultInjection.h"
#include "TreeFixture.h"
#include "enumerators/PathEnumeratorBase.h"

namespace {

using xetest::BuildTree;
using xetest::Drain;
using xetest::KeyValues;
using xetest::StoreTest;

// Puts the tree walk and the value walk through the same checks by way of a table of factories. A
// test creates an enumerator, moves it with Advance or Next and reads the current item with
// GetKey, GetValue and GetValueSize. The two groups treat their outputs differently on failure:
// the getters empty them, Next leaves them as they were. BuildKey and long keys are tested on the
// tree walk alone, because they need more than one level.
class PathEnumeratorBaseTest : public StoreTest {};

using Factory = PathEnumerator* (*)(const Metadata*, const char*);
// Lambdas without captures convert to plain function pointers, so both factories fit one array.
// Tests that loop over it need trees on which both walks agree: here a valued child without
// children of its own, directly below a start item that has no value.
const Factory kFactories[] = {
    [](const Metadata* m, const char* p) { return m->CreateTreeEnumerator(p); },
    [](const Metadata* m, const char* p) {
      return m->CreateValueEnumerator(p);
    },
};

TEST_F(PathEnumeratorBaseTest, BeforeTheFirstNextThereIsNoCurrentItem) {
  auto store = BuildTree({"\\A=abc"});
  for (Factory make : kFactories) {
    std::unique_ptr<PathEnumerator> e(make(store.get(), "\\"));
    ASSERT_NE(e, nullptr);
    // Zero stands for "no current item", both here and after the end of a walk.
    EXPECT_EQ(e->GetValueSize(), 0u);
    char buffer[8] = "#######";
    // The buffer is preset so that the check proves it was emptied, not merely left alone.
    EXPECT_FALSE(e->GetKey(sizeof buffer, buffer));
    EXPECT_STREQ(buffer, "");
    std::strcpy(buffer, "###");
    EXPECT_FALSE(e->GetValue(sizeof buffer, buffer));
    EXPECT_STREQ(buffer, "");
    MetaString value("stale");
    EXPECT_FALSE(e->GetValue(value));
    EXPECT_EQ(value, "");
    MetaString key("stale");
    EXPECT_FALSE(e->GetKey(key));
    EXPECT_EQ(key, "");
  }
}

TEST_F(PathEnumeratorBaseTest, AfterAnItemItsSizeKeyAndValueAreAvailable) {
  auto store = BuildTree({"\\A=abc"});
  for (Factory make : kFactories) {
    std::unique_ptr<PathEnumerator> e(make(store.get(), "\\"));
    ASSERT_EQ(e->Advance(), store->GetItem("\\A"));
    // The size counts the terminator: three characters of "abc" plus one.
    EXPECT_EQ(e->GetValueSize(), 4u);
    char key[8];
    char value[8];
    EXPECT_TRUE(e->GetKey(sizeof key, key));
    EXPECT_STREQ(key, "\\\\A");
    EXPECT_TRUE(e->GetValue(sizeof value, value));
    EXPECT_STREQ(value, "abc");
    // Two bytes leave room for one character of the key. Cutting is not a failure, so the answer
    // stays true.
    EXPECT_TRUE(e->GetKey(2, key));
    EXPECT_STREQ(key, "\\") << "cut to the buffer";
    EXPECT_EQ(e->Advance(), nullptr);
    EXPECT_EQ(e->GetValueSize(), 0u);
  }
}

TEST_F(PathEnumeratorBaseTest, StartPathsAreNormalised) {
  auto store = BuildTree({"\\A\\X=x"});
  struct Case {
    const char* start;
    KeyValues expected;
  } cases[] = {
      {"\\A", {{"\\A\\X", "x"}}},
      {"\\A\\", {{"\\A\\X", "x"}}},
      {"\\A\\\\\\", {{"\\A\\X", "x"}}},
      {"\\a", {{"\\a\\X", "x"}}},  // keys keep the start path as written
      {"A", {}},
      {"", {}},
      {"\\Missing", {}},
  };
  for (const Case& c : cases) {
    for (Factory make : kFactories) {
      std::unique_ptr<PathEnumerator> e(make(store.get(), c.start));
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(Drain(e.get()), c.expected) << c.start;
    }
  }
  // Only backslashes, or null, behave as "\".
  for (const char* root :
       {"\\\\", "\\\\\\", static_cast<const char*>(nullptr)}) {
    // The tree walk is used alone because A has no value: a value walk from the root would yield
    // nothing. The base path stays "\", which is why the key begins with two backslashes.
    std::unique_ptr<PathEnumerator> tree(store->CreateTreeEnumerator(root));
    EXPECT_EQ(Drain(tree.get()), (KeyValues{{"\\\\A\\X", "x"}}));
  }
}

TEST_F(PathEnumeratorBaseTest, NextBufferFormCutsAndLeavesBuffersAtTheEnd) {
  auto store = BuildTree({"\\Name=value"});
  for (Factory make : kFactories) {
    std::unique_ptr<PathEnumerator> e(make(store.get(), "\\"));
    char key[5];
    char value[3];
    // Five bytes take four key characters, two of them backslashes; three bytes take "va".
    ASSERT_NE(e->Next(key, sizeof key, value, sizeof value), nullptr);
    EXPECT_STREQ(key, "\\\\Na");
    EXPECT_STREQ(value, "va");
    EXPECT_EQ(e->Next(key, sizeof key, value, sizeof value), nullptr);
    EXPECT_STREQ(key, "\\\\Na");
    EXPECT_STREQ(value, "va");
    // Sizes of 0 are accepted once the walk is over, as nothing is written then.
    EXPECT_EQ(e->Next(key, 0, value, 0), nullptr) << "stays exhausted";
    MetaString k("k");
    MetaString v("v");
    EXPECT_EQ(e->Next(k, v), nullptr);
    EXPECT_EQ(k, "k");
    EXPECT_EQ(v, "v");
  }
}

TEST_F(PathEnumeratorBaseTest, BuildKeyFromAnyLevel) {
  auto store = BuildTree({"\\P\\Q\\R=r"});
  std::unique_ptr<PathEnumerator> e(store->CreateTreeEnumerator("\\P"));
  // BuildKey is called on the base class, so the pointer must really come from one of its
  // subclasses, as the factory's result does.
  auto* base = static_cast<xemeta::PathEnumeratorBase*>(e.get());
  MetaString key("stale");
  EXPECT_FALSE(base->BuildKey(key, 1));
  EXPECT_EQ(key, "");
  ASSERT_NE(e->Advance(), nullptr);
  // The number is the level at which the names after the start path begin. Level 0 is the start
  // item P, 1 is Q and 2 is R. So 1 gives \P\Q\R, 0 repeats P, and 3 lies past the current item
  // and leaves just the start path.
  EXPECT_TRUE(base->BuildKey(key, 1));
  EXPECT_EQ(key, "\\P\\Q\\R");
  EXPECT_TRUE(base->BuildKey(key, 0));
  EXPECT_EQ(key, "\\P\\P\\Q\\R");
  EXPECT_TRUE(base->BuildKey(key, 3));
  EXPECT_EQ(key, "\\P");
}

// The factories answer null in both failure forms, with nothing leaked; a
// failed Next answers null, leaves its outputs alone and yields the same
// item on the next call.
TEST_F(PathEnumeratorBaseTest, FailureAnswers) {
  auto store = BuildTree(
      {"\\Long-name-for-a-key\\Child-with-a-long-name=a value long enough"});
  for (Factory make : kFactories) {
    for (faults::Mode mode : faults::kAllModes) {
      SCOPED_TRACE(faults::ModeName(mode));
      {
        faults::Scope fail(1, mode);
        EXPECT_EQ(make(store.get(), "\\Long-name-for-a-key"), nullptr);
      }
      std::unique_ptr<PathEnumerator> e(
          make(store.get(), "\\Long-name-for-a-key"));
      ASSERT_NE(e, nullptr);
      MetaString key("k");
      MetaString value("v");
      {
        faults::Scope fail(1, mode);
        EXPECT_EQ(e->Next(key, value), nullptr);
      }
      EXPECT_EQ(key, "k");
      EXPECT_EQ(value, "v");
      // Null from Next can mean the end or a failure. A size other than 0 tells a caller that it
      // was a failure and that another call is worthwhile.
      EXPECT_NE(e->GetValueSize(), 0u) << "an item is current: not the end";
      ASSERT_NE(e->Next(key, value), nullptr) << "the same item again";
      EXPECT_EQ(key, "\\Long-name-for-a-key\\Child-with-a-long-name");
      EXPECT_EQ(value, "a value long enough");
      MetaString built;
      {
        faults::Scope fail(1, mode);
        EXPECT_FALSE(e->GetKey(built));
      }
      {
        faults::Scope fail(1, mode);
        EXPECT_FALSE(e->GetValue(built));
      }
      {
        faults::Scope fail(1, mode);
        // The buffer form of GetKey fails here too, although the caller supplies the memory, and
        // it still leaves an empty string behind.
        char buffer[4] = "###";
        EXPECT_FALSE(e->GetKey(sizeof buffer, buffer));
        EXPECT_STREQ(buffer, "");
      }
    }
  }
}

// A name too long for the key buffer grows it below the start; when it
// cannot grow, Next fails, keeps the names it already holds and answers the
// same item next time. Keys then drop back one and two levels.
TEST_F(PathEnumeratorBaseTest, KeysGrowPastLongNamesAndDropBackLevels) {
  // The lengths lie on either side of what the key buffer holds at first: the 30 letters fit, the
  // 300 make it grow.
  const std::string shorter(30, 'a'), longer(300, 'b');
  const std::string deep = "\\S\\" + shorter + "\\" + longer;
  // X, Y and Z lie three, two and one levels below S, so from one item to the next the key has to
  // lose a level. The items between have no value and are not yielded.
  auto store =
      BuildTree({deep + "\\X=x", "\\S\\" + shorter + "\\Y=y", "\\S\\Z=z"});
  const KeyValues expected = {
      {deep + "\\X", "x"}, {"\\S\\" + shorter + "\\Y", "y"}, {"\\S\\Z", "z"}};
  for (faults::Mode mode : faults::kAllModes) {
    SCOPED_TRACE(faults::ModeName(mode));
    std::unique_ptr<PathEnumerator> e(store->CreateTreeEnumerator("\\S"));
    MetaString key("k");
    MetaString value("v");
    {
      faults::Scope fail(1, mode);
      EXPECT_EQ(e->Next(key, value), nullptr);
      // Shows that Next really met the failure; without it a null could have had another cause.
      EXPECT_TRUE(faults::Triggered());
    }
    EXPECT_EQ(key, "k");
    EXPECT_EQ(value, "v");
    EXPECT_NE(e->GetValueSize(), 0u);
    KeyValues walked;
    // The first pass must yield X again, so walked matches expected in full although one Next has
    // already failed.
    while (e->Next(key, value) != nullptr) {
      walked.emplace_back(key.c_str(), value.c_str());
    }
    EXPECT_EQ(walked, expected);

    // The buffer form, cut to its buffers.
    std::unique_ptr<PathEnumerator> cut(store->CreateTreeEnumerator("\\S"));
    char shortKey[8] = "#######";
    char shortValue[2] = "#";
    {
      faults::Scope fail(1, mode);
      EXPECT_EQ(
          cut->Next(shortKey, sizeof shortKey, shortValue, sizeof shortValue),
          nullptr);
    }
    EXPECT_STREQ(shortKey, "#######");
    ASSERT_NE(
        cut->Next(shortKey, sizeof shortKey, shortValue, sizeof shortValue),
        nullptr);
    EXPECT_STREQ(shortKey, "\\S\\aaaa");
    EXPECT_STREQ(shortValue, "x");
    // Room for the longest key of this tree: deep, two more characters and the terminator. The
    // Next below must give Y's key in full, as the earlier cut applied to the caller's buffer and
    // not to the key kept inside.
    std::string fullKey(deep.size() + 3, '#');
    char fullValue[2];
    ASSERT_NE(cut->Next(&fullKey[0], static_cast<unsigned>(fullKey.size()),
                        fullValue, sizeof fullValue),
              nullptr);
    // Compared through c_str() so that the filler after the terminator does not count.
    EXPECT_EQ(fullKey.c_str(), expected[1].first);
  }
}

}  // namespace
