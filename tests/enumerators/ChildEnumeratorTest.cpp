// Listing the children of an item, valued or not.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "FaultInjection.h"
#include "TreeFixture.h"

namespace {

using xetest::BuildTree;
using xetest::StoreTest;

// Runs the enumerator from CreateChildEnumerator over small trees made by BuildTree. NextItem is
// checked for order and for the empty walk that an unknown or malformed path gives, Next for
// cutting names and values to the caller's buffers. Null from either call marks the end of the
// walk, while null from the factory means that its allocation failed.
class ChildEnumeratorTest : public StoreTest {};

// Joins the names without a separator and leaves the enumerator at its end, which the exhaustion
// checks that follow rely on.
std::string Names(ItemEnumerator* e) {
  std::string names;
  while (const Metadata* item = e->NextItem()) names += item->GetName();
  return names;
}

TEST_F(ChildEnumeratorTest, YieldsEveryChildInListOrder) {
  // The last entry creates P without a value, hence the fourth letter of "ABCP"; Deep hangs below
  // A and adds none.
  auto store = BuildTree({"\\A=1", "\\B=", "\\C=3", "\\A\\Deep=x", "\\P\\Q=q"});
  struct Case {
    const char* path;
    const char* names;
  } cases[] = {
      {"\\", "ABCP"}, {"\\p", "Q"},  {"\\A\\Deep", ""}, {"\\Missing", ""},
      {"A", ""},      {nullptr, ""}, {"\\\\", ""},
  };
  for (const Case& c : cases) {
    // Lookup ignores case, so \p finds P. Two backslashes find nothing here, although
    // CreateTreeEnumerator takes them as the root.
    std::unique_ptr<ItemEnumerator> e(store->CreateChildEnumerator(c.path));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Names(e.get()), c.names) << (c.path ? c.path : "(null)");
    EXPECT_EQ(e->NextItem(), nullptr) << "stays exhausted";
    EXPECT_EQ(e->NextItem(), nullptr);
  }
}

TEST_F(ChildEnumeratorTest, NextCopiesNamesAndValuesIntoTheBuffers) {
  auto store = BuildTree({"\\LongName=long value", "\\E="});
  std::unique_ptr<ItemEnumerator> e(store->CreateChildEnumerator("\\"));
  char name[5] = "####";
  char value[6] = "#####";
  // Five bytes hold "Long" and its terminator; six hold "long " with the space.
  const Metadata* first = e->Next(name, sizeof name, value, sizeof value);
  EXPECT_EQ(first, store->GetItem("\\LongName"));
  EXPECT_STREQ(name, "Long");
  EXPECT_STREQ(value, "long ");
  EXPECT_NE(e->Next(name, sizeof name, value, sizeof value), nullptr);
  EXPECT_STREQ(name, "E");
  EXPECT_STREQ(value, "") << "an empty value is yielded too";
  std::strcpy(name, "keep");
  EXPECT_EQ(e->Next(name, sizeof name, value, sizeof value), nullptr);
  EXPECT_STREQ(name, "keep") << "no buffer touched at the end";
}

TEST_F(ChildEnumeratorTest, FactoryAnswersNullWhenMemoryRunsOut) {
  auto store = BuildTree({"\\A\\Kid=1"});
  for (faults::Mode mode : faults::kAllModes) {
    SCOPED_TRACE(faults::ModeName(mode));
    {
      faults::Scope fail(1, mode);  // the enumerator's own block
      EXPECT_EQ(store->CreateChildEnumerator("\\A"), nullptr);
    }
    // Resolving the path needs no block, however long the path.
    const std::string longPath = "\\A" + std::string(300, '\\');
    // Armed after longPath is built, so that string's own block is not counted. The first block
    // may succeed; a second would trigger the failure.
    faults::Scope fail(2, mode);
    std::unique_ptr<ItemEnumerator> e(
        store->CreateChildEnumerator(longPath.c_str()));
    ASSERT_NE(e, nullptr);
    const Metadata* kid = e->NextItem();
    ASSERT_NE(kid, nullptr);
    EXPECT_STREQ(kid->GetName(), "Kid");
    EXPECT_FALSE(faults::Triggered());
  }
}

}  // namespace
