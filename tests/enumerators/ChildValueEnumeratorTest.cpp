// The flat value walk: valued children of the start item, in list order.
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

// Compares whole walks from CreateValueEnumerator with expected key and value lists, first from a
// fixed table and then from a reference model fed the same random lines. Drain empties the
// enumerator into KeyValues, so a wrong order, a missing item and an extra item all show up in one
// comparison. The model side has to find the start item by itself before it can list the children.
class ChildValueEnumeratorTest : public StoreTest {};

struct WalkCase {
  const char* name;
  std::vector<std::string> tree;
  const char* start;
  KeyValues expected;
};

TEST_F(ChildValueEnumeratorTest, Walks) {
  const WalkCase cases[] = {
      {"root skips empty values",
       {"\\A=1", "\\B=", "\\C=3"},
       "\\",
       {{"\\\\A", "1"}, {"\\\\C", "3"}}},
      {"keys below a start item",
       {"\\P\\X=x", "\\P\\Y=y"},
       "\\P",
       {{"\\P\\X", "x"}, {"\\P\\Y", "y"}}},
      {"grandchildren never",
       {"\\P\\X\\G=g", "\\P\\Y=y"},
       "\\P",
       {{"\\P\\Y", "y"}}},
      {"all children empty", {"\\P\\X=", "\\P\\Y="}, "\\P", {}},
      {"the start item's own value never",
       {"\\P=p", "\\P\\X=x"},
       "\\P",
       {{"\\P\\X", "x"}}},
      {"no children", {"\\P=p"}, "\\P", {}},
      {"a last child without value", {"\\A=1", "\\Z="}, "\\", {{"\\\\A", "1"}}},
  };
  for (const WalkCase& c : cases) {
    auto store = BuildTree(c.tree);
    std::unique_ptr<PathEnumerator> e(store->CreateValueEnumerator(c.start));
    // A walk that yields nothing still has an enumerator; the rows with an empty expected list
    // depend on that.
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(Drain(e.get()), c.expected) << c.name;
    EXPECT_EQ(e->Advance(), nullptr) << c.name;
  }
}

TEST_F(ChildValueEnumeratorTest, AgreesWithTheModelOnRandomTrees) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    const auto lines = xetest::RandomLines(seed, 30, 3);
    auto store = BuildTree(lines);
    xetest::ModelItem model;
    // Model and store take the same lines in the same order, since list order decides the order of
    // the walk.
    for (const auto& line : lines) xetest::ModelAdd(model, line);
    for (const char* start : {"\\", "\\a", "\\B\\cc"}) {
      std::unique_ptr<PathEnumerator> e(store->CreateValueEnumerator(start));
      const xetest::ModelItem* item = &model;
      std::string base = start;
      if (base == "\\") {
        // keys from the root begin with two backslashes
      } else {
        // Steps down one path part at a time, starting after the leading backslash. For \B\cc the
        // first pass cuts "B" (from 1, to 2), the second "cc" (from 3, to npos) and breaks. A part
        // that is not found makes item null and ends the loop.
        for (std::size_t from = 1, to; item != nullptr; from = to + 1) {
          to = base.find('\\', from);
          const std::string part = base.substr(
              from, to == std::string::npos ? std::string::npos : to - from);
          item = xetest::FindChild(const_cast<xetest::ModelItem&>(*item), part);
          if (to == std::string::npos) break;
        }
      }
      // A start path absent from this random tree must give an empty walk, not a failure.
      const KeyValues expected =
          item != nullptr ? xetest::ModelChildWalk(*item, base) : KeyValues{};
      EXPECT_EQ(Drain(e.get()), expected)
          << "seed " << seed << " start " << start;
    }
  }
}

}  // namespace
