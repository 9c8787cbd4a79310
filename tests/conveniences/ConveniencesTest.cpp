/*
 * Runs the handle, enumerator, range, typed-read and dump helpers over small metadata stores and
 * compares what they give with the plain enumerators or with literal results. A test builds a
 * store from path lines, holds it in a handle and passes that handle to the helpers. The failure
 * tests arm a fault scope that makes the n-th allocation fail and raise n until a round ends with
 * no fault triggered. Leaks show as a changed count of live blocks, so the baseline has to be read
 * before the objects under test exist and compared after they are gone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FaultInjection.h"
#include "TreeFixture.h"
#include "XEMetadata/Conveniences.h"

namespace {

using xemetadata::Handle;
using xetest::KeyValues;

class ConveniencesTest : public xetest::StoreTest {};

// A store owned by a handle, built from "path=value" lines.
Handle Build(const std::vector<std::string>& lines) {
  // release() gives up the built tree's hold and Adopt takes it over without adding one, so the
  // returned handle is the sole owner.
  return Handle::Adopt(xetest::BuildTree(lines).release());
}

// Mixes the kinds of item a walk must tell apart: C has no value but a valued child, E has an
// empty value, and A exists only as the parent of others.
const std::vector<std::string> kTree = {"\\A\\B=x", "\\A\\C",     "\\A\\C\\D=1",
                                        "\\A\\E=",  "\\A\\F=yes", "\\G=top"};

// Copies the texts into strings of its own, so the result can still be compared once the range is
// gone.
KeyValues Collect(xemetadata::PathRange range) {
  KeyValues seen;
  for (auto& [key, value] : range)
    seen.emplace_back(key.c_str(), value.c_str());
  return seen;
}

TEST_F(ConveniencesTest, HandleHoldsAreTakenAndEndedOnce) {
  Handle store = Handle::NewStore();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->AddValue("\\A\\B", "x"));
  {
    Handle copy = store;  // another hold on the same root
    EXPECT_EQ(copy.get(), store.get());
    // Ends only this handle's hold; the root lives on through copy.
    store.reset();
    EXPECT_FALSE(store);
    EXPECT_STREQ(copy->GetValue("\\A\\B"), "x") << "copy must keep it alive";
    Handle moved = std::move(copy);
    EXPECT_FALSE(copy);
    store = moved;  // copy-assign: two holds again
    // Drops one of the two holds, so store is the last owner when it is assigned to itself next.
    // An assignment that released before taking the new hold would destroy the root there.
    moved = Handle();
    store = store;  // self-assignment keeps the hold
    EXPECT_STREQ(store->GetValue("\\a\\b"), "x");
  }
  // The detached item becomes the root of its own tree, so its paths start below it: \A\B in the
  // store is \B here.
  Handle detached = Handle::Adopt(store->DetachItem("\\A"));
  ASSERT_TRUE(detached);
  EXPECT_EQ(store->GetItem("\\A"), nullptr);
  EXPECT_STREQ(detached->GetValue("\\B"), "x");
  // Share adds a hold and release() hands it out without ending it, so raw must be released by
  // hand below.
  Metadata* raw = Handle::Share(store.get()).release();  // one hold, given out
  store.reset();
  EXPECT_STREQ(raw->GetName(), "") << "the shared hold keeps the root";
  raw->Release();
  // TearDown checks that every block went back.
}

TEST_F(ConveniencesTest, EnumeratorPointersReleaseTheirEnumerators) {
  Handle store = Build(kTree);
  // Read after the store is built, so that only the enumerators' blocks can make a difference.
  const long live = faults::LiveBlocks();
  {
    xemetadata::ItemEnumeratorPtr children =
        xemetadata::MakeChildEnumerator(*store, "\\A");
    xemetadata::PathEnumeratorPtr tree =
        xemetadata::MakeTreeEnumerator(*store, "\\A");
    xemetadata::PathEnumeratorPtr valued =
        xemetadata::MakeValueEnumerator(*store, "\\A");
    ASSERT_TRUE(children && tree && valued);
    EXPECT_STREQ(children->NextItem()->GetName(), "B");
    // Proves that the enumerators do own blocks; without this the equality after the scope could
    // hold trivially.
    EXPECT_GT(faults::LiveBlocks(), live);
  }
  EXPECT_EQ(faults::LiveBlocks(), live);
}

TEST_F(ConveniencesTest, RangesYieldWhatTheEnumeratorsYield) {
  Handle store = Build(kTree);
  // \Z names no item, yet the factory must still give an enumerator for it rather than null.
  const struct {
    const char* path;
    bool tree;
  } cases[] = {{"\\A", true}, {"\\", true},   {"\\A\\C", true},
               {"\\Z", true}, {"\\A", false}, {"\\", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.tree ? " tree" : " valued"));
    xemetadata::PathEnumeratorPtr walk =
        c.tree ? xemetadata::MakeTreeEnumerator(*store, c.path)
               : xemetadata::MakeValueEnumerator(*store, c.path);
    ASSERT_TRUE(walk);
    const KeyValues expected = xetest::Drain(walk.get());
    EXPECT_EQ(Collect(c.tree ? xemetadata::TreeValues(store, c.path)
                             : xemetadata::ValuedChildren(store, c.path)),
              expected);
  }
  // Literal results catch a mistake that the enumerator and the range would share. C and E are
  // left out because they have no text to yield.
  EXPECT_EQ(
      Collect(xemetadata::TreeValues(store, "\\A")),
      (KeyValues{{"\\A\\B", "x"}, {"\\A\\C\\D", "1"}, {"\\A\\F", "yes"}}));

  std::vector<std::string> names;
  // Unlike the value ranges, this yields C and E too, and it stays on one level, so D is not
  // listed.
  for (const Metadata& child : xemetadata::Children(store, "\\A")) {
    names.emplace_back(child.GetName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"B", "C", "E", "F"}));
  // A range over a missing item starts at the default-constructed iterator, which serves as its
  // end.
  EXPECT_EQ(xemetadata::Children(store, "\\Z").begin(),
            xemetadata::ChildRange::iterator());
}

TEST_F(ConveniencesTest, RangeFactoryFailureThrowsInsteadOfLookingEmpty) {
  Handle store = Build(kTree);
  // The lambdas make a range and drop it without iterating, so the exception has to come from the
  // call itself.
  const std::pair<const char*, std::function<void()>> adaptors[] = {
      {"TreeValues", [&] { xemetadata::TreeValues(store, "\\A"); }},
      {"ValuedChildren", [&] { xemetadata::ValuedChildren(store, "\\A"); }},
      {"Children", [&] { xemetadata::Children(store, "\\A"); }},
  };
  for (const auto& [name, make] : adaptors) {
    for (faults::Mode mode : faults::kAllModes) {
      SCOPED_TRACE(std::string(name) + " " + faults::ModeName(mode));
      faults::Scope fail(1, mode);
      EXPECT_THROW(make(), std::bad_alloc);
    }
  }
}

// Whatever allocation fails, a walk either yields everything or throws: it
// never ends early as if the items were not there. Keys and values are long
// enough that every step allocates.
TEST_F(ConveniencesTest, WalkFailureMidwayThrowsAndLeavesNothingBehind) {
  Handle store =
      Build({"\\Section\\FirstLongName=a value long enough for a block",
             "\\Section\\SecondLongName=another value too long to fit",
             "\\Section=the section's own value, long as well"});
  const KeyValues full = Collect(xemetadata::TreeValues(store, "\\"));
  for (faults::Mode mode : faults::kAllModes) {
    // Starts true so that the first round runs. If a walk made 5 allocations, n = 1 to 5 would
    // trigger and n = 6 would complete and end the loop.
    bool triggered = true;
    for (unsigned long n = 1; triggered; ++n) {
      SCOPED_TRACE(std::string(faults::ModeName(mode)) + " at " +
                   std::to_string(n));
      KeyValues seen;
      bool threw = false;
      {
        // Armed for the walk alone; the comparison below runs after the scope has ended and cannot
        // be hit by the fault.
        faults::Scope fail(n, mode);
        try {
          for (auto& [key, value] : xemetadata::TreeValues(store, "\\")) {
            seen.emplace_back(key.c_str(), value.c_str());
          }
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        triggered = faults::Triggered();
      }
      if (!threw) {
        EXPECT_EQ(seen, full);
      }
    }
  }
}

TEST_F(ConveniencesTest, TypedReadsAnswerTheValueOrTheFallback) {
  Handle store = Build({"\\Port=8080", "\\Ratio=0.5", "\\On=true",
                        "\\Name=main", "\\Bad=12x", "\\Empty=", "\\Neg=-3"});
  EXPECT_EQ(xemetadata::ValueOr(store, "\\port", 5), 8080);
  EXPECT_EQ(xemetadata::ValueOr(store, "\\Missing", 5), 5);
  // The whole text must be a number: 12x gives the fallback, not 12.
  EXPECT_EQ(xemetadata::ValueOr(store, "\\Bad", 5), 5);
  // -3 does not fit an unsigned type, so the fallback answers instead of a wrapped value; a short
  // below takes it as it is.
  EXPECT_EQ(xemetadata::ValueOr(store, "\\Neg", 5u), 5u);
  EXPECT_EQ(xemetadata::ValueOr(store, "\\Neg", short{7}), -3);
  EXPECT_EQ(xemetadata::ValueOr(store, "\\Ratio", 1.0), 0.5);
  EXPECT_TRUE(xemetadata::ValueOr(store, "\\On", false));
  EXPECT_STREQ(xemetadata::ValueOr(store, "\\Name", "none"), "main");
  // For text an empty value counts as present, while for a number it is no value at all, as the
  // int read below shows.
  EXPECT_STREQ(xemetadata::ValueOr(store, "\\Empty", "none"), "");
  EXPECT_STREQ(xemetadata::ValueOr(store, "\\Missing", "none"), "none");
  EXPECT_EQ(xemetadata::ValueOr(store, "\\Missing", std::string("d")), "d");

  EXPECT_EQ(xemetadata::Value<long>(store, "\\Port"),
            std::optional<long>(8080));
  EXPECT_EQ(xemetadata::Value<int>(store, "\\Empty"), std::nullopt);
  EXPECT_EQ(xemetadata::Value<bool>(store, "\\Name"), std::nullopt);
  EXPECT_EQ(xemetadata::Value<std::string>(store, "\\Empty"), "");
  EXPECT_EQ(xemetadata::Value<std::string>(store, "\\Missing"), std::nullopt);
  EXPECT_EQ(xemetadata::Value<unsigned long>(store, "\\Port"), 8080ul);
}

TEST_F(ConveniencesTest, DumpIndentsNamesAndValues) {
  Handle store = Build(kTree);
  // Puts a child below D, which already has a value, and a line break into a value, which must
  // come out escaped so that one item stays on one line.
  ASSERT_TRUE(store->AddValue("\\A\\C\\D\\Line", "one\ntwo"));
  EXPECT_EQ(xemetadata::Dump(store),
            "\"\"\n"
            "  A\n"
            "    B = x\n"
            "    C\n"
            "      D = 1\n"
            "        Line = one\\ntwo\n"
            "    E\n"
            "    F = yes\n"
            "  G = top\n");
  // The start item is found ignoring case, printed under its stored name and set at the left
  // margin.
  EXPECT_EQ(xemetadata::Dump(store, "\\a\\c"),
            "C\n"
            "  D = 1\n"
            "    Line = one\\ntwo\n");
  EXPECT_EQ(xemetadata::Dump(store, "\\A\\F"), "F = yes\n")
      << "siblings of the start item are not part of its subtree";
  EXPECT_EQ(xemetadata::Dump(store, "\\Z"), "");
}

// A host that uses only the conveniences, run with every allocation failing
// in turn: it may see std::bad_alloc, but every block goes back.
void ConvenienceHost() {
  // NewStore reports failure with an empty handle, not an exception, hence the check before the
  // first use.
  Handle store = Handle::NewStore();
  if (!store) return;
  // Texts long enough that every copy of them allocates.
  if (!store->AddValue("\\A\\B", "a value long enough for a block") ||
      !store->AddValue("\\A\\C\\DeeplyNestedNumber", 4) ||
      !store->AddValue("\\A\\AnotherLongChildName", "e")) {
    return;
  }
  Handle another = store;
  std::string seen;
  for (auto& [key, value] : xemetadata::TreeValues(another, "\\A")) {
    seen += key.c_str();
    seen += value.c_str();
  }
  for (auto& [key, value] : xemetadata::ValuedChildren(store, "\\A")) {
    seen += key.c_str();
  }
  for (const Metadata& child : xemetadata::Children(store, "\\A")) {
    seen += child.GetName();
  }
  seen += std::to_string(
      xemetadata::ValueOr(store, "\\A\\C\\DeeplyNestedNumber", 0));
  seen += xemetadata::Value<std::string>(store, "\\A\\B").value_or("");
  seen += xemetadata::Dump(store, "\\A");
  // Moving the detached subtree on leaves detached empty, so just one handle ends its hold. If the
  // detach failed, moved is empty and must not be dumped.
  Handle detached = Handle::Adopt(store->DetachItem("\\A\\C"));
  Handle moved = std::move(detached);
  if (moved) seen += xemetadata::Dump(moved);
}

TEST_F(ConveniencesTest, HostUsingOnlyConveniencesLeaksNothingUnderFailure) {
  for (faults::Mode mode : faults::kAllModes) {
    bool triggered = true;
    for (unsigned long n = 1; triggered; ++n) {
      SCOPED_TRACE(std::string(faults::ModeName(mode)) + " at " +
                   std::to_string(n));
      const long live = faults::LiveBlocks();
      {
        faults::Scope fail(n, mode);
        try {
          ConvenienceHost();
        } catch (const std::bad_alloc&) {
        }
        triggered = faults::Triggered();
      }
      // Stops at the first leaking round, whose mode and n the trace names, instead of repeating
      // the failure for later ones.
      ASSERT_EQ(faults::LiveBlocks(), live);
    }
  }
}

}  // namespace
