// Loads (text to tree) and saves (tree to text) of the text-formats library
// against Boost's case-insensitive property tree, nlohmann::json and
// RapidJSON, and the floor: the same tree built with the store's own calls.
// Peak memory of loads against the trees they leave.
//
// Results are named <workload>/<document>/<format>/<implementation> and
// carry the counters "bytes" (the text's size) and "items" (items of the
// tree), from which report.py derives MB/s and ns per item; memory results
// carry "peak_bytes" and "tree_bytes" instead of a time. "--quick" runs one
// small document only, as a smoke test; "--big_mb=N" sets the size of the
// made-up document (default 100). The exit status is 1 when a check failed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Documents.h"
#include "HeapPeak.h"
#include "adapters/IptreeAdapters.h"
#include "adapters/NlohmannAdapter.h"
#include "adapters/RapidJsonAdapter.h"
#include "adapters/StoreTextAdapter.h"

namespace textbench {
namespace {

using xemetadata::Format;

bool failed = false;

void SetCounters(benchmark::State& state, std::size_t bytes,
                 std::uint64_t items) {
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["items"] = static_cast<double>(items);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

// Inputs the library could not make (its save failed) are left out.
bool Missing(benchmark::State& state, const std::string& text) {
  if (!text.empty()) return false;
  state.SkipWithError("no input: the library could not save it");
  failed = true;
  return true;
}

template <class A>
void LoadText(benchmark::State& state, const std::string* text,
              std::uint64_t items) {
  if (Missing(state, *text)) return;
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<typename A::Tree>();
    state.ResumeTiming();
    const bool ok = A::Load(*text, tree.get(), &error);
    state.PauseTiming();
    if (ok && A::kSameShape && A::Items(*tree) != items) {
      error = "loaded " + std::to_string(A::Items(*tree)) + " items, not " +
              std::to_string(items);
    }
    tree.reset();
    state.ResumeTiming();
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      failed = true;
      break;
    }
  }
  SetCounters(state, text->size(), items);
}

template <class A>
void SaveTree(benchmark::State& state, const typename A::Tree* tree,
              std::uint64_t items) {
  std::string error;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = A::Save(*tree, &error);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      failed = true;
      break;
    }
  }
  SetCounters(state, bytes, items);
}

// The floor: the tree built from its entries with the store's own calls,
// the cheapest way (TreeEntries::BuildValued).
void BuildFloor(benchmark::State& state, const TreeEntries* tree,
                std::size_t bytes) {
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<StoreTree>();
    state.ResumeTiming();
    const bool ok = tree->BuildValued(store->root());
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("the store refused a call");
      failed = true;
      break;
    }
  }
  SetCounters(state, bytes, tree->items());
}

// The floor of a save: every item's name and value appended to a string,
// walking with GetFirstChild and GetNext, without escaping or syntax.
void WalkFloor(benchmark::State& state, const StoreTree* tree,
               std::uint64_t items) {
  std::size_t bytes = 0;
  std::vector<const Metadata*> parents;
  for (auto _ : state) {
    std::string out;
    const Metadata* item = tree->root()->GetFirstChild();
    while (item != nullptr) {
      out.append(item->GetName());
      out.append(item->GetValue());
      if (const Metadata* child = item->GetFirstChild()) {
        parents.push_back(item);
        item = child;
        continue;
      }
      item = item->GetNext();
      while (item == nullptr && !parents.empty()) {
        item = parents.back()->GetNext();
        parents.pop_back();
      }
    }
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  SetCounters(state, bytes, items);
}

// Heap held during and after one load, above what was held before it.
struct Footprint {
  long long peak = 0;
  long long tree = 0;
};

template <class Tree, class Loader>
bool Measure(Loader load, Footprint* footprint, std::string* error) {
  auto tree = std::make_unique<Tree>();
  const long long before = HeapBytes();
  ResetPeak();
  const bool ok = load(tree.get(), error);
  footprint->peak = PeakBytes() - before;
  footprint->tree = HeapBytes() - before;
  return ok;
}

void SetMemoryCounters(benchmark::State& state, const Footprint& footprint,
                       std::size_t bytes, std::uint64_t items) {
  state.counters["peak_bytes"] = static_cast<double>(footprint.peak);
  state.counters["tree_bytes"] = static_cast<double>(footprint.tree);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["items"] = static_cast<double>(items);
}

template <class A>
void MemoryOfLoad(benchmark::State& state, const std::string* text,
                  std::uint64_t items) {
  Footprint footprint;
  std::string error;
  for (auto _ : state) {
    if (!Measure<typename A::Tree>(
            [&](typename A::Tree* tree, std::string* why) {
              return A::Load(*text, tree, why);
            },
            &footprint, &error)) {
      state.SkipWithError(error.c_str());
      failed = true;
      break;
    }
  }
  SetMemoryCounters(state, footprint, text->size(), items);
}

// A load from a file: the file's bytes count as the load's own.
template <Format kFormat>
void MemoryOfFileLoad(benchmark::State& state, const std::string* path,
                      std::size_t bytes, std::uint64_t items) {
  Footprint footprint;
  std::string error;
  for (auto _ : state) {
    if (!Measure<StoreTree>(
            [&](StoreTree* tree, std::string* why) {
              return StoreText<kFormat>::LoadFile(*path, tree, why);
            },
            &footprint, &error)) {
      state.SkipWithError(error.c_str());
      failed = true;
      break;
    }
  }
  SetMemoryCounters(state, footprint, bytes, items);
}

void MemoryOfFloor(benchmark::State& state, const TreeEntries* tree,
                   std::size_t bytes) {
  Footprint footprint;
  std::string error;
  for (auto _ : state) {
    Measure<StoreTree>(
        [&](StoreTree* store, std::string*) {
          return tree->BuildValued(store->root());
        },
        &footprint, &error);
  }
  SetMemoryCounters(state, footprint, bytes, tree->items());
}

// The peers' trees for the saves, loaded once when first needed; null when
// the load failed.
template <class A>
const typename A::Tree* Loaded(const std::string& text) {
  static std::vector<
      std::pair<const std::string*, std::unique_ptr<typename A::Tree>>>
      cache;
  for (const auto& entry : cache) {
    if (entry.first == &text) return entry.second.get();
  }
  auto tree = std::make_unique<typename A::Tree>();
  std::string error;
  if (!A::Load(text, tree.get(), &error)) tree.reset();
  cache.emplace_back(&text, std::move(tree));
  return cache.back().second.get();
}

template <class A>
void SavePeer(benchmark::State& state, const std::string* text,
              std::uint64_t items) {
  if (Missing(state, *text)) return;
  const typename A::Tree* tree = Loaded<A>(*text);
  if (tree == nullptr) {
    state.SkipWithError("its load failed");
    failed = true;
    return;
  }
  SaveTree<A>(state, tree, items);
}

template <class... Args>
void Add(const std::string& name, Args&&... args) {
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

template <class... Args>
void AddMemory(const std::string& name, Args&&... args) {
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

void Register(const Document& d) {
  const std::string& n = d.name;
  const std::uint64_t items = d.tree.items();
  const std::uint64_t ini_items = d.ini_tree.items();
  Add("load/" + n + "/json/XEMetadata", LoadText<StoreText<Format::kJson>>,
      &d.json, items);
  Add("load/" + n + "/json/iptree", LoadText<IptreeJson>, &d.json, items);
  Add("load/" + n + "/json/nlohmann", LoadText<Nlohmann>, &d.json, items);
  Add("load/" + n + "/json/RapidJSON", LoadText<RapidJson>, &d.json, items);
  Add("load/" + n + "/json/floor", BuildFloor, &d.tree, d.json.size());
  Add("load/" + n + "/json/XEMetadata-layout",
      LoadText<StoreTextWithLayout<Format::kJson>>, &d.json, items);
  Add("load/" + n + "/ini/XEMetadata", LoadText<StoreText<Format::kIni>>,
      &d.ini, ini_items);
  // Boost's INI reader runs at 1.6 MB/s on canada's INI, whose top level
  // holds 56,000 sections; on the big document one load takes 100 s.
  if (n != "big") {
    Add("load/" + n + "/ini/iptree", LoadText<IptreeIni>, &d.ini, ini_items);
  }
  Add("load/" + n + "/ini/floor", BuildFloor, &d.ini_tree, d.ini.size());
  Add("load/" + n + "/ini/XEMetadata-layout",
      LoadText<StoreTextWithLayout<Format::kIni>>, &d.ini, ini_items);
  Add("load/" + n + "/xem/XEMetadata", LoadText<StoreText<Format::kXem>>,
      &d.xem, items);
  Add("load/" + n + "/xem/XEMetadata-layout",
      LoadText<StoreTextWithLayout<Format::kXem>>, &d.xem, items);

  Add("save/" + n + "/json/XEMetadata", SaveTree<StoreText<Format::kJson>>,
      d.store.get(), items);
  Add("save/" + n + "/json/iptree", SavePeer<IptreeJson>, &d.json, items);
  Add("save/" + n + "/json/nlohmann", SavePeer<Nlohmann>, &d.json, items);
  Add("save/" + n + "/json/RapidJSON", SavePeer<RapidJson>, &d.json, items);
  Add("save/" + n + "/json/floor", WalkFloor, d.store.get(), items);
  Add("save/" + n + "/json/XEMetadata-layout",
      SavePeer<StoreTextWithLayout<Format::kJson>>, &d.json, items);
  Add("save/" + n + "/ini/XEMetadata", SaveTree<StoreText<Format::kIni>>,
      d.ini_store.get(), ini_items);
  Add("save/" + n + "/ini/iptree", SavePeer<IptreeIni>, &d.ini, ini_items);
  Add("save/" + n + "/ini/XEMetadata-layout",
      SavePeer<StoreTextWithLayout<Format::kIni>>, &d.ini, ini_items);
  Add("save/" + n + "/xem/XEMetadata", SaveTree<StoreText<Format::kXem>>,
      d.store.get(), items);
  Add("save/" + n + "/xem/XEMetadata-layout",
      SavePeer<StoreTextWithLayout<Format::kXem>>, &d.xem, items);

  AddMemory("memory/" + n + "/json/XEMetadata",
            MemoryOfLoad<StoreText<Format::kJson>>, &d.json, items);
  AddMemory("memory/" + n + "/json/XEMetadata-file",
            MemoryOfFileLoad<Format::kJson>, &d.json_file, d.json.size(),
            items);
  AddMemory("memory/" + n + "/json/XEMetadata-layout",
            MemoryOfLoad<StoreTextWithLayout<Format::kJson>>, &d.json, items);
  AddMemory("memory/" + n + "/json/iptree", MemoryOfLoad<IptreeJson>, &d.json,
            items);
  AddMemory("memory/" + n + "/json/nlohmann", MemoryOfLoad<Nlohmann>, &d.json,
            items);
  AddMemory("memory/" + n + "/json/RapidJSON", MemoryOfLoad<RapidJson>, &d.json,
            items);
  AddMemory("memory/" + n + "/json/floor", MemoryOfFloor, &d.tree,
            d.json.size());
  AddMemory("memory/" + n + "/ini/XEMetadata-file",
            MemoryOfFileLoad<Format::kIni>, &d.ini_file, d.ini.size(),
            ini_items);
  AddMemory("memory/" + n + "/ini/XEMetadata",
            MemoryOfLoad<StoreText<Format::kIni>>, &d.ini, ini_items);
  AddMemory("memory/" + n + "/ini/XEMetadata-layout",
            MemoryOfLoad<StoreTextWithLayout<Format::kIni>>, &d.ini, ini_items);
  AddMemory("memory/" + n + "/xem/XEMetadata",
            MemoryOfLoad<StoreText<Format::kXem>>, &d.xem, items);
  AddMemory("memory/" + n + "/xem/XEMetadata-layout",
            MemoryOfLoad<StoreTextWithLayout<Format::kXem>>, &d.xem, items);
  AddMemory("memory/" + n + "/xem/XEMetadata-file",
            MemoryOfFileLoad<Format::kXem>, &d.xem_file, d.xem.size(), items);
}

// The store's blocks must reach the counting allocator of this program.
bool HeapIsCounted() {
  const long long before = HeapBytes();
  Metadata* root = Metadata::Create(nullptr);
  const bool counted = root != nullptr && HeapBytes() > before;
  if (root != nullptr) root->Release();
  return counted && HeapBytes() == before;
}

}  // namespace
}  // namespace textbench

int main(int argc, char** argv) {
  bool quick = false;
  std::uint64_t big_mb = 100;
  std::string data_dir = XEMETADATA_TEXT_BENCH_DATA;
  std::string work_dir = XEMETADATA_TEXT_BENCH_WORK;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strncmp(argv[i], "--big_mb=", 9) == 0) {
      big_mb = std::strtoull(argv[i] + 9, nullptr, 10);
    } else if (std::strncmp(argv[i], "--data_dir=", 11) == 0) {
      data_dir = argv[i] + 11;
    } else if (std::strncmp(argv[i], "--work_dir=", 11) == 0) {
      work_dir = argv[i] + 11;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (!textbench::HeapIsCounted()) {
    std::fprintf(stderr, "the store's heap is not counted\n");
    return 1;
  }
  const std::vector<std::string> files =
      quick ? std::vector<std::string>{"twitter.json"}
            : textbench::CorpusFiles(data_dir);
  if (files.empty()) {
    std::fprintf(stderr, "no JSON documents in %s\n", data_dir.c_str());
    return 1;
  }
  const std::uint64_t big_bytes = (quick ? 1 : big_mb) << 20;
  std::vector<std::unique_ptr<textbench::Document>> documents;
  std::vector<std::string> problems;
  std::string error;
  if (!textbench::PrepareDocuments(data_dir, work_dir, files, big_bytes,
                                   &documents, &problems, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "check: %s\n", problem.c_str());
  }
  for (const auto& document : documents) textbench::Register(*document);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return textbench::failed || !problems.empty() ? 1 : 0;
}
