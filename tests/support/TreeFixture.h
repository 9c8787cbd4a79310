// Small fixtures for store tests: build a tree from "path=value" lines, dump
// it back, own stores and enumerators, and check that no block leaks.
#ifndef XEMETADATA_TESTS_SUPPORT_TREE_FIXTURE_H_
#define XEMETADATA_TESTS_SUPPORT_TREE_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FaultInjection.h"
#include "XEMetadata/XEMetadata.h"

namespace xetest {

struct Releaser {
  void operator()(Metadata* item) const { item->Release(); }
};
using Store = std::unique_ptr<Metadata, Releaser>;

// A new empty store; fails the test when none is given.
Store NewStore();

// A store holding `lines`, each "path=value" (the value may be empty; items
// are created in line order).
Store BuildTree(const std::vector<std::string>& lines);

// Every item below `top` in pre-order, one "path=value" line each, paths
// relative to `top`; a first line "\=value" when `top` has a value itself.
std::string Dump(const Metadata* top);

// The lines of BuildTree joined as Dump writes them.
std::string Lines(const std::vector<std::string>& lines);

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Every (key, value) an enumerator yields through Next(MetaString&, ...).
KeyValues Drain(PathEnumerator* walk);

// Base fixture: every test ends with no block of the helper library live.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { liveAtStart_ = faults::LiveBlocks(); }
  void TearDown() override {
    faults::Disarm();
    EXPECT_EQ(faults::LiveBlocks(), liveAtStart_) << "helper blocks leaked";
  }

 private:
  long liveAtStart_ = 0;
};

}  // namespace xetest

#endif  // XEMETADATA_TESTS_SUPPORT_TREE_FIXTURE_H_
