// Distinct stores used from eight threads at once: the library keeps no
// shared state, so each thread's results match the model as they would on
// one thread. Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ReferenceTree.h"
#include "TreeFixture.h"

namespace {

using xetest::KeyValues;
using xetest::ModelItem;
using xetest::StoreTest;

class DistinctStoresThreadTest : public StoreTest {};

// What one thread saw, compared on the main thread afterwards.
struct Seen {
  KeyValues walk, expectedWalk;
  KeyValues children, expectedChildren;
  std::string merged, expectedMerged;
  bool ok = true;
};

// The lines of a dump whose items have a value: what a merge copies.
std::string Valued(const std::string& dump) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t end; (end = dump.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = dump.substr(start, end - start);
    if (line.back() != '=') out += line + "\n";
  }
  return out;
}

void UseOwnStores(std::uint32_t seed, Seen* seen) {
  const std::vector<std::string> lines = xetest::RandomLines(seed, 300, 5);
  Metadata* store = Metadata::Create(nullptr);
  Metadata* copy = Metadata::Create(nullptr);
  if (store == nullptr || copy == nullptr) {
    seen->ok = false;
    return;
  }
  ModelItem model;
  for (const std::string& line : lines) {
    const std::size_t eq = line.find('=');
    seen->ok &= store->AddValue(line.substr(0, eq).c_str(),
                                line.substr(eq + 1).c_str());
    xetest::ModelAdd(model, line);
  }
  std::unique_ptr<PathEnumerator> walk(store->CreateTreeEnumerator("\\"));
  seen->walk = xetest::Drain(walk.get());
  seen->expectedWalk = xetest::ModelTreeWalk(model, "\\", 9);
  std::unique_ptr<PathEnumerator> flat(store->CreateValueEnumerator("\\a"));
  seen->children = xetest::Drain(flat.get());
  ModelItem* a = xetest::FindChild(model, "a");
  if (a != nullptr) seen->expectedChildren = xetest::ModelChildWalk(*a, "\\a");
  seen->ok &= copy->Merge("\\Copy", store);
  seen->merged = Valued(xetest::Dump(copy->GetItem("\\Copy")));
  seen->expectedMerged = Valued(xetest::Dump(store));
  Metadata* detached = store->DetachItem("\\b");
  if (detached != nullptr) detached->Release();
  seen->ok &= store->DeleteItem("\\a");
  seen->ok &= store->GetItem("\\a") == nullptr;
  copy->Release();
  store->Release();
}

TEST_F(DistinctStoresThreadTest, EightThreadsEachWithTheirOwnStores) {
  constexpr int kThreads = 8;
  std::vector<Seen> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back(UseOwnStores, 1000u + static_cast<unsigned>(i),
                         &seen[i]);
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE("thread " + std::to_string(i));
    EXPECT_TRUE(seen[i].ok);
    EXPECT_FALSE(seen[i].walk.empty());
    EXPECT_EQ(seen[i].walk, seen[i].expectedWalk);
    EXPECT_EQ(seen[i].children, seen[i].expectedChildren);
    EXPECT_EQ(seen[i].merged, seen[i].expectedMerged);
  }
}

}  // namespace
