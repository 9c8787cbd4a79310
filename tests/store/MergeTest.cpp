// Copying every valued item of one tree into another below a prefix.
#include <gtest/gtest.h>

#include <string>

#include "FaultInjection.h"
#include "TreeFixture.h"

namespace {

using xetest::BuildTree;
using xetest::Dump;
using xetest::Lines;
using xetest::NewStore;
using xetest::StoreTest;

// Checks Metadata::Merge by building a source and a destination tree, merging an item of one into
// the other and comparing dumps of the outcome. A table of cases varies the source item, the
// prefix and the letter case; separate tests take the root's own value, a deep chain, a source
// lying inside its own destination, null arguments and failing allocations. Each test builds its
// own trees, so none depends on what another left behind.
class MergeTest : public StoreTest {};

struct MergeCase {
  const char* name;
  std::vector<std::string> destination;
  std::vector<std::string> source;
  const char* sourcePath;  // the item of the source tree merged
  // Goes in front of the path each item has below the merged one: with \X, the source's \A\B lands
  // at \X\A\B.
  const char* prefix;
  bool result;
  // BuildTree turns these lines into a reference tree, so a parent's value may be listed after its
  // child, as \X\A=1 is after \X\A\B=2.
  std::vector<std::string> expected;  // Dump lines of the destination after
};

TEST_F(MergeTest, CopiesValuedItemsBelowThePrefix) {
  const MergeCase cases[] = {
      {"empty source", {"\\K=k"}, {}, "\\", "\\X", true, {"\\K=k"}},
      {"parent after child",
       {},
       {"\\A=1", "\\A\\B=2"},
       "\\",
       "\\X",
       true,
       {"\\X=", "\\X\\A\\B=2", "\\X\\A=1"}},
      {"the source item itself lands at the prefix",
       {},
       {"\\S=s", "\\S\\C=c"},
       "\\S",
       "\\X",
       true,
       {"\\X=s", "\\X\\C=c"}},
      {"empty prefix keeps the source paths",
       {},
       {"\\A\\B=2", "\\C=3"},
       "\\",
       "",
       true,
       {"\\A=", "\\A\\B=2", "\\C=3"}},
      {"valueless leaves are not created",
       {},
       {"\\A\\Empty=", "\\B=b"},
       "\\",
       "\\X",
       true,
       {"\\X=", "\\X\\B=b"}},
      {"existing names keep their case",
       {"\\x\\a=old"},
       {"\\A=new"},
       "\\",
       "\\X",
       true,
       {"\\x=", "\\x\\a=new"}},
      {"a relative prefix fails before copying",
       {},
       {"\\A=1"},
       "\\",
       "X",
       false,
       {}},
      {"a relative prefix with nothing to copy succeeds",
       {},
       {"\\A="},
       "\\",
       "X",
       true,
       {}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto destination = BuildTree(c.destination);
    auto source = BuildTree(c.source);
    EXPECT_EQ(destination->Merge(c.prefix, source->GetItem(c.sourcePath)),
              c.result);
    std::vector<std::string> expected = c.expected;
    // Items created by the merge come in walk order; compare as dumps.
    auto reference = BuildTree(expected);
    EXPECT_EQ(Dump(destination.get()), Dump(reference.get()));
  }
}

TEST_F(MergeTest, TheRootsOwnValueLandsAtThePrefix) {
  auto source = NewStore();
  ASSERT_TRUE(source->SetValue("r"));
  auto destination = NewStore();
  // The root adds no name to the prefix, so its value belongs to \X itself.
  EXPECT_TRUE(destination->Merge("\\X", source.get()));
  EXPECT_EQ(Dump(destination.get()), Lines({"\\X=r"}));
}

TEST_F(MergeTest, CopiesEveryDepth) {
  auto source = NewStore();
  std::string path;
  for (int depth = 1; depth <= 40; ++depth) {
    // The path grows by one name a round, \L1, then \L1\L2, so the last one has 40 names and its
    // item holds the text 40.
    path += "\\L" + std::to_string(depth);
    ASSERT_TRUE(source->AddValue(path.c_str(), std::to_string(depth).c_str()));
  }
  auto destination = NewStore();
  EXPECT_TRUE(destination->Merge("\\Copy", source.get()));
  EXPECT_STREQ(destination->GetValue(("\\Copy" + path).c_str()), "40");
  // Dump paths start at the item dumped, which lets the copy be compared with the source without
  // stripping \Copy.
  EXPECT_EQ(Dump(destination->GetItem("\\Copy")), Dump(source.get()));
}

TEST_F(MergeTest, ASourceInsideTheDestinationIsCopiedAsItStood) {
  auto store = BuildTree({"\\A=1", "\\A\\B=2"});
  // The walk must not take up the items it is adding, or \X would be copied into \X\X and so on.
  EXPECT_TRUE(store->Merge("\\X", store.get()));
  EXPECT_EQ(Dump(store.get()),
            Lines({"\\A=1", "\\A\\B=2", "\\X=", "\\X\\A=1", "\\X\\A\\B=2"}));
  // Merging a subtree into itself terminates too.
  Metadata* a = store->GetItem("\\A");
  // The value 1 of the merged item overwrites \B, yet \B\B must still receive the 2 that \B held
  // before the merge.
  EXPECT_TRUE(a->Merge("\\B", a));
  EXPECT_EQ(Dump(a), Lines({"\\=1", "\\B=1", "\\B\\B=2"}));
}

TEST_F(MergeTest, NullSourceOrPrefixAnswersFalse) {
  auto store = BuildTree({"\\A=1"});
  EXPECT_FALSE(store->Merge("\\X", nullptr));
  EXPECT_FALSE(store->Merge(nullptr, store.get()));
  EXPECT_EQ(Dump(store.get()), Lines({"\\A=1"}));
}

// Failing at every allocation in turn: false, nothing leaked, items copied
// before the failure stay, and a later merge completes the copy.
TEST_F(MergeTest, AnswersFalseWhenMemoryRunsOut) {
  const std::vector<std::string> lines = {
      "\\Alpha-long-name\\B=a fairly long value 1", "\\Alpha-long-name=2",
      "\\C=3"};
  auto source = BuildTree(lines);
  for (faults::Mode mode : faults::kAllModes) {
    // The loop needs no upper bound: n rises until a merge finishes without reaching the nth
    // allocation, and the break then ends this mode.
    for (unsigned long n = 1;; ++n) {
      SCOPED_TRACE(std::string(faults::ModeName(mode)) + " at " +
                   std::to_string(n));
      auto destination = NewStore();
      bool merged;
      {
        // Opened after the destination exists and closed before the second merge, so that only the
        // first merge meets the failure.
        faults::Scope fail(n, mode);
        merged = destination->Merge("\\Dest", source.get());
        if (!faults::Triggered()) {
          EXPECT_TRUE(merged);
          break;
        }
      }
      if (merged) continue;  // a lookup that lost its copy read as missing
      // Merging again into the partly filled destination has to accept the items already there and
      // add the rest.
      EXPECT_TRUE(destination->Merge("\\Dest", source.get()));
      EXPECT_EQ(Dump(destination->GetItem("\\Dest")), Dump(source.get()));
    }
  }
}

}  // namespace
