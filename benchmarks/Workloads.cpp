// Time per operation of the store and its peers on trees of every shape,
// side by side in one run. Every workload checks what it read (a count or a
// checksum), so a broken adapter reports an error instead of a time.
//
// Each result carries the counter "ops": operations per iteration; time per
// operation is the iteration time divided by it. "--quick" runs the smallest
// sizes only, as a smoke test. The exit status is 1 when a check failed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "HeapCounter.h"
#include "adapters/FlatMapAdapter.h"
#include "adapters/IptreeAdapter.h"
#include "adapters/PugiAdapter.h"
#include "adapters/StoreAdapter.h"

namespace bench {
namespace {

constexpr std::uint32_t kSeed = 20261222;
bool quick = false;
bool failed = false;  // a workload read something wrong: exit status 1

// Stored names are lower case after the first letter; queries flip the case
// of every letter.
std::string Flip(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return text;
}

std::string LevelPath(std::size_t i) {
  return "\\Level\\Key" + std::to_string(i);
}

// The value of child i of a level: every second child has none.
std::string LevelValue(std::size_t i) {
  return i % 2 == 0 ? "v" + std::to_string(i) : std::string();
}

std::vector<std::string> BalancedPaths() {
  std::vector<std::string> paths;
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 10; ++b)
      for (int c = 0; c < 10; ++c)
        for (int d = 0; d < 10; ++d)
          paths.push_back("\\Ab" + std::to_string(a) + "\\Cd" +
                          std::to_string(b) + "\\Ef" + std::to_string(c) +
                          "\\Gh" + std::to_string(d));
  return paths;
}

std::string DeepPath(int depth) {
  std::string path;
  for (int i = 0; i < depth; ++i) path += "\\Node" + std::to_string(i);
  return path;
}

// Indexes 0..n-1 in a fixed random order.
std::vector<std::size_t> Shuffled(std::size_t n) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(kSeed));
  return order;
}

void Fail(benchmark::State& state, const std::string& what) {
  failed = true;
  state.SkipWithError(what.c_str());
}

void Ops(benchmark::State& state, double ops) { state.counters["ops"] = ops; }

// What a walk hands out, seen as the lengths of its keys and values: cheap
// enough for the timed loops.
struct SizeSum {
  std::size_t* sum;
  void operator()(const char*, std::size_t keySize, const char*,
                  std::size_t valueSize) const {
    *sum += keySize + valueSize;
  }
};

// What a walk hands out, in any order: the sum of a hash of each key and
// value pair.
struct PairChecksum {
  std::uint64_t* sum;
  void operator()(const char* key, std::size_t keySize, const char* value,
                  std::size_t valueSize) const {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over key, 0xff, value
    auto add = [&h](const char* text, std::size_t size) {
      for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ static_cast<unsigned char>(text[i])) * 0x100000001b3ULL;
      }
    };
    add(key, keySize);
    add("\xff", 1);
    add(value, valueSize);
    *sum += h ^ (h >> 31);
  }
};

// A level of n children, built once per adapter and size and shared by the
// workloads that only read it or overwrite values in place.
template <class Adapter>
Adapter& Level(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Adapter>> built;
  std::unique_ptr<Adapter>& tree = built[n];
  if (!tree) {
    tree.reset(new Adapter);
    for (std::size_t i = 0; i < n; ++i) tree->Put(LevelPath(i), LevelValue(i));
  }
  return *tree;
}

template <class Adapter>
Adapter& Balanced() {
  static std::unique_ptr<Adapter> tree;
  if (!tree) {
    tree.reset(new Adapter);
    std::size_t i = 0;
    for (const std::string& path : BalancedPaths())
      tree->Put(path, "v" + std::to_string(i++));
  }
  return *tree;
}

// ---- One level of n children ------------------------------------------------

template <class Adapter>
void LevelBuild(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> paths, values;
  for (std::size_t i = 0; i < n; ++i) {
    paths.push_back(LevelPath(i));
    values.push_back(LevelValue(i));
  }
  for (auto _ : state) {
    std::unique_ptr<Adapter> tree(new Adapter);
    for (std::size_t i = 0; i < n; ++i) tree->Put(paths[i], values[i]);
    state.PauseTiming();
    std::size_t sum = 0;
    if (tree->Children("\\Level", &sum) != n) Fail(state, "children lost");
    tree.reset();
    state.ResumeTiming();
  }
  Ops(state, static_cast<double>(n));
}

template <class Adapter>
void LevelGet(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Adapter& tree = Level<Adapter>(n);
  std::vector<std::string> queries;
  for (std::size_t i : Shuffled(n)) queries.push_back(Flip(LevelPath(i)));
  std::size_t next = 0, found = 0, asked = 0;
  for (auto _ : state) {
    const char* value = tree.Get(queries[next]);
    found += value != nullptr;
    benchmark::DoNotOptimize(value);
    if (++next == n) next = 0;
    ++asked;
  }
  if (found != asked) Fail(state, "get missed an item");
  Ops(state, 1);
}

template <class Adapter>
void LevelOverwrite(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  Adapter& tree = Level<Adapter>(n);
  std::vector<std::string> queries, values;
  for (std::size_t i : Shuffled(n)) {
    queries.push_back(Flip(LevelPath(i)));
    values.push_back(LevelValue(i));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    tree.Put(queries[next], values[next]);
    if (++next == n) next = 0;
  }
  std::size_t sum = 0;
  if (tree.Children("\\Level", &sum) != n) Fail(state, "overwrite added items");
  Ops(state, 1);
}

template <class Adapter>
void LevelMissing(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Adapter& tree = Level<Adapter>(n);
  std::vector<std::string> queries;
  for (std::size_t i = 0; i < 1024; ++i)
    queries.push_back("\\LEVEL\\absent" + std::to_string(i));
  std::size_t next = 0, found = 0;
  for (auto _ : state) {
    found += tree.Get(queries[next]) != nullptr;
    next = (next + 1) & 1023;
  }
  if (found != 0) Fail(state, "found a missing item");
  Ops(state, 1);
}

// ---- Walks
// --------------------------------------------------------------------

template <class Adapter>
void WalkChildren(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Adapter& tree = Level<Adapter>(n);
  std::size_t sum = 0;
  for (auto _ : state) {
    if (tree.Children("\\LEVEL", &sum) != n) Fail(state, "walk count");
  }
  benchmark::DoNotOptimize(sum);
  Ops(state, static_cast<double>(n));
}

// Before a walk is timed: it must hand out exactly the keys and values the
// store's walk of the same tree does.
template <class Adapter, class Walk>
bool SameWalk(benchmark::State& state, const Adapter& tree,
              const StoreAdapter& store, const Walk& walk) {
  std::uint64_t ours = 0, theirs = 0;
  const std::size_t count = walk(tree, PairChecksum{&ours});
  const std::size_t expected = walk(store, PairChecksum{&theirs});
  if (count == expected && ours == theirs) return true;
  std::fprintf(stderr, "%s: its walk hands out other keys or values\n",
               Adapter::Name());
  Fail(state, "walk differs from the store's");
  return false;
}

template <class Adapter>
void WalkValuedChildren(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Adapter& tree = Level<Adapter>(n);
  auto walk = [](const auto& t, const PairChecksum& visit) {
    return t.ValuedChildren("\\level", visit);
  };
  if (!SameWalk(state, tree, Level<StoreAdapter>(n), walk)) return;
  std::size_t sum = 0;
  for (auto _ : state) {
    if (tree.ValuedChildren("\\level", SizeSum{&sum}) != (n + 1) / 2)
      Fail(state, "walk count");
  }
  benchmark::DoNotOptimize(sum);
  Ops(state, static_cast<double>((n + 1) / 2));
}

template <class Adapter>
void WalkTree(benchmark::State& state) {
  const Adapter& tree = Balanced<Adapter>();
  auto walk = [](const auto& t, const PairChecksum& visit) {
    return t.ValuedItems("\\", visit);
  };
  if (!SameWalk(state, tree, Balanced<StoreAdapter>(), walk)) return;
  std::size_t sum = 0;
  for (auto _ : state) {
    if (tree.ValuedItems("\\", SizeSum{&sum}) != 10000)
      Fail(state, "walk count");
  }
  benchmark::DoNotOptimize(sum);
  Ops(state, 10000);
}

// ---- Deep chains
// --------------------------------------------------------------

template <class Adapter>
void DeepPut(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  Adapter tree;
  const std::string path = DeepPath(depth);
  tree.Put(path, "start");
  const std::string query = Flip(path);
  for (auto _ : state) tree.Put(query, "deep");
  const char* value = tree.Get(path);
  if (value == nullptr || std::strcmp(value, "deep") != 0)
    Fail(state, "deep put lost");
  Ops(state, 1);
}

template <class Adapter>
void DeepGet(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  Adapter tree;
  const std::string path = DeepPath(depth);
  tree.Put(path, "deep");
  const std::string query = Flip(path);
  std::size_t found = 0, asked = 0;
  for (auto _ : state) {
    const char* value = tree.Get(query);
    benchmark::DoNotOptimize(value);
    found += value != nullptr;
    ++asked;
  }
  if (found != asked) Fail(state, "deep get missed");
  Ops(state, 1);
}

// ---- Balanced tree 10 x 10 x 10 x 10
// -------------------------------------------

template <class Adapter>
void BalancedBuild(benchmark::State& state) {
  const std::vector<std::string> paths = BalancedPaths();
  std::vector<std::string> values;
  for (std::size_t i = 0; i < paths.size(); ++i)
    values.push_back("v" + std::to_string(i));
  for (auto _ : state) {
    std::unique_ptr<Adapter> tree(new Adapter);
    for (std::size_t i = 0; i < paths.size(); ++i)
      tree->Put(paths[i], values[i]);
    state.PauseTiming();
    std::size_t sum = 0;
    if (tree->ValuedItems("\\", SizeSum{&sum}) != paths.size())
      Fail(state, "lost items");
    tree.reset();
    state.ResumeTiming();
  }
  Ops(state, static_cast<double>(paths.size()));
}

template <class Adapter>
void BalancedGet(benchmark::State& state) {
  const Adapter& tree = Balanced<Adapter>();
  const std::vector<std::string> paths = BalancedPaths();
  std::vector<std::string> queries;
  for (std::size_t i : Shuffled(paths.size()))
    queries.push_back(Flip(paths[i]));
  std::size_t next = 0, found = 0, asked = 0;
  for (auto _ : state) {
    const char* value = tree.Get(queries[next]);
    benchmark::DoNotOptimize(value);
    found += value != nullptr;
    ++asked;
    if (++next == queries.size()) next = 0;
  }
  if (found != asked) Fail(state, "get missed an item");
  Ops(state, 1);
}

// ---- Typed reads and writes
// -----------------------------------------------------

// Per iteration: on one of 1000 items, write and read back an int, a long, a
// double and a bool (8 operations), then read a text that is none of them
// as each type (4 failing reads).
template <class Adapter>
void Typed(benchmark::State& state) {
  Adapter tree;
  std::vector<std::string> paths;
  for (int i = 0; i < 1000; ++i) {
    paths.push_back("\\Typed\\Number" + std::to_string(i));
    tree.Put(paths.back(), "0");
  }
  tree.Put("\\Typed\\Text", "not a number");
  const std::string text = "\\TYPED\\TEXT";
  std::vector<std::string> queries;
  for (std::size_t i : Shuffled(paths.size()))
    queries.push_back(Flip(paths[i]));
  std::size_t next = 0;
  long good = 0, bad = 0, total = 0, rounds = 0;
  for (auto _ : state) {
    const std::string& path = queries[next];
    const int i = static_cast<int>(next);
    int iv = 0;
    long lv = 0;
    double dv = 0;
    bool bv = false;
    tree.PutInt(path, i - 500);
    good += tree.GetInt(path, &iv);
    tree.PutLong(path, 100000L * i);
    good += tree.GetLong(path, &lv);
    tree.PutDouble(path, i + 0.25);
    good += tree.GetDouble(path, &dv);
    tree.PutBool(path, i % 2 == 0);
    good += tree.GetBool(path, &bv);
    bad += tree.GetInt(text, &iv) + tree.GetLong(text, &lv) +
           tree.GetDouble(text, &dv) + tree.GetBool(text, &bv);
    total += iv + lv + static_cast<long>(dv) + bv;
    ++rounds;
    if (++next == queries.size()) next = 0;
  }
  benchmark::DoNotOptimize(total);
  if (good != 4 * rounds || bad != 0) Fail(state, "typed values wrong");
  Ops(state, 12);
}

// ---- Merge
// ------------------------------------------------------------------------

template <class Adapter>
void MergeInto(benchmark::State& state) {
  const bool over = state.range(0) != 0;
  const Adapter& source = Balanced<Adapter>();
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Adapter> target(new Adapter);
    if (over) target->MergeFrom("\\Dest\\Sub", source);
    state.ResumeTiming();
    target->MergeFrom("\\Dest\\Sub", source);
    state.PauseTiming();
    std::size_t sum = 0;
    if (target->ValuedItems("\\Dest\\Sub", SizeSum{&sum}) != 10000)
      Fail(state, "merge lost items");
    target.reset();
    state.ResumeTiming();
  }
  Ops(state, 10000);
}

// ---- Memory
// -----------------------------------------------------------------------

// Heap bytes per valued item; names and values are short.
template <class Adapter>
void Memory(benchmark::State& state) {
  const bool balanced = state.range(0) != 0;
  double perItem = 0;
  for (auto _ : state) {
    const long long before = HeapBytes();
    std::unique_ptr<Adapter> tree(new Adapter);
    std::size_t valued = 0;
    if (balanced) {
      for (const std::string& path : BalancedPaths())
        tree->Put(path, "v" + std::to_string(valued++));
    } else {
      for (std::size_t i = 0; i < 10000; ++i, ++valued)
        tree->Put(LevelPath(i), "v" + std::to_string(i));
    }
    perItem = static_cast<double>(HeapBytes() - before) / valued;
    std::size_t sum = 0;
    if (tree->ValuedItems("\\", SizeSum{&sum}) != valued)
      Fail(state, "lost items");
  }
  state.counters["bytes_per_item"] = perItem;
  Ops(state, 1);
}

std::vector<std::int64_t> LevelSizes() {
  return quick ? std::vector<std::int64_t>{1000}
               : std::vector<std::int64_t>{1000, 10000, 100000};
}

// Builds the trees the read-only workloads share, before any timing: where
// a tree's items lie in memory then depends on the adapter alone, not on
// which workloads happened to run before it.
template <class Adapter>
void BuildSharedTrees() {
  for (std::int64_t n : LevelSizes())
    Level<Adapter>(static_cast<std::size_t>(n));
  Balanced<Adapter>();
}

template <class Adapter>
void Register() {
  const std::string name = Adapter::Name();
  const std::vector<std::int64_t> levels = LevelSizes();
  const std::vector<std::int64_t> depths =
      quick ? std::vector<std::int64_t>{16}
            : std::vector<std::int64_t>{16, 256, 1024};
  auto add = [&](const std::string& workload, void (*run)(benchmark::State&),
                 const std::vector<std::int64_t>& args) {
    for (std::int64_t arg : args) {
      benchmark::RegisterBenchmark(
          (workload + "/" + std::to_string(arg) + "/" + name).c_str(), run)
          ->Arg(arg)
          ->Unit(benchmark::kMicrosecond);
    }
  };
  add("level_build", LevelBuild<Adapter>, levels);
  add("level_get", LevelGet<Adapter>, levels);
  add("level_overwrite", LevelOverwrite<Adapter>, levels);
  add("level_missing", LevelMissing<Adapter>, levels);
  add("walk_children", WalkChildren<Adapter>, {levels.back()});
  add("walk_valued_children", WalkValuedChildren<Adapter>, {levels.back()});
  add("walk_tree", WalkTree<Adapter>, {10000});
  add("deep_put", DeepPut<Adapter>, depths);
  add("deep_get", DeepGet<Adapter>, depths);
  add("balanced_build", BalancedBuild<Adapter>, {10000});
  add("balanced_get", BalancedGet<Adapter>, {10000});
  add("typed", Typed<Adapter>, {1000});
  add("merge_empty", MergeInto<Adapter>, {0});
  add("merge_over", MergeInto<Adapter>, {1});
  benchmark::RegisterBenchmark(("memory_level/10000/" + name).c_str(),
                               Memory<Adapter>)
      ->Arg(0)
      ->Iterations(1);
  benchmark::RegisterBenchmark(("memory_balanced/10000/" + name).c_str(),
                               Memory<Adapter>)
      ->Arg(1)
      ->Iterations(1);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  std::vector<char*> args;
  bool filtered = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      bench::quick = true;
    } else {
      filtered = filtered ||
                 std::strncmp(argv[i], "--benchmark_filter", 18) == 0 ||
                 std::strncmp(argv[i], "--benchmark_list_tests", 22) == 0;
      args.push_back(argv[i]);
    }
  }
  pugi::set_memory_management_functions(bench::CountedMalloc,
                                        bench::CountedFree);
  bench::Register<bench::StoreAdapter>();
  bench::Register<bench::IptreeAdapter>();
  bench::Register<bench::PugiAdapter>();
  bench::Register<bench::FlatMapAdapter>();
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  // A run of a chosen few workloads builds only the trees they use, when
  // they first need them.
  if (!filtered) {
    bench::BuildSharedTrees<bench::StoreAdapter>();
    bench::BuildSharedTrees<bench::IptreeAdapter>();
    bench::BuildSharedTrees<bench::PugiAdapter>();
    bench::BuildSharedTrees<bench::FlatMapAdapter>();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench::failed ? 1 : 0;
}
