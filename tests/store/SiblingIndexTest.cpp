// Lookups in long sibling lists answer exactly as a scan of the list does,
// through appends, removals, renames, relinks and failed index blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "FaultInjection.h"
#include "ReferenceTree.h"
#include "TreeFixture.h"
#include "store/FoldedName.h"
#include "store/MetadataItem.h"
#include "store/SiblingIndex.h"

namespace {

using xemeta::MetadataItem;
using xemeta::SiblingIndex;
using xetest::Dump;
using xetest::ModelItem;
using xetest::NewStore;
using xetest::StoreTest;

class SiblingIndexTest : public StoreTest {};

// True when every list of the tree below `top` agrees with its index (see
// SiblingIndex::Consistent); walks without recursion.
bool IndexesAgree(const Metadata* top) {
  std::vector<const Metadata*> work = {top};
  while (!work.empty()) {
    const Metadata* item = work.back();
    work.pop_back();
    if (!SiblingIndex::Consistent(static_cast<const MetadataItem*>(item))) {
      return false;
    }
    for (const Metadata* child = item->GetFirstChild(); child != nullptr;
         child = child->GetNext()) {
      work.push_back(child);
    }
  }
  return true;
}

// The first child of `parent` in list order named `name` ignoring ASCII
// case, found by walking the list: what every lookup must answer.
const Metadata* FirstNamed(const Metadata* parent, const std::string& name) {
  auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  };
  for (const Metadata* child = parent->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    const std::string other = child->GetName();
    if (other.size() == name.size() &&
        std::equal(other.begin(), other.end(), name.begin(),
                   [&](char a, char b) { return fold(a) == fold(b); })) {
      return child;
    }
  }
  return nullptr;
}

// `name` with the case of each letter chosen at random.
std::string RandomCase(std::mt19937& random, std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z' && random() % 2 == 0)
      c = static_cast<char>(c - 32);
  }
  return name;
}

// A random workload on a store and on the model side by side. Names come
// from a pool large enough for lists far longer than kIndexFrom, in random
// case, so renames make names that collide ignoring case; a few hub items
// get long lists of their own, so relinks move indexed lists around.
class Differential {
 public:
  explicit Differential(std::uint32_t seed) : random_(seed) {}

  void Run(int steps) {
    for (int step = 0; step < steps; ++step) {
      Step();
      if (::testing::Test::HasFailure()) return;
      if (step % 97 == 0) {
        ASSERT_EQ(Dump(store_.get()), ModelDump(model_));
        ASSERT_TRUE(IndexesAgree(store_.get()));
      }
      longest_ = std::max(longest_, Longest(model_));
    }
    ASSERT_EQ(Dump(store_.get()), ModelDump(model_));
    ASSERT_TRUE(IndexesAgree(store_.get()));
    EXPECT_GE(longest_, 3 * SiblingIndex::kIndexFrom) << "lists too short";
  }

 private:
  static std::size_t Longest(const ModelItem& item) {
    std::size_t longest = item.children.size();
    for (const ModelItem& child : item.children) {
      longest = std::max(longest, Longest(child));
    }
    return longest;
  }

  std::string Name() {
    return RandomCase(random_, "name" + std::to_string(random_() % 120));
  }
  // "\Pn\name" or, under a hub, "\Pn\hubk\name".
  std::string Path() {
    std::string path = "\\P" + std::to_string(random_() % 2);
    if (random_() % 3 == 0) {
      path += "\\" + RandomCase(random_, "hub" + std::to_string(random_() % 2));
    }
    return path + "\\" + Name();
  }
  Metadata* Parent(std::string* path) {
    *path = "\\P" + std::to_string(random_() % 2);
    if (random_() % 3 == 0) *path += "\\hub" + std::to_string(random_() % 2);
    return store_->GetItem(path->c_str());
  }

  void Step() {
    const unsigned kind = random_() % 100;
    const std::string path = Path();
    SCOPED_TRACE("step " + std::to_string(steps_++) + " on " + path);
    if (kind < 45) {
      const std::string value = std::to_string(random_() % 1000);
      ASSERT_TRUE(store_->AddValue(path.c_str(), value.c_str()));
      xetest::ModelAdd(model_, path + "=" + value);
    } else if (kind < 70) {
      const ModelItem* expected = xetest::ModelFind(model_, path);
      const Metadata* found = store_->GetItem(path.c_str());
      ASSERT_EQ(found != nullptr, expected != nullptr);
      if (found != nullptr) {
        EXPECT_EQ(found->GetName(), expected->name);
        EXPECT_EQ(found->GetValue(), expected->value);
      }
    } else if (kind < 78) {
      ModelItem removed;
      const bool expected = xetest::ModelDetach(model_, path, &removed);
      Metadata* detached = store_->DetachItem(path.c_str());
      ASSERT_EQ(detached != nullptr, expected);
      if (detached == nullptr) return;
      EXPECT_EQ(detached->GetNext(), nullptr);
      EXPECT_EQ(Dump(detached), ModelDump(removed));
      // Relink it as the only child of another item, or let it go.
      const std::string parentPath = Path();
      Metadata* parent = store_->GetItem(parentPath.c_str());
      if (parent != nullptr && random_() % 2 == 0) {
        ASSERT_TRUE(parent->SetFirstChild(detached));
        ModelItem* model = xetest::ModelFind(model_, parentPath);
        model->children.clear();
        model->children.push_back(std::move(removed));
      } else {
        detached->Release();
      }
    } else if (kind < 83) {
      ModelItem removed;
      xetest::ModelDetach(model_, path, &removed);
      EXPECT_TRUE(store_->DeleteItem(path.c_str()));
    } else if (kind < 95) {
      Metadata* item = store_->GetItem(path.c_str());
      ModelItem* model = xetest::ModelFind(model_, path);
      ASSERT_EQ(item != nullptr, model != nullptr);
      if (item == nullptr) return;
      const std::string name = random_() % 8 == 0 ? "" : Name();
      ASSERT_TRUE(item->SetName(name.c_str()));
      model->name = name;
    } else if (kind < 99) {
      // Keep only the list from its k-th item on.
      std::string parentPath;
      Metadata* parent = Parent(&parentPath);
      if (parent == nullptr) return;
      ModelItem* model = xetest::ModelFind(model_, parentPath);
      if (model->children.empty()) return;
      const std::size_t k =
          random_() % std::min<std::size_t>(model->children.size(), 6);
      Metadata* item = parent->GetFirstChild();
      for (std::size_t i = 0; i < k; ++i) item = item->GetNext();
      ASSERT_TRUE(parent->SetFirstChild(item));
      model->children.erase(model->children.begin(),
                            model->children.begin() + k);
    } else {
      // Replace the children of a top item by those of its hub, which
      // hangs below the children being dropped.
      const std::string top = "\\P" + std::to_string(random_() % 2);
      const std::string hub = top + "\\hub" + std::to_string(random_() % 2);
      Metadata* parent = store_->GetItem(top.c_str());
      Metadata* from = store_->GetItem(hub.c_str());
      if (parent == nullptr || from == nullptr) return;
      ASSERT_TRUE(parent->SetFirstChild(from->GetFirstChild()));
      std::vector<ModelItem> kept =
          std::move(xetest::ModelFind(model_, hub)->children);
      xetest::ModelFind(model_, top)->children = std::move(kept);
    }
  }

  std::mt19937 random_;
  xetest::Store store_ = NewStore();
  ModelItem model_;
  int steps_ = 0;
  std::size_t longest_ = 0;
};

TEST_F(SiblingIndexTest, AgreesWithTheModelOnLongLists) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Differential(seed).Run(6000);
    if (HasFailure()) return;
  }
}

// Names that collide ignoring case: the first in list order answers, also
// after it is renamed away, detached, or the list is rebuilt from a suffix.
TEST_F(SiblingIndexTest, FirstMatchInListOrderWinsAmongEqualNames) {
  auto store = NewStore();
  const int n = 48;  // the names below are among them
  static_assert(n >= 2 * SiblingIndex::kIndexFrom, "an indexed list");
  for (int i = 0; i < n; ++i) {
    const std::string path = "\\Item" + std::to_string(i);
    ASSERT_TRUE(store->AddValue(path.c_str(), std::to_string(i).c_str()));
  }
  Metadata* late = store->GetItem("\\item40");
  Metadata* early = store->GetItem("\\ITEM7");
  ASSERT_TRUE(late->SetName("dup"));
  ASSERT_TRUE(early->SetName("DUP"));
  EXPECT_EQ(store->GetItem("\\Dup"), early);
  ASSERT_TRUE(early->SetName("Other"));
  EXPECT_EQ(store->GetItem("\\dup"), late);
  ASSERT_TRUE(early->SetName("dUp"));
  EXPECT_EQ(store->GetItem("\\dup"), early);
  Metadata* detached = store->DetachItem("\\DUP");
  EXPECT_EQ(detached, early);
  EXPECT_EQ(store->GetItem("\\dup"), late);
  detached->Release();
  // A new item named like the survivor is not made: it is found.
  EXPECT_EQ(store->AddItem("\\DUP"), late);
  EXPECT_STREQ(late->GetName(), "dup") << "names keep their case";
  Metadata* item30 = store->GetItem("\\item30");
  ASSERT_TRUE(store->SetFirstChild(item30));
  EXPECT_EQ(store->GetItem("\\item29"), nullptr);
  EXPECT_EQ(store->GetItem("\\dup"), late);
  EXPECT_EQ(store->GetFirstChild(), item30);
  EXPECT_STREQ(store->GetValue("\\ITEM47"), "47");
  ASSERT_TRUE(store->AddValue("\\New", "appended"));
  const Metadata* last = store->GetFirstChild();
  while (last->GetNext() != nullptr) last = last->GetNext();
  EXPECT_STREQ(last->GetName(), "New") << "appends still go to the end";
}

// Every allocation of an append that builds or grows an index, and of a
// relink that indexes a chain, fails in turn: the operation answers as if no
// index existed and the list still reads the same afterwards.
TEST_F(SiblingIndexTest, IndexBlocksThatCannotBeHadLeaveAScannedList) {
  const int build = static_cast<int>(SiblingIndex::kIndexFrom);
  for (int length : {build - 1, 25, 50}) {
    for (faults::Mode mode : faults::kAllModes) {
      for (unsigned long n = 1;; ++n) {
        SCOPED_TRACE(std::to_string(length) + " items, " +
                     faults::ModeName(mode) + " at " + std::to_string(n));
        auto store = NewStore();
        ModelItem model;
        for (int i = 0; i < length; ++i) {
          const std::string line = "\\K" + std::to_string(i) + "=v";
          ASSERT_TRUE(
              store->AddValue(line.substr(0, line.size() - 2).c_str(), "v"));
          xetest::ModelAdd(model, line);
        }
        bool added = false;
        {
          faults::Scope fail(n, mode);
          try {
            added = store->AddValue("\\Last", "x");
          } catch (const std::bad_alloc&) {
          }
          if (!faults::Triggered()) {
            ASSERT_TRUE(added);
            break;
          }
        }
        if (added) xetest::ModelAdd(model, "\\Last=x");
        // The store goes on: more appends, lookups, a rename and a relink.
        for (int i = length; i < length + 20; ++i) {
          const std::string path = "\\K" + std::to_string(i);
          ASSERT_TRUE(store->AddValue(path.c_str(), "w"));
          xetest::ModelAdd(model, path + "=w");
        }
        ASSERT_TRUE(store->GetItem("\\k3")->SetName("Renamed"));
        xetest::ModelFind(model, "\\K3")->name = "Renamed";
        EXPECT_STREQ(store->GetValue("\\RENAMED"), "v");
        EXPECT_EQ(store->GetItem("\\K3"), nullptr);
        EXPECT_EQ(Dump(store.get()), ModelDump(model));
        {
          faults::Scope fail(n, mode);
          Metadata* second = store->GetFirstChild()->GetNext();
          ASSERT_TRUE(store->SetFirstChild(second));
        }
        model.children.erase(model.children.begin());
        EXPECT_EQ(store->GetItem("\\K0"), nullptr);
        EXPECT_STREQ(store->GetValue("\\k1"), "v");
        EXPECT_EQ(Dump(store.get()), ModelDump(model));
      }
    }
  }
}

// Destroying, detaching and releasing trees whose lists are indexed frees
// every index block (the fixture counts them).
TEST_F(SiblingIndexTest, IndexesGoWithTheirLists) {
  auto store = NewStore();
  for (int i = 0; i < 200; ++i) {
    const std::string path =
        "\\A\\B" + std::to_string(i % 40) + "\\C" + std::to_string(i);
    ASSERT_TRUE(store->AddValue(path.c_str(), "v"));
    ASSERT_TRUE(store->AddValue(("\\Top" + std::to_string(i)).c_str(), "t"));
  }
  Metadata* a = store->DetachItem("\\a");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->GetValue("\\b7\\c47"), "v");
  Metadata* b3 = a->DetachItem("\\B3");
  ASSERT_TRUE(store->GetItem("\\Top5")->SetFirstChild(b3));
  EXPECT_STREQ(store->GetValue("\\top5\\B3\\C43"), "v");
  a->Release();
  for (int i = 0; i < 200; i += 2) {
    ASSERT_TRUE(store->DeleteItem(("\\TOP" + std::to_string(i)).c_str()));
  }
  EXPECT_STREQ(store->GetValue("\\Top199"), "t");
  EXPECT_EQ(store->GetValue("\\Top198"), nullptr);
  ASSERT_TRUE(store->SetFirstChild(nullptr));
  EXPECT_TRUE(store->IsEmpty());
}

// Items whose home slots lie at the end of the 16-slot table of a list of 8
// to 12 items: their probe run wraps around to the start. Removing any one
// or two of them and adding one back must leave every other item findable
// (the backward shift moves exactly the items whose home lies at or before
// the hole, counted around the end).
TEST_F(SiblingIndexTest, RemovalsFromAProbeRunThatWrapsAroundTheTable) {
  struct Name {
    const char* text;
    std::uint32_t home;  // hash & 15
  } names[] = {{"w11", 14}, {"w23", 15}, {"w45", 15}, {"w20", 0}, {"w12", 14},
               {"w46", 15}, {"w28", 1},  {"w70", 0},  {"w0", 5},  {"w6", 9}};
  const std::size_t n = sizeof names / sizeof names[0];
  static_assert(n >= SiblingIndex::kIndexFrom && n * 5 <= 16 * 4,
                "an indexed list in a table of 16 slots");
  for (const Name& name : names) {
    ASSERT_EQ(xemeta::folded::Hash(name.text, std::strlen(name.text)) & 15,
              name.home)
        << name.text << ": the hash changed, choose names again";
  }
  auto findsAll = [&](const Metadata* store, std::size_t gone1,
                      std::size_t gone2) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::string path = std::string("\\") + names[k].text;
      const Metadata* item = store->GetItem(path.c_str());
      const bool gone = k == gone1 || k == gone2;
      EXPECT_EQ(item == nullptr, gone) << names[k].text;
      if (item != nullptr) {
        EXPECT_STREQ(item->GetName(), names[k].text);
      }
    }
  };
  for (std::size_t first = 0; first < n; ++first) {
    for (std::size_t second = 0; second < n; ++second) {
      SCOPED_TRACE(std::string(names[first].text) + " then " +
                   names[second].text);
      auto store = NewStore();
      for (const Name& name : names) {
        ASSERT_TRUE(store->AddValue((std::string("\\") + name.text).c_str(),
                                    name.text));
      }
      const std::string firstPath = std::string("\\") + names[first].text;
      const std::string secondPath = std::string("\\") + names[second].text;
      Metadata* detached = store->DetachItem(firstPath.c_str());
      ASSERT_NE(detached, nullptr);
      detached->Release();
      findsAll(store.get(), first, n);
      if (second != first) {
        ASSERT_TRUE(store->DeleteItem(secondPath.c_str()));
        findsAll(store.get(), first, second);
      }
      ASSERT_TRUE(store->AddValue(firstPath.c_str(), "again"));
      findsAll(store.get(), second == first ? n : second, n);
      if (HasFailure()) return;
    }
  }
}

// Two names of the same length and the same hash that differ: every path
// operation on a short (scanned) and on an indexed list tells them apart.
TEST_F(SiblingIndexTest, NamesThatShareAHashStayApart) {
  const char* const a = "Key15321";
  const char* const b = "Key33841";
  ASSERT_EQ(xemeta::folded::Hash(a, 8), xemeta::folded::Hash(b, 8))
      << "the hash changed, choose names again";
  for (std::size_t others : {std::size_t{0}, SiblingIndex::kIndexFrom}) {
    SCOPED_TRACE(std::to_string(others) + " other items");
    auto store = NewStore();
    for (std::size_t i = 0; i < others; ++i) {
      ASSERT_TRUE(store->AddValue(("\\o" + std::to_string(i)).c_str(), "o"));
    }
    ASSERT_TRUE(store->AddValue("\\Key15321", "a"));
    EXPECT_EQ(store->GetItem("\\Key33841"), nullptr);
    EXPECT_EQ(store->GetValue("\\key33841"), nullptr);
    EXPECT_EQ(store->DetachItem("\\Key33841"), nullptr);
    ASSERT_TRUE(store->DeleteItem("\\KEY33841"));
    EXPECT_STREQ(store->GetValue("\\Key15321"), "a") << "not deleted";
    ASSERT_TRUE(store->AddValue("\\Key33841", "b"));  // a new item
    EXPECT_STREQ(store->GetValue("\\kEY15321"), "a");
    EXPECT_STREQ(store->GetValue("\\kEY33841"), "b");
    Metadata* detached = store->DetachItem("\\key33841");
    ASSERT_NE(detached, nullptr);
    EXPECT_STREQ(detached->GetName(), b);
    detached->Release();
    ASSERT_TRUE(store->AddValue("\\Key33841", "b"));
    Metadata* removed = store->DetachItem("\\Key15321");
    ASSERT_NE(removed, nullptr);
    EXPECT_STREQ(removed->GetName(), a);
    removed->Release();
    EXPECT_STREQ(store->GetValue("\\Key33841"), "b");
  }
}

// Siblings of one name, made as a loader that keeps repeated keys makes
// them (a placeholder name first, then the real one): through removals by
// path, renames, appends and relinks, every name finds the first item of
// that name in list order, and the index's count of items standing aside
// for a namesake stays exact.
TEST_F(SiblingIndexTest, NamesakesTakeThePlaceOfTheFirstWhenItGoes) {
  const std::vector<std::string> pool = {"dup", "Key", "x"};
  for (std::uint32_t seed : {11u, 12u, 13u, 14u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto store = NewStore();
    Metadata* list = store->AddItem("\\List");
    ASSERT_NE(list, nullptr);
    unsigned long made = 0;
    auto pooled = [&] { return RandomCase(random, pool[random() % 3]); };
    auto appendNamed = [&](const std::string& name) {
      const std::string placeholder = "\\\x01" + std::to_string(++made);
      Metadata* item = list->AddItem(placeholder.c_str());
      ASSERT_NE(item, nullptr);
      ASSERT_EQ(item->GetNext(), nullptr) << "a new last item";
      ASSERT_TRUE(item->SetName(name.c_str()));
    };
    auto nth = [&](std::size_t n) {
      Metadata* item = list->GetFirstChild();
      while (n-- > 0 && item->GetNext() != nullptr) item = item->GetNext();
      return item;
    };
    for (int step = 0; step < 600; ++step) {
      std::size_t length = 0;
      for (Metadata* c = list->GetFirstChild(); c != nullptr; c = c->GetNext())
        ++length;
      const std::string name = pooled();
      const std::string path = "\\" + name;
      const unsigned kind =
          length < 2 * SiblingIndex::kIndexFrom ? 0 : random() % 8;
      SCOPED_TRACE("step " + std::to_string(step) + ", kind " +
                   std::to_string(kind) + ", " + name);
      switch (kind) {
        case 0:
        case 1:  // a namesake at the end
          appendNamed(random() % 4 == 0 ? "o" + std::to_string(made) : name);
          break;
        case 2: {  // the first of the name goes
          const Metadata* expected = FirstNamed(list, name);
          Metadata* detached = list->DetachItem(path.c_str());
          ASSERT_EQ(detached, expected);
          if (detached != nullptr) detached->Release();
          break;
        }
        case 3:
          ASSERT_TRUE(list->DeleteItem(path.c_str()));
          break;
        case 4:  // a rename anywhere: into the pool, or to a name of its own
        case 5:
          ASSERT_TRUE(nth(random() % length)
                          ->SetName(random() % 3 == 0
                                        ? ("r" + std::to_string(++made)).c_str()
                                        : name.c_str()));
          break;
        case 6: {  // AddItem finds the first namesake or appends
          const Metadata* expected = FirstNamed(list, name);
          Metadata* found = list->AddItem(path.c_str());
          ASSERT_NE(found, nullptr);
          EXPECT_EQ(found, expected != nullptr ? expected : nth(length));
          break;
        }
        default:  // keep the list from its k-th item on
          ASSERT_TRUE(list->SetFirstChild(nth(random() % 4)));
          break;
      }
      for (const std::string& each : pool) {
        const std::string query = "\\" + RandomCase(random, each);
        ASSERT_EQ(list->GetItem(query.c_str()), FirstNamed(list, each))
            << query;
      }
      ASSERT_TRUE(
          SiblingIndex::Consistent(static_cast<const MetadataItem*>(list)));
    }
  }
}

// A list that keeps growing after its index could not grow (a capped
// address space: large blocks fail, small ones still come): appends go on
// at one allocation each, plus a few tries of a table now and then, never a
// try or a rebuild per append; every lookup, find, rename and removal
// answers as before, under the cap and after it.
TEST_F(SiblingIndexTest, AFailedGrowthCostsLaterAppendsNothing) {
  struct Case {
    const char* what;
    int before;           // items appended before the cap
    unsigned long bytes;  // blocks of this size and more fail
  } cases[] = {
      {"tables of a few kilobytes still come", 1500, 8192},
      {"no further table comes", 1500, 150},
      {"not even the record of further tables comes", 1500, 100},
      {"no table from the start", 0, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = NewStore();
    auto path = [](int i) { return "\\K" + std::to_string(i); };
    for (int i = 0; i < c.before; ++i) {
      ASSERT_TRUE(store->AddValue(path(i).c_str(), "v"));
    }
    const int added = 6000;
    const int total = c.before + added;
    {
      faults::SizeCap cap(c.bytes);
      const unsigned long start = faults::Allocations();
      for (int i = c.before; i < total; ++i) {
        ASSERT_TRUE(store->AddValue(path(i).c_str(), "v"));
      }
      const unsigned long tries = faults::Allocations() - start;
      EXPECT_GE(tries, static_cast<unsigned long>(added)) << "one per item";
      EXPECT_LE(tries, static_cast<unsigned long>(added + added / 32))
          << "tables tried on every append";
      ASSERT_TRUE(IndexesAgree(store.get()));
      // Lookups, finds by AddItem, renames and removals under the cap.
      for (int i = 0; i < total; i += 7) {
        const std::string query = "\\k" + std::to_string(i);
        ASSERT_STREQ(store->GetValue(query.c_str()), "v") << query;
      }
      EXPECT_EQ(store->GetItem("\\K-1"), nullptr);
      const unsigned long beforeFinds = faults::Allocations();
      EXPECT_STREQ(store->AddItem("\\K17")->GetName(), "K17");
      EXPECT_STREQ(store->AddItem(path(total - 1).c_str())->GetName(),
                   ("K" + std::to_string(total - 1)).c_str());
      EXPECT_EQ(faults::Allocations(), beforeFinds) << "found, not made";
      Metadata* third = store->GetItem("\\K3");
      Metadata* fifth = store->GetItem("\\K5");
      ASSERT_TRUE(third->SetName("K5"));
      EXPECT_EQ(store->GetItem("\\k5"), third) << "the first of the name";
      ASSERT_TRUE(store->DeleteItem("\\K5"));
      EXPECT_EQ(store->GetItem("\\K5"), fifth);
      EXPECT_EQ(store->GetItem("\\K3"), nullptr);
      ASSERT_TRUE(IndexesAgree(store.get()));
    }
    for (int i = total; i < 2 * total + 16; ++i) {
      ASSERT_TRUE(store->AddValue(path(i).c_str(), "w"));
    }
    ASSERT_TRUE(IndexesAgree(store.get()));
    EXPECT_STREQ(store->GetValue("\\k4"), "v");
    EXPECT_EQ(store->GetItem("\\K3"), nullptr);
    EXPECT_STREQ(store->GetValue(path(2 * total).c_str()), "w");
  }
}

}  // namespace
