// Every allocation of the store made during a small load, failed in turn in
// each failure mode: the load answers out of memory, the target is exactly
// as it was (and a layout record asked for is not filled), and no block is
// lost. Loads of each format, into an empty target, merged into one with
// content, replacing its children, and keeping a layout record. Saves that
// write a recorded text back fail the same way without writing.
#include <gtest/gtest.h>

#include <string>

#include "FaultInjection.h"
#include "TextTest.h"
#include "XEMetadata/TreeOps.h"

namespace {

using texttest::AddChild;
using texttest::Shape;
using xemetadata::Format;

class AllocationFailureTest : public xetest::StoreTest {};

struct Input {
  Format format;
  std::string text;
};

// Names and values long enough to need blocks of their own.
const Input kInputs[] = {
    {Format::kJson,
     R"({"server-long-name":{"port-long-name":"8080 and more text here",)"
     R"("list":[1,"a value well beyond any short buffer"]},)"
     R"("":"empty key","a\\b":"backslash key","kept":"a new value, long"})"},
    {Format::kIni,
     "top-level-key-long = a value well beyond any short buffer\n"
     "[server-long-name\\nested-long-name]\nport-long-name = 8080 8080 8080\n"
     "kept = a new value, long enough\n"},
    {Format::kXem,
     "xem 1\n0=a value for the target itself, long\n"
     "1 server-long-name\n2 port-long-name=8080 8080 8080 8080\n"
     "1 =an empty name and a long value\n1 Kept=one\n1 kept=two\n"
     "2 a\\\\b=backslash\n"},
};

// A target with content that some loaded items meet.
xetest::Store Target(bool empty) {
  if (empty) return xetest::NewStore();
  xetest::Store store = xetest::BuildTree(
      {"\\kept=old", "\\server-long-name\\other=1", "\\stays=here"});
  AddChild(store.get(), "", "x");
  return store;
}

TEST_F(AllocationFailureTest, EveryFailedAllocationLeavesTheTargetAsItWas) {
  for (const Input& input : kInputs) {
    for (int variant = 0; variant < 4; ++variant) {
      const bool empty = variant == 0 || variant == 3;
      const bool replace = variant == 2;
      xemetadata::Layout layout;
      // What a load without failures makes.
      xetest::Store full = Target(empty);
      xemetadata::LoadOptions options;
      options.format = input.format;
      options.replace = replace;
      if (variant == 3) options.layout = &layout;
      ASSERT_TRUE(xemetadata::Load(full.get(), input.text, options));
      const std::string loaded = Shape(full.get());

      for (faults::Mode mode : faults::kAllModes) {
        bool triggered = true;
        unsigned long nth = 1;
        for (; triggered; ++nth) {
          const long blocks = faults::LiveBlocks();
          xetest::Store target = Target(empty);
          const std::string before = Shape(target.get());
          layout.Clear();
          xemetadata::Result result;
          {
            faults::Scope scope(nth, mode);
            result = xemetadata::Load(target.get(), input.text, options);
            triggered = faults::Triggered();
          }
          const std::string where = std::string(FormatName(input.format)) +
                                    " variant " + std::to_string(variant) +
                                    " " + faults::ModeName(mode) +
                                    " at allocation " + std::to_string(nth);
          if (!triggered) {
            EXPECT_TRUE(result) << where;
            EXPECT_EQ(Shape(target.get()), loaded) << where;
            break;
          }
          if (result) {
            // A failure the store absorbed (an index it did without).
            EXPECT_EQ(Shape(target.get()), loaded) << where;
            continue;
          }
          EXPECT_EQ(result.error().kind, xemetadata::ErrorKind::kOutOfMemory)
              << where;
          EXPECT_EQ(Shape(target.get()), before) << where;
          EXPECT_TRUE(layout.empty()) << where;
          // A value put back may keep a larger block; none may be lost.
          target.reset();
          EXPECT_EQ(faults::LiveBlocks(), blocks) << where;
        }
        // The store makes an item in one block, so a few allocations suffice.
        EXPECT_GT(nth, 3u) << "the sweep reached few allocations";
      }
    }
  }
}

// Every allocation of the store made during a save of `item`, failed in
// turn in each failure mode: the save answers out of memory and leaves its
// output as it was, or gives the text a save without failures gives; no
// block is lost. The sweep must reach at least `at_least` allocations.
void SweepSave(const Metadata* item, const xemetadata::SaveOptions& save,
               std::string_view what, unsigned long at_least) {
  std::string full;
  ASSERT_TRUE(xemetadata::Save(item, &full, save));
  for (faults::Mode mode : faults::kAllModes) {
    bool triggered = true;
    unsigned long nth = 1;
    for (; triggered; ++nth) {
      const long blocks = faults::LiveBlocks();
      std::string out = "kept";
      xemetadata::Result result;
      {
        faults::Scope scope(nth, mode);
        result = xemetadata::Save(item, &out, save);
        triggered = faults::Triggered();
      }
      const std::string where = std::string(what) + " " +
                                faults::ModeName(mode) + " at allocation " +
                                std::to_string(nth);
      if (result) {
        EXPECT_EQ(out, full) << where;
      } else {
        EXPECT_EQ(result.error().kind, xemetadata::ErrorKind::kOutOfMemory)
            << where;
        EXPECT_EQ(out, "kept") << where;
      }
      EXPECT_EQ(faults::LiveBlocks(), blocks) << where;
    }
    // The last pass reached none, so the sweep reached nth - 2.
    EXPECT_GE(nth - 2, at_least) << "the sweep reached few allocations";
  }
}

TEST_F(AllocationFailureTest, ASaveWithARecordFailsWithoutWriting) {
  // The INI save reads its text back into a store of its own; the native
  // form's save takes nothing from the store.
  const struct {
    Input input;
    unsigned long allocations;
  } cases[] = {
      {{Format::kIni,
        "; comment\n[server-long-name]\nport-long-name = 8080 8080 8080\n"},
       4},
      {{Format::kXem, "xem 1\n1 server-long-name\n2 port-long-name=8080\n"}, 0},
  };
  for (const auto& [input, allocations] : cases) {
    xetest::Store store = xetest::NewStore();
    xemetadata::Layout layout;
    xemetadata::LoadOptions load;
    load.format = input.format;
    load.layout = &layout;
    ASSERT_TRUE(xemetadata::Load(store.get(), input.text, load));
    // A new item: the INI save reads its text back too.
    store->AddValue("\\server-long-name\\added-long-name", "a long value");
    xemetadata::SaveOptions save;
    save.format = input.format;
    save.layout = &layout;
    SweepSave(store.get(), save, FormatName(input.format), allocations);
  }
}

// A JSON save with a record whose members moved pairs them by name, taking
// nothing from the store: it gives its whole text whatever the store's
// allocations do.
TEST_F(AllocationFailureTest, AJsonSaveWithARecordFailsWithoutWriting) {
  xetest::Store store = xetest::NewStore();
  xemetadata::Layout layout;
  xemetadata::LoadOptions load;
  load.format = Format::kJson;
  load.layout = &layout;
  ASSERT_TRUE(xemetadata::Load(
      store.get(),
      R"({"server-long-name": {"port-long-name": "8080 8080"}, "b": [1, 2]})",
      load));
  Metadata* moved = store->DetachItem("\\server-long-name");
  ASSERT_TRUE(
      xemetadata::CopyTree(*moved, *store->AddItem("\\server-long-name")));
  moved->Release();
  xemetadata::SaveOptions save;
  save.format = Format::kJson;
  save.layout = &layout;
  std::string full;
  ASSERT_TRUE(xemetadata::Save(store.get(), &full, save));
  EXPECT_EQ(
      full,
      R"({"b": [1, 2], "server-long-name": {"port-long-name": "8080 8080"}})");
  SweepSave(store.get(), save, "json", 0);
}

}  // namespace
