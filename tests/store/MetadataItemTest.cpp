// Lifetime, reference counts, links and names of items.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "FaultInjection.h"
#include "ForeignItem.h"
#include "ReferenceTree.h"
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

// Every block comes from falloc_ with both of its flags true, whatever
// asks for it: items with short and long texts, room for a loaded value,
// a long list's index as it grows, path copies, enumerators, merges.
TEST_F(MetadataItemTest, EveryBlockIsAskedForWithBothFlagsTrue) {
  const unsigned long before = faults::RequestsWithAFlagUnset();
  auto store = NewStore();
  const std::string long_text(300, 'x');
  for (int i = 0; i < 2000; ++i) {
    const std::string path = "\\list\\item" + std::to_string(i);
    ASSERT_TRUE(
        store->AddValue(path.c_str(), i % 2 ? "short" : long_text.c_str()));
  }
  const std::string deep = "\\" + long_text + "\\" + long_text;
  ASSERT_NE(store->AddItem(deep.c_str()), nullptr);
  ASSERT_TRUE(store->SetValue("\\list\\item7", long_text.c_str()));
  ASSERT_TRUE(store->AppendValue("\\list\\item8", long_text.c_str()));
  ASSERT_TRUE(store->SetName(long_text.c_str()));
  delete store->CreateTreeEnumerator(nullptr);
  delete store->CreateChildEnumerator("\\list");
  auto copy = NewStore();
  ASSERT_TRUE(copy->Merge("\\copy", store.get()));
  ASSERT_TRUE(store->DeleteItem("\\list\\item3"));
  store->DetachItem("\\list")->Release();
  EXPECT_EQ(faults::RequestsWithAFlagUnset(), before);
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

// Handing SetFirstChild what would corrupt a tree: the item itself or an
// item holding it (a loop), an item still linked anywhere but below it (two
// owners), an object the library did not make. Each answers false and leaves
// every tree and every block as it was.
TEST_F(MetadataItemTest, SetFirstChildRefusesWhatWouldCorruptATree) {
  struct Trees {
    Metadata* store;
    Metadata* other;     // another store
    Metadata* detached;  // \D of the other store, detached
    Metadata* foreign;   // a host's own class
  };
  struct Case {
    const char* name;
    Metadata* (*target)(const Trees&);
    Metadata* (*handed)(const Trees&);
  } cases[] = {
      {"the item itself",
       [](const Trees& t) { return t.store->GetItem("\\P"); },
       [](const Trees& t) { return t.store->GetItem("\\P"); }},
      {"its parent", [](const Trees& t) { return t.store->GetItem("\\P\\A"); },
       [](const Trees& t) { return t.store->GetItem("\\P"); }},
      {"the root above it",
       [](const Trees& t) { return t.store->GetItem("\\P\\A\\A1"); },
       [](const Trees& t) { return t.store; }},
      {"a root as its own child", [](const Trees& t) { return t.store; },
       [](const Trees& t) { return t.store; }},
      {"an ancestor through an indexed list",
       [](const Trees& t) { return t.store->GetItem("\\L\\n5\\Leaf"); },
       [](const Trees& t) { return t.store->GetItem("\\L"); }},
      {"a sibling beside it",
       [](const Trees& t) { return t.store->GetItem("\\P\\A"); },
       [](const Trees& t) { return t.store->GetItem("\\P\\B"); }},
      {"an item in another branch",
       [](const Trees& t) { return t.store->GetItem("\\P"); },
       [](const Trees& t) { return t.store->GetItem("\\Q\\Q1"); }},
      {"an item of an indexed list elsewhere",
       [](const Trees& t) { return t.store->GetItem("\\P"); },
       [](const Trees& t) { return t.store->GetItem("\\L\\n5"); }},
      {"an item of another store",
       [](const Trees& t) { return t.store->GetItem("\\P"); },
       [](const Trees& t) { return t.other->GetItem("\\X"); }},
      {"an item inside a detached item",
       [](const Trees& t) { return t.store->GetItem("\\P"); },
       [](const Trees& t) { return t.detached->GetItem("\\D1"); }},
      {"a detached item holding it",
       [](const Trees& t) { return t.detached->GetItem("\\D1\\D2"); },
       [](const Trees& t) { return t.detached; }},
      {"a detached item as its own child",
       [](const Trees& t) { return t.detached; },
       [](const Trees& t) { return t.detached; }},
      {"a host's own class",
       [](const Trees& t) { return t.store->GetItem("\\P"); },
       [](const Trees& t) { return t.foreign; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = {"\\P\\A=a", "\\P\\A\\A1=1", "\\P\\B=b",
                                      "\\Q\\Q1=q"};
    for (int i = 0; i < 10; ++i) {
      lines.push_back("\\L\\n" + std::to_string(i) +
                      "\\Leaf=" + std::to_string(i));
    }
    auto store = BuildTree(lines);
    auto other = BuildTree({"\\X=x", "\\D\\D1\\D2=d"});
    xetest::Store detached(other->DetachItem("\\D"));
    ASSERT_NE(detached, nullptr);
    xetest::ForeignItem foreign;
    const Trees trees{store.get(), other.get(), detached.get(), &foreign};
    Metadata* target = c.target(trees);
    Metadata* handed = c.handed(trees);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(handed, nullptr);
    const std::string before = Dump(store.get()) + "|" + Dump(other.get()) +
                               "|" + Dump(detached.get());
    const long live = faults::LiveBlocks();
    EXPECT_FALSE(target->SetFirstChild(handed));
    EXPECT_EQ(Dump(store.get()) + "|" + Dump(other.get()) + "|" +
                  Dump(detached.get()),
              before);
    EXPECT_EQ(faults::LiveBlocks(), live);
    // Lookups through every list still find their items.
    EXPECT_STREQ(store->GetValue("\\l\\N7\\leaf"), "7");
    EXPECT_STREQ(detached->GetValue("\\D1\\D2"), "d");
  }
}

// A detached item, a store's root and, in the same call, an item below the
// children being replaced are taken over; this is how a loader moves what it
// read into place: the holder first, then the holder's children.
TEST_F(MetadataItemTest, SetFirstChildTakesOverFreeItemsAndWhatLiesBelow) {
  for (int count : {3, 12}) {  // a scanned and an indexed list
    SCOPED_TRACE(std::to_string(count) + " loaded items");
    auto store = BuildTree({"\\Target\\Old=o", "\\Next=n"});
    std::vector<std::string> loaded;
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
      const std::string key = "\\K" + std::to_string(i);
      loaded.push_back("\\Holder" + key + "\\Deep=" + std::to_string(i));
      expected.push_back(key + "=");
      expected.push_back(key + "\\Deep=" + std::to_string(i));
    }
    auto source = BuildTree(loaded);
    Metadata* holder = source->DetachItem("\\Holder");
    ASSERT_NE(holder, nullptr);
    Metadata* target = store->GetItem("\\Target");
    ASSERT_TRUE(target->SetFirstChild(holder));
    const long live = faults::LiveBlocks();
    ASSERT_TRUE(target->SetFirstChild(holder->GetFirstChild()));
    EXPECT_LT(faults::LiveBlocks(), live) << "the holder is destroyed";
    EXPECT_EQ(Dump(target), Lines(expected));
    EXPECT_STREQ(store->GetValue("\\target\\k2\\DEEP"), "2");
    // The moved items hang below the target now: relinking them again is
    // accepted there and refused elsewhere.
    EXPECT_FALSE(store->GetItem("\\Next")->SetFirstChild(
        store->GetItem("\\Target\\K1")));
    ASSERT_TRUE(target->SetFirstChild(store->GetItem("\\Target\\K1")));
    EXPECT_EQ(store->GetItem("\\Target\\K0"), nullptr);
    ASSERT_TRUE(target->AddValue("\\Last", "l"));
    EXPECT_STREQ(store->GetValue("\\Target\\Last"), "l");
  }
  // A store's root, with its children, becomes a child.
  auto store = BuildTree({"\\Target\\Old=o"});
  Metadata* root = Metadata::Create(nullptr);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->AddValue("\\R", "r"));
  ASSERT_TRUE(store->GetItem("\\Target")->SetFirstChild(root));
  EXPECT_EQ(Dump(store.get()),
            Lines({"\\Target=", "\\Target\\=", "\\Target\\\\R=r"}));
  EXPECT_FALSE(root->SetFirstChild(store.get())) << "it holds the root now";
}

// Random relinks of one item of a tree to another, and deletions, in
// sequence on the same store, against the model: every answer and every tree
// agree; lists get and give up their index on the way.
TEST_F(MetadataItemTest, SetFirstChildAgreesWithTheModel) {
  for (std::uint32_t seed : {7u, 8u, 9u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto name = [&random] {
      return (random() % 2 != 0 ? "n" : "N") + std::to_string(random() % 12);
    };
    auto store = NewStore();
    xetest::ModelItem model;
    int accepted = 0;
    int refused = 0;
    for (int step = 0; step < 3000; ++step) {
      std::vector<std::string> paths = {"\\"};
      xetest::CollectPaths(model, "", &paths);
      if (paths.size() < 30) {
        std::string path;
        for (unsigned depth = 1 + random() % 4; depth > 0; --depth) {
          path += "\\" + name();
        }
        ASSERT_TRUE(store->AddValue(path.c_str(), "v"));
        xetest::ModelAdd(model, path + "=v");
        continue;
      }
      if (random() % 4 == 0) {
        // Deletions shrink lists, which then give up their index.
        const std::string path = paths[1 + random() % (paths.size() - 1)];
        xetest::ModelItem removed;
        ASSERT_TRUE(xetest::ModelDetach(model, path, &removed));
        ASSERT_TRUE(store->DeleteItem(path.c_str()));
        continue;
      }
      const std::string target = paths[random() % paths.size()];
      const std::string handed = paths[random() % paths.size()];
      Metadata* targetItem = store->GetItem(target.c_str());
      Metadata* handedItem = store->GetItem(handed.c_str());
      ASSERT_NE(targetItem, nullptr);
      ASSERT_NE(handedItem, nullptr);
      const bool expected = xetest::ModelRelink(model, target, handed);
      ASSERT_EQ(targetItem->SetFirstChild(handedItem), expected)
          << target << " handed " << handed;
      ++(expected ? accepted : refused);
      ASSERT_EQ(Dump(store.get()), xetest::ModelDump(model));
    }
    EXPECT_GT(accepted, 50);
    EXPECT_GT(refused, 50);
  }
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
