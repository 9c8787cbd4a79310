// The deep value walk: post-order, at most nine levels below the start.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ReferenceTree.h"
#include "TreeFixture.h"

namespace {

using xetest::BuildTree;
using xetest::Drain;
using xetest::KeyValues;
using xetest::StoreTest;

// Checks order, keys and depth limit of the walk from CreateTreeEnumerator. Fixed trees come
// first, with Chain and ChainWalk supplying a deep tree and its expected walk; random trees are
// then compared with a reference model limited to the same nine levels. The last test mixes
// Advance and Next, because a key put together step by step must stay right when some steps
// skipped building it.
class TreeValueEnumeratorTest : public StoreTest {};

struct WalkCase {
  const char* name;
  std::vector<std::string> tree;
  const char* start;
  KeyValues expected;
};

// Parents come before their children in the list. Chain(2) gives \R=r, \R\L1=1 and \R\L1\L2=2.
std::vector<std::string> Chain(int length) {
  // R, L1, ..., Llength, each the only child of the one before, each valued.
  std::vector<std::string> lines;
  std::string path = "\\R";
  lines.push_back(path + "=r");
  for (int i = 1; i <= length; ++i) {
    path += "\\L" + std::to_string(i);
    lines.push_back(path + "=" + std::to_string(i));
  }
  return lines;
}

// The mirror image of Chain, deepest item first and R last. ChainWalk(9) on Chain(12) expects the
// walk to begin at L9, with L10 to L12 left out and no error reported.
KeyValues ChainWalk(int deepest) {
  KeyValues out;
  for (int i = deepest; i >= 1; --i) {
    std::string key = "\\R";
    // Rebuilds the key from R for each item, as the walk answers full paths.
    for (int j = 1; j <= i; ++j) key += "\\L" + std::to_string(j);
    out.emplace_back(key, std::to_string(i));
  }
  out.emplace_back("\\R", "r");
  return out;
}

TEST_F(TreeValueEnumeratorTest, Walks) {
  const WalkCase cases[] = {
      {"children before parents; valueless items skipped",
       {"\\A=a", "\\A\\A1=1", "\\A\\A2=", "\\A\\A2\\A2x=x", "\\B=b"},
       "\\",
       {{"\\\\A\\A1", "1"},
        {"\\\\A\\A2\\A2x", "x"},
        {"\\\\A", "a"},
        {"\\\\B", "b"}}},
      {"a valued start item without children",
       {"\\P=p"},
       "\\P",
       {{"\\P", "p"}}},
      {"an empty start item without children", {"\\P="}, "\\P", {}},
      {"the start item's siblings are never visited",
       {"\\P\\X=x", "\\Q=q"},
       "\\P",
       {{"\\P\\X", "x"}}},
      {"nothing at the start path", {"\\A=a"}, "\\Missing", {}},
      {"a chain twelve deep stops nine below the start", Chain(12), "\\R",
       ChainWalk(9)},
      {"a chain exactly nine deep", Chain(9), "\\R", ChainWalk(9)},
      {"siblings at depth nine are visited, their children not",
       {"\\R\\1\\2\\3\\4\\5\\6\\7\\8\\9a=a",
        "\\R\\1\\2\\3\\4\\5\\6\\7\\8\\9b=b",
        "\\R\\1\\2\\3\\4\\5\\6\\7\\8\\9b\\10=no"},
       "\\R",
       {{"\\R\\1\\2\\3\\4\\5\\6\\7\\8\\9a", "a"},
        {"\\R\\1\\2\\3\\4\\5\\6\\7\\8\\9b", "b"}}},
  };
  for (const WalkCase& c : cases) {
    auto store = BuildTree(c.tree);
    std::unique_ptr<PathEnumerator> e(store->CreateTreeEnumerator(c.start));
    ASSERT_NE(e, nullptr) << c.name;
    // In the first row A2 is not yielded itself, but its child A2x is: a missing value skips an
    // item, not what lies below it.
    EXPECT_EQ(Drain(e.get()), c.expected) << c.name;
    EXPECT_EQ(e->Advance(), nullptr) << c.name;
  }
}

TEST_F(TreeValueEnumeratorTest, TheRootsOwnValueComesLastUnderItsBasePath) {
  auto store = BuildTree({"\\A=a"});
  // The value is set on the root directly, since the lines given to BuildTree here name items
  // below it.
  ASSERT_TRUE(store->SetValue("r"));
  std::unique_ptr<PathEnumerator> e(store->CreateTreeEnumerator(nullptr));
  // A null start path becomes "\". That is the root's own key, and A's key is the same base
  // followed by \A.
  EXPECT_EQ(Drain(e.get()), (KeyValues{{"\\\\A", "a"}, {"\\", "r"}}));
}

TEST_F(TreeValueEnumeratorTest, AgreesWithTheModelOnRandomTrees) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    const auto lines = xetest::RandomLines(seed, 40, 12);
    auto store = BuildTree(lines);
    xetest::ModelItem model;
    for (const auto& line : lines) xetest::ModelAdd(model, line);
    std::unique_ptr<PathEnumerator> e(store->CreateTreeEnumerator("\\"));
    // The 9 must match the walk's own depth limit, or trees with deeper items would differ.
    EXPECT_EQ(Drain(e.get()), xetest::ModelTreeWalk(model, "\\", 9))
        << "seed " << seed;
  }
}

// Advance moves on without building keys; a Next after any run of them
// must still answer the whole key, however many levels changed meanwhile.
TEST_F(TreeValueEnumeratorTest, NextAfterAdvancesAnswersWholeKeys) {
  for (std::uint32_t seed = 1; seed <= 100; ++seed) {
    const auto lines = xetest::RandomLines(seed, 40, 12);
    auto store = BuildTree(lines);
    xetest::ModelItem model;
    for (const auto& line : lines) xetest::ModelAdd(model, line);
    const KeyValues expected = xetest::ModelTreeWalk(model, "\\", 9);
    std::unique_ptr<PathEnumerator> e(store->CreateTreeEnumerator("\\"));
    MetaString key, value;
    // The seed shifts which items are read by Next: seed 1 uses it at i = 1, 5, 9 and seed 4 at i
    // = 0, 4, 8. The others are reached by Advance.
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Runs of zero to three Advances between Nexts.
      if ((i * 7 + seed) % 4 != 0) {
        ASSERT_NE(e->Advance(), nullptr) << "seed " << seed;
        // GetKey must give the whole key as well, even though Advance did not build one.
        ASSERT_TRUE(e->GetKey(key));
      } else {
        ASSERT_NE(e->Next(key, value), nullptr) << "seed " << seed;
        EXPECT_EQ(value.c_str(), expected[i].second) << "seed " << seed;
      }
      EXPECT_EQ(key.c_str(), expected[i].first) << "seed " << seed;
    }
    // The model's list has been used up, so the walk must end here too.
    EXPECT_EQ(e->Next(key, value), nullptr);
  }
}

}  // namespace
