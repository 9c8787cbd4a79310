// Lifetime, reference counts, links and names of items.
#include <gtest/gtest.h>

#include "FaultInjection.h"
#include "TreeFixture.h"

namespace {

using xetest::BuildTree;
using xetest::Dump;
using xetest::Lines;
using xetest::NewStore;
using xetest::StoreTest;

class MetadataItemTest : public StoreTest {};

TEST_F(MetadataItemTest, NewStoresAreIndependentAndEmpty) {
  auto a = NewStore();
  auto b = NewStore();
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(a->IsEmpty());
  EXPECT_TRUE(b->IsEmpty());
  ASSERT_NE(a->GetName(), nullptr);
  EXPECT_STREQ(a->GetName(), "");
  EXPECT_STREQ(a->GetValue(), "");
  ASSERT_TRUE(a->AddValue("\\X", "1"));
  EXPECT_FALSE(a->IsEmpty());
  EXPECT_TRUE(b->IsEmpty());
}

TEST_F(MetadataItemTest, CreateOnAnObjectTakesOneMoreHold) {
  Metadata* root = Metadata::Create(nullptr);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->AddValue("\\A\\B", "x"));
  const long live = faults::LiveBlocks();
  EXPECT_EQ(Metadata::Create(root), root);
  root->Release();
  EXPECT_EQ(faults::LiveBlocks(), live) << "the first release destroyed it";
  EXPECT_STREQ(root->GetValue("\\A\\B"), "x");
  root->Release();  // the last hold destroys the root and every item
}

TEST_F(MetadataItemTest, CreateAnswersNullWhenMemoryRunsOut) {
  for (faults::Mode mode : faults::kAllModes) {
    faults::Scope fail(1, mode);
    EXPECT_EQ(Metadata::Create(nullptr), nullptr) << faults::ModeName(mode);
  }
}

TEST_F(MetadataItemTest, IsEmptyLooksAtBothLinks) {
  auto store = BuildTree({"\\A\\A1=", "\\B="});
  Metadata* a = store->GetItem("\\A");
  Metadata* b = store->GetItem("\\B");
  EXPECT_FALSE(a->IsEmpty());  // child and sibling
  EXPECT_TRUE(b->IsEmpty());
  Metadata* a1 = store->GetItem("\\A\\A1");
  EXPECT_TRUE(a1->IsEmpty());
  ASSERT_TRUE(a->SetFirstChild(nullptr));
  EXPECT_FALSE(a->IsEmpty()) << "a sibling still follows";
  EXPECT_EQ(a->GetNext(), b);
  EXPECT_EQ(a->GetFirstChild(), nullptr);
}

TEST_F(MetadataItemTest, SetNameCopiesAndRefusesNull) {
  auto store = BuildTree({"\\A=1"});
  Metadata* a = store->GetItem("\\A");
  char name[] = "Renamed";
  ASSERT_TRUE(a->SetName(name));
  name[0] = 'X';
  EXPECT_STREQ(a->GetName(), "Renamed");
  EXPECT_EQ(store->GetItem("\\renamed"), a);
  EXPECT_FALSE(a->SetName(nullptr));
  EXPECT_STREQ(a->GetName(), "Renamed");
  ASSERT_TRUE(a->SetName(a->GetName()));  // its own text
  EXPECT_STREQ(a->GetName(), "Renamed");
}

TEST_F(MetadataItemTest, SetNameKeepsTheOldNameWhenMemoryRunsOut) {
  auto store = BuildTree({"\\A=1"});
  Metadata* a = store->GetItem("\\A");
  for (faults::Mode mode : faults::kAllModes) {
    faults::Scope fail(1, mode);
    EXPECT_FALSE(a->SetName("a name far too long for any small buffer"));
    EXPECT_STREQ(a->GetName(), "A");
  }
}

// The cases of handing a chain to SetFirstChild: what stays, what goes.
TEST_F(MetadataItemTest, SetFirstChildKeepsWhatItIsHanded) {
  struct Case {
    const char* name;
    const char* handed;  // path of the item handed over, null for none
    std::string expected;
  } cases[] = {
      {"null removes every child", nullptr, ""},
      {"its own first child changes nothing", "\\P\\A",
       Lines({"\\A=a", "\\A\\A1=1", "\\B=b", "\\C=c"})},
      {"the second child drops only the first", "\\P\\B",
       Lines({"\\B=b", "\\C=c"})},
      {"a grandchild survives its parent's destruction", "\\P\\A\\A1",
       Lines({"\\A1=1"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store =
        BuildTree({"\\P\\A=a", "\\P\\A\\A1=1", "\\P\\B=b", "\\P\\C=c"});
    Metadata* p = store->GetItem("\\P");
    Metadata* handed = c.handed != nullptr ? store->GetItem(c.handed) : nullptr;
    EXPECT_TRUE(p->SetFirstChild(handed));
    EXPECT_EQ(Dump(p), c.expected);
  }
}

TEST_F(MetadataItemTest, SetFirstChildAdoptsADetachedChain) {
  auto source = BuildTree({"\\X\\Y=y", "\\X=x"});
  auto target = BuildTree({"\\Old=o"});
  Metadata* x = source->DetachItem("\\X");
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(target->SetFirstChild(x));
  EXPECT_EQ(Dump(target.get()), Lines({"\\X=x", "\\X\\Y=y"}));
  EXPECT_TRUE(source->IsEmpty());
}

TEST_F(MetadataItemTest, DestroysDeepTreesWithoutRecursion) {
  auto store = xetest::NewStore();
  Metadata* deep = store->AddItem("\\Deep");
  for (int i = 0; i < 200000; ++i) {
    deep = deep->AddItem("\\d");
    ASSERT_NE(deep, nullptr);
  }
  store.reset();  // a recursive destructor would overflow the stack here
}

}  // namespace
