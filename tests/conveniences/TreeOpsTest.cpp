// The tree operations: names as the store compares them, children by exact
// name, walks, copies and comparisons of deep trees, pairing, escaping.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "FaultInjection.h"
#include "TreeFixture.h"
#include "XEMetadata/Conveniences.h"
#include "XEMetadata/TreeOps.h"

namespace {

using xemetadata::Handle;

class TreeOpsTest : public xetest::StoreTest {};

Handle Build(const std::vector<std::string>& lines) {
  return Handle::Adopt(xetest::BuildTree(lines).release());
}

// The names of parent's children, in order.
std::vector<std::string> Names(const Metadata& parent) {
  std::vector<std::string> names;
  // Follows the sibling links, so it sees twins, empty names and names with a backslash, which a
  // path lookup could not tell apart or reach.
  for (const Metadata* c = parent.GetFirstChild(); c != nullptr;
       c = c->GetNext()) {
    names.emplace_back(c->GetName());
  }
  return names;
}

// A store whose children are named `names` exactly, in order.
Handle WithChildren(const std::vector<std::string>& names) {
  Handle store = Handle::NewStore();
  for (const std::string& name : names) {
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed append is
    // recorded and the loop goes on.
    EXPECT_NE(xemetadata::AppendChild(*store, name), nullptr) << name;
  }
  return store;
}

TEST_F(TreeOpsTest, NamesMeetAsTheStoreComparesThem) {
  // The bytes @ (0x40) and [ (0x5b) sit just outside A-Z. A fold that set bit 0x20 without
  // checking the range would turn them into ` and { and make that pair equal.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Port", "pORT", true},
      {"", "", true},
      {"a", "a ", false},
      {"[@", "{`", false},              // around A-Z
      {"\xc3\xa4", "\xc3\x84", false},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xemetadata::SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
    // The two functions have to agree: folded texts are equal exactly when SameName says the names
    // meet. Otherwise a lookup by folded name would differ from a direct comparison.
    EXPECT_EQ(xemetadata::FoldedName(c.a) == xemetadata::FoldedName(c.b),
              c.same)
        << c.a << " / " << c.b;
  }
  EXPECT_TRUE(xemetadata::IsPathName("a b"));
  EXPECT_TRUE(xemetadata::IsPathName("\x01"));
  EXPECT_FALSE(xemetadata::IsPathName(""));
  EXPECT_FALSE(xemetadata::IsPathName("a\\b"));
  // The explicit length keeps the NUL inside the string; built from the bare literal it would be
  // just "a", which is a valid path name.
  EXPECT_FALSE(xemetadata::IsPathName(std::string("a\0b", 3)));
}

TEST_F(TreeOpsTest, AppendChildKeepsEveryNameExactlyAndApart) {
  // "\x01" is the first name a placeholder would take.
  const std::vector<std::string> start = {"a", "\x01"};
  const std::vector<std::string> added = {"A", "",  "x\\y", "\x01",
                                          "a", "=", "new",  ""};
  // The tail pointer is optional, so the same names are appended with and without it and must give
  // the same children.
  for (bool with_last : {false, true}) {
    SCOPED_TRACE(with_last ? "with last" : "without last");
    Handle store = WithChildren(start);
    Metadata* last = xemetadata::LastChild(*store);
    std::vector<std::string> expected = start;
    for (const std::string& name : added) {
      // Appending adds a child even when the name is taken: "A" and the second "a" each become a
      // further item beside the first "a".
      Metadata* item =
          xemetadata::AppendChild(*store, name, with_last ? &last : nullptr);
      ASSERT_NE(item, nullptr) << name;
      EXPECT_EQ(item->GetName(), name);
      EXPECT_EQ(item, xemetadata::LastChild(*store)) << name;
      if (with_last) {
        // The call moves the caller's pointer on to the new child, so it can be passed straight to
        // the next append.
        EXPECT_EQ(last, item);
      }
      expected.push_back(name);
      EXPECT_EQ(Names(*store), expected);
    }
  }
  Handle store = WithChildren(start);
  // Names are read back as C strings, so this one would come back as "b". It is refused instead of
  // being cut short.
  EXPECT_EQ(xemetadata::AppendChild(*store, std::string("b\0c", 3)), nullptr);
  EXPECT_EQ(Names(*store), start) << "a name holding NUL adds nothing";
}

TEST_F(TreeOpsTest, FindOrAppendChildFindsTheFirstThatMeets) {
  for (bool with_last : {false, true}) {
    SCOPED_TRACE(with_last ? "with last" : "without last");
    Handle store = WithChildren({"Port", "port", "x\\Y"});
    Metadata* last = xemetadata::LastChild(*store);
    Metadata** tail = with_last ? &last : nullptr;
    // Preset to the opposite of the expected answer, so a call that forgets to write the flag is
    // noticed.
    bool created = true;
    // PORT meets both Port and port; the first in sibling order wins.
    EXPECT_EQ(xemetadata::FindOrAppendChild(*store, "PORT", &created, tail),
              store->GetFirstChild());
    EXPECT_FALSE(created);
    // The backslash is part of the name here, not a path separator, and the rest still matches
    // ignoring case.
    EXPECT_STREQ(xemetadata::FindOrAppendChild(*store, "X\\y", &created, tail)
                     ->GetName(),
                 "x\\Y");
    EXPECT_FALSE(created);
    for (const char* name : {"Host", "a\\b", ""}) {
      Metadata* item =
          xemetadata::FindOrAppendChild(*store, name, &created, tail);
      ASSERT_NE(item, nullptr);
      EXPECT_TRUE(created) << name;
      EXPECT_EQ(item, xemetadata::LastChild(*store));
      // A child with an odd or empty name must be found again by that name, or a second call would
      // append a twin.
      EXPECT_EQ(xemetadata::FindChild(*store, name), item);
    }
    EXPECT_EQ(Names(*store), (std::vector<std::string>{"Port", "port", "x\\Y",
                                                       "Host", "a\\b", ""}));
  }
}

TEST_F(TreeOpsTest, FindOrAppendValueGivesTheValueToTheItemOfTheName) {
  // The cases run in this order on one store, so names grows with each created child and later
  // cases see the earlier ones.
  const struct {
    const char* name;
    bool created;
    const char* holder;  // the child that holds the value afterwards
  } cases[] = {
      {"PORT", false, "Port"}, {"x\\y", false, "x\\Y"}, {"Host", true, "Host"},
      {"a\\b", true, "a\\b"},  {"", true, ""},
  };
  for (bool with_last : {false, true}) {
    SCOPED_TRACE(with_last ? "with last" : "without last");
    Handle store = WithChildren({"Port", "port", "x\\Y"});
    Metadata* last = xemetadata::LastChild(*store);
    Metadata** tail = with_last ? &last : nullptr;
    std::vector<std::string> names = Names(*store);
    for (const auto& c : cases) {
      const std::string value = std::string("value of ") + c.name +
                                " long enough for a block of its own";
      // Starts as the wrong answer, so the comparison below passes only if the call wrote the
      // flag.
      bool created = !c.created;
      Metadata* item = xemetadata::FindOrAppendValue(
          *store, c.name, value.c_str(), &created, tail);
      ASSERT_NE(item, nullptr) << c.name;
      EXPECT_EQ(created, c.created) << c.name;
      EXPECT_STREQ(item->GetName(), c.holder);
      EXPECT_EQ(item->GetValue(), value);
      // Had a\b been taken as a path, the item would be a with a child b; no children means the
      // name was kept whole.
      EXPECT_EQ(item->GetFirstChild(), nullptr);
      if (c.created) {
        names.push_back(c.name);
        EXPECT_EQ(item, xemetadata::LastChild(*store)) << c.name;
      }
      if (with_last) {
        // Holds for found names as well: the tail pointer must still name the last child when
        // nothing was appended.
        EXPECT_EQ(last, xemetadata::LastChild(*store)) << c.name;
      }
      EXPECT_EQ(Names(*store), names);
    }
    EXPECT_STREQ(store->GetValue("\\port"),
                 "value of PORT long enough for "
                 "a block of its own");
    // Port and port share one name to the store, and only the first of them may take the value.
    EXPECT_STREQ(store->GetFirstChild()->GetNext()->GetValue(), "")
        << "the second of the name keeps its value";
  }
  Handle store = WithChildren({"a"});
  Metadata* last = store->GetFirstChild();
  // A null created flag is allowed. The refusal must come before anything is appended, as the
  // names below confirm.
  EXPECT_EQ(xemetadata::FindOrAppendValue(*store, std::string("b\0c", 3), "v",
                                          nullptr, &last),
            nullptr);
  EXPECT_EQ(Names(*store), (std::vector<std::string>{"a"}));
}

TEST_F(TreeOpsTest, NamedLikeArrayTakesTheIndexesInOrderOnly) {
  std::vector<std::string> hundred_and_one;
  // Runs to 100 so that the indexes pass from one digit to two and from two to three.
  for (int i = 0; i <= 100; ++i) hundred_and_one.push_back(std::to_string(i));
  std::vector<std::string> gap = hundred_and_one;
  // The same number as 10 but not the same text, so one leading zero at place 10 spoils the whole
  // list.
  gap[10] = "010";
  // Each child must be named with its own place in plain decimal. {"1", "0"} has the right names
  // in the wrong places, and no children at all is not an array either.
  const struct {
    std::vector<std::string> names;
    bool array;
  } cases[] = {
      {{}, false},         {{"0"}, true},
      {{"1"}, false},      {{"0", "1"}, true},
      {{"1", "0"}, false}, {{"0", "0"}, false},
      {{"00"}, false},     {{"0", "1x"}, false},
      {{"0", ""}, false},  {hundred_and_one, true},
      {gap, false},
  };
  for (const auto& c : cases) {
    Handle store = WithChildren(c.names);
    EXPECT_EQ(xemetadata::NamedLikeArray(*store), c.array)
        << c.names.size() << " children";
  }
}

TEST_F(TreeOpsTest, RemoveChildDestroysThatChildAlone) {
  const std::vector<std::string> names = {"a", "A", "x\\y", "a", ""};
  for (std::size_t i = 0; i < names.size(); ++i) {
    Handle store = WithChildren(names);
    Metadata* child = store->GetFirstChild();
    // Steps i links along, because the twins cannot be told apart by name; the child is then
    // handed over by reference for the same reason.
    for (std::size_t k = 0; k < i; ++k) child = child->GetNext();
    // Gives the child something below it, so that removing it has to destroy a subtree and not
    // just one item.
    ASSERT_TRUE(child->AddValue("\\below", "1"));
    EXPECT_TRUE(xemetadata::RemoveChild(*store, *child));
    std::vector<std::string> expected = names;
    expected.erase(expected.begin() + static_cast<long>(i));
    EXPECT_EQ(Names(*store), expected) << "removing child " << i;
    EXPECT_EQ(store->GetValue("\\a\\below"), nullptr);
  }
  Handle store = WithChildren({"a"});
  Handle other = WithChildren({"a", "a"});
  // Has the same name as a child of store but another parent, so a removal that went by name would
  // take the wrong item.
  Metadata& stranger = *other->GetFirstChild()->GetNext();
  EXPECT_FALSE(xemetadata::RemoveChild(*store, stranger));
  EXPECT_EQ(Names(*other), (std::vector<std::string>{"a", "a"}));
}

// Every operation that changes a tree, with every allocation failing in
// turn: it answers null or false or throws std::bad_alloc, and then the tree
// is exactly as before and nothing leaked.
TEST_F(TreeOpsTest, AFailedOperationChangesNothing) {
  // Texts long enough that every copy of them takes a block of its own.
  const std::string name = "a child name long enough for a block";
  const std::vector<std::string> lines = {
      "\\" + name + "=a value long enough for a block",
      "\\" + name + "\\below=another value long enough for a block", "\\c=3"};
  const struct {
    const char* what;
    // Failure may come back as false or as std::bad_alloc; the loop below treats both alike.
    std::function<bool(Metadata& top)> run;  // false: failed
  } operations[] = {
      {"append a new name",
       [&name](Metadata& top) {
         return xemetadata::AppendChild(top, "new " + name) != nullptr;
       }},
      {"append a taken name",
       [&name](Metadata& top) {
         return xemetadata::AppendChild(top, name) != nullptr;
       }},
      {"find or append an odd name",
       [&name](Metadata& top) {
         return xemetadata::FindOrAppendChild(top, "odd\\" + name) != nullptr;
       }},
      {"give a new name a value",
       [&name](Metadata& top) {
         // Looked up on each run, since each round works on a new store.
         Metadata* last = xemetadata::LastChild(top);
         return xemetadata::FindOrAppendValue(top, "new " + name,
                                              "a new value long enough for a "
                                              "block",
                                              nullptr, &last) != nullptr;
       }},
      {"give a taken name a value",
       [&name](Metadata& top) {
         Metadata* last = xemetadata::LastChild(top);
         return xemetadata::FindOrAppendValue(top, name,
                                              "a new value long enough for a "
                                              "block",
                                              nullptr, &last) != nullptr;
       }},
      {"give an odd name a value",
       [&name](Metadata& top) {
         return xemetadata::FindOrAppendValue(top, "odd\\" + name,
                                              "a new value long enough for a "
                                              "block") != nullptr;
       }},
      {"remove a child whose name meets a sibling's",
       [](Metadata& top) {
         // The last child is the twin appended below, whose name is also that of the first child.
         // The removal must therefore get at an item that a path does not reach.
         return xemetadata::RemoveChild(top, *xemetadata::LastChild(top));
       }},
      {"copy a tree",
       [](Metadata& top) {
         // The target \c has no children, as CopyTree requires, but it has the value 3, which must
         // be back in place if the copy fails halfway.
         return xemetadata::CopyTree(*top.GetFirstChild(), *top.AddItem("\\c"));
       }},
  };
  for (const auto& operation : operations) {
    for (faults::Mode mode : faults::kAllModes) {
      bool triggered = true;
      // Fails the first allocation, then the second, and so on. An operation with 3 allocations
      // would run 4 rounds, the last one without a fault.
      for (unsigned long n = 1; triggered; ++n) {
        SCOPED_TRACE(std::string(operation.what) + ", " +
                     faults::ModeName(mode) + " at " + std::to_string(n));
        // A new store for each round, because a run that succeeds changes its tree.
        Handle store = Build(lines);
        ASSERT_NE(xemetadata::AppendChild(*store, name), nullptr);  // a twin
        const std::string before = xetest::Dump(store.get());
        // Taken once the store and its twin stand, so a difference afterwards comes from the
        // operation alone.
        const long live = faults::LiveBlocks();
        bool done = false;
        {
          faults::Scope fail(n, mode);
          try {
            done = operation.run(*store);
          } catch (const std::bad_alloc&) {
          }
          triggered = faults::Triggered();
        }
        // A run may succeed although a fault was hit; the tree has then changed rightly and there
        // is nothing to compare.
        if (!done) {
          EXPECT_EQ(xetest::Dump(store.get()), before);
          EXPECT_EQ(faults::LiveBlocks(), live);
        }
        // A failure is accepted only when an allocation was made to fail. Without this, an
        // operation that always refused would pass as one that changes nothing.
        EXPECT_TRUE(done || triggered) << "failed without a fault";
      }
    }
  }
}

TEST_F(TreeOpsTest, WalksVisitEachItemBeforeItsChildrenBelowTheTopOnly) {
  Handle store =
      Build({"\\A\\B=x", "\\A\\C\\D=1", "\\A\\C\\E", "\\A\\F", "\\G=top"});
  std::string seen;
  // The top itself is not visited, and its children have depth 1. C is therefore followed by 2D
  // and 2E before the walk returns to 1F.
  xemetadata::ForEachBelow(
      *store->GetItem("\\A"), [&seen](const Metadata& item, std::size_t depth) {
        seen += std::to_string(depth) + item.GetName() + " ";
      });
  EXPECT_EQ(seen, "1B 1C 2D 2E 1F ") << "never G, A's sibling";
  // F has no children, so the walk is over at once; it must not climb to the parent and go on to
  // G.
  xemetadata::ItemWalk walk(*store->GetItem("\\A\\F"));
  EXPECT_EQ(walk.Next(), nullptr);
  EXPECT_EQ(walk.Next(), nullptr) << "null ever after";
}

TEST_F(TreeOpsTest, CountItemsCountsTheTopAndEveryItemBelow) {
  Handle store = Build({"\\A\\B=x", "\\A\\C\\D=1", "\\G=top"});
  EXPECT_EQ(xemetadata::CountItems(*store), 6u) << "root, A, B, C, D, G";
  // The item asked about counts itself: A, B, C and D make 4, and its sibling G is left out.
  EXPECT_EQ(xemetadata::CountItems(*store->GetItem("\\A")), 4u);
  EXPECT_EQ(xemetadata::CountItems(*store->GetItem("\\G")), 1u);
}

TEST_F(TreeOpsTest, CopyAndCompareKeepExactNamesOrderAndValues) {
  Handle from = Build({"\\A\\B=x", "\\A\\C\\D=1", "\\G=top"});
  ASSERT_TRUE(from->SetValue("root value"));
  Metadata& a = *from->GetItem("\\A");
  // Adds twins of B and names that no path can express, so a copy that worked through paths would
  // merge or lose them.
  for (const char* name : {"b", "", "x\\y", "B"}) {
    ASSERT_NE(xemetadata::AppendChild(a, name), nullptr);
  }
  // Tells the last B from the first, whose value is x, so swapped twins would show.
  ASSERT_TRUE(xemetadata::LastChild(a)->SetValue("last B"));
  Handle to = Handle::NewStore();
  ASSERT_TRUE(xemetadata::CopyTree(*from, *to));
  EXPECT_EQ(xetest::Dump(to.get()), xetest::Dump(from.get()));
  // Compares through the library's own dump as well, next to the fixture's.
  EXPECT_EQ(xemetadata::Dump(*to), xemetadata::Dump(*from));
  EXPECT_TRUE(xemetadata::TreesEqual(*from, *to));

  // Each change is made to a fresh copy, so a comparison that overlooks one kind of difference
  // fails under that name. The G to g case shows that names are compared exactly here, though
  // lookups ignore case.
  const struct {
    const char* change;
    std::function<void(Metadata&)> apply;
  } changes[] = {
      {"a value", [](Metadata& t) { t.SetValue("\\A\\C\\D", "2"); }},
      {"the root's value", [](Metadata& t) { t.SetValue("other"); }},
      {"a name's letter case",
       [](Metadata& t) { t.GetItem("\\G")->SetName("g"); }},
      {"an item more", [](Metadata& t) { t.AddItem("\\A\\C\\D\\E"); }},
      {"an item less", [](Metadata& t) { t.DeleteItem("\\G"); }},
  };
  for (const auto& c : changes) {
    Handle changed = Handle::NewStore();
    ASSERT_TRUE(xemetadata::CopyTree(*from, *changed));
    c.apply(*changed);
    EXPECT_FALSE(xemetadata::TreesEqual(*from, *changed)) << c.change;
  }
  EXPECT_FALSE(xemetadata::TreesEqual(*Build({"\\x=1", "\\y=2"}),
                                      *Build({"\\y=2", "\\x=1"})))
      << "the order";
  Handle lone = Handle::NewStore();
  // Copies the item A into a root, whose name is empty. The trees still count as equal because
  // only the tops' values and what lies below them matter.
  ASSERT_TRUE(xemetadata::CopyTree(a, *lone));
  EXPECT_TRUE(xemetadata::TreesEqual(a, *lone)) << "own names not compared";
}

TEST_F(TreeOpsTest, CopyTreeRefusesTargetsThatWouldChangeWhatItCopies) {
  Handle store = Build({"\\A\\B=x", "\\A\\C\\D=1", "\\T=t"});
  const std::string before = xetest::Dump(store.get());
  Metadata& a = *store->GetItem("\\A");
  EXPECT_FALSE(xemetadata::CopyTree(*store, a)) << "a target with children";
  // D has no children, so only its place rules it out: copying A into it would make the source
  // grow while it is being read.
  EXPECT_FALSE(xemetadata::CopyTree(a, *store->GetItem("\\A\\C\\D")))
      << "a target below the source";
  EXPECT_EQ(xetest::Dump(store.get()), before);
  // T is a sibling of A, outside the source, and has no children, so a copy within one store is
  // allowed.
  EXPECT_TRUE(xemetadata::CopyTree(a, *store->GetItem("\\T")));
  EXPECT_STREQ(store->GetValue("\\T\\C\\D"), "1");
  // The top's value is copied too: A has none, so the old t is replaced by an empty text.
  EXPECT_STREQ(store->GetValue("\\T"), "");
}

TEST_F(TreeOpsTest, DeepChainsCopyCompareAndCountWithoutRecursion) {
  // Deep enough that a function calling itself once per level could run out of stack.
  constexpr std::size_t kDepth = 100000;
  Handle from = Handle::NewStore();
  Metadata* at = from.get();
  for (std::size_t i = 0; i < kDepth; ++i) {
    // Moves at down to the new child, so each item becomes the only child of the one before it.
    at = xemetadata::AppendChild(*at, i % 2 ? "odd" : "even");
    ASSERT_NE(at, nullptr);
  }
  ASSERT_TRUE(at->SetValue("bottom"));
  EXPECT_EQ(xemetadata::CountItems(*from), kDepth + 1);
  Handle to = Handle::NewStore();
  ASSERT_TRUE(xemetadata::CopyTree(*from, *to));
  EXPECT_TRUE(xemetadata::TreesEqual(*from, *to));
  Metadata* bottom = to.get();
  while (bottom->GetFirstChild() != nullptr) bottom = bottom->GetFirstChild();
  EXPECT_STREQ(bottom->GetValue(), "bottom");
  // Changes just the deepest item, so the comparison must reach the very bottom to see it.
  ASSERT_TRUE(bottom->SetValue("changed"));
  EXPECT_FALSE(xemetadata::TreesEqual(*from, *to));
}

TEST_F(TreeOpsTest, PairsTheNthOfANameWithTheNthOfThatName) {
  // More children than a scan handles: a is n0..n6 over and over (20
  // children), b N0..N4 four times. The k-th n2 (at 2 + 7k) pairs with the
  // k-th N2 (at 2 + 5k); a has no n4 fourth time round, no N5 or N6 at all.
  std::vector<std::string> many_a;
  std::vector<std::string> many_b;
  std::vector<int> many_pairs;
  for (int i = 0; i < 20; ++i) {
    many_a.push_back("n" + std::to_string(i % 7));
    many_b.push_back("N" + std::to_string(i % 5));
    // i % 7 is the number in the name and i / 7 tells which time round it is. For i = 9 that is
    // the second n2, whose partner is at 2 + 5 * 1 = 7, the second N2.
    many_pairs.push_back(i % 7 < 5 ? i % 7 + 5 * (i / 7) : -1);
  }
  // The fourth round of b: a has n0 to n4 only three times, so these find no partner left.
  const std::vector<int> many_only_b = {15, 16, 17, 18, 19};
  // In the second case x, X, x meets X, y, x: the first pairs with place 0, the second with place
  // 2, the third with nothing, and y at place 1 remains in only_b.
  const struct {
    const char* rule;
    std::vector<std::string> a;
    std::vector<std::string> b;
    std::vector<int> pairs;   // per child of a: its partner's place in b
    std::vector<int> only_b;  // places in b
  } cases[] = {
      {"names meet ignoring case",
       {"Port", "host"},
       {"HOST", "port"},
       {1, 0},
       {}},
      {"the n-th with the n-th",
       {"x", "X", "x"},
       {"X", "y", "x"},
       {0, 2, -1},
       {1}},
      {"either side may be empty", {}, {"a"}, {}, {0}},
      {"odd names pair too", {"", "a\\b"}, {"A\\B", ""}, {1, 0}, {}},
      {"many children", many_a, many_b, many_pairs, many_only_b},
  };
  for (const auto& c : cases) {
    Handle a = WithChildren(c.a);
    Handle b = WithChildren(c.b);
    // Keeps b's children by position, so that the returned pointers can be turned into the places
    // the cases name.
    std::vector<const Metadata*> b_children;
    for (const Metadata* x = b->GetFirstChild(); x; x = x->GetNext()) {
      b_children.push_back(x);
    }
    const xemetadata::PairedChildren paired = xemetadata::PairChildren(*a, *b);
    std::vector<int> pairs;
    const Metadata* child = a->GetFirstChild();
    for (const xemetadata::ChildPair& pair : paired.pairs) {
      // The pairs must follow the order of a's children, including those without a partner.
      EXPECT_EQ(pair.a, child) << c.rule;
      child = child->GetNext();
      // Stays -1 when the partner is null, which is how a child of a without a counterpart is
      // expected to appear.
      int place = -1;
      for (std::size_t i = 0; i < b_children.size(); ++i) {
        if (b_children[i] == pair.b) place = static_cast<int>(i);
      }
      pairs.push_back(place);
    }
    EXPECT_EQ(child, nullptr) << c.rule << ": every child of a is listed";
    std::vector<int> only_b;
    // Kept in the order given, so the comparison below also requires b's own order.
    for (const Metadata* x : paired.only_b) {
      for (std::size_t i = 0; i < b_children.size(); ++i) {
        if (b_children[i] == x) only_b.push_back(static_cast<int>(i));
      }
    }
    EXPECT_EQ(pairs, c.pairs) << c.rule;
    EXPECT_EQ(only_b, c.only_b) << c.rule;
  }
}

TEST_F(TreeOpsTest, EscapingIsReadableAndNamesAlsoEscapeEquals) {
  // A backslash is doubled so that a literal one cannot be read as the start of an escape. Bytes
  // from 0x80 up are written one by one, so the two bytes of a UTF-8 letter give two escapes.
  const struct {
    std::string bytes;
    const char* value;
    const char* name;
  } cases[] = {
      {"plain text ~", "plain text ~", "plain text ~"},
      {"", "", ""},
      {"a=b", "a=b", "a\\=b"},
      {"back\\slash", "back\\\\slash", "back\\\\slash"},
      {"\t\n\r", "\\t\\n\\r", "\\t\\n\\r"},
      {"\x01\x1f\x7f\x80\xff", "\\x01\\x1f\\x7f\\x80\\xff",
       "\\x01\\x1f\\x7f\\x80\\xff"},
      {"\xc3\xa9", "\\xc3\\xa9", "\\xc3\\xa9"},
  };
  for (const auto& c : cases) {
    // Starts with text already in place, because the function must append and not overwrite.
    std::string value = "kept:";
    xemetadata::AppendEscaped(c.bytes, xemetadata::EscapeMode::kValue, &value);
    EXPECT_EQ(value, std::string("kept:") + c.value) << c.bytes;
    std::string name;
    // Only this mode escapes the equals sign: a=b becomes a\=b as a name but stays a=b as a value.
    xemetadata::AppendEscaped(c.bytes, xemetadata::EscapeMode::kName, &name);
    EXPECT_EQ(name, c.name) << c.bytes;
  }
}

}  // namespace
