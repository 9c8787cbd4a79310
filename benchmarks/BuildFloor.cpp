// The store's own cost of building a loaded tree, per item, on real JSON
// documents: the items of each document added through the public interface
// in the call sequences a loader can use, then moved into place and
// destroyed. No text is parsed while a time runs: each document is read once
// into a list of (parent, name, value) entries first (TreeEntries).
//
// Results are named <sequence>/<document> and carry the counter "items";
// report.py divides by it. Sequences:
//   path     AddItem("\name") below the item's parent, then SetValue
//   valued   AddValue("\name", value) below the parent for items with a
//            value and no children, AddItem for the others: one call, and
//            one block, for a leaf with its texts
//   renamed  AddItem of a placeholder name, then SetName and SetValue: how a
//            loader keeps repeated keys or names no path can express
//   moved    "path" below a holder in a fresh store, then the holder moved
//            into a target: DetachItem and two SetFirstChild calls
//   destroy  Release of a store holding the document (the build untimed)
//   memory_path, memory_valued
//            heap bytes per item of the tree "path" and "valued" build
//            (usable size of the live blocks)
// "--data=DIR" names the folder of the documents (default: the build's).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HeapCounter.h"
#include "XEMetadata/XEMetadata.h"
#include "text/TreeEntries.h"

namespace {

using textbench::TreeEntries;

bool failed = false;

struct Document {
  std::string name;
  TreeEntries tree;
};

void Fail(benchmark::State& state, const char* what) {
  failed = true;
  state.SkipWithError(what);
}

void Items(benchmark::State& state, const TreeEntries& tree) {
  state.counters["items"] = static_cast<double>(tree.items());
}

// A fresh store with a holder item below its root, as a loader builds in.
struct Fresh {
  Metadata* store = Metadata::Create(nullptr);
  Metadata* holder = store->AddItem("\\h");
  ~Fresh() {
    if (store != nullptr) store->Release();
  }
};

// Every entry below `holder` by placeholder, rename and value.
bool BuildRenamed(const TreeEntries& tree, Metadata* holder) {
  std::vector<Metadata*> items(tree.size());
  items[0] = holder;
  std::string placeholder;
  for (std::size_t i = 1; i < tree.size(); ++i) {
    const TreeEntries::Entry& entry = tree[i];
    placeholder = "\\\x01" + std::to_string(i);
    Metadata* item = items[entry.parent]->AddItem(placeholder.c_str());
    if (item == nullptr || !item->SetName(tree.Name(entry))) return false;
    if (*tree.Value(entry) != '\0' && !item->SetValue(tree.Value(entry))) {
      return false;
    }
    items[i] = item;
  }
  return true;
}

// One build per iteration into a fresh store, which goes untimed.
template <class Build>
void TimeBuilds(benchmark::State& state, const Document* doc, Build build) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<Fresh>();
    state.ResumeTiming();
    if (!build(fresh->holder)) Fail(state, "a call was refused");
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
  Items(state, doc->tree);
}

void Path(benchmark::State& state, const Document* doc) {
  TimeBuilds(state, doc,
             [doc](Metadata* holder) { return doc->tree.Build(holder); });
}

void Valued(benchmark::State& state, const Document* doc) {
  TimeBuilds(state, doc,
             [doc](Metadata* holder) { return doc->tree.BuildValued(holder); });
}

void Renamed(benchmark::State& state, const Document* doc) {
  TimeBuilds(state, doc, [doc](Metadata* holder) {
    return BuildRenamed(doc->tree, holder);
  });
}

void Moved(benchmark::State& state, const Document* doc) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<Fresh>();
    Metadata* target = Metadata::Create(nullptr);
    Metadata* place = target->AddItem("\\Target");
    state.ResumeTiming();
    bool ok = doc->tree.Build(fresh->holder);
    Metadata* holder = fresh->store->DetachItem("\\h");
    ok = ok && holder != nullptr && place->SetFirstChild(holder) &&
         place->SetFirstChild(holder->GetFirstChild());
    state.PauseTiming();
    if (!ok || place->GetFirstChild() == nullptr) Fail(state, "not moved");
    fresh.reset();
    target->Release();
    state.ResumeTiming();
  }
  Items(state, doc->tree);
}

void Destroy(benchmark::State& state, const Document* doc) {
  for (auto _ : state) {
    state.PauseTiming();
    Metadata* store = Metadata::Create(nullptr);
    if (!doc->tree.Build(store)) Fail(state, "a call was refused");
    state.ResumeTiming();
    store->Release();
  }
  Items(state, doc->tree);
}

void Memory(benchmark::State& state, const Document* doc, bool valued) {
  double perItem = 0;
  for (auto _ : state) {
    const long long before = bench::HeapBytes();
    Metadata* store = Metadata::Create(nullptr);
    if (!(valued ? doc->tree.BuildValued(store) : doc->tree.Build(store))) {
      Fail(state, "a call was refused");
    }
    perItem = static_cast<double>(bench::HeapBytes() - before) /
              static_cast<double>(doc->tree.items());
    store->Release();
  }
  state.counters["bytes_per_item"] = perItem;
  Items(state, doc->tree);
}

std::vector<std::unique_ptr<Document>> ReadDocuments(const std::string& dir) {
  const char* const names[] = {
      "twitter", "citm_catalog", "canada",        "rds_instance_classes",
      "ec2_api", "iso_639-3",    "sbom_cyclonedx"};
  std::vector<std::unique_ptr<Document>> documents;
  for (const char* name : names) {
    const std::string path = dir + "/" + name + ".json";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read it, left out\n", path.c_str());
      continue;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto doc = std::make_unique<Document>();
    doc->name = name;
    std::string error;
    if (!doc->tree.ParseJson(text.str(), &error)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      failed = true;
      continue;
    }
    documents.push_back(std::move(doc));
  }
  return documents;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = XEMETADATA_FLOOR_BENCH_DATA;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--data=", 7) == 0) {
      dir = argv[i] + 7;
    } else {
      args.push_back(argv[i]);
    }
  }
  const auto documents = ReadDocuments(dir);
  for (const auto& doc : documents) {
    const Document* d = doc.get();
    auto add = [&](const char* sequence,
                   void (*run)(benchmark::State&, const Document*)) {
      benchmark::RegisterBenchmark(
          (std::string(sequence) + "/" + d->name).c_str(),
          [run, d](benchmark::State& state) { run(state, d); })
          ->Unit(benchmark::kMillisecond);
    };
    add("path", Path);
    add("valued", Valued);
    add("renamed", Renamed);
    add("moved", Moved);
    add("destroy", Destroy);
    for (bool valued : {false, true}) {
      benchmark::RegisterBenchmark(
          ((valued ? "memory_valued/" : "memory_path/") + d->name).c_str(),
          [d, valued](benchmark::State& state) { Memory(state, d, valued); })
          ->Iterations(1);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return failed ? 1 : 0;
}
