// Finding, creating, detaching and deleting items by path.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "FaultInjection.h"
#include "TreeFixture.h"

namespace {

using xetest::BuildTree;
using xetest::Dump;
using xetest::Lines;
using xetest::NewStore;
using xetest::StoreTest;

// Checks how a backslash path leads from an item to one below it, and what finding, adding,
// detaching and deleting do with that answer. Trees are built from text lines, changed through one
// call and compared as dumps or by item pointer, since the same item must come back however its
// path is spelled. Later tests make allocations fail, to show which calls need memory and what a
// failed AddItem leaves behind. The last test runs separate stores on eight threads.
class PathAddressingTest : public StoreTest {};

// \A and \A\C get no value here; they exist because paths below them do.
const std::vector<std::string> kTree = {"\\A\\b=ab", "\\A\\C\\d=acd", "\\E=e"};

TEST_F(PathAddressingTest, GetItemResolvesPathsIgnoringCase) {
  auto store = BuildTree(kTree);
  Metadata* root = store.get();
  struct Case {
    const char* path;
    const char* expected;  // value of the item found; null: none; "<self>"
  } cases[] = {
      {"\\", "<self>"},       {"\\\\", nullptr},      {"\\\\\\", nullptr},
      {"\\a\\B", "ab"},       {"\\A\\\\b\\", "ab"},   {"\\\\A\\b", "ab"},
      {"\\a\\c\\D", "acd"},   {"\\e", "e"},           {"\\A\\d", nullptr},
      {"\\A\\b\\x", nullptr}, {"\\Missing", nullptr}, {"A\\b", nullptr},
      {"", nullptr},          {nullptr, nullptr},     {"\\E\\", "e"},
  };
  for (const auto& c : cases) {
    const Metadata* found = root->GetItem(c.path);
    SCOPED_TRACE(c.path != nullptr ? c.path : "(null)");
    // Null is tested first because building a std::string from a null pointer is undefined.
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else if (std::string(c.expected) == "<self>") {
      EXPECT_EQ(found, root);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_STREQ(found->GetValue(), c.expected);
    }
  }
  // The const and non-const slots answer the same item.
  const Metadata* constRoot = root;
  EXPECT_EQ(constRoot->GetItem("\\A\\B"), root->GetItem("\\A\\B"));
}

TEST_F(PathAddressingTest, PathsAreRelativeToTheItemCalled) {
  auto store = BuildTree(kTree);
  Metadata* a = store->GetItem("\\A");
  // The search starts among the children of \A, so \C\D here is the root's \A\C\d.
  EXPECT_STREQ(a->GetItem("\\C\\D")->GetValue(), "acd");
  EXPECT_EQ(a->GetItem("\\A"), nullptr) << "its own name is not in the path";
}

TEST_F(PathAddressingTest, AddItemCreatesWhatIsMissingAndNothingElse) {
  auto store = NewStore();
  Metadata* c = store->AddItem("\\A\\B\\C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Dump(store.get()), Lines({"\\A=", "\\A\\B=", "\\A\\B\\C="}));
  // A path that differs only in case must answer the very same item; the dump after it shows that
  // no second branch was made.
  EXPECT_EQ(store->AddItem("\\a\\b\\c"), c);
  EXPECT_EQ(Dump(store.get()), Lines({"\\A=", "\\A\\B=", "\\A\\B\\C="}));
  EXPECT_EQ(store->AddItem("\\"), store.get());
  // Unlike GetItem, which finds nothing for two bare backslashes, AddItem answers the item it was
  // called on.
  EXPECT_EQ(store->AddItem("\\\\"), store.get());
  EXPECT_EQ(store->AddItem("A"), nullptr);
  EXPECT_EQ(store->AddItem(nullptr), nullptr);
  EXPECT_EQ(store->AddItem(""), nullptr);
}

TEST_F(PathAddressingTest, ChildrenKeepCreationOrderAndTheirLetterCase) {
  auto store = NewStore();
  store->AddItem("\\B");
  store->AddItem("\\A");
  // This finds the existing B, so the item keeps its first spelling and its place ahead of A.
  Metadata* b = store->AddItem("\\b");
  EXPECT_STREQ(store->GetFirstChild()->GetName(), "B");
  EXPECT_EQ(b, store->GetFirstChild());
  EXPECT_STREQ(b->GetName(), "B");
  EXPECT_STREQ(store->GetFirstChild()->GetNext()->GetName(), "A");
}

TEST_F(PathAddressingTest, AnItemWithAnEmptyNameIsNeverMatched) {
  auto store = NewStore();
  Metadata* x = store->AddItem("\\X");
  ASSERT_TRUE(x->SetName(""));
  EXPECT_EQ(store->GetItem("\\X"), nullptr);
  Metadata* again = store->AddItem("\\X");
  // The store still holds x, so its address cannot have been reused: a different pointer means a
  // new item.
  EXPECT_NE(again, x);
}

TEST_F(PathAddressingTest, DetachItemUnlinksWithTheSubtree) {
  auto store = BuildTree({"\\First=1", "\\Middle\\Kid=k", "\\Last=3"});
  Metadata* middle = store->DetachItem("\\middle");
  ASSERT_NE(middle, nullptr);
  // The link to \Last has to be cleared, or the detached item would still lead into the store's
  // list.
  EXPECT_EQ(middle->GetNext(), nullptr);
  EXPECT_EQ(Dump(middle), Lines({"\\Kid=k"}));
  EXPECT_EQ(Dump(store.get()), Lines({"\\First=1", "\\Last=3"}));
  // A detached item belongs to the caller, who has to release it.
  middle->Release();

  // Taking the first of the list covers the other way of unlinking: the parent's link to its first
  // child has to move on to \Last.
  Metadata* first = store->DetachItem("\\First");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Dump(store.get()), Lines({"\\Last=3"}));
  first->Release();

  // The item called cannot be detached from itself, so a path without names answers null.
  EXPECT_EQ(store->DetachItem("\\"), nullptr);
  EXPECT_EQ(store->DetachItem("\\\\"), nullptr);
  EXPECT_EQ(store->DetachItem("\\Missing"), nullptr);
  EXPECT_EQ(store->DetachItem("Last"), nullptr);
  EXPECT_EQ(store->DetachItem(nullptr), nullptr);
}

TEST_F(PathAddressingTest, DeleteItemAnswersFalseOnlyForInvalidPaths) {
  auto store = BuildTree({"\\A\\B=b", "\\A\\C=c", "\\D=d"});
  EXPECT_TRUE(store->DeleteItem("\\A\\B"));
  EXPECT_EQ(Dump(store.get()), Lines({"\\A=", "\\A\\C=c", "\\D=d"}));
  // A well-formed path that finds nothing counts as success, since the item is absent afterwards
  // either way.
  EXPECT_TRUE(store->DeleteItem("\\Missing"));
  // A path without names is valid but deletes nothing; the dump below shows the store unchanged.
  EXPECT_TRUE(store->DeleteItem("\\"));
  EXPECT_TRUE(store->DeleteItem("\\\\"));
  EXPECT_FALSE(store->DeleteItem("Missing"));
  EXPECT_FALSE(store->DeleteItem(nullptr));
  EXPECT_FALSE(store->DeleteItem(""));
  EXPECT_EQ(Dump(store.get()), Lines({"\\A=", "\\A\\C=c", "\\D=d"}));
  // The remaining child \A\C goes together with its parent.
  EXPECT_TRUE(store->DeleteItem("\\a"));
  EXPECT_EQ(Dump(store.get()), Lines({"\\D=d"}));
}

// Paths are resolved where they lie, so no length of path needs a block:
// only a new item does.
const std::string kLongA = "\\A" + std::string(300, '\\');
// The 300 trailing backslashes add no name, so this 304-character path still means \a\C.
const std::string kLongC = "\\a\\C" + std::string(300, '\\');
const std::string kLongNew = "\\New" + std::string(300, '\\');

TEST_F(PathAddressingTest, PathsOfAnyLengthNeedNoBlock) {
  for (faults::Mode mode : faults::kAllModes) {
    SCOPED_TRACE(faults::ModeName(mode));
    auto store = BuildTree(kTree);
    const Metadata* a = store->GetItem("\\A");
    {
      // With n at 1 the very first allocation would fail, so Triggered staying false at the end of
      // the block proves that none of these calls asked for memory.
      faults::Scope fail(1, mode);
      EXPECT_EQ(store->GetItem("\\a\\C\\D"), store->GetItem("\\A\\c\\d"));
      EXPECT_EQ(store->GetItem(kLongA.c_str()), a);
      EXPECT_EQ(store->GetItem("\\Missing"), nullptr);
      Metadata* detached = store->DetachItem(kLongC.c_str());
      ASSERT_NE(detached, nullptr);
      EXPECT_STREQ(detached->GetName(), "C");
      detached->Release();
      EXPECT_TRUE(store->DeleteItem(kLongA.c_str()));
      EXPECT_EQ(store->GetItem("\\A"), nullptr);
      EXPECT_FALSE(faults::Triggered());
    }
    const bool thrown =
        mode == faults::Mode::kThrowOnce || mode == faults::Mode::kThrowAlways;
    // This scope lasts to the end of the loop body, which is why it is disarmed by hand before the
    // final lookup.
    faults::Scope fail(1, mode);  // the new item's block
    if (thrown) {
      EXPECT_THROW(store->AddItem(kLongNew.c_str()), std::bad_alloc);
    } else {
      EXPECT_EQ(store->AddItem(kLongNew.c_str()), nullptr);
    }
    faults::Disarm();
    // The failed item must not have been linked into the store.
    EXPECT_EQ(store->GetItem("\\New"), nullptr);
  }
}

// Every allocation of AddItem fails in turn: the items already linked stay,
// no half-built item leaks, and the store goes on working.
TEST_F(PathAddressingTest, AddItemFailingPartWayKeepsTheLinkedItems) {
  for (faults::Mode mode : faults::kAllModes) {
    // Each n gets a fresh store, and the loop ends once AddItem completes without reaching the nth
    // allocation.
    for (unsigned long n = 1;; ++n) {
      SCOPED_TRACE(std::string(faults::ModeName(mode)) + " at " +
                   std::to_string(n));
      auto store = BuildTree({"\\A=a"});
      Metadata* made = nullptr;
      bool threw = false;
      {
        faults::Scope fail(n, mode);
        // Depending on the mode a failure arrives as an exception or as a null answer; catching it
        // here lets both go through the same checks.
        try {
          made = store->AddItem("\\A\\Bravo-long-name-1\\Charlie-long-name-2");
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        if (!faults::Triggered()) {
          ASSERT_NE(made, nullptr);
          break;
        }
      }
      const std::string dump = Dump(store.get());
      const std::string full =
          Lines({"\\A=a", "\\A\\Bravo-long-name-1=",
                 "\\A\\Bravo-long-name-1\\Charlie-long-name-2="});
      if (made != nullptr) {
        // A lookup that lost its copy reads as missing; creation went on.
        EXPECT_EQ(dump, full);
      } else {
        const bool throwing = mode == faults::Mode::kThrowOnce ||
                              mode == faults::Mode::kThrowAlways;
        // A null block for a name's text shows as std::bad_alloc too.
        if (throwing) {
          // Only this direction is asserted: a throwing mode that made no item must have thrown,
          // while the other modes may do either.
          EXPECT_TRUE(threw);
        }
        // A prefix of the path exists, each item fully named.
        EXPECT_TRUE(dump == Lines({"\\A=a"}) ||
                    dump == Lines({"\\A=a", "\\A\\Bravo-long-name-1="}))
            << dump;
      }
      // Repeating the call outside the fault scope has to build on whatever prefix was left.
      ASSERT_NE(store->AddItem("\\A\\Bravo-long-name-1\\Charlie-long-name-2"),
                nullptr);
    }
  }
}

// Splitting keeps no shared state: stores on many threads at once.
TEST_F(PathAddressingTest, StoresOnSeveralThreadsDoNotDisturbEachOther) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so no element moves; each thread counts only in its own
  // element and needs no lock.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      Metadata* store = Metadata::Create(nullptr);
      for (int i = 0; i < 2000; ++i) {
        // The 2000 rounds reuse 50 paths, so later rounds replace values: round 57 writes 57 over
        // the 7 in Item7.
        const std::string path = "\\T" + std::to_string(t) + "\\Item" +
                                 std::to_string(i % 50) + "\\Leaf";
        const std::string value = std::to_string(i);
        if (!store->AddValue(path.c_str(), value.c_str())) ++failures[t];
        const char* read = store->GetValue(path.c_str());
        // The null test comes first because comparing a std::string with a null pointer is
        // undefined.
        if (read == nullptr || value != read) ++failures[t];
      }
      store->Release();
    });
  }
  // Joining makes each thread's count visible here before it is read.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
